"""The rest of a table from a few named metrics, and the feasible range of one."""

from typing import cast

import _velmara

from velmara.types import Bounds, MetricSet


def derive(name1: str, val1: float, name2: str, val2: float,
           name3: str, val3: float) -> MetricSet:
    """I know three metrics: what are the rest?

    Finds the table of proportions that has the three given metric values
    and returns all its metrics. The first two metrics fix the table up to
    one cell; the third is met by searching that cell, to about 1e-6.

    Parameters
    ----------
    name1, name2 : str
        The first two known metrics, a pair the formulas start from: any two
        different names of ``"b1"``, ``"b2"``, ``"precision"``, ``"recall"``,
        ``"accuracy"``, ``"FOR"``, ``"kappa"`` (or their aliases ``"baserate"``,
        ``"baserate2"``, ``"FDR"``) except accuracy with kappa.
    val1, val2 : float
        Their values, proportions in [0, 1] (kappa in [-1, 1]).
    name3 : str
        The third known metric: ``"b1"`` (or ``"baserate"``, the share the
        judged coding marks positive), ``"b2"`` (or ``"baserate2"``, the
        share the reference marks positive), ``"precision"``, ``"recall"``,
        ``"accuracy"``, ``"FDR"``, ``"FOR"``, ``"kappa"`` or a cell
        proportion ``"tp"``, ``"fp"``, ``"fn"``, ``"tn"``; case matters.
    val3 : float
        Its value; it must lie in the range that `range` gives for it.

    Returns
    -------
    MetricSet
        The twelve metrics of the table, keys as in `calculate_metrics`.

    Raises
    ------
    ValueError
        "range: formula not found for pair" when the first two names are
        unknown, equal, or accuracy with kappa; "range: invalid key range" or
        "range: invalid confusion matrix" when the first two values admit no
        table; "derive: target metric value outside valid range" when the
        third value cannot be reached; "derive: formula not found for pair"
        when kappa is among the first two and the other two names form no
        pair; the message of an unknown third name ("get_metric: unknown
        metric '...'").

    Examples
    --------
    >>> import velmara
    >>> m = velmara.derive("b1", 0.5, "b2", 0.45, "precision", 0.8)
    >>> round(m["recall"], 4), round(m["accuracy"], 4), round(m["kappa"], 4)
    (0.8889, 0.85, 0.7)
    """
    return cast(MetricSet, _velmara.derive(name1, val1, name2, val2, name3, val3))


def range(name1: str, val1: float, name2: str, val2: float, target: str) -> Bounds:
    """I know two metrics: how low and how high can a third one be?

    Two metric values leave one cell of the table of proportions free; this
    scans that cell and reports the lowest and the highest value the target
    metric takes.

    Parameters
    ----------
    name1, name2 : str
        The two known metrics, a pair as in `derive`.
    val1, val2 : float
        Their values, proportions in [0, 1] (kappa in [-1, 1]).
    target : str
        The metric whose range is wanted, any name that `derive` takes as
        its third. A target ``"FDR"`` is answered as precision.

    Returns
    -------
    Bounds
        A dict with the keys ``min`` and ``max``. When the two values leave
        almost no room (a free interval narrower than 1e-6) no table is
        scanned and the result is min 1e300, max -1e300.

    Raises
    ------
    ValueError
        "range: formula not found for pair" when the two names are unknown,
        equal, or accuracy with kappa; "range: invalid key range" when the
        values leave no room for the free cell; "range: invalid confusion
        matrix" when a table on the way has a cell outside [0, 1]; the
        message of an unknown target ("get_metric: unknown metric '...'").

    Examples
    --------
    >>> import velmara
    >>> r = velmara.range("b1", 0.5, "b2", 0.45, "kappa")
    >>> round(r["min"], 4), round(r["max"], 4)
    (-0.9, 0.9)
    >>> velmara.range("baserate", 0.5, "kappa", 0.7, "accuracy")
    {'min': 0.85, 'max': 0.85}
    """
    return cast(Bounds, _velmara.range(name1, val1, name2, val2, target))

