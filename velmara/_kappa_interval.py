"""The interval of Cohen's kappa of one table, widened where its resamples say too little.

The bias-corrected and accelerated bootstrap interval (BCa) is the base. Two
cases make the resamples blind to kappa's spread, and each adds a widening:

- few disagreements (fewer than 10): the resamples show few of them, none on
  items without any, and the BCa interval shrinks towards a point. The score
  interval of the agreement, mapped onto kappa at the observed chance
  agreement, is joined to it ("score").
- few items in one class of either coding (fewer than 10 reference or
  judged positives, or negatives): kappa then rests on a handful of items
  whose resamples can all give the same kappa (exactly 0 with no reference
  positive). The range of kappa over a box of the reference's share, the
  judged coding's sensitivity and its specificity, each in its Wilson
  interval at the level 1 - (1 - conf_level) / 3, is joined to it
  ("margins"). By the union bound the box holds the true values with
  probability about conf_level, whatever the counts.

The method names what made the interval: "bca", "bca+score", "bca+margins"
or "bca+score+margins".
"""

from __future__ import annotations

import math

import numpy as np

from velmara import _intervals

FEW_DISAGREEMENTS = 10
FEW_IN_A_CLASS = 10
_SHARE_STEPS = 200  # points of the reference's share at which the box is searched


def kappa_interval(cells: tuple[int, int, int, int], estimate: float, values: np.ndarray,
                   jackknife: np.ndarray, conf_level: float) -> tuple[float, float, str]:
    """Kappa's interval from the table (tp, fp, fn, tn), its resamples that define it and
    the four leave-one-out values, with the name of the method that made it."""
    tp, fp, fn, tn = cells
    weights = np.array(cells, dtype=float)
    low, high = _intervals.bca(values, estimate, jackknife, weights, conf_level)
    method = "bca"
    n = tp + fp + fn + tn
    if fp + fn < FEW_DISAGREEMENTS:
        expected = ((tp + fp) * (tp + fn) + (fn + tn) * (fp + tn)) / n / n
        score_low, score_high = _intervals.agreement_kappa(
            _intervals.wilson(tp + tn, n, conf_level), expected)
        low, high = _joined(low, high, score_low, score_high)
        method += "+score"
    if min(tp + fn, fp + tn, tp + fp, fn + tn) < FEW_IN_A_CLASS:
        box_low, box_high = margins_box(cells, conf_level)
        low, high = _joined(low, high, box_low, box_high)
        method += "+margins"
    return low, high, method


def _joined(low: float, high: float, other_low: float, other_high: float) -> tuple[float, float]:
    """The smallest interval holding both; an undefined one adds nothing."""
    if math.isnan(low):
        return other_low, other_high
    return min(low, other_low), max(high, other_high)


def kappa_of(share: float, sensitivity: float, specificity: float) -> float:
    """Kappa of a population with the reference's share and the coding's two rates."""
    judged = share * sensitivity + (1 - share) * (1 - specificity)
    chance = share * (1 - judged) + (1 - share) * judged
    if chance <= 0:
        return math.nan
    return 2 * share * (1 - share) * (sensitivity + specificity - 1) / chance


def margins_box(cells: tuple[int, int, int, int], conf_level: float) -> tuple[float, float]:
    """The range of kappa over the box of the three Wilson intervals at 1 - (1 - level) / 3.

    For a fixed share kappa is a ratio of two linear functions of the rates,
    so over their rectangle it is extreme at a corner; the share is searched
    on a grid of its interval, its ends included.
    """
    tp, fp, fn, tn = cells
    n = tp + fp + fn + tn
    level = 1 - (1 - conf_level) / 3
    share_low, share_high = _intervals.wilson(tp + fn, n, level)
    rates = [_intervals.wilson(tp, tp + fn, level) if tp + fn else (0.0, 1.0),
             _intervals.wilson(tn, fp + tn, level) if fp + tn else (0.0, 1.0)]
    values = [kappa_of(share, sensitivity, specificity)
              for share in np.linspace(share_low, share_high, _SHARE_STEPS + 1)
              for sensitivity in rates[0] for specificity in rates[1]]
    defined = [value for value in values if not math.isnan(value)]
    return max(min(defined), -1.0), min(max(defined), 1.0)
