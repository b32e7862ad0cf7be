"""Sampling uncertainty by a seeded bootstrap, and the test of two codings."""

from typing import cast

from velmara import _checks, _core
from velmara._core import native
from velmara._vocabulary import core_name, metric_key
from velmara.types import BootstrapResult


@_checks.public
def bootstrap_metrics(tp: float, fp: float, fn: float, tn: float, n_sample: int,
                      n_set: int = 0, n_bootstrap: int = 1000,
                      conf_level: float = 0.95) -> BootstrapResult:
    """How uncertain are the metrics of my table?

    Treats the table as a population of coded items, draws ``n_bootstrap``
    resamples of ``n_sample`` items and reports, per metric, the standard
    deviation over the resamples and a percentile interval. The draws are
    seeded inside the call, so equal arguments give equal results.

    A metric whose divisor is 0, in the table or in a resample, is scored
    by a fixed convention (a number, mostly 0, never NaN) rather than left
    out. To judge a coding from its labels, `evaluate` is the function to
    use: it leaves such a metric undefined, gives score intervals and a
    seed, and returns a result with ``methods_text()``.

    Parameters
    ----------
    tp, fp, fn, tn : float
        The table, as whole counts of items, each 0 or more, not all 0.
    n_sample : int
        Items per resample, 1 or more; with a negative ``n_set``, at most
        the items of the table.
    n_set : int, default 0
        0 resamples with replacement from the table itself. A positive value
        first rescales the table to a population of about ``n_set`` items
        and draws without replacement (``n_sample`` is capped at its size);
        a negative value draws without replacement from the table as it is.
    n_bootstrap : int, default 1000
        Number of resamples, 1 or more.
    conf_level : float, default 0.95
        Confidence level of the percentile intervals, in (0, 1]; 1 gives
        the smallest and the largest value.

    Returns
    -------
    BootstrapResult
        A dict with ``original``, the metrics of the table (as from
        `calculate_metrics`), and ``stats``, a list of dicts with the keys
        ``metric``, ``se``, ``ci_lo`` and ``ci_hi`` for ``b1``, ``b2``,
        ``precision``, ``recall``, ``accuracy``, ``FDR``, ``FOR`` and
        ``kappa`` in this order. With a single resample ``se`` is NaN.

    Raises
    ------
    TypeError
        For an argument of the wrong type (an int for the sizes, a real
        number otherwise).
    ValueError
        For a cell that is not a whole count of items ("bootstrap_metrics:
        tp must be a whole count of items, got 0.4 ..."), a table of no
        items or of more than 2**31 - 1, an argument outside the ranges
        above, and a positive ``n_set`` so small that the rescaled table
        holds no items.

    Examples
    --------
    >>> import velmara
    >>> result = velmara.bootstrap_metrics(40, 10, 5, 45, n_sample=100)
    >>> accuracy = result["stats"][4]
    >>> accuracy["metric"], accuracy["ci_lo"], accuracy["ci_hi"]
    ('accuracy', 0.77, 0.92)
    """
    function = "bootstrap_metrics"
    cells = _checks.count_table(function, (tp, fp, fn, tn))
    n_sample = _checks.integer(function, "n_sample", n_sample, 1)
    n_set = _checks.integer(function, "n_set", n_set)
    if n_set < 0 and n_sample > sum(cells):
        raise ValueError(f"{function}: n_sample must be at most the table's {sum(cells):.0f} "
                         f"items when n_set is negative (no replacement), got {n_sample}")
    n_bootstrap = _checks.integer(function, "n_bootstrap", n_bootstrap, 1)
    conf_level = _checks.within(function, "conf_level", conf_level, 0.0, 1.0, low_open=True)
    try:
        return cast(BootstrapResult, native.bootstrap_metrics(
            *cells, n_sample, n_set, n_bootstrap, conf_level))
    except ValueError as error:
        if not _core.empty_table(error):
            raise
        raise ValueError(f"{function}: n_set = {n_set} rescales the table to no items") from None


