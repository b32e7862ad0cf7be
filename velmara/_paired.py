"""The test and the interval of a difference between two codings of the same items.

Both read the joint counts of the two codings and the reference (axes
judged_a, judged_b, reference; index 0 the positive label, 1 the negative),
so that any caller holding such counts, whatever made them, gets the same
answers as `velmara.compare`.

The test is the paired permutation test: with no difference between the
coders, the two labels of each item are exchangeable. Where both codings'
metric has the same divisor (accuracy, recall, the share marked positive,
the reference's share), the difference counts the items only one coding
gets "right" and the test is the exact McNemar test of their split; the
interval is Newcombe's hybrid score interval of a paired difference of
shares. For precision, FDR, FOR and kappa the core sums the permutation
distribution over every swap count, or draws it, and the interval is
recovered from each coding's own interval and the correlation of the two
codings over paired bootstrap resamples (MOVER).

The interval and the test always agree: the interval excludes 0 exactly when
the p-value is below 1 - conf_level. Where the two methods alone would not,
the interval of a test that keeps "no difference" is widened to 0, and the
p-value of a test that rejects while the interval holds 0 is raised to the
lowest level at which the interval would exclude 0.
"""

from __future__ import annotations

import decimal
import math
from collections.abc import Callable
from dataclasses import dataclass
from decimal import Decimal
from fractions import Fraction

import numpy as np

from velmara import _intervals
from velmara._core import native
from velmara._kappa_interval import kappa_interval
from velmara._vocabulary import RATES, core_name

_KAPPA = RATES.index("kappa")


def _shared_table(joint: np.ndarray, key: str) -> tuple[int, int, int, int] | None:
    """The paired 2 x 2 table of a metric whose divisor both codings share, else None."""
    j = joint.astype(np.int64)
    if key == "accuracy":  # right: the label is the reference's
        return (int(j[0, 0, 0] + j[1, 1, 1]), int(j[0, 1, 0] + j[1, 0, 1]),
                int(j[1, 0, 0] + j[0, 1, 1]), int(j[1, 1, 0] + j[0, 0, 1]))
    if key == "recall":  # positive, among the reference positives
        return int(j[0, 0, 0]), int(j[0, 1, 0]), int(j[1, 0, 0]), int(j[1, 1, 0])
    if key == "baserate":  # marked positive
        return (int(j[0, 0].sum()), int(j[0, 1].sum()), int(j[1, 0].sum()),
                int(j[1, 1].sum()))
    if key == "baserate2":  # the reference's own share: the same for both codings
        return int(j[:, :, 0].sum()), 0, 0, int(j[:, :, 1].sum())
    return None


@dataclass(frozen=True)
class PairedDifference:
    """The difference a - b of one metric of two codings of the same items.

    ``method`` names the test, ``ci_method`` the interval; NaN throughout
    where the metric is undefined for either coding on the items.
    """

    estimate_a: float
    estimate_b: float
    difference: float
    ci_lo: float
    ci_hi: float
    pvalue: float
    method: str
    ci_method: str
    se: float
    n_undefined: int


