"""What a checked sample says about the whole population: each metric's range there.

The items checked are a simple random sample of the population, so, given how
many of them the judged coding marks positive, those are a simple random sample
of the population's judged positives, and the others of its judged negatives;
the two draws are independent. Each stratum's share of correct items gets its
exact interval within the stratum's own size (`hyper_range`), and a metric that
needs both strata takes its extremes over the box of the two intervals. Each
stratum's interval is at the level sqrt(conf_level), so the box, and with it
every metric at once, holds at conf_level.

Without the population's base rate the strata's sizes are unknown: accuracy,
the share of correct items among all N, still has its exact interval in N, and
the other metrics have no range.
"""

from __future__ import annotations

import math
from collections.abc import Callable
from dataclasses import dataclass

import _velmara
from velmara._labels import ConfusionMatrix

# The metrics that have a population range, in the order of the evaluation's rows.
RANGED = ("precision", "recall", "accuracy", "FDR", "FOR", "kappa")
# The metrics read from one stratum alone; the others need both.
_ONE_STRATUM = ("precision", "FDR", "FOR")


@dataclass(frozen=True)
class PopulationRange:
    """A metric's range in the population, and the level at which it holds."""

    pop_lo: float
    pop_hi: float
    conf_level: float


def population_counts(function: str, table: ConfusionMatrix, N: int,
                      baserate: float) -> tuple[int, int]:
    """The population's judged positives and negatives at ``baserate``, each at least the
    sample's own."""
    judged_positives = round(baserate * N)
    sample_positives = table.tp + table.fp
    sample_negatives = table.fn + table.tn
    if judged_positives < sample_positives:
        raise ValueError(f"{function}: baserate {baserate!r} of N = {N} leaves "
                         f"{judged_positives} judged positives in the population, fewer than "
                         f"the {sample_positives} among the items coded")
    if N - judged_positives < sample_negatives:
        raise ValueError(f"{function}: baserate {baserate!r} of N = {N} leaves "
                         f"{N - judged_positives} judged negatives in the population, fewer "
                         f"than the {sample_negatives} among the items coded")
    return judged_positives, N - judged_positives


def stratum_conf_level(conf_level: float) -> float:
    """The level of each stratum's interval that gives the box of two the level."""
    return math.sqrt(conf_level)


def population_ranges(table: ConfusionMatrix, N: int, judged_positives: int | None,
                      conf_level: float) -> dict[str, PopulationRange]:
    """The population range of each metric of `RANGED` that has one.

    ``judged_positives`` is the population's count of items the judged coding
    marks positive, None when unknown (then only accuracy has a range). The
    counts must fit: the sample's judged positives at most ``judged_positives``,
    its judged negatives at most the others, all of it at most ``N``.
    """
    if judged_positives is None:
        low, high = _count_interval(table.tp + table.tn, sum(table), N, 1.0 - conf_level)
        return {"accuracy": PopulationRange(low / N, high / N, conf_level)}
    M1, M0 = judged_positives, N - judged_positives
    stratum_level = stratum_conf_level(conf_level)
    alpha = 1.0 - stratum_level
    tp_lo, tp_hi = _count_interval(table.tp, table.tp + table.fp, M1, alpha)
    tn_lo, tn_hi = _count_interval(table.tn, table.fn + table.tn, M0, alpha)
    corners = [(tp, tn) for tp in (tp_lo, tp_hi) for tn in (tn_lo, tn_hi)]

    def over_box(metric: Callable[[int, int], float]) -> tuple[float, float]:
        # Every metric here is monotone in each count while the other is held (a ratio
        # of two linear functions of it), so its extremes over the box are at corners.
        values = [value for value in (metric(tp, tn) for tp, tn in corners)
                  if not math.isnan(value)]
        return (min(values), max(values)) if values else (math.nan, math.nan)

    precision = (_ratio(tp_lo, M1), _ratio(tp_hi, M1))
    false_omission = (_ratio(M0 - tn_hi, M0), _ratio(M0 - tn_lo, M0))
    ranges = {
        "precision": precision,
        "recall": _recall_range(tp_lo, tp_hi, M0 - tn_hi, M0 - tn_lo),
        "accuracy": over_box(lambda tp, tn: (tp + tn) / N),
        "FDR": (1.0 - precision[1], 1.0 - precision[0]),
        "FOR": false_omission,
        "kappa": over_box(lambda tp, tn: _kappa(tp, M1 - tp, M0 - tn, tn)),
    }
    return {metric: PopulationRange(*ranges[metric],
                                    stratum_level if metric in _ONE_STRATUM else conf_level)
            for metric in RANGED}


def _count_interval(positives: int, drawn: int, size: int, alpha: float) -> tuple[int, int]:
    """The exact interval of a stratum's count of positives, as whole counts (hyper_range
    gives them as shares of the stratum)."""
    if size == 0:
        return 0, 0
    row = _velmara.hyper_range(positives, drawn, size, alpha)
    return round(row["lower"] * size), round(row["upper"] * size)


def _ratio(count: int, total: int) -> float:
    return count / total if total else math.nan


def _recall_range(tp_lo: int, tp_hi: int, fn_lo: int, fn_hi: int) -> tuple[float, float]:
    """Recall tp / (tp + fn) over the box: highest at the most tp and fewest fn, lowest at
    the reverse; where that corner holds no reference positive, the nearest that does."""
    if tp_hi + fn_lo:
        high = tp_hi / (tp_hi + fn_lo)
    else:  # tp is 0 throughout: recall 0 wherever it is defined
        high = 0.0 if fn_hi else math.nan
    if tp_lo + fn_hi:
        low = tp_lo / (tp_lo + fn_hi)
    else:  # fn is 0 throughout: recall 1 wherever it is defined
        low = 1.0 if tp_hi else math.nan
    return low, high


def _kappa(tp: int, fp: int, fn: int, tn: int) -> float:
    """Cohen's kappa of a population's table; NaN where the expected agreement is 1."""
    total = tp + fp + fn + tn
    judged, reference = (tp + fp) / total, (tp + fn) / total
    expected = judged * reference + (1.0 - judged) * (1.0 - reference)
    if expected == 1.0:
        return math.nan
    return ((tp + tn) / total - expected) / (1.0 - expected)
