"""Population ranges of evaluate: against a brute force, within what the unchecked items
allow, at the census, and their coverage over every possible sample."""

import itertools
import math

import numpy as np
import pytest

import velmara
from velmara import _velmara
from velmara._labels import ConfusionMatrix
from velmara._population_ranges import RANGED, population_ranges


def counts(positives, drawn, size, alpha):
    row = _velmara.hyper_range(positives, drawn, size, alpha)
    return round(row["lower"] * size), round(row["upper"] * size)


def metric_values(tp, tn, M1, M0):
    """The six metrics of the population table with tp and tn correct in the two strata."""
    fp, fn = M1 - tp, M0 - tn
    N = M1 + M0
    judged, reference = M1 / N, (tp + fn) / N
    expected = judged * reference + (1 - judged) * (1 - reference)
    return {"precision": tp / M1 if M1 else math.nan,
            "recall": tp / (tp + fn) if tp + fn else math.nan,
            "accuracy": (tp + tn) / N,
            "FDR": fp / M1 if M1 else math.nan,
            "FOR": fn / M0 if M0 else math.nan,
            "kappa": ((tp + tn) / N - expected) / (1 - expected) if expected < 1 else math.nan}


def brute_force(table, N, M1, conf_level):
    """Every metric's extremes over every whole (tp, tn) of the box cut to the band."""
    alpha = 1 - conf_level
    M0 = N - M1
    stratum = 1 - math.sqrt(1 - 0.7 * alpha)
    tp_lo, tp_hi = counts(table[0], table[0] + table[1], M1, stratum) if M1 else (0, 0)
    tn_lo, tn_hi = counts(table[3], table[2] + table[3], M0, stratum) if M0 else (0, 0)
    fewest, most = counts(table[0] + table[3], sum(table), N, 0.3 * alpha)
    box = list(itertools.product(range(tp_lo, tp_hi + 1), range(tn_lo, tn_hi + 1)))
    points = [(tp, tn) for tp, tn in box if fewest <= tp + tn <= most] or box
    values = [metric_values(tp, tn, M1, M0) for tp, tn in points]
    ranges = {}
    for metric in RANGED:
        defined = [v[metric] for v in values if not math.isnan(v[metric])]
        ranges[metric] = (min(defined), max(defined)) if defined else (math.nan, math.nan)
    return ranges


def random_designs(count, seed):
    rng = np.random.default_rng(seed)
    for _ in range(count):
        N = int(rng.integers(2, 120))
        M1 = int(rng.integers(0, N + 1))
        n1, n0 = int(rng.integers(0, M1 + 1)), int(rng.integers(0, N - M1 + 1))
        if n1 + n0 == 0:
            n0 = N - M1 if M1 < N else 0
            n1 = 1 if n0 == 0 else 0
        tp = int(rng.integers(0, n1 + 1))
        tn = int(rng.integers(0, n0 + 1))
        conf_level = float(rng.choice([0.8, 0.95, 0.99]))
        yield ConfusionMatrix(tp, n1 - tp, n0 - tn, tn), N, M1, conf_level


@pytest.mark.parametrize("design", list(random_designs(300, 4)))
def test_ranges_are_the_extremes_over_every_whole_point_of_the_region(design):
    table, N, M1, conf_level = design
    got = population_ranges(table, N, M1, conf_level)
    expected = brute_force(table, N, M1, conf_level)
    for metric in RANGED:
        assert (got[metric].pop_lo, got[metric].pop_hi) == pytest.approx(
            expected[metric], abs=1e-12, nan_ok=True), metric
        assert got[metric].conf_level == conf_level


@pytest.mark.parametrize("design", list(random_designs(150, 9)))
def test_ranges_hold_only_values_the_unchecked_items_can_reach(design):
    table, N, M1, conf_level = design
    M0 = N - M1
    n1, n0 = table.tp + table.fp, table.fn + table.tn
    reachable = [metric_values(tp, tn, M1, M0)
                 for tp in range(table.tp, table.tp + M1 - n1 + 1)
                 for tn in range(table.tn, table.tn + M0 - n0 + 1)]
    got = population_ranges(table, N, M1, conf_level)
    for metric in RANGED:
        values = [v[metric] for v in reachable if not math.isnan(v[metric])]
        if values:
            assert min(values) - 1e-12 <= got[metric].pop_lo
            assert got[metric].pop_hi <= max(values) + 1e-12


