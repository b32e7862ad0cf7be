"""Exact intervals for finite populations, and how many items to check."""

import warnings
from typing import cast

from velmara import _checks, _core, _ranges
from velmara._core import native
from velmara._ranges import X0
from velmara._vocabulary import core_name, metric_key
from velmara.types import MetricRange, ProportionInterval, SamplePlan


class NoCheckFits(ValueError):
    """A planner's settings are valid, but no acceptance check fits them."""


class PowerPointOutside(ValueError):
    """A planner's x1 that the core would quietly replace; ``rule`` says why without the
    pointer to `velmara.power`, for callers that have no such function."""

    def __init__(self, rule: str, what: str) -> None:
        super().__init__(f"{rule}; use velmara.power for the chance of passing at any {what}")
        self.rule = rule


@_checks.public
def phyper(q: int, K: int, N_minus_K: int, n: int) -> float:
    """How likely are at most q marked items in a sample without replacement?

    The lower tail P(X <= q) of the hypergeometric distribution: X counts
    the marked items among n drawn without replacement from K marked and
    N_minus_K unmarked items. All four arguments are 32-bit integers.

    Parameters
    ----------
    q : int
        The most marked items counted; below 0 the probability is 0.0.
    K : int
        Marked items in the population, 0 or more.
    N_minus_K : int
        Unmarked items in the population, 0 or more.
    n : int
        Items drawn, 0 to K + N_minus_K.

    Returns
    -------
    float
        The probability, at most 1.0 (a full sum may fall a few units in the
        last place short of 1.0).

    Raises
    ------
    TypeError
        For an argument that is not an int.
    ValueError
        For an argument outside the 32-bit range or the ranges above.

    Examples
    --------
    >>> import velmara
    >>> round(velmara.phyper(2, 3, 4, 3), 6)  # 34/35
    0.971429
    >>> velmara.phyper(-1, 3, 4, 3)
    0.0
    """
    function = "phyper"
    q = _checks.integer(function, "q", q)
    K = _checks.integer(function, "K", K, 0)
    N_minus_K = _checks.integer(function, "N_minus_K", N_minus_K, 0)
    n = _checks.integer(function, "n", n, 0)
    _checks.at_most(function, "n", n, "K + N_minus_K", K + N_minus_K)
    return native.phyper(q, K, N_minus_K, n)


@_checks.public
def hyper_range(n_pos: int, n: int, N: int, alpha: float = 0.05) -> ProportionInterval:
    """I found n_pos positives in a sample of n from N items: what share of all N is positive?

    An exact two-sided interval for the share of positives in a finite
    population, from a sample drawn without replacement.

    Parameters
    ----------
    n_pos : int
        Positives found in the sample, 0 <= n_pos <= n.
    n : int
        Sample size, n <= N.
    N : int
        Population size.
    alpha : float, default 0.05
        Two-sided error level, 0 < alpha < 1 (0.05 gives a 95% interval).

    Returns
    -------
    ProportionInterval
        A dict with the keys ``lower``, ``mean`` (the sample's share
        n_pos / n, 0.0 for an empty sample) and ``upper``; always
        lower <= mean <= upper.

    Raises
    ------
    TypeError
        For a count that is not an int or an alpha that is not a real
        number.
    ValueError
        Unless 0 <= n_pos <= n <= N, within the 32-bit range, and
        0 < alpha < 1; the message names the argument.

    Examples
    --------
    >>> import velmara
    >>> r = velmara.hyper_range(5, 20, 100)
    >>> round(r["lower"], 4), r["mean"], round(r["upper"], 4)
    (0.08, 0.25, 0.47)
    """
    function = "hyper_range"
    N = _checks.integer(function, "N", N)
    n = _checks.integer(function, "n", n, 0)
    _checks.at_most(function, "n", n, "N", N)
    n_pos = _checks.integer(function, "n_pos", n_pos, 0)
    _checks.at_most(function, "n_pos", n_pos, "n", n)
    interval = cast(ProportionInterval, native.hyper_range(
        n_pos, n, N, _checks.alpha(function, alpha)))
    # The bounds are found by searches that stop within a rounding of the share; where
    # the sample is the population, the share is known, and a bound may overshoot it
    # by one rounding (n_pos = 1 of n = N = 3: lower 0.33333333333333337, mean
    # 0.3333333333333333).
    mean = interval["mean"]
    interval["lower"] = min(interval["lower"], mean)
    interval["upper"] = max(interval["upper"], mean)
    return interval


