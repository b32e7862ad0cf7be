"""prevalence: the share of a population's items that have the code, from the judged labels
of every item corrected by a checked sample."""

import itertools
import json
import math
import re
import subprocess
import sys
from functools import partial
from pathlib import Path

import numpy as np
import pytest
from scipy import stats
from scipy.special import comb

import velmara
from velmara._prevalence import prevalence_section, prevalence_section_text
from velmara._prevalence_result import outward

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"


def labels(tp, fp, fn, tn):
    """Reference and judged labels of a sample with this table."""
    counts = [tp, fp, fn, tn]
    return np.repeat([1, 0, 1, 0], counts), np.repeat([1, 1, 0, 0], counts)


@pytest.mark.parametrize("table, counts, level", [
    ((40, 10, 5, 45), (400, 1000), 0.95),
    ((12, 3, 30, 180), (2000, 30000), 0.9),
    ((7, 0, 1, 42), (90, 400), 0.99),
    ((3, 0, 0, 20), (3, 400), 0.95),
])
def test_the_normal_intervals_follow_the_hand_formulas(table, counts, level):
    tp, fp, fn, tn = table
    N1, N = counts
    N0, n = N - N1, sum(table)
    z = stats.norm.ppf((1 + level) / 2)
    reference, judged = labels(*table)

    def interval(estimate, se):
        return max(0.0, estimate - z * se), min(1.0, estimate + z * se)

    strata = [(N1, tp + fp, tp), (N0, fn + tn, fn)]
    estimate = sum(Nh / N * kh / nh for Nh, nh, kh in strata)
    se = math.sqrt(sum((Nh / N) ** 2 * (1 - nh / Nh) * (kh + 1) * (nh - kh + 1)
                       / (nh + 2) ** 2 / nh for Nh, nh, kh in strata))
    result = velmara.prevalence(reference, judged, population=counts, conf_level=level)
    assert (result.estimate, result.se) == pytest.approx((estimate, se), abs=1e-12)
    assert (result.ci_lo, result.ci_hi) == pytest.approx(interval(estimate, se), abs=1e-12)

    estimate = N1 / N + (reference - judged).mean()
    missed, extra = (fn + 1) / (n + 2), (fp + 1) / (n + 2)
    se = math.sqrt((1 - n / N) * (missed + extra - (missed - extra) ** 2) / (n + 2))
    result = velmara.prevalence(reference, judged, population=counts, conf_level=level,
                                method="difference")
    assert (result.estimate, result.se) == pytest.approx((estimate, se), abs=1e-12)
    assert (result.ci_lo, result.ci_hi) == pytest.approx(interval(estimate, se), abs=1e-12)


def test_the_difference_interval_is_the_prediction_powered_one_for_a_large_population():
    rng = np.random.default_rng(24)
    N, n = 10**6, 500
    truth = rng.random(N) < 0.3
    model = np.where(rng.random(N) < 0.85, truth, ~truth).astype(int)
    truth = truth.astype(int)
    checked = rng.choice(N, n, replace=False)
    unchecked = np.setdiff1d(np.arange(N), checked)
    y, yhat, yhat_rest = truth[checked], model[checked], model[unchecked]
    theta = yhat_rest.mean() + (y - yhat).mean()
    half = stats.norm.ppf(0.975) * math.sqrt((y - yhat).var(ddof=1) / n
                                             + yhat_rest.var(ddof=1) / len(yhat_rest))
    result = velmara.prevalence(y, yhat, population=model, method="difference")
    assert abs(result.ci_lo - (theta - half)) < 0.002
    assert abs(result.ci_hi - (theta + half)) < 0.002