def test_two_unchecked_items_of_230_leave_what_they_can_change():
    # 228 checked: tp 18, fp 5, fn 2, tn 203; the population has 24 judged positives, so
    # one judged positive and one judged negative are unchecked, each right or wrong.
    reference = [1] * 18 + [0] * 5 + [1] * 2 + [0] * 203
    judged = [1] * 23 + [0] * 205
    ev = velmara.evaluate(reference, judged, N=230, baserate=24 / 230)
    assert (ev["accuracy"].pop_lo, ev["accuracy"].pop_hi) == (221 / 230, 223 / 230)
    assert (ev["precision"].pop_lo, ev["precision"].pop_hi) == (18 / 24, 19 / 24)
    assert (ev["FOR"].pop_lo, ev["FOR"].pop_hi) == (2 / 206, 3 / 206)
    assert (ev["recall"].pop_lo, ev["recall"].pop_hi) == pytest.approx((18 / 21, 19 / 21))
    without_base_rate = velmara.evaluate(reference, judged, N=230)
    assert (without_base_rate["accuracy"].pop_lo, without_base_rate["accuracy"].pop_hi) == (
        221 / 230, 223 / 230)


def test_the_census_gives_the_estimate_and_one_unchecked_item_little_more():
    reference = [1] * 30 + [0] * 40 + [1] * 10 + [0] * 20
    judged = [1] * 70 + [0] * 30
    census = velmara.evaluate(reference, judged, N=100)
    almost = velmara.evaluate(reference[:-1], judged[:-1], N=100, baserate=0.7)
    for metric in RANGED:
        row = census[metric]
        assert row.pop_lo == row.pop_hi == row.estimate
        width = almost[metric].pop_hi - almost[metric].pop_lo
        assert 0 <= width <= 1 / 29 + 1e-12  # one item of the 30 judged negatives unchecked


def every_sample(population, n):
    """Each sample table of n items of the population, with its probability."""
    total = math.comb(sum(population), n)
    for cells in itertools.product(*(range(min(cell, n) + 1) for cell in population[:3])):
        tn = n - sum(cells)
        if 0 <= tn <= population[3]:
            ways = math.prod(math.comb(K, k) for K, k in zip(population, (*cells, tn)))
            yield ConfusionMatrix(*cells, tn), ways / total


@pytest.mark.parametrize("population, n", [
    ((1, 1, 1, 47), 20),     # a rare code: one item of each error kind
    ((12, 4, 3, 21), 20),
    ((3, 9, 2, 26), 36),
])
def test_coverage_over_every_sample_is_at_least_the_level(population, n):
    N, M1 = sum(population), population[0] + population[1]
    truth = metric_values(population[0], population[3], M1, N - M1)
    covered = dict.fromkeys([*RANGED, "all six"], 0.0)
    for table, weight in every_sample(population, n):
        ranges = population_ranges(table, N, M1, 0.95)
        held = {metric: ranges[metric].pop_lo - 1e-12 <= truth[metric]
                <= ranges[metric].pop_hi + 1e-12 for metric in RANGED}
        held["all six"] = all(held.values())
        for metric, holds in held.items():
            covered[metric] += weight * holds
    assert min(covered.values()) >= 0.95, covered


def test_without_the_base_rate_accuracy_alone_has_its_exact_range_in_n():
    ev = velmara.evaluate([1, 0, 0, 1, 0, 1] * 5, [1, 0, 1, 1, 0, 0] * 5, N=200)
    row = _velmara.hyper_range(20, 30, 200, 0.05)
    assert (ev["accuracy"].pop_lo, ev["accuracy"].pop_hi) == (row["lower"], row["upper"])
    assert [r.metric for r in ev if r.pop_lo is not None] == ["accuracy"]
    assert ev.population_baserate is None
    assert str(ev).splitlines()[-1] == (
        "no population range for precision, recall, FDR, FOR, kappa without the population's "
        "base rate: pass --population FILE or --baserate (baserate= in Python)")


@pytest.mark.parametrize("baserate, message", [
    (0.1, "evaluate: baserate 0.1 of N = 100 leaves 10 judged positives in the population, "
          "fewer than the 15 among the items coded"),
    (0.9, "evaluate: baserate 0.9 of N = 100 leaves 10 judged negatives in the population, "
          "fewer than the 15 among the items coded"),
])
def test_a_base_rate_the_sample_cannot_come_from_is_refused(baserate, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        velmara.evaluate([1, 0] * 15, [1] * 15 + [0] * 15, N=100, baserate=baserate)