@_checks.public
def ps_proportion(x0: float, x1: float = 0.0, N: int = 0, allowed_errors: int = 0,
                  alpha: float = 0.05) -> SamplePlan:
    """How many items must I check to show that more than x0 of them are correct?

    Plans an acceptance check: draw n items without replacement from a
    population of N and pass when at most ``allowed_errors`` of them are
    wrong. n is the smallest sample whose pass has probability at most
    ``alpha`` when exactly x0 of the population is correct (``ceil(x0 *
    N)`` items, a product within rounding of a whole number, such as
    0.55 * 100, counting as that number; in a small population n may
    exceed that count); the power is the probability of passing when x1 of
    the population is correct.

    Parameters
    ----------
    x0 : float
        The proportion of correct items to be exceeded, in [0.5, 1).
    x1 : float, default 0.0
        The better proportion at which the power is computed, strictly
        between x0 and 1; 0 (the default) means (x0 + 1) / 2. For the
        chance of passing at any other proportion, such as one at or below
        x0, use `velmara.power`.
    N : int, default 0
        Population size; 0 or less means 1000000 items.
    allowed_errors : int, default 0
        Wrong items the check tolerates, 0 or more.
    alpha : float, default 0.05
        Highest probability of passing at x0, in [0.001, 0.1].

    Returns
    -------
    SamplePlan
        A dict with the keys ``n`` (sample size), ``power`` and ``cost``
        (n / power). When the population at x0 holds no wrong item
        (``ceil(x0 * N) = N``) and none is allowed, only the whole
        population shows more than x0: the plan reads n = N, power 1.0,
        cost 1.0. A search that ends at n = N for another reason reports the
        power at x1 like any plan, 0.0 (cost inf) when the population at x1
        holds more wrong items than are allowed.

    Raises
    ------
    TypeError
        For an argument of the wrong type (an int for N and allowed_errors,
        a real number otherwise).
    ValueError
        For a value that is not finite or outside the ranges above, such as
        "ps_proportion: x1 (0.843) must be above x0 (0.9); use velmara.power
        ...", and "ps_proportion: no check fits ..." when the population at
        x0 holds no more wrong items, ``N - ceil(x0 * N)``, than are
        allowed: every sample then passes.

    Examples
    --------
    >>> import velmara
    >>> plan = velmara.ps_proportion(0.9)
    >>> plan["n"], round(plan["power"], 3)
    (29, 0.226)
    >>> velmara.ps_proportion(0.9, 0.97, N=1000, allowed_errors=2)["n"]
    60
    >>> velmara.ps_proportion(0.9, N=50, allowed_errors=3)["n"]  # more than the 45 correct
    46
    """
    function = "ps_proportion"
    x0 = _checks.within(function, "x0", x0, *X0)
    x1 = _power_point(function, "x1", x1, f"x0 ({x0!r})", x0, "proportion")
    N = _checks.integer(function, "N", N)
    allowed_errors = _checks.integer(function, "allowed_errors", allowed_errors, 0)
    alpha = _checks.planning_alpha(function, alpha)
    plan = native.ps_proportion(x0, x1, N, allowed_errors, alpha)
    if _core.no_plan(plan):  # the one invalid plan that the checks above leave
        raise NoCheckFits(f"{function}: no check fits: at x0 = {x0:g} no more wrong items are "
                         f"expected than allowed_errors = {allowed_errors} allows")
    return cast(SamplePlan, plan)


def _power_point(function: str, argument: str, value: object, low_name: str, low: float,
                 what: str) -> float:
    """The x1 of a planner: 0 (for the midpoint between x0 and 1) or strictly between
    x0 and 1. The core would quietly replace any other value."""
    value = _checks.number(function, argument, value)
    if value == 0.0 or low < value < 1.0:
        return value
    where = f"above {low_name}" if value <= low else "below 1"
    raise PowerPointOutside(f"{function}: {argument} ({value!r}) must be {where}", what)


