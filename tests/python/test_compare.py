"""compare, compare_coders and compare_frame: the paired test of two codings of the same items."""

import itertools
import json
import math
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
from scipy.stats import binom, binomtest

import velmara
import velmara._compare
import velmara._vocabulary
from velmara import _velmara
from velmara._compare import holm
from velmara._paired import mcnemar_exact

POSITIVE, NEGATIVE = 1, 0


def codings_of(cells):
    """Labels (a, b, reference) of items counted by joint cell; axis index 0 is positive."""
    codes = np.repeat(np.arange(8), np.asarray(cells).ravel())
    return tuple((1 - ((codes >> shift) & 1)).tolist() for shift in (2, 1, 0))


def nested_errors():
    """100 items: coder B errs on the 5 items coder A gets wrong and on 15 more."""
    reference = [1] * 50 + [0] * 50
    a = [1 - label for label in reference[:5]] + reference[5:]
    b = [1 - label for label in reference[:20]] + reference[20:]
    return reference, a, b


# --- the exact McNemar test ---------------------------------------------------

@pytest.mark.parametrize("only_a, only_b", [
    (0, 1), (1, 0), (1, 1), (0, 15), (3, 7), (7, 3), (10, 10), (5, 6), (1, 100), (40, 60),
    (0, 1074), (499, 501), (999, 1200), (5000, 5300), (45_000, 55_000), (49_800, 50_200),
    (100_000, 99_500), (100_000, 0), (3, 100_000),
])
def test_mcnemar_agrees_with_scipy(only_a, only_b):
    expected = binomtest(min(only_a, only_b), only_a + only_b, 0.5).pvalue
    assert mcnemar_exact(only_a, only_b) == pytest.approx(expected, rel=1e-12, abs=0)


def test_mcnemar_without_discordant_items_is_1():
    assert mcnemar_exact(0, 0) == 1.0


