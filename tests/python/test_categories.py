"""evaluate on codings in several categories, against scikit-learn and the core by hand."""

import dataclasses
import itertools
import json
import math

import numpy as np
import pytest
from scipy.stats import binomtest
from sklearn.metrics import cohen_kappa_score, confusion_matrix, precision_recall_fscore_support

import velmara
from velmara import CategoryEvaluation, Evaluation, _velmara


def random_codings(k, n, seed, agreement=0.6):
    rng = np.random.default_rng(seed)
    reference = rng.integers(0, k, n)
    judged = np.where(rng.random(n) < agreement, reference, rng.integers(0, k, n))
    return reference, judged


@pytest.mark.parametrize("k", [3, 5])
@pytest.mark.parametrize("seed", range(6))
def test_every_score_agrees_with_scikit_learn(k, seed):
    reference, judged = random_codings(k, 40 + 37 * seed, seed)
    names = np.array(["neg", "neu", "pos", "mixed", "off"])[:k]
    reference, judged = names[reference], names[judged]  # string labels, sorted by name
    categories = sorted(set(reference) | set(judged))
    for weights in (None, "linear", "quadratic"):
        ev = velmara.evaluate(reference, judged, categories=names.tolist(), weights=weights,
                              n_bootstrap=50)
        row = "kappa" if weights is None else "weighted_kappa"
        assert ev[row].estimate == pytest.approx(
            cohen_kappa_score(reference, judged, labels=names, weights=weights), abs=1e-12)
    ev = velmara.evaluate(reference, judged, n_bootstrap=50)
    assert list(ev.categories) == categories
    assert np.array_equal(ev.table, confusion_matrix(reference, judged, labels=categories))
    per = precision_recall_fscore_support(reference, judged, labels=categories, average=None,
                                          zero_division=np.nan)
    for c, category in enumerate(categories):
        for name, values in zip(("precision", "recall", "F1"), per):
            assert ev[category, name].estimate == pytest.approx(values[c], abs=1e-12)
        assert ev[category, "baserate2"].estimate == per[3][c] / len(reference)
    macro = precision_recall_fscore_support(reference, judged, labels=categories,
                                            average="macro", zero_division=np.nan)
    for name, value in zip(("macro_precision", "macro_recall", "macro_F1"), macro):
        assert ev[name].estimate == pytest.approx(value, abs=1e-12)
    assert ev["accuracy"].estimate == np.mean(reference == judged)


def test_rows_are_the_core_resamples_and_wilson_intervals():
    reference, judged = random_codings(3, 90, 11)
    ev = velmara.evaluate(reference, judged, seed=5, n_bootstrap=300, interval="percentile")
    table = confusion_matrix(reference, judged)
    core = _velmara._resample_categories("evaluate", table.ravel().tolist(), 3,
                                         (1 - np.eye(3)).ravel().tolist(), 300, 5)
    kappa = core["resamples"][:, 1]
    assert ev["kappa"].se == np.std(kappa, ddof=1)
    assert ev["kappa"].ci_lo == np.sort(kappa)[math.floor(0.025 * 300)]
    assert ev["kappa"].method == "percentile"
    auto = velmara.evaluate(reference, judged, seed=5, n_bootstrap=300)
    recall = auto[1, "recall"]
    wilson = binomtest(int(table[1, 1]), int(table[1].sum())).proportion_ci(0.95, "wilsoncc")
    assert (recall.ci_lo, recall.ci_hi) == pytest.approx(tuple(wilson), abs=1e-12)
    assert recall.method == "wilson_cc"
    assert auto["kappa"].method == "bca+score" and auto["macro_F1"].method == "bca"
    assert auto["kappa"].se == ev["kappa"].se  # the same resamples


def test_same_seed_same_result_and_records_carry_the_category():
    reference, judged = random_codings(4, 60, 3)
    first = velmara.evaluate(reference, judged, weights="linear", N=500)
    assert first == velmara.evaluate(reference, judged, weights="linear", N=500)
    data = json.loads(json.dumps(first.to_dict()))
    assert data["categories"] == [0, 1, 2, 3] and data["weights"] == "linear"
    assert data["table"] == confusion_matrix(reference, judged).tolist()
    records = data["metrics"]
    assert [r["metric"] for r in records if r["category"] is None] == [
        "accuracy", "kappa", "weighted_kappa", "macro_precision", "macro_recall", "macro_F1"]
    assert [r["category"] for r in records if r["metric"] == "F1"] == [0, 1, 2, 3]
    frame = first.to_frame()
    assert list(frame.columns[:2]) == ["category", "metric"] and len(frame) == len(records)