@_checks.public
def ps_est_proportion(n: int, N: int = 0, allowed_errors: int = 0,
                      alpha: float = 0.05) -> float:
    """My check of n items passed: what proportion of correct items does that show?

    The inverse of `ps_proportion`: the proportion of correct items in the
    population that a passed check of n items, with at most
    ``allowed_errors`` wrong, shows at the error level ``alpha``. It is
    K / N for the largest count K of correct items at which the check
    passes with probability at most ``alpha``: a population with K or
    fewer correct items passes that rarely, so a passed check shows more
    than K / N. A check planned by `ps_proportion` for x0 shows at least
    x0; one item fewer shows less.

    Parameters
    ----------
    n : int
        Items checked, 1 or more and below N.
    N : int, default 0
        Population size; 0 or less means 1000000 items.
    allowed_errors : int, default 0
        Wrong items the check tolerated, 0 or more and fewer than n.
    alpha : float, default 0.05
        Error level, in [0.001, 0.1].

    Returns
    -------
    float
        The proportion shown; 0.0 when even a single correct item passes
        the check more often than ``alpha`` (it shows nothing).

    Raises
    ------
    TypeError
        For an argument of the wrong type (an int for the counts, a real
        number for alpha).
    ValueError
        For a value outside the ranges above.

    Examples
    --------
    >>> import velmara
    >>> velmara.ps_est_proportion(29)
    0.901856
    >>> velmara.ps_est_proportion(50, N=1000, allowed_errors=2)
    0.881
    >>> velmara.ps_est_proportion(73, N=100, allowed_errors=2)
    0.94
    >>> round(velmara.power(73, 0.95, N=100, allowed_errors=2), 3)  # 95 correct pass too often
    0.12
    """
    return native.ps_est_proportion(*_passed_check("ps_est_proportion", n, N, allowed_errors,
                                                   alpha))


def _passed_check(function: str, n: object, N: object, allowed_errors: object,
                  alpha: object) -> tuple[int, int, int, float]:
    """The checked n, N, allowed_errors and alpha of a passed acceptance check."""
    N = _checks.integer(function, "N", N)
    n = _checks.integer(function, "n", n, 1)
    _checks.at_most(function, "n", n, "N - 1", _core.planned_population(N) - 1)
    allowed_errors = _checks.integer(function, "allowed_errors", allowed_errors, 0)
    _checks.at_most(function, "allowed_errors", allowed_errors, "n - 1", n - 1)
    return n, N, allowed_errors, _checks.planning_alpha(function, alpha)


@_checks.public
def metrics_range(tp: float, fp: float, fn: float, tn: float, N: int, baserate: float,
                  alpha: float = 0.05) -> list[MetricRange]:
    """My table comes from a sample: what are the metrics of the whole population?

    Exact intervals for precision and for its counterpart among the
    negative codes, and from them ranges of recall, accuracy, FDR, FOR and
    kappa of a population of N items with the given base rate.

    Parameters
    ----------
    tp, fp, fn, tn : float
        The sample's table, as whole counts of items, each 0 or more, not
        all 0.
    N : int
        Population size, at least tp + fp and at least fn + tn.
    baserate : float
        Share of the population that the judged coding marks positive, in
        [0, 1].
    alpha : float, default 0.05
        Two-sided error level of each interval, 0 < alpha < 1.

    Returns
    -------
    list of MetricRange
        Six dicts with the keys ``metric``, ``lower``, ``mean`` and
        ``upper``, for ``precision``, ``recall``, ``accuracy``, ``FDR``,
        ``FOR`` and ``kappa`` in this order.

    Raises
    ------
    TypeError
        For an argument of the wrong type (an int for N, a real number
        otherwise).
    ValueError
        For a cell that is not a whole count of items, a table of no items,
        an N below tp + fp or fn + tn, a baserate outside [0, 1] or an alpha
        outside (0, 1).

    Examples
    --------
    >>> import velmara
    >>> rows = velmara.metrics_range(40, 10, 5, 45, N=1000, baserate=0.5)
    >>> [row["metric"] for row in rows]
    ['precision', 'recall', 'accuracy', 'FDR', 'FOR', 'kappa']
    >>> round(rows[0]["lower"], 3), rows[0]["mean"], round(rows[0]["upper"], 3)
    (0.665, 0.8, 0.898)
    """
    function = "metrics_range"
    tp, fp, fn, tn = _checks.count_table(function, (tp, fp, fn, tn))
    N = _checks.integer(function, "N", N, 1)
    _checks.at_most(function, "tp + fp", tp + fp, "N", N)
    _checks.at_most(function, "fn + tn", fn + tn, "N", N)
    return cast(list[MetricRange], native.metrics_range(
        tp, fp, fn, tn, N, _checks.share(function, "baserate", baserate),
        _checks.alpha(function, alpha)))


