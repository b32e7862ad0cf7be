"""The evaluation of one coding's two-by-two table: its metrics, their intervals and, with
a population, their ranges there."""

from __future__ import annotations

import math
from collections.abc import Mapping
from typing import Any

import numpy as np

from velmara import _checks, _intervals
from velmara._core import native
from velmara._kappa_interval import kappa_interval
from velmara._labels import ConfusionMatrix
from velmara._population_ranges import PopulationRange, population_ranges, strata_sizes
from velmara._vocabulary import RATES
from velmara.results import Evaluation, MetricEstimate

N_BOOTSTRAP = 2000  # the resamples of evaluate, compare and report alike
INTERVALS = ("auto", "percentile")
# The method each metric's interval takes with interval="auto".
_AUTO_METHOD = {metric: "bca" if metric == "kappa" else "wilson_cc" for metric in RATES}


def evaluate_table(function: str, table: ConfusionMatrix, N: int | None,
                   baserate: float | None, conf_level: float, n_bootstrap: int, seed: int,
                   interval: str, n_dropped: int = 0, positive: object = None) -> Evaluation:
    """`evaluate` of a coding's table, with the count of items left out for lacking a label
    and the label that counted as positive."""
    n_items = sum(table)
    _check_settings(function, n_items, N, baserate, conf_level, n_bootstrap, seed, interval)
    core = native._resample_table(function, tuple(table), n_bootstrap, seed)
    population: dict[str, PopulationRange] = {}
    if N is not None:
        if baserate is None and n_items == N:  # every item coded: its base rate is known
            baserate = (table.tp + table.fp) / N
        judged_positives = (None if baserate is None
                            else strata_sizes(function, table, N, baserate)[0])
        population = population_ranges(table, N, judged_positives, conf_level)
    rows = []
    for index, metric in enumerate(RATES):  # in the core's order, the base rates first
        estimate = core["estimates"][index]
        values = core["resamples"][:, index]
        defined = _intervals.clean(values)
        method = _AUTO_METHOD[metric] if interval == "auto" else "percentile"
        ci_lo, ci_hi, method = _interval(method, index, core, defined, table, conf_level)
        pop_lo = pop_hi = pop_conf_level = None
        if metric in population:
            pop_lo, pop_hi = _population_range(estimate, population[metric], n_items == N)
            pop_conf_level = population[metric].conf_level
        rows.append(MetricEstimate(metric, estimate, _intervals.spread(defined), ci_lo, ci_hi,
                                   method, n_bootstrap - len(defined), pop_lo, pop_hi,
                                   pop_conf_level))
    return Evaluation(table, n_items, N, conf_level, n_bootstrap, seed,
                      baserate, tuple(rows), n_dropped, positive)


def _interval(method: str, index: int, core: Mapping[str, Any], defined: np.ndarray,
              table: ConfusionMatrix, conf_level: float) -> tuple[float, float, str]:
    """The interval of metric `index` by its method, and the method that made it; NaN
    for a metric undefined on the items."""
    estimate = core["estimates"][index]
    if math.isnan(estimate):
        return math.nan, math.nan, method
    if method == "wilson_cc":
        low, high = _share_interval(estimate, core["divisors"][index], conf_level)
        return (*_intervals.ordered(low, estimate, high, contains=True), method)
    if method == "percentile":
        return (*_intervals.percentile(defined, conf_level), method)
    tp, fp, fn, tn = (int(cell) for cell in table)
    return kappa_interval((tp, fp, fn, tn), estimate, defined, core["leave_one_out"][:, index],
                          conf_level)


def _share_interval(estimate: float, divisor: float, conf_level: float) -> tuple[float, float]:
    """The continuity-corrected Wilson interval of a share, from its value and divisor."""
    total = round(divisor)
    return _intervals.wilson(round(estimate * total), total, conf_level)


def _population_range(estimate: float, row: PopulationRange,
                      whole: bool) -> tuple[float, float]:
    """The metric's range in the population: the estimate itself when every item was coded;
    the range alone for a metric undefined on the items but not in the population."""
    if whole:
        return estimate, estimate
    if math.isnan(estimate) or math.isnan(row.pop_lo):
        return row.pop_lo, row.pop_hi
    return _intervals.ordered(row.pop_lo, estimate, row.pop_hi, contains=True)


def _check_settings(function: str, n_items: int, N: object, baserate: object,
                    conf_level: object, n_bootstrap: object, seed: object,
                    interval: object) -> None:
    if N is not None:
        if _checks.integer(function, "N", N) < n_items:
            raise ValueError(f"{function}: N must be at least the {n_items} items coded, got {N}")
    if baserate is not None:
        if N is None:
            raise ValueError(f"{function}: baserate describes a population; give N as well")
        _checks.share(function, "baserate", baserate)
    # Also the level of the population ranges, whose error level must lie in (0, 1).
    conf_level = _checks.conf_level(function, conf_level)
    if N is not None and 1.0 - conf_level == 1.0:
        raise ValueError(f"{function}: conf_level = {conf_level!r} is too small for the "
                         "population ranges (their error level 1 - conf_level rounds to 1)")
    _checks.integer(function, "n_bootstrap", n_bootstrap, 1)
    _checks.integer(function, "seed", seed, 0, _checks.SEED_MAX)
    if not isinstance(interval, str):
        raise TypeError(f"{function}: interval must be a str, got {type(interval).__name__} "
                        f"{interval!r}")
    if interval not in INTERVALS:
        raise ValueError(f"{function}: interval must be 'auto' or 'percentile', got "
                         f"{interval!r}")