def test_the_exact_interval_combines_the_strata_at_the_sidak_level():
    result = velmara.prevalence(*labels(40, 10, 5, 45), population=(400, 1000))
    alpha = 1 - math.sqrt(0.95)
    positives = velmara.hyper_range(40, 50, 400, alpha)
    negatives = velmara.hyper_range(5, 50, 600, alpha)
    assert result.exact_lo == pytest.approx((400 * positives["lower"]
                                             + 600 * negatives["lower"]) / 1000, abs=1e-12)
    assert result.exact_hi == pytest.approx((400 * positives["upper"]
                                             + 600 * negatives["upper"]) / 1000, abs=1e-12)
    whole = velmara.hyper_range(45, 100, 1000, 0.05)
    assert (result.reference_lo, result.reference_hi) == (whole["lower"], whole["upper"])


def sample_tables(kinds, n):
    """Every table a sample of n items can have, with its probability."""
    total = comb(sum(kinds), n, exact=True)
    for tp, fp, fn in itertools.product(*(range(min(k, n) + 1) for k in kinds[:3])):
        tn = n - tp - fp - fn
        if 0 <= tn <= kinds[3]:
            ways = math.prod(comb(k, c, exact=True) for k, c in zip(kinds, (tp, fp, fn, tn)))
            yield (tp, fp, fn, tn), ways / total


@pytest.mark.parametrize("kinds, n", [
    ((6, 14, 1, 39), 12), ((18, 2, 3, 37), 15), ((10, 10, 10, 30), 10), ((0, 9, 0, 31), 8),
])
def test_the_exact_interval_covers_at_least_its_level_in_every_population(kinds, n):
    N, truth = sum(kinds), kinds[0] + kinds[2]
    coverage = sum(probability for table, probability in sample_tables(kinds, n)
                   if (r := velmara.prevalence(*labels(*table), population=(
                       kinds[0] + kinds[1], N), method="difference")).exact_lo * N
                   <= truth + 1e-9 and truth - 1e-9 <= r.exact_hi * N)
    assert coverage >= 0.95


def test_random_inputs_keep_the_intervals_in_order_and_a_census_gives_the_truth():
    rng = np.random.default_rng(7)
    for _ in range(300):
        N = int(rng.integers(20, 5000))
        truth = rng.random(N) < rng.random()
        judged = np.where(rng.random(N) < rng.uniform(0.5, 1), truth, ~truth)
        judged[0], judged[1] = True, False  # a checked item in each stratum
        n = int(rng.integers(2, N + 1))
        method = "stratified" if rng.random() < 0.5 else "difference"
        r = velmara.prevalence(truth[:n], judged[:n], population=judged, positive=True,
                               method=method, conf_level=rng.uniform(0.5, 0.999))
        assert 0 <= r.ci_lo <= r.estimate <= r.ci_hi <= 1
        assert 0 <= r.exact_lo <= r.exact_hi <= 1 and 0 <= r.reference_lo <= r.reference_hi <= 1
        assert r.count_lo <= r.count <= r.count_hi
        assert r.count_lo / N <= r.ci_lo + 1e-12 and r.ci_hi - 1e-12 <= r.count_hi / N
        assert r.judged_positives == judged.sum()
        if n == N:
            share = truth.mean()
            assert (r.ci_lo, r.estimate, r.ci_hi, r.exact_lo, r.exact_hi) == pytest.approx(
                (share,) * 5, abs=1e-12)
            assert r.count == r.count_lo == r.count_hi == truth.sum()


@pytest.mark.parametrize("share, N, up, count", [
    (0.3, 10, False, 3), (0.3, 10, True, 3), (1 - 0.7, 10, True, 3),
    (0.1 + 0.2, 10, False, 3), (0.30001, 10, True, 4), (0.29999, 10, False, 2),
    (1985 / 5000, 5000, True, 1985), (0.0, 7, True, 0), (1.0, 7, False, 7),
])
def test_counts_round_outward_but_keep_a_whole_count(share, N, up, count):
    assert outward(share, N, up=up) == count


