"""The rest of a table from a few named metrics, and the feasible range of one."""

from typing import cast

from velmara import _checks, _core
from velmara._core import native
from velmara._vocabulary import RATES, core_name, metric_key
from velmara.types import Bounds, MetricSet

# The metrics a pair of known values may name: every rate, not the cells.
_PAIR_METRICS = RATES
# The third metric, searched, with kappa among the first two: a rate that pairs with the other.
_SEARCHABLE = tuple(key for key in RATES if key != "kappa")
# How far derive's search may miss a requested value; it normally lands within about 1e-6.
_DERIVE_TOLERANCE = 1e-4


@_checks.public
def derive(name1: str, val1: float, name2: str, val2: float,
           name3: str, val3: float) -> MetricSet:
    """I know three metrics: what are the rest?

    Finds the table of proportions that has the three given metric values
    and returns all its metrics. The first two metrics fix the table up to
    one cell; the third is met by searching that cell, to about 1e-6. The
    table found is checked against all three values.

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
        Its value; it must lie in the range that `feasible_range` gives for it.

    Returns
    -------
    MetricSet
        The twelve metrics of the table, keys as in `calculate_metrics`.

    Raises
    ------
    TypeError
        For a name that is not a str or a value that is not a real number.
    ValueError
        For an unknown name (the message lists the known ones); for first
        two names that are the same metric (FDR is 1 - precision) or are
        accuracy with kappa; with kappa among the first two, for a third
        name that does not pair with the other one; for a value that is not
        finite or outside its range; "derive: no table has ..." when the
        first two values admit no table, "derive: scanning the tables with
        ... met a cell outside [0, 1]" when the search meets such a table;
        "derive: val3 must be within [...], the values ... can take with
        ..." when the first two values leave the third no table; and
        "derive: no table found with these three values" when the table
        found misses one of them by more than 1e-4 (the message says which
        and by how much).

    Examples
    --------
    >>> import velmara
    >>> m = velmara.derive("b1", 0.5, "b2", 0.45, "precision", 0.8)
    >>> round(m["recall"], 4), round(m["accuracy"], 4), round(m["kappa"], 4)
    (0.8889, 0.85, 0.7)
    """
    function = "derive"
    (key1, val1), (key2, val2) = _known_pair(function, name1, val1, name2, val2)
    if "kappa" in (key1, key2):
        other = key2 if key1 == "kappa" else key1
        key3 = metric_key(function, "name3 (searched for, as kappa is among the first two)",
                          name3, [key for key in _SEARCHABLE if _pairs(key, other)])
    else:
        key3 = metric_key(function, "name3", name3)
    val3 = _checks.metric_value(function, "val3", key3, val3)
    try:
        found = native.derive(core_name(key1), val1, core_name(key2), val2,
                              core_name(key3), val3)
    except ValueError as error:
        if _core.outside_range(error):
            raise _outside_range(name1, val1, name2, val2, name3, val3) from None
        raise _core.scan_failure(function, f"{name1} = {val1:g} and {name2} = {val2:g}",
                               error) from None
    for name, key, wanted in [(name1, key1, val1), (name2, key2, val2), (name3, key3, val3)]:
        miss = abs(found[key] - wanted)
        if miss > _DERIVE_TOLERANCE:
            raise ValueError(f"{function}: no table found with these three values (the table "
                             f"found has {name} = {found[key]:.6g} instead of {wanted:g}, off "
                             f"by {miss:.2g})")
    return cast(MetricSet, found)


def _outside_range(name1: str, val1: float, name2: str, val2: float, name3: str,
                   val3: float) -> ValueError:
    """derive's error for a third value that no table with the first two reaches, with the
    range the third value must lie in where the tables can be scanned for it."""
    given = f"{name1} = {val1:g} and {name2} = {val2:g}"
    try:
        bounds = feasible_range(name1, val1, name2, val2, name3)
    except ValueError:
        return ValueError(f"derive: val3 = {val3:g} is reached by no table with {given}")
    return ValueError(f"derive: val3 must be within [{bounds['min']:.6g}, {bounds['max']:.6g}], "
                      f"the values {name3} can take with {given}; got {val3:g}")


@_checks.public
def feasible_range(name1: str, val1: float, name2: str, val2: float, target: str) -> Bounds:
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
        its third. For ``"FDR"`` it is the range of the false discovery
        rate, 1 minus the range of precision.

    Returns
    -------
    Bounds
        A dict with the keys ``min`` and ``max``.

    Raises
    ------
    TypeError
        For a name that is not a str or a value that is not a real number.
    ValueError
        For an unknown name (the message lists the known ones); for two
        names that are the same metric (FDR is 1 - precision) or are
        accuracy with kappa; for a value that is not finite or outside its
        range; "feasible_range: no table has ..." when the two values admit no
        table, "feasible_range: scanning the tables with ... met a cell outside
        [0, 1]" when the scan meets such a table;
        "feasible_range: ... leave too little room to scan" when the free cell's
        interval is narrower than 1e-6.

    Examples
    --------
    >>> import velmara
    >>> r = velmara.feasible_range("b1", 0.5, "b2", 0.45, "kappa")
    >>> round(r["min"], 4), round(r["max"], 4)
    (-0.9, 0.9)
    >>> velmara.feasible_range("baserate", 0.5, "kappa", 0.7, "accuracy")
    {'min': 0.85, 'max': 0.85}
    """
    function = "feasible_range"
    (key1, val1), (key2, val2) = _known_pair(function, name1, val1, name2, val2)
    key = metric_key(function, "target", target)
    try:
        bounds = native.range(core_name(key1), val1, core_name(key2), val2,
                              core_name(_formula_key(key)))
    except ValueError as error:
        raise _core.scan_failure(function, f"{name1} = {val1:g} and {name2} = {val2:g}",
                               error) from None
    if _core.too_narrow(bounds["min"]):
        raise ValueError(f"{function}: {name1} = {val1:g} and {name2} = {val2:g} leave too "
                         "little room to scan (the free cell's interval is narrower than 1e-6)")
    if key == "FDR":
        return {"min": 1 - bounds["max"], "max": 1 - bounds["min"]}
    return cast(Bounds, bounds)


def _known_pair(function: str, name1: object, val1: object, name2: object,
                val2: object) -> tuple[tuple[str, float], tuple[str, float]]:
    """The keys and checked values of two metrics that the formulas start from."""
    key1 = metric_key(function, "name1", name1, _PAIR_METRICS)
    key2 = metric_key(function, "name2", name2, _PAIR_METRICS)
    if not _pairs(key1, key2):
        if _formula_key(key1) == _formula_key(key2):
            raise ValueError(f"{function}: name1 and name2 must be two different metrics (FDR "
                             f"is 1 - precision), got {name1!r} and {name2!r}")
        raise ValueError(f"{function}: no formula starts from accuracy and kappa; name "
                         "another pair")
    return ((key1, _checks.metric_value(function, "val1", key1, val1)),
            (key2, _checks.metric_value(function, "val2", key2, val2)))


def _formula_key(key: str) -> str:
    """The metric under which the formulas know a key: FDR is known through precision."""
    return "precision" if key == "FDR" else key


def _pairs(key1: str, key2: str) -> bool:
    """Whether the formulas start from two metrics: any two different ones but accuracy
    with kappa."""
    pair = {_formula_key(key1), _formula_key(key2)}
    return len(pair) == 2 and pair != {"accuracy", "kappa"}