def paired_difference(function: str, joint: np.ndarray, key: str, n_bootstrap: int,
                      conf_level: float, seed: int) -> PairedDifference:
    """Test and interval of the difference of metric `key` on the joint counts (2 x 2 x 2).

    The arguments are taken as checked; the core's messages start with `function`.
    """
    core = native._resample_pair(function, tuple(joint.ravel().tolist()), core_name(key),
                                   n_bootstrap, seed, conf_level)
    estimate_a, estimate_b = core["estimates"]
    difference = estimate_a - estimate_b
    n_undefined = n_bootstrap - core["n_defined"]
    if math.isnan(difference):
        return PairedDifference(estimate_a, estimate_b, difference, math.nan, math.nan,
                                math.nan, "undefined", "undefined", core["se"], n_undefined)
    shared = _shared_table(joint, key)
    interval_at: Callable[[float], tuple[float, float]]
    if shared is not None:
        _, only_a, only_b, _ = shared
        pvalue, method = mcnemar_exact(only_a, only_b), "exact McNemar"
        ci_method = "newcombe"

        def interval_at(level: float) -> tuple[float, float]:
            return newcombe_paired(*shared, level)
    else:
        test = native._paired_swap_test(function, tuple(joint.ravel().tolist()),
                                          core_name(key), n_bootstrap, seed)
        pvalue = test["pvalue"]
        method = ("exact permutation" if test["exact"]
                  else f"permutation, {test['n_draws']} draws")
        pairs = core["pairs"][~np.isnan(core["pairs"]).any(axis=1)]
        if key in _SHARE_OF:
            ci_method = "mover"
            counts = [_SHARE_OF[key](table) for table in (joint.sum(axis=1), joint.sum(axis=0))]
            correlation = _correlation(pairs)

            def interval_at(level: float) -> tuple[float, float]:
                (count_a, total_a), (count_b, total_b) = counts
                return _recovered(count_a / total_a, _intervals.wilson(count_a, total_a, level),
                                  count_b / total_b, _intervals.wilson(count_b, total_b, level),
                                  correlation)
        else:  # kappa
            ci_method = "mover"
            tables = [_cells(table) for table in (joint.sum(axis=1), joint.sum(axis=0))]
            resampled = [_intervals.clean(core["pairs"][:, coding]) for coding in (0, 1)]
            jackknives = [_leave_one_out(function, cells) for cells in tables]
            correlation = _correlation(pairs)

            def interval_at(level: float) -> tuple[float, float]:
                a, b = (kappa_interval(tables[i], (estimate_a, estimate_b)[i], resampled[i],
                                       jackknives[i], level)[:2] for i in (0, 1))
                return _recovered(estimate_a, a, estimate_b, b, correlation, bound=2.0)
    ci_lo, ci_hi = interval_at(conf_level)
    alpha = 1 - conf_level
    if pvalue >= alpha:
        if ci_lo > 0 or ci_hi < 0:
            ci_lo, ci_hi = min(ci_lo, 0.0), max(ci_hi, 0.0)
            ci_method += ", widened to 0"
    elif ci_lo <= 0 <= ci_hi:
        pvalue = max(pvalue, _interval_pvalue(interval_at, alpha))
        method += ", raised to the interval's"
    return PairedDifference(estimate_a, estimate_b, difference, ci_lo, ci_hi, pvalue, method,
                            ci_method, core["se"], n_undefined)


_LOWEST_LEVEL = 2.0 ** -30


def _interval_pvalue(interval_at: Callable[[float], tuple[float, float]],
                     alpha: float) -> float:
    """The p-value of an interval family that holds 0 at the level 1 - alpha.

    The intervals narrow as the level falls; the result is a tail p above
    alpha at whose level 1 - p the interval excludes 0, within 2**-40 of the
    smallest such tail; 1.0 when even the narrowest interval holds 0.
    """
    def holds_zero(tail: float) -> bool:
        low, high = interval_at(1 - tail)
        return low <= 0 <= high

    high = 1 - _LOWEST_LEVEL
    if holds_zero(high):
        return 1.0
    low = alpha  # holds 0 here; excludes it at `high`
    while high - low > 2.0 ** -40:
        middle = 0.5 * (low + high)
        if holds_zero(middle):
            low = middle
        else:
            high = middle
    return high


# The count and divisor of a share of one coding's table (label, reference; 0 positive).
_SHARE_OF: dict[str, Callable[[np.ndarray], tuple[int, int]]] = {
    "precision": lambda t: (int(t[0, 0]), int(t[0].sum())),
    "FDR": lambda t: (int(t[0, 1]), int(t[0].sum())),
    "FOR": lambda t: (int(t[1, 0]), int(t[1].sum())),
}


def _cells(table: np.ndarray) -> tuple[int, int, int, int]:
    """tp, fp, fn, tn of one coding's table (label, reference; 0 positive)."""
    return int(table[0, 0]), int(table[0, 1]), int(table[1, 0]), int(table[1, 1])


def _leave_one_out(function: str, cells: tuple[int, int, int, int]) -> np.ndarray:
    """Kappa of the table with one item of each cell left out; NaN where there is none."""
    values = np.full(4, math.nan)
    for i in range(4):
        if cells[i] and sum(cells) > 1:
            less = list(cells)
            less[i] -= 1
            values[i] = native._defined_metrics(function, tuple(less))["estimates"][_KAPPA]
    return values


def _correlation(pairs: np.ndarray) -> float:
    """The correlation of the two codings' values over the resamples; 0 where undefined."""
    if len(pairs) < 3 or np.ptp(pairs[:, 0]) == 0 or np.ptp(pairs[:, 1]) == 0:
        return 0.0
    return float(np.corrcoef(pairs[:, 0], pairs[:, 1])[0, 1])