def test_population_ranges_per_category_and_for_accuracy():
    reference, judged = random_codings(3, 80, 8)
    ev = velmara.evaluate(reference, judged, N=2000)
    table = confusion_matrix(reference, judged)
    correct, n = int(np.trace(table)), int(table.sum())
    exact = velmara.hyper_range(correct, n, 2000, 0.05)
    assert (ev["accuracy"].pop_lo, ev["accuracy"].pop_hi) == (exact["lower"], exact["upper"])
    hits, judged_0, reference_0 = int(table[0, 0]), int(table[:, 0].sum()), int(table[0].sum())
    binary = velmara.evaluate(reference == 0, judged == 0, positive=True, N=2000)
    for name in ("precision", "recall"):
        assert ev[0, name].pop_lo == binary[name].pop_lo
        assert ev[0, name].pop_hi == binary[name].pop_hi
    assert ev[0, "F1"].pop_lo is None and ev["kappa"].pop_lo is None
    assert hits / judged_0 == ev[0, "precision"].estimate
    assert hits / reference_0 == ev[0, "recall"].estimate
    whole = velmara.evaluate(reference, judged, N=n)
    assert whole[2, "recall"].pop_lo == whole[2, "recall"].pop_hi == whole[2, "recall"].estimate


def test_positive_on_several_labels_is_that_category_against_the_rest():
    reference = ["a", "b", "c", "a", "b", "c", "a", "a"] * 5
    judged = ["a", "b", "b", "a", "c", "c", "b", "a"] * 5
    one = velmara.evaluate(reference, judged, positive="b", seed=2)
    assert isinstance(one, Evaluation)
    as_two = velmara.evaluate([r == "b" for r in reference], [j == "b" for j in judged],
                              positive=True, seed=2)
    assert one == dataclasses.replace(as_two, positive="b")
    digits = velmara.evaluate(["1", "2", "3", "1"] * 5, ["1", "2", "3", "2"] * 5, positive=2)
    assert digits.table == (5, 5, 0, 10)  # labels as read from a file: "2" for 2


def test_two_labels_keep_the_two_by_two_result():
    reference, judged = [1, 0, 0, 1, 0, 1] * 4, [1, 0, 1, 1, 0, 1] * 4
    default = velmara.evaluate(reference, judged)
    assert isinstance(default, Evaluation) and default == velmara.evaluate(
        reference, judged, positive=1)
    fixed = velmara.evaluate(reference, judged, categories=[0, 1])
    assert isinstance(fixed, CategoryEvaluation) and fixed.table == ((8, 4), (0, 12))
    assert fixed["kappa"].estimate == pytest.approx(default["kappa"].estimate, abs=1e-15)


def test_unused_categories_and_undefined_rows():
    ev = velmara.evaluate([0, 1, 2, 0, 1] * 4, [0, 1, 1, 0, 1] * 4, categories=[0, 1, 2, 3],
                          n_bootstrap=200)
    assert math.isnan(ev[2, "precision"].estimate) and math.isnan(ev[3, "recall"].estimate)
    assert math.isnan(ev["macro_precision"].estimate)
    assert math.isnan(ev[3, "F1"].ci_lo) and ev[3, "F1"].n_undefined == 200
    text = str(ev)
    assert "precision of 2 is undefined: the judged coding never uses the category" in text
    assert "macro_recall is undefined: the reference never uses a category" in text
    assert ev.to_dict()["metrics"][3]["estimate"] is None
    single = velmara.evaluate(["x"] * 10, ["x"] * 10, categories=["x", "y", "z"])
    assert math.isnan(single["kappa"].estimate) and single["accuracy"].estimate == 1.0


def test_text_shows_the_table_and_every_category():
    reference, judged = random_codings(3, 50, 1)
    names = np.array(["low", "mid", "high"])
    text = str(velmara.evaluate(names[reference], names[judged],
                                categories=["low", "mid", "high"], weights="quadratic"))
    lines = text.splitlines()
    assert lines[0].startswith("50 items in 3 categories, 95% intervals by continuity-corrected"
                               " Wilson score, BCa bootstrap and score, BCa bootstrap")
    assert lines[0].endswith("; weighted kappa with quadratic weights")
    assert lines[2].split() == ["reference", "\\", "judged", "low", "mid", "high", "total"]
    assert lines[6].split()[0] == "total" and lines[6].split()[-1] == "50"
    assert sum(line.startswith("high ") for line in lines) == 6  # a table row and five metrics