@pytest.mark.parametrize("n", [1, 2, 11, 40, 999, 1000, 1001, 2500])
def test_mcnemar_equals_the_exact_binomial_sum(n):
    for k in sorted({0, 1, n // 3, n // 2 - 1, n // 2} - {-1}):
        exact = float(min(Fraction(1), Fraction(
            2 * sum(math.comb(n, i) for i in range(k + 1)), 2 ** n)))
        assert mcnemar_exact(k, n - k) == pytest.approx(exact, rel=1e-14, abs=0)
        assert mcnemar_exact(n - k, k) == mcnemar_exact(k, n - k)


def test_mcnemar_takes_counts_beyond_any_exact_sum():
    p = mcnemar_exact(2**30, 2**30 - 100_000)  # two billion discordant items
    z = 100_000 / math.sqrt(2**31 - 100_000)  # the normal approximation is close here
    assert p == pytest.approx(math.erfc(z / math.sqrt(2)), rel=1e-3)


def test_nested_errors_give_the_exact_mcnemar_value():
    reference, a, b = nested_errors()
    result = velmara.compare(reference, a, b)
    assert result.pvalue == 2 * 0.5 ** 15
    assert (result.method, result.discordant, result.n_items) == ("exact McNemar", (15, 0), 100)
    assert (result.estimate_a, result.estimate_b) == (0.95, 0.8)
    # The independent-samples test of the same two tables sees less.
    tables = [velmara.confusion_matrix(reference, coding) for coding in (a, b)]
    assert round(velmara.p_diff(*tables[0], *tables[1], 0, "accuracy"), 4) == 0.0007


# --- the paired permutation test ----------------------------------------------

def metric_by_hand(metric, tp, fp, fn, tn):
    """A metric of one table by its definition; NaN where its divisor is 0."""
    n = tp + fp + fn + tn
    share = lambda count, divisor: count / divisor if divisor else math.nan  # noqa: E731
    if metric == "kappa":
        expected = ((tp + fp) * (tp + fn) + (fn + tn) * (fp + tn)) / n / n
        return ((tp + tn) / n - expected) / (1 - expected) if expected != 1 else math.nan
    return {"baserate": share(tp + fp, n), "baserate2": share(tp + fn, n),
            "precision": share(tp, tp + fp), "recall": share(tp, tp + fn),
            "accuracy": share(tp + tn, n), "FDR": share(fp, tp + fp),
            "FOR": share(fn, fn + tn)}[metric]


def swap_pvalue_by_hand(a, b, reference, metric):
    """The permutation p-value by swapping the two labels of every set of items that differ."""
    def difference(first, second):
        tables = [velmara.confusion_matrix(reference, coding) for coding in (first, second)]
        return metric_by_hand(metric, *tables[0]) - metric_by_hand(metric, *tables[1])

    observed = abs(difference(a, b))
    differing = [i for i in range(len(a)) if a[i] != b[i]]
    as_far = defined = 0
    for swapped in itertools.product((False, True), repeat=len(differing)):
        first, second = list(a), list(b)
        for item, swap in zip(differing, swapped):
            if swap:
                first[item], second[item] = b[item], a[item]
        d = difference(first, second)
        if not math.isnan(d):
            defined += 1
            as_far += abs(d) >= observed - 1e-12
    return as_far / defined


@pytest.mark.parametrize("metric", ["baserate", "precision", "recall", "accuracy", "FDR",
                                    "FOR", "kappa"])
def test_the_swap_test_is_the_brute_force_permutation_test(metric):
    rng = np.random.default_rng(7)
    for _ in range(6):
        reference = rng.integers(0, 2, 16).tolist()
        a = [r if rng.random() < 0.75 else 1 - r for r in reference]
        b = [r if rng.random() < 0.6 else 1 - r for r in reference]
        by_hand = swap_pvalue_by_hand(a, b, reference, metric)
        core = _velmara._paired_swap_test("compare", velmara_joint(a, b, reference),
                                          velmara._vocabulary.core_name(metric), 100, 0)
        assert core["exact"] and core["pvalue"] == pytest.approx(by_hand, rel=1e-12)
        if metric in ("baserate", "recall", "accuracy"):  # compare's McNemar is the same test
            result = velmara.compare(reference, a, b, metric=metric, n_bootstrap=50)
            assert result.pvalue >= by_hand - 1e-12
            if result.method == "exact McNemar":
                assert result.pvalue == pytest.approx(by_hand, rel=1e-12)


def test_many_differing_items_are_drawn_with_the_plus_one_rule():
    # 1060 and 990 items labelled differently: just over 2**20 swap counts.
    joint = (400, 300, 560, 470, 500, 520, 200, 900)
    draws = 4000
    test = _velmara._paired_swap_test("compare", joint, "precision", draws, 5)
    assert not test["exact"] and test["n_draws"] == draws
    m1, m0 = joint[2] + joint[4], joint[3] + joint[5]
    x1, x0 = np.meshgrid(np.arange(m1 + 1), np.arange(m0 + 1), indexing="ij")
    both_tp, both_fp = joint[0], joint[1]  # both positive: a reference positive, a negative
    d = ((both_tp + x1) / (both_tp + x1 + both_fp + x0)
         - (both_tp + m1 - x1) / (both_tp + m1 - x1 + both_fp + m0 - x0))
    observed = abs(d[joint[2], joint[3]])
    weights = np.outer(binom.pmf(np.arange(m1 + 1), m1, 0.5), binom.pmf(np.arange(m0 + 1), m0, 0.5))
    exact = weights[np.abs(d) >= observed - 1e-12].sum()
    assert test["pvalue"] == pytest.approx(exact, abs=4 * math.sqrt(exact * (1 - exact) / draws))
    assert (test["pvalue"] * (draws + 1)) == pytest.approx(round(test["pvalue"] * (draws + 1)))
    again = _velmara._paired_swap_test("compare", joint, "precision", draws, 5)
    assert again == test


@pytest.mark.parametrize("metric", ["precision", "FDR", "FOR", "kappa", "accuracy", "recall",
                                    "baserate"])
def test_the_interval_excludes_0_exactly_when_the_test_rejects(metric):
    rng = np.random.default_rng(23)
    for i in range(120):
        n = int(rng.choice([8, 20, 50, 200]))
        joint = rng.multinomial(n, rng.dirichlet(np.full(8, 0.7))).reshape(2, 2, 2)
        conf_level = float(rng.choice([0.8, 0.9, 0.95, 0.99]))
        result = velmara._compare.compare_joint("compare", joint, "a", "b", metric, 200,
                                                conf_level, i)
        if math.isnan(result.difference):
            continue
        excludes = result.ci_lo > 0 or result.ci_hi < 0
        assert excludes == (result.pvalue < 1 - conf_level), result
        assert result.ci_lo <= result.difference <= result.ci_hi


# --- the paired bootstrap -----------------------------------------------------

def draws_by_hand(a, b, reference, n_bootstrap, seed):
    """Resamples' cell counts (n_bootstrap, 8) from NumPy: the same distribution as compare's."""
    codes = [4 * (x != 1) + 2 * (y != 1) + (r != 1) for x, y, r in zip(a, b, reference)]
    joint = np.bincount(codes, minlength=8)
    generator = np.random.Generator(np.random.PCG64(seed))
    return generator.multinomial(len(codes), joint / len(codes), size=n_bootstrap)


def velmara_joint(a, b, reference):
    """The eight joint cells (index a * 4 + b * 2 + reference, 0 positive), as the core's."""
    codes = [4 * (x != 1) + 2 * (y != 1) + (r != 1) for x, y, r in zip(a, b, reference)]
    return tuple(np.bincount(codes, minlength=8).tolist())


def order_statistics(values, conf_level):
    ordered = np.sort(values)
    tail = 0.5 * (1 - conf_level)
    return (ordered[math.floor(tail * len(ordered))],
            ordered[min(math.ceil((1 - tail) * len(ordered)), len(ordered) - 1)])


def kappa(tp, fp, fn, tn):
    n = tp + fp + fn + tn
    observed = (tp + tn) / n
    expected = ((tp + fp) * (tp + fn) + (fn + tn) * (fp + tn)) / n / n
    return (observed - expected) / (1 - expected)


rng = np.random.default_rng(11)
REFERENCE = rng.integers(0, 2, 60).tolist()
CODER_A = [r if rng.random() < 0.85 else 1 - r for r in REFERENCE]
CODER_B = [a if rng.random() < 0.8 else 1 - a for a in CODER_A]
PINNED = (0.096655339839, 0.150724881795, 0.559448653853)
MANY = 40_000  # resamples for comparisons in distribution: se within about 0.4% of its value


@pytest.mark.parametrize("conf_level, seed", [(0.95, 0), (0.8, 5), (0.99, 2**64 - 1)])
def test_accuracy_resamples_agree_in_distribution_with_a_numpy_multinomial(conf_level, seed):
    joint = velmara_joint(CODER_A, CODER_B, REFERENCE)
    core = _velmara._resample_pair("compare", joint, "accuracy", MANY, seed, conf_level)
    draws = draws_by_hand(CODER_A, CODER_B, REFERENCE, MANY, seed)
    # Only A right: a correct, b not (cells a+ b- r+ and a- b+ r-); only B right likewise.
    differences = (draws[:, 2] + draws[:, 5] - draws[:, 4] - draws[:, 3]) / len(REFERENCE)
    assert core["se"] == pytest.approx(np.std(differences, ddof=1), rel=0.02)
    # The ends are differences of whole items: at most one item apart.
    assert (core["ci_lo"], core["ci_hi"]) == pytest.approx(
        order_statistics(differences, conf_level), abs=1.01 / len(REFERENCE))
    assert core["n_defined"] == MANY
    # The paired values come back in resample order, and make the summary's interval.
    pairs = core["pairs"]
    assert (core["ci_lo"], core["ci_hi"]) == order_statistics(pairs[:, 0] - pairs[:, 1],
                                                              conf_level)


def test_the_core_resamples_are_multinomial_draws_of_the_joint_cells():
    # The base rates' difference a - b counts the items only A marks positive (cells 2
    # and 3) less those only B marks positive (4 and 5): a multinomial's spread.
    joint = np.array([7, 0, 3, 1, 2, 5, 0, 12])
    n = joint.sum()
    core = _velmara._resample_pair("compare", tuple(joint.tolist()), "b1", MANY, 3, 0.95)
    only_a, only_b = joint[2:4].sum() / n, joint[4:6].sum() / n
    assert core["se"] == pytest.approx(
        math.sqrt((only_a + only_b - (only_a - only_b) ** 2) / n), rel=0.02)
    draws = np.random.default_rng(3).multinomial(n, joint / n, size=MANY)
    by_numpy = (draws[:, 2:4].sum(axis=1) - draws[:, 4:6].sum(axis=1)) / n
    assert (core["ci_lo"], core["ci_hi"]) == pytest.approx(order_statistics(by_numpy, 0.95),
                                                           abs=1.01 / n)
    assert core["n_defined"] == MANY


def test_seeded_resamples_are_pinned():
    # The engine's draws are our own, so these are the same on every platform.
    result = velmara.compare(REFERENCE, CODER_A, CODER_B, metric="kappa", n_bootstrap=400)
    assert (round(result.se, 12), round(result.ci_lo, 12), round(result.ci_hi, 12)) == PINNED


def test_kappa_resamples_are_scored_as_kappa():
    result = velmara.compare(REFERENCE, CODER_A, CODER_B, metric="kappa", n_bootstrap=MANY)
    core = _velmara._resample_pair("compare", velmara_joint(CODER_A, CODER_B, REFERENCE),
                                   "kappa", MANY, 0, 0.95)
    cells = draws_by_hand(CODER_A, CODER_B, REFERENCE, MANY, 0).reshape(-1, 2, 2, 2)
    differences = [kappa(*a.ravel()) - kappa(*b.ravel())
                   for a, b in zip(cells.sum(axis=2), cells.sum(axis=1))]
    assert result.se == pytest.approx(np.std(differences, ddof=1), rel=0.02)
    assert (core["ci_lo"], core["ci_hi"]) == pytest.approx(order_statistics(differences, 0.95),
                                                           abs=0.02)
    table_a = velmara.confusion_matrix(REFERENCE, CODER_A)
    table_b = velmara.confusion_matrix(REFERENCE, CODER_B)
    assert result.difference == (_velmara.kappa_from_counts(*table_a)
                                 - _velmara.kappa_from_counts(*table_b))


def test_resamples_where_the_metric_is_undefined_are_counted_and_left_out():
    # A marks 2 of 12 items positive, so some resamples leave it no positive code.
    reference = [1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
    a = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0]
    b = [1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1]
    result = velmara.compare(reference, a, b, metric="precision", n_bootstrap=MANY, seed=4)
    # No positive code of A: all 12 draws among A's 10 negatives; of B, among its 6; of
    # either, among the 5 items both mark negative.
    undefined = (10 / 12) ** 12 + (6 / 12) ** 12 - (5 / 12) ** 12
    assert result.n_undefined == pytest.approx(MANY * undefined,
                                               abs=5 * math.sqrt(MANY * undefined))
    draws = draws_by_hand(a, b, reference, MANY, 4).reshape(-1, 2, 2, 2)
    a_positive, b_positive = draws[:, 0].sum(axis=(1, 2)), draws[:, :, 0].sum(axis=(1, 2))
    by_hand = (a_positive == 0) | (b_positive == 0)
    precision = draws[:, 0, :, 0].sum(axis=1) / np.maximum(a_positive, 1) - (
        draws[:, :, 0, 0].sum(axis=1) / np.maximum(b_positive, 1))
    assert result.se == pytest.approx(np.std(precision[~by_hand], ddof=1), rel=0.02)
    assert f"{result.n_undefined} left out with precision undefined" in str(result)
    assert result.to_dict()["n_undefined"] == result.n_undefined


@pytest.mark.parametrize("reference, a, b, metric, why", [
    ([1, 0, 1, 0], [1, 0, 1, 0], [0, 0, 0, 0], "precision", "judged_b marks no item positive"),
    ([1, 0, 1, 0], [1, 1, 1, 1], [1, 0, 1, 0], "FOR", "judged_a marks no item negative"),
    ([0, 0, 0, 0], [1, 0, 1, 0], [1, 0, 1, 0], "recall", "the reference marks no item positive"),
    ([0, 0, 0, 0], [0, 0, 0, 0], [1, 0, 1, 0], "kappa",
     "the expected agreement is 1: judged_a and the reference put every item in one class"),
])
def test_a_metric_undefined_on_the_items_is_said_not_printed(reference, a, b, metric, why):
    result = velmara.compare(reference, a, b, metric=metric)
    side = "a" if "judged_a" in why else "b"
    assert math.isnan(getattr(result, f"estimate_{side}"))
    assert all(math.isnan(value) for value in
               (result.difference, result.ci_lo, result.ci_hi, result.pvalue))
    data = json.loads(json.dumps(result.to_dict(), allow_nan=False))
    assert data["difference"] is None and data[f"estimate_{side}"] is None
    assert f"{metric} of judged_{side} is undefined: {why}" in str(result)
    assert "difference  undefined" in str(result)


def coverage(metric, probabilities, n_items, data_sets, seed):
    """Share of seeded data sets whose interval covers the population difference."""
    tables = probabilities.reshape(2, 2, 2)
    truth = (velmara.calculate_metrics(*tables.sum(axis=1).ravel())[metric]
             - velmara.calculate_metrics(*tables.sum(axis=0).ravel())[metric])
    generator = np.random.default_rng(seed)
    covered = 0
    for i in range(data_sets):
        a, b, reference = codings_of(generator.multinomial(n_items, probabilities))
        result = velmara.compare(reference, a, b, metric=metric, n_bootstrap=300, seed=i)
        covered += result.ci_lo <= truth <= result.ci_hi
    return covered / data_sets


# Reference positive 0.4; both coders right on 75% of the items, only A on 10%,
# only B on 5%, neither on 10%. Cells in the order (a, b, reference), 0 positive.
PAIRED = np.array([0.4 * 0.75, 0.6 * 0.05, 0.4 * 0.10, 0.6 * 0.10,
                   0.4 * 0.05, 0.6 * 0.10, 0.4 * 0.10, 0.6 * 0.75])


@pytest.mark.parametrize("metric", ["accuracy", "kappa"])
def test_the_interval_covers_the_true_difference_about_as_often_as_its_level(metric):
    # 250 data sets: a correct method lands within 0.035 of 0.95 (about 2.5 standard errors).
    assert coverage(metric, PAIRED, 150, 250, seed=1) == pytest.approx(0.95, abs=0.035)


def test_same_seed_same_result_and_another_seed_another_interval():
    first = velmara.compare(REFERENCE, CODER_A, CODER_B, metric="recall", seed=9)
    assert velmara.compare(REFERENCE, CODER_A, CODER_B, metric="recall", seed=9) == first
    other = velmara.compare(REFERENCE, CODER_A, CODER_B, metric="recall", seed=10)
    assert other.se != first.se and other.difference == first.difference


def test_labels_of_any_form_give_the_same_result():
    expected = velmara.compare(REFERENCE, CODER_A, CODER_B, metric="b1", n_bootstrap=100)
    as_text = [[str(label) for label in coding] for coding in (REFERENCE, CODER_A, CODER_B)]
    assert velmara.compare(*as_text, metric="baserate", n_bootstrap=100) == expected
    as_series = [pd.Series(coding) for coding in (REFERENCE, CODER_A, CODER_B)]
    assert velmara.compare(*as_series, metric="baserate", n_bootstrap=100) == expected


def test_text_and_dict():
    result = velmara.compare(*nested_errors(), n_bootstrap=200)
    assert str(result) == (
        "accuracy of judged_a and judged_b against the reference, on 100 items, positive label 1\n"
        "judged_a    0.9500\n"
        "judged_b    0.8000\n"
        f"difference  0.1500, 95% interval {result.ci_lo:.4f} to {result.ci_hi:.4f} "
        "(paired score interval)\n"
        "p-value     6.10352e-05 (exact McNemar: 15 items only judged_a got right, 0 only "
        "judged_b)")
    data = result.to_dict()
    assert list(data) == ["a", "b", "metric", "estimate_a", "estimate_b", "difference",
                          "ci_lo", "ci_hi", "ci_method", "pvalue", "method", "n_items",
                          "discordant", "se",
                          "conf_level", "n_bootstrap", "n_undefined", "n_dropped", "positive",
                          "seed"]
    assert json.loads(json.dumps(data))["discordant"] == [15, 0]


LONG, SHORT = [1, 0, 1, 0], [1, 0, 1]


@pytest.mark.parametrize("args, kwargs, error, message", [
    ((LONG, LONG, SHORT), {}, ValueError, "compare: judged_a has 4 labels but judged_b has 3"),
    (([1, 0, 2, 0], LONG, LONG), {"metric": "recall"}, ValueError,
     "compare: recall of codings in more than two categories is one category's"),
    ((LONG, LONG, LONG), {"metric": "Kappa"}, ValueError,
     "compare: metric must be one of b1 (or baserate), b2 (or baserate2), precision"),
    ((LONG, LONG, LONG), {"metric": 3}, TypeError,
     "compare: metric must be a metric name (str), got int 3"),
    ((LONG, LONG, LONG), {"n_bootstrap": 1}, ValueError,
     "compare: n_bootstrap must be at least 2, got 1"),
    ((LONG, LONG, LONG), {"n_bootstrap": 2.0}, TypeError,
     "compare: n_bootstrap must be a whole number (int), got float 2.0"),
    ((LONG, LONG, LONG), {"conf_level": 1.0}, ValueError,
     "compare: conf_level must be in (0, 1), got 1.0"),
    ((LONG, LONG, LONG), {"seed": -1}, ValueError, "compare: seed must be at least 0, got -1"),
    ((LONG, LONG, LONG), {"seed": 2**64}, ValueError,
     "compare: seed must be at most 18446744073709551615"),
    ((LONG * 10, [1] + [0] * 39, LONG * 10), {"metric": "tp"}, ValueError,
     "compare: metric must be one of b1 (or baserate), b2 (or baserate2), precision"),
])
def test_errors_name_the_function_and_the_argument(args, kwargs, error, message):
    with pytest.raises(error, match="^" + message.replace("(", r"\(").replace(")", r"\)")):
        velmara.compare(*args, **kwargs)


# --- several coders ---------------------------------------------------------------

def three_coders():
    """Items by which of coders a, b, c got them right (reference all positive).

    a against b: 6 items only a right, none only b; a against c: 10 and 1; b against c:
    4 and 1. The exact p-values: 2 / 2**6, 2 * 12 / 2**11 and 2 * 6 / 2**5.
    """
    patterns = {(1, 0, 0): 6, (1, 1, 0): 4, (0, 0, 1): 1, (1, 1, 1): 20, (0, 0, 0): 2}
    items = [pattern for pattern, count in patterns.items() for _ in range(count)]
    return {"id": list(range(len(items))), **{coder: [item[i] for item in items]
            for i, coder in enumerate("abc")}, "gold": [1] * len(items)}


def test_compare_frame_holm_adjusts_the_three_pairs():
    with pytest.warns(UserWarning, match="compare_frame: skipped the columns with more than "
                      "two labels: id"):
        frame = velmara.compare_frame(pd.DataFrame(three_coders()), "gold", n_bootstrap=100)
    assert frame[["a", "b"]].values.tolist() == [["a", "b"], ["a", "c"], ["b", "c"]]
    raw = [2 / 2**6, 24 / 2**11, 12 / 2**5]
    assert frame.pvalue.tolist() == raw
    # Sorted: a-c (x3), a-b (x2), b-c (x1, raised to the adjusted value before it).
    assert frame.pvalue_holm.tolist() == [2 * raw[0], 3 * raw[1], max(2 * raw[0], raw[2])]
    assert list(frame.columns) == ["a", "b", "metric", "estimate_a", "estimate_b",
                                   "difference", "ci_lo", "ci_hi", "ci_method", "pvalue",
                                   "pvalue_holm",
                                   "method", "n_items", "discordant", "se", "conf_level",
                                   "n_bootstrap", "n_undefined", "n_dropped", "positive",
                                   "seed"]


def test_compare_coders_is_compare_for_each_pair():
    codings = three_coders()
    result = velmara.compare_coders(codings, "gold", ["c", "a"], metric="accuracy", seed=3,
                                    n_bootstrap=100)
    alone = velmara.compare(codings["gold"], codings["c"], codings["a"], seed=3,
                            n_bootstrap=100)
    [pair] = result
    assert (pair.a, pair.b) == ("c", "a")
    assert {**pair.to_dict(), "a": "judged_a", "b": "judged_b"} == alone.to_dict()
    assert result.pvalue_holm == (pair.pvalue,)
    assert result.to_dict() == {"reference": "gold", "comparisons": result.records()}
    assert str(result).splitlines()[-1].split()[:3] == ["c", "vs", "a"]


@pytest.mark.parametrize("pvalues, adjusted", [
    ([0.01, 0.04, 0.03], [0.03, 0.06, 0.06]),
    ([0.02, 0.02], [0.04, 0.04]),
    ([0.5, 0.6, 0.001], [1.0, 1.0, 0.003]),
    ([0.2], [0.2]),
])
def test_holm(pvalues, adjusted):
    assert holm(pvalues) == pytest.approx(adjusted, rel=1e-15)


@pytest.mark.parametrize("judged, message", [
    (["a"], "compare_coders: comparing needs two or more judged columns, got a"),
    (["a", "gold"], "compare_coders: the reference column 'gold' is also among the judged"),
    (["a", "z"], "compare_coders: no column 'z'; the columns are id, a, b, c, gold"),
])
def test_compare_coders_errors(judged, message):
    with pytest.raises(ValueError, match="^" + message):
        velmara.compare_coders(three_coders(), "gold", judged)