@_checks.public
def p_diff(tp1: float, fp1: float, fn1: float, tn1: float,
           tp2: float, fp2: float, fn2: float, tn2: float,
           n_sample: int, metric: str, n_set: int = 0, n_bootstrap: int = 1000,
           alpha: float = 0.05) -> float:
    """Do two codings of different items differ in a metric?

    Bootstraps each coding's table against the reference for one metric and
    returns the two-sided p-value of a normal test of the difference of the
    two observed values, with the bootstrap standard errors.

    The two tables are treated as independent samples: each is resampled on
    its own. That fits two codings of different material. Two coders (or
    classifiers, or prompts) of the same items err on the same items, and
    this test overstates the uncertainty of their difference; compare them
    with `velmara.compare`, which resamples the items for both codings at
    once and, for accuracy, uses the exact McNemar test.

    Parameters
    ----------
    tp1, fp1, fn1, tn1 : float
        The first coding's table, as whole counts of items, each 0 or more,
        not all 0.
    tp2, fp2, fn2, tn2 : float
        The second coding's table.
    n_sample : int
        Items per resample of both tables together; 0 or less (or anything
        below the two totals) resamples each table at its own size.
    metric : str
        The metric compared, a key of `calculate_metrics` (``"accuracy"``,
        ``"precision"``, ``"kappa"``, ...; ``"b1"`` and ``"b2"`` for the
        base rates).
    n_set : int, default 0
        0 resamples with replacement; a positive value is shared between the
        two tables in proportion to their totals as population sizes to
        draw from without replacement (see `bootstrap_metrics`).
    n_bootstrap : int, default 1000
        Number of resamples per table, 2 or more.
    alpha : float, default 0.05
        Sets only the level of the bootstraps' intervals, which the test
        does not read; the p-value does not depend on it. In (0, 1).

    Returns
    -------
    float
        The p-value: 1.0 when the two values differ by less than 1e-9, 0.0
        when they differ but neither has any spread.

    Raises
    ------
    TypeError
        For an argument of the wrong type.
    ValueError
        For a cell that is not a whole count of items ("p_diff: tp1 must be
        a whole count of items, got 0.4 ..."), a table of no items, tables
        of more than 2**31 - 1 items together, an unknown metric (the
        message lists the known names), a negative ``n_set``, fewer than 2
        resamples or an alpha outside (0, 1).
    MemoryError
        Before any resample is drawn, for more resamples than the memory
        the process may take holds ("p_diff: n_bootstrap of ... needs ... GB,
        more than the ... GB available").

    Examples
    --------
    >>> import velmara
    >>> p = velmara.p_diff(40, 10, 5, 45, 35, 15, 10, 40, n_sample=0, metric="accuracy")
    >>> round(p, 3)
    0.077
    """
    function = "p_diff"
    first = _checks.count_table(function, (tp1, fp1, fn1, tn1), ("tp1", "fp1", "fn1", "tn1"))
    second = _checks.count_table(function, (tp2, fp2, fn2, tn2), ("tp2", "fp2", "fn2", "tn2"))
    _checks.items_fit(function, sum(first) + sum(second))
    n_sample = _checks.integer(function, "n_sample", n_sample)
    name = core_name(metric_key(function, "metric", metric))
    n_set = _checks.integer(function, "n_set", n_set, 0)
    n_bootstrap = _checks.integer(function, "n_bootstrap", n_bootstrap, 2)
    alpha = _checks.alpha(function, alpha)
    try:
        return native.p_diff(*first, *second, n_sample, name, n_set, n_bootstrap, alpha)
    except MemoryError as error:  # refused by the bootstrap of a table
        raise _checks.as_said_by(function, "bootstrap_metrics", error) from None
    except ValueError as error:
        if not _core.empty_table(error):
            raise
        raise ValueError(f"{function}: n_set = {n_set} rescales a table to no items") from None