@pytest.mark.parametrize("kwargs, error, message", [
    ({"weights": "cubic"}, ValueError,
     "evaluate: weights must be None, 'linear' or 'quadratic', got 'cubic'"),
    ({"weights": [0, 1]}, TypeError,
     "evaluate: weights must be None, 'linear' or 'quadratic', got list [0, 1]"),
    ({"categories": [0, 1]}, ValueError, "evaluate: label 2 in judged is not one of the "
     "categories (0, 1)"),
    ({"categories": [0, 1, 1, 2]}, ValueError, "evaluate: categories name 1 twice"),
    ({"categories": "abc"}, TypeError, "evaluate: categories must be a list of labels, got str"),
    ({"categories": [0, None, 2]}, ValueError,
     "evaluate: categories hold the missing label None"),
    ({"categories": [0, 1, 2], "positive": 1}, ValueError,
     "evaluate: give positive or categories, not both"),
    ({"positive": 7}, ValueError,
     "evaluate: no label is the positive label 7; the categories are 0, 1, 2"),
    ({"baserate": 0.2, "N": 100}, ValueError, "evaluate: baserate is one category's share; "
     "with several categories, give positive= to evaluate one against the rest"),
])
def test_settings_are_checked(kwargs, error, message):
    with pytest.raises(error) as raised:
        velmara.evaluate([0, 1, 2, 2], [0, 1, 2, 1], **kwargs)
    assert str(raised.value) == message


def test_weights_on_two_labels_need_categories():
    with pytest.raises(ValueError, match="^evaluate: weights need ordered categories"):
        velmara.evaluate([0, 1, 1], [0, 1, 0], weights="linear")


@pytest.mark.parametrize("labels", [
    lambda r: r.astype(np.int8) + 100, lambda r: r.astype(float) / 2,
    lambda r: np.array(["c", "a", "b"], dtype=object)[r], lambda r: (r * 10**9).tolist()])
def test_labels_of_every_kind_give_one_table(labels):
    reference, judged = random_codings(3, 70, 4)
    ev = velmara.evaluate(labels(reference), labels(judged), n_bootstrap=20)
    order = np.argsort(labels(np.arange(3)))
    assert np.array_equal(ev.table, confusion_matrix(reference, judged)[np.ix_(order, order)])


def test_forest_and_confusion_draw_every_category():
    pytest.importorskip("matplotlib")
    from matplotlib.figure import Figure

    from velmara.plot import confusion, forest

    ev = velmara.evaluate(["x", "y", "z", "x", "y"] * 6, ["x", "y", "y", "z", "y"] * 6,
                          n_bootstrap=100)
    panels = forest(ev, metrics=["kappa", "recall", "F1"], ax=Figure().add_subplot())
    assert [[label.get_text() for label in panel.get_yticklabels()] for panel in panels] == [
        ["all"], ["x", "y", "z"], ["x", "y", "z"]]
    ax = confusion(ev, ax=Figure().add_subplot())
    assert [text.get_text() for text in ax.texts] == [str(c) for row in ev.table for c in row]
    assert [label.get_text() for label in ax.get_xticklabels()] == ["x", "y", "z"]
    with pytest.raises(TypeError, match="^confusion: result must be a CategoryEvaluation"):
        confusion(velmara.evaluate([1, 0], [1, 1]))


def test_compare_in_accuracy_by_items_right_and_per_category_against_the_rest():
    reference, a = random_codings(4, 120, 21, agreement=0.8)
    _, b = random_codings(4, 120, 22, agreement=0.6)
    b = np.where(np.random.default_rng(3).random(120) < 0.5, reference, b)
    cmp = velmara.compare(reference, a, b, seed=4)
    right = velmara.compare(np.ones(120, bool), a == reference, b == reference, positive=True,
                            seed=4)
    assert (cmp.estimate_a, cmp.estimate_b) == (np.mean(a == reference), np.mean(b == reference))
    assert cmp.method == "exact McNemar"
    assert (cmp.pvalue, cmp.discordant, cmp.ci_lo, cmp.ci_hi) == (
        right.pvalue, right.discordant, right.ci_lo, right.ci_hi)
    one = velmara.compare(reference, a, b, metric="recall", positive=2, seed=4)
    marked = velmara.compare(reference == 2, a == 2, b == 2, metric="recall", positive=True,
                             seed=4)
    assert one == dataclasses.replace(marked, positive=2)