@pytest.mark.parametrize("population, kwargs, error, message", [
    ((40, 80), {}, ValueError, ("prevalence: population must hold every checked item, but its "
     "N = 80 is below the 100 items checked")),
    ((30, 1000), {}, ValueError, ("prevalence: the checked items hold 50 judged positives but "
     "the population only 30; population must hold the judged labels of every item")),
    ((980, 1000), {}, ValueError, ("prevalence: the checked items hold 50 judged negatives but "
     "the population only 20")),
    ([1] * 30 + [0] * 970, {}, ValueError, ("prevalence: the checked items hold 50 judged "
     "positives but the population only 30")),
    ((400, 1000), {"method": "ratio"}, ValueError,
     "prevalence: method must be 'stratified' or 'difference', got 'ratio'"),
    ((400, 1000), {"conf_level": 1.0}, ValueError, "prevalence: conf_level must be in (0, 1)"),
    ((400.0, 1000), {}, TypeError, ("prevalence: population's judged_positives must be a "
     "whole number")),
    ((1200, 1000), {}, ValueError, ("prevalence: population's judged_positives must be at most "
     "N (1000)")),
    ([1, 0, None] * 400, {}, ValueError,
     "prevalence: 400 items of population have no label (first at position 2)"),
    ([1, 0, 2] * 400, {}, ValueError, "prevalence: label 2 in population is neither"),
])
def test_input_that_cannot_be_meant_is_refused(population, kwargs, error, message):
    with pytest.raises(error, match="^" + re.escape(message)):
        velmara.prevalence(*labels(40, 10, 5, 45), population=population, **kwargs)


@pytest.mark.parametrize("table, stratum", [
    ((40, 10, 0, 0), "none of the 600 judged negatives"),
    ((0, 0, 5, 45), "none of the 400 judged positives"),
])
def test_an_empty_stratum_is_named_and_the_difference_method_offered(table, stratum):
    with pytest.raises(ValueError, match=f"^prevalence: the checked items hold {stratum}; the "
                       r"stratified method needs checked items in both strata \(judged "
                       r"positives and judged negatives\); method='difference' needs none$"):
        velmara.prevalence(*labels(*table), population=(400, 1000))
    result = velmara.prevalence(*labels(*table), population=(400, 1000), method="difference")
    assert 0 <= result.ci_lo <= result.ci_hi <= 1


def test_labels_and_counts_of_the_population_give_the_same_result():
    judged = ["yes"] * 400 + ["no"] * 600
    reference = ["yes"] * 40 + ["no"] * 10 + ["yes"] * 5 + ["no"] * 45
    sample = judged[:50] + judged[400:450]
    from_labels = velmara.prevalence(reference, sample, population=judged, positive="yes")
    assert from_labels == velmara.prevalence(reference, sample, population=(400, 1000),
                                             positive="yes")


def test_the_population_is_counted_as_its_checked_marks_are():
    # The population's labels go through the label counter; the marks of the full checks
    # give the same counts and the same messages, also for labels the core counts.
    from velmara._labels import label_columns
    from velmara._prevalence import judged_counts

    def outcome(count):
        try:
            return count()
        except (TypeError, ValueError) as error:
            return str(error)

    def by_marks(population, positive):
        marks = label_columns("f", {"population": population}, positive,
                              match_positive_form=True)["population"]
        return int(marks.sum()), len(marks)

    rng = np.random.default_rng(3)
    alphabets = [[0, 1], [1, 2], [0, 1, 2], ["1", "0"], [True, False], ["a", "b"], [1.0, 0.0]]
    forms = [list, np.array, lambda labels: np.array(labels, dtype=object)]
    for _ in range(300):
        alphabet = alphabets[rng.integers(len(alphabets))]
        population = [alphabet[j] for j in rng.integers(0, len(alphabet), rng.integers(1, 200))]
        population = forms[rng.integers(len(forms))](population)
        positive = [1, "1", True, 0, "a", 2][rng.integers(6)]
        assert outcome(partial(judged_counts, "f", population, positive)) == outcome(
            partial(by_marks, population, positive))