@_checks.public
def ps_kappa(kappa0: float, baserate: float, accuracy1: float = 0.0, N: int = 0,
             allowed_errors: int = 0, alpha: float = 0.05, *,
             kappa1: float | None = None) -> SamplePlan:
    """How many items must I check to show that kappa exceeds kappa0?

    Translates kappa0 into the highest accuracy it allows at the given base
    rate and plans the acceptance check of that accuracy with
    `ps_proportion`.

    Parameters
    ----------
    kappa0 : float
        The kappa to be exceeded, 0 < kappa0 < 1.
    baserate : float
        Share of items the judged coding marks positive, in (0, 1).
    accuracy1 : float, default 0.0
        The accuracy at which the power is computed (`ps_proportion`'s x1),
        strictly between the accuracy of kappa0 and 1; 0 (the default)
        means halfway between that accuracy and 1.
    N : int, default 0
        Population size; 0 or less means 1000000 items.
    allowed_errors : int, default 0
        Disagreeing items the check tolerates, 0 or more.
    alpha : float, default 0.05
        Error level, in [0.001, 0.1].
    kappa1 : float, optional
        Deprecated: the old name of ``accuracy1``, which it always meant.

    Returns
    -------
    SamplePlan
        A dict with the keys ``n``, ``power`` and ``cost``, as from
        `ps_proportion`.

    Raises
    ------
    TypeError
        For an argument of the wrong type (an int for N and allowed_errors,
        a real number otherwise).
    ValueError
        For a value that is not finite or outside the ranges above, such as
        "ps_kappa: accuracy1 (0.8) must be above the accuracy of kappa0 ...";
        "ps_kappa: no check fits ..." when kappa0 allows an accuracy
        outside [0.5, 1) at the base rate, or when no more disagreeing items
        are expected than are allowed; "ps_kappa: no table has ..." or
        "ps_kappa: scanning the tables with ... met a cell outside [0, 1]"
        when the base rate and kappa0 admit no table that can be scanned.

    Examples
    --------
    >>> import velmara
    >>> plan = velmara.ps_kappa(0.7, 0.5)
    >>> plan["n"], round(plan["power"], 3)
    (19, 0.227)
    """
    function = "ps_kappa"
    if kappa1 is not None:
        warnings.warn("ps_kappa: kappa1 is deprecated and will be removed; it is an accuracy, "
                      "give it as accuracy1", DeprecationWarning, stacklevel=2)
        if accuracy1 != 0.0:
            raise TypeError("ps_kappa: give accuracy1 or its old name kappa1, not both")
        accuracy1 = kappa1
    kappa0 = _checks.within(function, "kappa0", kappa0, 0.0, 1.0, low_open=True, high_open=True)
    baserate = _checks.within(function, "baserate", baserate, 0.0, 1.0, low_open=True,
                              high_open=True)
    accuracy1 = _checks.number(function, "accuracy1", accuracy1)
    N = _checks.integer(function, "N", N)
    allowed_errors = _checks.integer(function, "allowed_errors", allowed_errors, 0)
    alpha = _checks.planning_alpha(function, alpha)
    accuracy = kappa_accuracy(function, kappa0, baserate)
    if not _ranges.holds(X0, accuracy):
        raise NoCheckFits(f"{function}: no check fits: kappa0 = {kappa0:g} at baserate = "
                          f"{baserate:g} allows an accuracy of {accuracy:g}, outside {X0}")
    _power_point(function, "accuracy1", accuracy1,
                 f"the accuracy of kappa0 = {kappa0:g} at baserate = {baserate:g} "
                 f"({accuracy!r})", accuracy, "accuracy")
    plan = native.ps_kappa(kappa0, baserate, accuracy1, N, allowed_errors, alpha)
    if _core.no_plan(plan):
        raise NoCheckFits(f"{function}: no check fits: at kappa0 = {kappa0:g} no more "
                          f"disagreeing items are expected than allowed_errors = "
                          f"{allowed_errors} allows")
    return cast(SamplePlan, plan)


def kappa_accuracy(function: str, kappa0: float, baserate: float) -> float:
    """The accuracy that `ps_kappa` plans a check of kappa0 for: the highest accuracy that
    kappa0 allows at the base rate, found as the core finds it."""
    try:
        return float(native.range("baserate", baserate, "kappa", kappa0, "accuracy")["max"])
    except ValueError as error:
        raise _core.scan_failure(function, f"kappa0 = {kappa0:g} at baserate = {baserate:g}",
                                 error) from None


