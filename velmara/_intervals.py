"""Standard errors and intervals of metrics from their multinomial resamples.

The resamples come from the core (the core's `_resample_table`), NaN where a
metric is undefined; these functions read only the resamples that define it.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING

import numpy as np

from velmara._core import native

if TYPE_CHECKING:
    from statistics import NormalDist


def standard_normal() -> NormalDist:
    """The standard normal distribution, imported on first use: `statistics` costs more to
    import than most of the package."""
    from statistics import NormalDist

    return NormalDist()


# How far a range may cross its estimate, or its own ends, by rounding alone.
ROUNDING = 1e-12


def order_positions(count: int, low_share: float, high_share: float) -> tuple[int, int]:
    """0-based positions of an interval's ends among ``count`` sorted values.

    floor(low_share * count) and ceil(high_share * count), each clamped to
    [0, count - 1], from the core: with the tails of a percentile interval,
    the positions of `velmara.bootstrap_metrics`.
    """
    low, high = native._order_positions(count, low_share, high_share)
    return low, high


def order_statistics(values: np.ndarray, low_share: float,
                     high_share: float) -> tuple[float, float]:
    """The values at the two positions of `order_positions` in their ascending order."""
    low, high = order_positions(len(values), low_share, high_share)
    picked = np.partition(values, sorted({low, high}))
    return float(picked[low]), float(picked[high])


def spread(values: np.ndarray) -> float:
    """The sample standard deviation; NaN for fewer than two values."""
    return float(np.std(values, ddof=1)) if len(values) >= 2 else math.nan


def percentile(values: np.ndarray, conf_level: float) -> tuple[float, float]:
    """The percentile interval of the values at the level."""
    if len(values) == 0:
        return math.nan, math.nan
    tail = 0.5 * (1 - conf_level)
    return order_statistics(values, tail, 1 - tail)


def wilson(count: int, total: int, conf_level: float) -> tuple[float, float]:
    """Wilson's score interval of ``count`` out of ``total``, with continuity correction.

    Newcombe's (1998) form: the ends solve the score test with the count
    moved half an item towards the tail, which keeps the coverage near the
    level where the plain score interval dips far below it (counts of a few
    items); its exact infimum over true shares is in the notes (0.9454 to
    0.9491 at the level 0.95). Computed for the smaller of the two counts and mirrored, so that
    the intervals of count and of total - count are each other's complements
    exactly; it ends at 0 when the count is 0.
    """
    if count > total - count:
        low, high = wilson(total - count, total, conf_level)
        return 1.0 - high, 1.0 - low
    z = standard_normal().inv_cdf(0.5 + 0.5 * conf_level)
    share, z2 = count / total, z * z
    scale = 2 * (total + z2)
    low = 0.0
    if count > 0:
        root = math.sqrt(max(z2 - 2 - 1 / total + 4 * share * (total * (1 - share) + 1), 0.0))
        low = max((2 * count + z2 - 1 - z * root) / scale, 0.0)
    root = math.sqrt(max(z2 + 2 - 1 / total + 4 * share * (total * (1 - share) - 1), 0.0))
    return low, min((2 * count + z2 + 1 + z * root) / scale, 1.0)


def agreement_kappa(agreement: tuple[float, float], expected: float) -> tuple[float, float]:
    """An interval of the agreement share as one of kappa at a fixed chance agreement."""
    low, high = ((end - expected) / (1 - expected) for end in agreement)
    return max(-1.0, low), min(1.0, high)


def bca(values: np.ndarray, estimate: float, jackknife: np.ndarray, weights: np.ndarray,
        conf_level: float) -> tuple[float, float]:
    """The bias-corrected and accelerated interval of resampled values.

    The bias correction is the normal quantile of the share of resamples below
    the estimate (ties counted half), kept within half a resample of 0 and 1.
    The acceleration comes from the jackknife over items, whose leave-one-out
    values take one value per cell: ``jackknife`` holds them, ``weights`` the
    items of each cell (cells whose value is undefined are left out).
    """
    count = len(values)
    if count == 0:
        return math.nan, math.nan
    below = (np.count_nonzero(values < estimate)
             + 0.5 * np.count_nonzero(values == estimate)) / count
    normal = standard_normal()
    bias = normal.inv_cdf(min(max(below, 0.5 / count), 1 - 0.5 / count))
    acceleration = _acceleration(jackknife, weights)
    tail = 0.5 * (1 - conf_level)
    shares = []
    for z in (normal.inv_cdf(tail), normal.inv_cdf(1 - tail)):
        shifted = bias + z
        denominator = 1 - acceleration * shifted
        shares.append(normal.cdf(bias + shifted / denominator) if denominator > 0
                      else (0.0 if z < 0 else 1.0))
    return order_statistics(values, shares[0], shares[1])


def _acceleration(jackknife: np.ndarray, weights: np.ndarray) -> float:
    """sum w d^3 / (6 (sum w d^2)^1.5), d the leave-one-out values' deviations from their mean."""
    keep = ~np.isnan(jackknife) & (weights > 0)
    values, weights = jackknife[keep], weights[keep].astype(float)
    if weights.sum() == 0:
        return 0.0
    deviations = np.average(values, weights=weights) - values
    squares = float(np.sum(weights * deviations ** 2))
    if squares == 0:
        return 0.0
    cubes = float(np.sum(weights * deviations ** 3))
    return cubes / (6 * squares * math.sqrt(squares))


def ordered(low: float, estimate: float, high: float, contains: bool) -> tuple[float, float]:
    """The ends with crossings by rounding alone removed.

    Ends that cross each other by at most `ROUNDING` meet; when the method's
    range contains the estimate, ends that pass it by at most that much are
    moved onto it.
    """
    if low > high and low - high <= ROUNDING:
        low = high = 0.5 * (low + high)
    if contains:
        if estimate < low <= estimate + ROUNDING:
            low = estimate
        if estimate - ROUNDING <= high < estimate:
            high = estimate
    return low, high


def clean(values: np.ndarray) -> np.ndarray:
    """The values that are not NaN."""
    kept: np.ndarray = values[~np.isnan(values)]
    return kept