def test_the_result_as_text_dict_and_frame():
    result = velmara.prevalence(*labels(40, 10, 5, 45), population=(400, 1000))
    record = result.to_dict()
    assert json.loads(json.dumps(record, allow_nan=False)) == record
    assert record["table"] == {"tp": 40, "fp": 10, "fn": 5, "tn": 45}
    assert str(result).startswith(
        "Of 1000 items, about 380 have the code (38.0%; 95% interval 31.4% to 44.6%, 313 to 447"
        "\nitems), by the stratified estimate from 100 checked items; the judged coding alone "
        "marks\n400 (40.0%). Positive label: 1.\n95% intervals of the share:\n")
    assert str(result).splitlines()[-4:] == [
        "stratified estimate    0.3800  0.3138  0.4462       313       447",
        "exact                  0.3800  0.2780  0.5010       278       501",
        "reference only         0.4500  0.3540  0.5490       354       549",
        "judged share           0.4000  0.4000  0.4000       400       400"]
    frame = result.to_frame()
    assert list(frame.columns) == ["interval", "estimate", "ci_lo", "ci_hi", "count_lo",
                                   "count_hi"]
    assert frame["count_hi"].tolist() == [447, 501, 549, 400]


def test_the_report_section_falls_back_to_the_difference_method_for_a_thin_stratum():
    section = prevalence_section("coder_a", velmara.ConfusionMatrix(40, 10, 0, 0), 400, 1000)
    assert (section["coder"], section["method"]) == ("coder_a", "difference")
    assert prevalence_section_text(section).startswith(
        "prevalence of the code by coder_a\nOf 1000 items")
    section = prevalence_section("coder_a", velmara.ConfusionMatrix(40, 10, 5, 45), 400, 1000)
    assert section["method"] == "stratified"


def run(*args):
    return subprocess.run([sys.executable, "-m", "velmara", "prevalence", *args], cwd=ROOT,
                          capture_output=True, text=True, check=False)


def test_the_command_reads_the_example_population(tmp_path):
    checked = ["examples/codings.csv", "--reference", "gold", "--judged", "coder_a"]
    ran = run(*checked, "--population", "examples/population.csv", "--json")
    assert (ran.returncode, ran.stderr) == (0, "")
    result = json.loads(ran.stdout)
    assert (result["N"], result["n_items"], result["judged_positives"]) == (5000, 300, 2095)
    assert result["ci_lo"] <= 1985 / 5000 <= result["ci_hi"]  # the truth, from make_codings
    by_counts = run(*checked, "--judged-positives", "2095", "--N", "5000", "--plot",
                    str(tmp_path / "p.png"))
    assert by_counts.returncode == 0
    assert by_counts.stdout.startswith("Of 5000 items, about 1932 have the code")
    assert (tmp_path / "p.png").read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize("options, message", [
    ([], "prevalence needs --population ALLFILE, or --judged-positives P with --N N: one of "
     "them"),
    (["--N", "5000"], "--judged-positives and --N go together"),
    (["--population", "examples/codings.csv", "--N", "5000"], "prevalence needs --population "
     "ALLFILE, or --judged-positives P with --N N: not both"),
    (["--population", "{other}"], "{other} has no column 'coder_a' (columns: item_id, coder_c)"),
])
def test_the_command_names_what_is_missing(options, message, tmp_path):
    other = tmp_path / "other.csv"
    other.write_text("item_id,coder_c\n1,0\n")
    options = [option.format(other=other) for option in options]
    message = message.format(other=other)
    ran = run("examples/codings.csv", "--reference", "gold", "--judged", "coder_a", *options)
    assert ran.returncode == 2 and ran.stdout == ""
    assert ran.stderr.startswith(f"error: {message}") and ran.stderr.count("\n") == 1