@_checks.public
def ps_est_kappa(n: int, baserate: float, N: int = 0, allowed_errors: int = 0,
                 alpha: float = 0.05) -> float:
    """My check of n items passed: what kappa does that show?

    Takes the accuracy that `ps_est_proportion` finds for the passed check
    and returns the lowest kappa compatible with it at the given base rate.

    Parameters
    ----------
    n : int
        Items checked, 1 or more and below N.
    baserate : float
        Share of items the judged coding marks positive, in (0, 1).
    N : int, default 0
        Population size; 0 or less means 1000000 items.
    allowed_errors : int, default 0
        Disagreeing items the check tolerated, 0 or more and fewer than n.
    alpha : float, default 0.05
        Error level, in [0.001, 0.1].

    Returns
    -------
    float
        The kappa shown.

    Raises
    ------
    TypeError
        For an argument of the wrong type (an int for the counts, a real
        number otherwise).
    ValueError
        For a value outside the ranges above; "ps_est_kappa: the accuracy
        shown ... leaves too little room" when that accuracy is so close to
        1 that no table at the base rate can be scanned; "ps_est_kappa: no
        table has ..." or "ps_est_kappa: scanning the tables with ... met a
        cell outside [0, 1]" when that accuracy and the base rate admit no
        table that can be scanned.

    Examples
    --------
    >>> import velmara
    >>> round(velmara.ps_est_kappa(29, 0.5), 4)
    0.8037
    """
    function = "ps_est_kappa"
    n, N, allowed_errors, alpha = _passed_check(function, n, N, allowed_errors, alpha)
    baserate = _checks.within(function, "baserate", baserate, 0.0, 1.0, low_open=True,
                              high_open=True)
    try:
        kappa = native.ps_est_kappa(n, baserate, N, allowed_errors, alpha)
    except ValueError as error:
        accuracy = native.ps_est_proportion(n, N, allowed_errors, alpha)
        raise _core.scan_failure(function, f"the accuracy shown, {accuracy:.10g}, at baserate = "
                               f"{baserate:g}", error) from None
    if _core.too_narrow(kappa):
        accuracy = native.ps_est_proportion(n, N, allowed_errors, alpha)
        raise ValueError(f"{function}: the accuracy shown, {accuracy:.10g}, leaves too little "
                         f"room for a table at baserate = {baserate:g} (the free cell's "
                         "interval is narrower than 1e-6)")
    return kappa


@_checks.public
def n_diff2(tp1: float, fp1: float, fn1: float, tn1: float,
            tp2: float, fp2: float, fn2: float, tn2: float,
            metric: str, N: int, d: float = 0.1, alpha: float = 0.05) -> int:
    """How many items must two codings have before I can tell them apart?

    Scales both tables up together until the population intervals of the
    metric for the two codings overlap by less than the fraction d, and
    returns the total number of items at that scale, at most N.

    Parameters
    ----------
    tp1, fp1, fn1, tn1 : float
        The first coding's table against the reference, as whole counts of
        items, each 0 or more, not all 0.
    tp2, fp2, fn2, tn2 : float
        The second coding's table.
    metric : str
        The metric compared, a key of `calculate_metrics` (``"accuracy"``,
        ``"precision"``, ``"kappa"``, ...; ``"b1"`` and ``"b2"`` for the
        base rates).
    N : int
        Population size, 1 or more; each table must hold at most N items.
    d : float, default 0.1
        Overlap, relative to the narrower interval, below which the codings
        count as told apart, in [0, 1].
    alpha : float, default 0.05
        Error level of the intervals, 0 < alpha < 1.

    Returns
    -------
    int
        The total sample size of both codings together; the current total
        when they are told apart already, N when not even the whole
        population tells them apart.

    Raises
    ------
    TypeError
        For an argument of the wrong type.
    ValueError
        For a cell that is not a whole count of items, a table of no items,
        tables of more than 2**31 - 1 items together, a table larger than N,
        an unknown metric (the message lists the known names), a d outside
        [0, 1] or an alpha outside (0, 1).

    Examples
    --------
    >>> import velmara
    >>> velmara.n_diff2(40, 10, 5, 45, 35, 15, 10, 40, "accuracy", N=10000)
    854
    """
    function = "n_diff2"
    first = _checks.count_table(function, (tp1, fp1, fn1, tn1), ("tp1", "fp1", "fn1", "tn1"))
    second = _checks.count_table(function, (tp2, fp2, fn2, tn2), ("tp2", "fp2", "fn2", "tn2"))
    _checks.items_fit(function, sum(first) + sum(second))
    key = metric_key(function, "metric", metric)
    N = _checks.integer(function, "N", N, 1)
    _checks.at_most(function, "tp1 + fp1 + fn1 + tn1", sum(first), "N", N)
    _checks.at_most(function, "tp2 + fp2 + fn2 + tn2", sum(second), "N", N)
    return native.n_diff2(*first, *second, core_name(key), N,
                          _checks.share(function, "d", d), _checks.alpha(function, alpha))