def _recovered(share_a: float, interval_a: tuple[float, float], share_b: float,
               interval_b: tuple[float, float], correlation: float,
               bound: float = 1.0) -> tuple[float, float]:
    """The interval of share_a - share_b from the two shares' own intervals (MOVER), within
    [-bound, bound].

    Each end recovers the spread of the difference from the distances of the
    shares to their intervals' ends, as a normal difference of two estimates
    with that correlation would (Newcombe 1998; Zou and Donner 2008).
    """
    low_a, high_a = interval_a
    low_b, high_b = interval_b
    below = math.sqrt(max((share_a - low_a) ** 2 - 2 * correlation * (share_a - low_a)
                          * (high_b - share_b) + (high_b - share_b) ** 2, 0.0))
    above = math.sqrt(max((high_a - share_a) ** 2 - 2 * correlation * (high_a - share_a)
                          * (share_b - low_b) + (share_b - low_b) ** 2, 0.0))
    difference = share_a - share_b
    return max(difference - below, -bound), min(difference + above, bound)


def newcombe_paired(both: int, only_a: int, only_b: int, neither: int,
                    conf_level: float) -> tuple[float, float]:
    """Newcombe's hybrid score interval of a paired difference of shares, with continuity
    correction.

    The shares are (both + only_a) / n and (both + only_b) / n; their
    difference is (only_a - only_b) / n. The interval combines the
    continuity-corrected Wilson intervals of the two shares with the
    correlation of the paired outcomes (Newcombe 1998, method 11).
    """
    n = both + only_a + only_b + neither
    share_a, share_b = (both + only_a) / n, (both + only_b) / n
    low_a, high_a = _intervals.wilson(both + only_a, n, conf_level)
    low_b, high_b = _intervals.wilson(both + only_b, n, conf_level)
    product = float(both * neither - only_a * only_b)
    if product > 0:
        product = max(product - n / 2, 0.0)
    scale = math.sqrt(float(both + only_a) * (only_b + neither) * (both + only_b)
                      * (only_a + neither))
    phi = product / scale if scale > 0 else 0.0
    return _recovered(share_a, (low_a, high_a), share_b, (low_b, high_b), phi)


_EXACT_BELOW = 1000  # discordant items, factorials: exact below, from series above
_FORTY_DIGITS = decimal.Context(prec=40)
with decimal.localcontext(_FORTY_DIGITS):
    _LOG_2 = Decimal(2).ln()
    _HALF_LOG_2_PI = (2 * Decimal("3.141592653589793238462643383279502884197")).ln() / 2


def mcnemar_exact(only_a: int, only_b: int) -> float:
    """Two-sided exact McNemar p-value of the discordant counts.

    min(1, 2 P(X <= min(only_a, only_b))) with X ~ Bin(only_a + only_b, 1/2);
    1.0 without discordant items.
    """
    n, k = only_a + only_b, min(only_a, only_b)
    if 2 * k >= n:  # P(X <= n / 2) is at least 1/2; also n == 0
        return 1.0
    if n < _EXACT_BELOW:  # the exact sum, rounded once
        return float(Fraction(2 * sum(math.comb(n, i) for i in range(k + 1)), 2 ** n))
    # P(X <= k) = C(n, k) 2**-n (1 + r_k + r_k r_(k-1) + ...), r_i = i / (n - i + 1) < 1.
    # The sum of ratios in floating point, stopped when the rest (at most term / (1 - r),
    # as the ratios fall) no longer shows; the leading term to 40 digits, and one rounding
    # of the product at the end.
    tail, term = 1.0, 1.0
    for i in range(k, 0, -1):
        ratio = i / (n - i + 1)
        term *= ratio
        tail += term
        if term < 2.0 ** -60 * tail * (1 - ratio):
            break
    with decimal.localcontext(_FORTY_DIGITS):
        log_leading = (_log_factorial(n) - _log_factorial(k) - _log_factorial(n - k)
                       - n * _LOG_2)
        return min(1.0, float(Decimal(2 * tail) * log_leading.exp()))


def _log_factorial(m: int) -> Decimal:
    """ln(m!) to 40 digits: exact below 1000, else Stirling's series to 1 / m**7.

    The first term left out, 1 / (1188 m**9), is below 1e-30 from m = 1000 on.
    """
    with decimal.localcontext(_FORTY_DIGITS):
        if m < _EXACT_BELOW:
            return Decimal(math.factorial(m)).ln()
        x = Decimal(m)
        inverse_square = 1 / (x * x)
        series = (1 / Decimal(12) - inverse_square * (1 / Decimal(360) - inverse_square * (
            1 / Decimal(1260) - inverse_square / 1680))) / x
        return (x + Decimal("0.5")) * x.ln() - x + _HALF_LOG_2_PI + series