@pytest.mark.parametrize("seed", range(5))
def test_prevalence_per_category_is_the_stratified_estimate_and_counts_add_up(seed):
    rng = np.random.default_rng(seed)
    k, N = 3 + seed % 3, 1000 + 997 * seed
    population = rng.integers(0, k, N)
    truth = np.where(rng.random(N) < 0.8, population, rng.integers(0, k, N))
    checked = rng.choice(N, 150 + 40 * seed, replace=False)
    result = velmara.prevalence(truth[checked], population[checked], population=population)
    assert sum(share.count for share in result.shares) == N
    judged = population[checked]
    for c, share in enumerate(result.shares):
        strata = [(np.mean(population == j), np.mean(truth[checked][judged == j] == c))
                  for j in range(k)]
        assert share.estimate == pytest.approx(sum(w * p for w, p in strata), abs=1e-12)
        assert share.ci_lo <= share.estimate <= share.ci_hi
        assert abs(share.count - share.estimate * N) < 1
    counts = {c: int(np.sum(population == c)) for c in range(k)}
    assert velmara.prevalence(truth[checked], judged, population=counts) == result


def test_prevalence_refuses_an_unchecked_judged_category():
    with pytest.raises(ValueError, match="^prevalence: the checked items hold none of the 5 "
                       "items judged 'c'; the stratified estimate needs"):
        velmara.prevalence(["a", "b", "c", "a"], ["a", "b", "b", "a"],
                           population={"a": 10, "b": 10, "c": 5})


def test_compare_in_kappa_over_every_category_by_paired_swaps_and_resamples():
    reference, a = random_codings(3, 150, 31, agreement=0.75)
    _, b = random_codings(3, 150, 32, agreement=0.55)
    cmp = velmara.compare(reference, a, b, metric="kappa", n_bootstrap=4000)
    assert cmp.estimate_a == pytest.approx(cohen_kappa_score(reference, a), abs=1e-12)
    assert cmp.estimate_b == pytest.approx(cohen_kappa_score(reference, b), abs=1e-12)
    assert cmp.method.startswith("permutation, 4000 draws")
    assert cmp.ci_method.startswith("paired bootstrap") and cmp.ci_lo < cmp.difference < cmp.ci_hi
    assert cmp.discordant == (int(np.sum((a == reference) & (b != reference))),
                              int(np.sum((b == reference) & (a != reference))))
    # The paired standard error, beside one of paired multinomial resamples drawn by NumPy.
    cells = np.bincount((a * 3 + b) * 3 + reference, minlength=27)
    draws = np.random.default_rng(0).multinomial(150, cells / 150, size=4000).reshape(-1, 3, 3, 3)

    def kappas(tables):
        n = tables.sum(axis=(1, 2))
        observed = np.einsum("bii->b", tables) / n
        expected = np.einsum("bi,bi->b", tables.sum(axis=2), tables.sum(axis=1)) / n / n
        return (observed - expected) / (1 - expected)

    differences = kappas(draws.sum(axis=2).transpose(0, 2, 1)) - kappas(
        draws.sum(axis=1).transpose(0, 2, 1))
    assert cmp.se == pytest.approx(np.std(differences, ddof=1), rel=0.1)


@pytest.mark.parametrize("seed", [3, 4, 5])
def test_the_swap_test_of_kappa_agrees_with_every_swap_enumerated(seed):
    from velmara._category_swap import _kappas, swap_pvalue

    reference, a = random_codings(3, 14, seed, agreement=0.7)
    _, b = random_codings(3, 14, seed + 10, agreement=0.5)
    b[reference == 0] = reference[reference == 0]  # fewer discordant items to enumerate
    differ = np.flatnonzero(a != b)
    observed = abs(cohen_kappa_score(reference, a) - cohen_kappa_score(reference, b))
    extreme = 0
    for pattern in itertools.product([False, True], repeat=len(differ)):
        a2, b2 = a.copy(), b.copy()
        swapped = differ[list(pattern)]
        a2[swapped], b2[swapped] = b[swapped], a[swapped]
        cube = np.bincount((a2 * 3 + b2) * 3 + reference, minlength=27).reshape(1, 3, 3, 3)
        kappa_a, kappa_b = _kappas(cube)[0]
        extreme += abs(kappa_a - kappa_b) >= observed - 1e-12
    exact = extreme / 2 ** len(differ)
    joint = np.bincount((a * 3 + b) * 3 + reference, minlength=27)
    assert swap_pvalue(joint, 3, 20000, seed) == pytest.approx(exact, abs=0.015)
    assert swap_pvalue(joint, 3, 20000, seed) == swap_pvalue(joint, 3, 20000, seed)
