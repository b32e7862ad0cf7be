"""What a checked sample says about the whole population: each metric's range there.

The items checked are a simple random sample of the population, so, given how
many of them the judged coding marks positive, those are a simple random sample
of the population's judged positives, and the others of its judged negatives;
the two draws are independent. Given the strata's sizes, the population's
table is fixed by two counts, its correct judged positives (tp) and its
correct judged negatives (tn). Each gets its exact interval within its own
stratum (`hyper_range`), the two together a box; the population's correct
items, tp + tn, get their exact interval among all N items, a band across the
box. The population ranges are every metric's extremes over the box cut to
the band. The error level is split between the two, 0.7 of it to the box
(each stratum at the level whose square is the box's) and 0.3 to the band,
so every range, and all six at once, hold at the level.

Without the population's base rate the strata's sizes are unknown: accuracy,
the share of correct items among all N, still has its exact interval in N, and
the other metrics have no range.
"""

from __future__ import annotations

import math
from collections.abc import Callable
from dataclasses import dataclass

from velmara._core import native
from velmara._labels import ConfusionMatrix
from velmara._vocabulary import RATES

# The metrics that have a population range, in the order of the evaluation's rows.
RANGED = ("precision", "recall", "accuracy", "FDR", "FOR", "kappa")


@dataclass(frozen=True)
class PopulationRange:
    """A metric's range in the population, and the level at which it holds."""

    pop_lo: float
    pop_hi: float
    conf_level: float


def strata_sizes(function: str, table: ConfusionMatrix, N: int,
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


# The share of the error level spent on the interval of the correct items among all N;
# the rest goes to the box of the two strata. With 0.3, neither precision (from the
# box) nor accuracy (mostly from the band) is wider than its interval that ignores the
# population once half of it is checked (benchmarks/population_coverage.py).
_CORRECT_SHARE = 0.3


def population_ranges(table: ConfusionMatrix, N: int, judged_positives: int | None,
                      conf_level: float) -> dict[str, PopulationRange]:
    """The population range of each metric of `RANGED` that has one.

    ``judged_positives`` is the population's count of items the judged coding
    marks positive, None when unknown (then only accuracy has a range). The
    counts must fit: the sample's judged positives at most ``judged_positives``,
    its judged negatives at most the others, all of it at most ``N``.
    """
    alpha = 1.0 - conf_level
    correct, n = table.tp + table.tn, sum(table)
    if judged_positives is None:
        low, high = _count_interval(correct, n, N, alpha)
        return {"accuracy": PopulationRange(low / N, high / N, conf_level)}
    M1, M0 = judged_positives, N - judged_positives
    # The box: each stratum at the level whose square is the box's level.
    stratum_alpha = 1.0 - math.sqrt(1.0 - (1.0 - _CORRECT_SHARE) * alpha)
    tp_range = _count_interval(table.tp, table.tp + table.fp, M1, stratum_alpha)
    tn_range = _count_interval(table.tn, table.fn + table.tn, M0, stratum_alpha)
    (tp_lo, tp_hi), (tn_lo, tn_hi) = tp_range, tn_range
    box = [(tp_lo, tn_lo), (tp_hi, tn_lo), (tp_hi, tn_hi), (tp_lo, tn_hi)]
    # The box clipped to the correct items' own exact interval (SRS of n from N), which
    # is much narrower than the box along the diagonal when both strata are uncertain.
    fewest, most = _count_interval(correct, n, N, _CORRECT_SHARE * alpha)
    corners = _clipped(_clipped(box, lambda tp, tn: tp + tn - fewest),
                       lambda tp, tn: most - tp - tn) or box
    # Every metric is a ratio of two linear functions of (tp, tn) once M1 and M0 are
    # fixed, so its extremes over a convex polygon lie at corners; recall's one point
    # without reference positives, (0, M0), is a corner at most, and recall is constant
    # along every ray from it, so the corners next to it give its values there.
    at_corners = [dict(zip(RATES, native._defined_metrics(
        "evaluate", (tp, M1 - tp, M0 - tn, tn))["estimates"])) for tp, tn in corners]
    ranges = {}
    for metric in RANGED:
        values: list[float] = [row[metric] for row in at_corners
                               if not math.isnan(row[metric])]
        ends = (min(values), max(values)) if values else (math.nan, math.nan)
        ranges[metric] = PopulationRange(ends[0], ends[1], conf_level)
    return ranges


def _clipped(polygon: list[tuple[int, int]],
             inside: Callable[[int, int], int]) -> list[tuple[int, int]]:
    """The convex polygon (corners in order) cut to where ``inside``, a linear function
    of slope -1 or 1 in each count, is at least 0; empty when no part of it is. The
    cuts cross the box's edges, and each other's never, at whole counts."""
    cut = []
    for here, there in zip(polygon, polygon[1:] + polygon[:1]):
        at_here, at_there = inside(*here), inside(*there)
        if at_here >= 0:
            cut.append(here)
        if (at_here < 0) != (at_there < 0):
            share = at_here / (at_here - at_there)
            cut.append((round(here[0] + share * (there[0] - here[0])),
                        round(here[1] + share * (there[1] - here[1]))))
    return cut


def _count_interval(positives: int, drawn: int, size: int, alpha: float) -> tuple[int, int]:
    """The exact interval of a stratum's count of positives, as whole counts (hyper_range
    gives them as shares of the stratum)."""
    if size == 0:
        return 0, 0
    row = native.hyper_range(positives, drawn, size, alpha)
    return round(row["lower"] * size), round(row["upper"] * size)
