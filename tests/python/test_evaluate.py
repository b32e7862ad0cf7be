"""evaluate, evaluate_coders and evaluate_frame, against the core called by hand."""

import dataclasses
import itertools
import json
import math
import re
import subprocess
import sys
import warnings
from functools import partial

import numpy as np
import pandas as pd
import pytest
from scipy.stats import binomtest, bootstrap

import velmara
import velmara._kappa_interval
from velmara import _velmara
from velmara._labels import ConfusionMatrix
from velmara._population_ranges import population_ranges
from velmara.results import METRIC_COLUMNS

METRICS = ["baserate", "baserate2", "precision", "recall", "accuracy", "FDR", "FOR", "kappa"]
JUDGED = [1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0] * 5
REFERENCE = [1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0] * 5


def by_hand(judged, reference, N=None, baserate=None, conf_level=0.95, n_bootstrap=2000,
            seed=0, interval="percentile"):
    """The rows evaluate should give: estimates, ranges and Wilson intervals computed
    independently, bootstrap rows from the core's resamples."""
    tp = sum(j == 1 and r == 1 for j, r in zip(judged, reference))
    fp = sum(j == 1 and r == 0 for j, r in zip(judged, reference))
    fn = sum(j == 0 and r == 1 for j, r in zip(judged, reference))
    tn = sum(j == 0 and r == 0 for j, r in zip(judged, reference))
    n = tp + fp + fn + tn
    estimates = _velmara.calculate_metrics(tp, fp, fn, tn)
    # Count and divisor of each share (kappa has none).
    shares = {"baserate": (tp + fp, n), "baserate2": (tp + fn, n), "precision": (tp, tp + fp),
              "recall": (tp, tp + fn), "accuracy": (tp + tn, n), "FDR": (fp, tp + fp),
              "FOR": (fn, fn + tn)}
    resamples = _velmara._resample_table("evaluate", (tp, fp, fn, tn), n_bootstrap,
                                         seed)["resamples"]
    ranges = {}
    if N is not None:  # checked on their own in test_population_ranges.py
        judged_positives = None if baserate is None else round(baserate * N)
        ranges = population_ranges(ConfusionMatrix(tp, fp, fn, tn), N, judged_positives,
                                   conf_level)
    rows = []
    for index, metric in enumerate(METRICS):
        values = np.sort(resamples[:, index][~np.isnan(resamples[:, index])])
        tail = 0.5 * (1 - conf_level)
        estimate = estimates[metric]
        undefined = (shares[metric][1] == 0 if metric in shares
                     else (fp + fn == 0 and tp * tn == 0))
        ci = (None, None) if undefined or len(values) == 0 else (
            values[math.floor(tail * len(values))],
            values[min(math.ceil((1 - tail) * len(values)), len(values) - 1)])
        method = "percentile"
        if interval == "auto":
            method = "wilson_cc" if metric in shares else (
                "bca" + "+score" * (fp + fn < 10)
                + "+margins" * (min(tp + fn, fp + tn, tp + fp, fn + tn) < 10))
            if metric in shares and not undefined:
                ci = tuple(binomtest(*shares[metric]).proportion_ci(conf_level, "wilsoncc"))
        pop = ranges.get(metric)
        rows.append({"metric": metric, "estimate": None if undefined else estimate,
                     "se": np.std(values, ddof=1) if len(values) > 1 else None,
                     "ci_lo": ci[0], "ci_hi": ci[1], "method": method,
                     "n_undefined": n_bootstrap - len(values),
                     "pop_lo": pop.pop_lo if pop else None,
                     "pop_hi": pop.pop_hi if pop else None,
                     "pop_conf_level": conf_level if pop else None})
    return (tp, fp, fn, tn), rows


def numbers_apart(row):
    """A row's numbers, and its other values (names, None for undefined) to compare exactly."""
    numbers = {key: value for key, value in row.items()
               if isinstance(value, (int, float)) and not isinstance(value, bool)}
    return numbers, {key: value for key, value in row.items() if key not in numbers}


def same(a, b):
    """Equal dicts, NaN equal to NaN."""
    return a.keys() == b.keys() and all(
        a[k] == b[k] or (isinstance(a[k], float) and math.isnan(a[k]) and math.isnan(b[k]))
        for k in a)


rng = np.random.default_rng(3)
RANDOM_JUDGED = rng.integers(0, 2, 400).tolist()
RANDOM_REFERENCE = [j if rng.random() < 0.8 else 1 - j for j in RANDOM_JUDGED]


@pytest.mark.parametrize("judged, reference, settings", [
    (JUDGED, REFERENCE, {}),
    (JUDGED, REFERENCE, {"N": 1000, "interval": "auto"}),
    (JUDGED, REFERENCE, {"N": 600, "baserate": 0.3, "conf_level": 0.9, "n_bootstrap": 77,
                         "seed": 8}),
    (RANDOM_JUDGED, RANDOM_REFERENCE, {"N": 100000, "conf_level": 0.99, "interval": "auto"}),
    ([1, 0, 1], [1, 0, 0], {"n_bootstrap": 1}),  # one resample: se is NaN
    ([0, 0, 0, 1], [1, 0, 0, 1], {"N": 10, "interval": "auto"}),
])
def test_agrees_with_the_core_and_with_scipys_wilson_intervals(judged, reference, settings):
    settings = {"interval": "percentile", **settings}
    ev = velmara.evaluate(reference, judged, **settings)
    table, rows = by_hand(judged, reference, **settings)
    assert ev.table == table and ev.n_items == len(judged)
    assert (ev.N, ev.conf_level, ev.n_bootstrap) == (
        settings.get("N"), settings.get("conf_level", 0.95), settings.get("n_bootstrap", 2000))
    assert [row.metric for row in ev] == METRICS
    for row, expected in zip(ev, rows):
        got = row.to_dict()
        if row.method.startswith("bca"):  # checked against scipy below
            got.pop("ci_lo"), got.pop("ci_hi"), expected.pop("ci_lo"), expected.pop("ci_hi")
        if row.method == "wilson_cc" and got["ci_lo"] is not None:  # scipy's own computation
            assert (got.pop("ci_lo"), got.pop("ci_hi")) == pytest.approx(
                (expected.pop("ci_lo"), expected.pop("ci_hi")), abs=1e-12)
        (got_numbers, got_rest), (expected_numbers, expected_rest) = map(numbers_apart,
                                                                         (got, expected))
        assert got_rest == expected_rest
        assert got_numbers == pytest.approx(expected_numbers, rel=1e-12)


def test_resamples_agree_in_distribution_with_a_numpy_multinomial_bootstrap():
    table = (9, 3, 4, 24)
    n, many = sum(table), 40_000
    resamples = _velmara._resample_table("evaluate", table, many, 5)["resamples"]
    draws = np.random.default_rng(5).multinomial(n, np.array(table) / n, size=many)
    by_numpy = np.array([list(_velmara.calculate_metrics(*cells).values())[4:]
                         for cells in draws.tolist()])
    # Undefined resamples (no FOR-negatives, etc.) score 0 in the core's checked
    # calculate_metrics; none occur with this table at these odds.
    assert np.isnan(resamples).sum() == 0
    assert resamples.mean(axis=0) == pytest.approx(by_numpy.mean(axis=0), abs=0.003)
    assert resamples.std(axis=0) == pytest.approx(by_numpy.std(axis=0), rel=0.02)


def test_bca_interval_of_kappa_agrees_with_scipy():
    # tp 20, fn 5, fp 6, tn 49: 11 disagreements, so the interval is BCa's alone.
    reference = np.array([1] * 25 + [0] * 55)
    judged = np.array([1] * 20 + [0] * 5 + [1] * 6 + [0] * 49)
    ev = velmara.evaluate(reference, judged, n_bootstrap=40_000)

    def kappa(reference, judged, axis=-1):
        tp = np.sum((judged == 1) & (reference == 1), axis=axis)
        fp = np.sum((judged == 1) & (reference == 0), axis=axis)
        fn = np.sum((judged == 0) & (reference == 1), axis=axis)
        n = reference.shape[axis]
        observed = (n - fp - fn) / n
        expected = ((tp + fp) * (tp + fn) + (n - tp - fp) * (n - tp - fn)) / n / n
        return (observed - expected) / (1 - expected)

    scipy_bca = bootstrap((reference, judged), kappa, paired=True, vectorized=True,
                          n_resamples=40_000, method="BCa", random_state=1).confidence_interval
    assert ev["kappa"].method == "bca"
    assert (ev["kappa"].ci_lo, ev["kappa"].ci_hi) == pytest.approx(
        (scipy_bca.low, scipy_bca.high), abs=0.01)


def test_kappa_on_items_without_disagreement_still_has_an_interval():
    # Every resample agrees perfectly, so BCa alone would give [1, 1]; the score
    # interval of 50 agreements in 50 (continuity-corrected Wilson, 0.9111) at the
    # chance agreement 0.3**2 + 0.7**2 = 0.58 reaches down to (0.9111 - 0.58) / 0.42.
    ev = velmara.evaluate([1] * 15 + [0] * 35, [1] * 15 + [0] * 35)
    low = (velmara._intervals.wilson(50, 50, 0.95)[0] - 0.58) / 0.42
    assert (ev["kappa"].ci_lo, ev["kappa"].ci_hi) == pytest.approx((low, 1.0), rel=1e-12)
    assert round(ev["kappa"].ci_lo, 4) == 0.7884


def test_population_baserate_is_the_one_given_or_none():
    assert velmara.evaluate(REFERENCE, JUDGED, N=1000).population_baserate is None
    assert velmara.evaluate(REFERENCE, JUDGED, N=60).population_baserate == 0.5  # a census
    assert velmara.evaluate(REFERENCE, JUDGED, N=1000, baserate=0.2).population_baserate == 0.2
    assert velmara.evaluate(REFERENCE, JUDGED).population_baserate is None


@pytest.mark.parametrize("judged, reference, positive", [
    ([str(label) for label in JUDGED], [str(label) for label in REFERENCE], 1),
    ([str(label) for label in JUDGED], [str(label) for label in REFERENCE], "1"),
    (JUDGED, REFERENCE, "1"),
    (np.array(JUDGED), np.array(REFERENCE), 1),
    (np.array(JUDGED, dtype=bool), np.array(REFERENCE, dtype=float), 1),
    (np.array(JUDGED).astype(str), np.array(REFERENCE).astype(str), 1),
    (pd.Series(JUDGED), pd.Series(REFERENCE), 1),
    (pd.Series(JUDGED).astype(str), pd.Series(REFERENCE).astype(str).astype("category"), 1),
    (["yes" if label else "no" for label in JUDGED],
     ["yes" if label else "no" for label in REFERENCE], "yes"),
    ([1 - label for label in JUDGED], [1 - label for label in REFERENCE], 0),
])
def test_every_label_form_gives_the_same_evaluation(judged, reference, positive):
    expected = velmara.evaluate(REFERENCE, JUDGED, N=500)
    evaluation = velmara.evaluate(reference, judged, positive=positive, N=500)
    assert evaluation.positive == positive and evaluation.to_dict()["positive"] == positive
    assert dataclasses.replace(evaluation, positive=1) == expected


def test_rows_are_found_by_either_spelling():
    ev = velmara.evaluate(REFERENCE, JUDGED)
    assert ev["b1"] is ev["baserate"] and ev["b2"] is ev["baserate2"]
    assert ev["kappa"] == ev.metrics[-1]
    with pytest.raises(KeyError,
                       match="metric must be one of b1 \\(or baserate\\), .*; got 'Kappa'"):
        ev["Kappa"]


def test_results_are_frozen():
    ev = velmara.evaluate(REFERENCE, JUDGED)
    with pytest.raises(dataclasses.FrozenInstanceError):
        ev.N = 5
    with pytest.raises(dataclasses.FrozenInstanceError):
        ev["kappa"].estimate = 1.0


def test_to_frame_and_to_dict_hold_the_rows():
    ev = velmara.evaluate(REFERENCE, JUDGED, N=1000, baserate=0.5, n_bootstrap=1)
    frame = ev.to_frame()
    assert list(frame.columns) == ["metric", "estimate", "se", "ci_lo", "ci_hi", "method",
                                   "n_undefined", "pop_lo", "pop_hi",
                                   "pop_conf_level"] == METRIC_COLUMNS
    assert frame["metric"].tolist() == METRICS
    assert frame["estimate"].tolist() == [row.estimate for row in ev]
    data = ev.to_dict()
    assert data["table"] == {"tp": 25, "fp": 5, "fn": 5, "tn": 25}
    assert (data["n_items"], data["N"], data["population_baserate"]) == (60, 1000, 0.5)
    assert [row["metric"] for row in data["metrics"]] == METRICS
    assert json.loads(json.dumps(data))["metrics"][4]["estimate"] == ev["accuracy"].estimate


def test_text_is_an_aligned_table_with_a_header():
    ev = velmara.evaluate(REFERENCE, JUDGED, N=1000, baserate=0.5)
    lines = str(ev).splitlines()
    assert lines[0] == ("60 items, 95% intervals by continuity-corrected Wilson score, BCa "
                        "bootstrap for kappa (2000 bootstrap resamples, seed 0), "
                        "population 1000 items at base rate 0.5")
    assert lines[11] == "population ranges at 95%, all 6 at once"
    assert lines[1] == "table: tp 25, fp 5, fn 5, tn 25, positive label 1"
    assert lines[2].split() == COLUMNS_SHOWN
    assert [line.split()[0] for line in lines[3:11]] == METRICS
    assert len({len(line) for line in lines[2:11]}) == 1
    assert lines[3].split()[-2:] == ["-", "-"]
    assert lines[7].split()[1] == f"{ev['accuracy'].estimate:.4f}"
    without_population = str(velmara.evaluate(REFERENCE, JUDGED)).splitlines()
    assert without_population[2].split() == METRIC_COLUMNS[:5]


COLUMNS_SHOWN = ["metric", "estimate", "se", "ci_lo", "ci_hi", "pop_lo", "pop_hi"]


@pytest.mark.parametrize("reference, judged, undefined", [
    ([0] * 10, [0] * 10, {"precision": "the judged coding marks no item positive",
                          "recall": "the reference marks no item positive",
                          "FDR": "the judged coding marks no item positive",
                          "kappa": "the expected agreement is 1: the judged coding and the "
                                   "reference put every item in one class"}),
    ([1, 0, 1], [1, 1, 1], {"FOR": "the judged coding marks no item negative"}),
])
def test_undefined_metrics_are_said_never_printed_as_numbers(reference, judged, undefined):
    ev = velmara.evaluate(reference, judged, N=20)
    for row in ev:
        assert math.isnan(row.estimate) == (row.metric in undefined)
        if row.metric in undefined:
            assert all(math.isnan(value) for value in (row.se, row.ci_lo, row.ci_hi,
                                                       row.pop_lo or math.nan))
            assert row.n_undefined == ev.n_bootstrap
    data = json.loads(json.dumps(ev.to_dict(), allow_nan=False))
    assert [row["metric"] for row in data["metrics"] if row["estimate"] is None] == list(
        undefined)
    lines = str(ev).splitlines()
    for metric, why in undefined.items():
        assert next(line for line in lines if line.startswith(metric + " ")).split()[1] == (
            "undefined")
        assert f"{metric} is undefined: {why}" in lines
    assert ev.to_frame()["estimate"].isna().tolist() == [row.metric in undefined for row in ev]


def test_precision_and_fdr_intervals_are_complements_end_for_end():
    ev = velmara.evaluate([1] * 3 + [0] * 97, [1] * 3 + [0] * 97)
    assert (ev["precision"].ci_lo, ev["precision"].ci_hi) == (1 - ev["FDR"].ci_hi,
                                                              1 - ev["FDR"].ci_lo)


@pytest.mark.parametrize("metric, interval, left_out", [
    ("precision", "auto", "its se leaves them out (its score interval uses no resamples)"),
    ("kappa", "auto", "its se and interval leave them out"),
    ("precision", "percentile", "its se and interval leave them out"),
])
def test_many_undefined_resamples_are_warned_of(metric, interval, left_out):
    # One positive code in 20 items: about (19/20)**20 = 36% of resamples hold none.
    ev = velmara.evaluate([1] + [0] * 19, [1] + [0] * 19, interval=interval)
    row = ev[metric]
    assert row.n_undefined == pytest.approx(0.358 * ev.n_bootstrap, abs=0.05 * ev.n_bootstrap)
    assert (f"note: {metric} is undefined in {row.n_undefined} of the 2000 resamples "
            f"({row.n_undefined / 2000:.0%}); {left_out}") in str(ev)


def test_a_whole_population_has_its_estimate_as_range_and_ranges_are_ordered():
    ev = velmara.evaluate([1, 0, 0, 1] * 10, [1, 0, 1, 1] * 10, N=40)
    for row in ev.metrics[2:]:
        assert row.pop_lo == row.pop_hi == row.estimate
    rng = np.random.default_rng(2)
    for _ in range(40):
        n = int(rng.integers(5, 60))
        reference, judged = rng.integers(0, 2, n), rng.integers(0, 2, n)
        ev = velmara.evaluate(reference, judged, N=int(n * rng.integers(1, 4)),
                              n_bootstrap=200, seed=int(rng.integers(100)))
        for row in ev:
            if not math.isnan(row.estimate):
                assert row.ci_lo <= row.ci_hi
                if row.method == "wilson_cc":
                    assert row.ci_lo <= row.estimate <= row.ci_hi
                if row.pop_lo is not None:
                    assert row.pop_lo <= row.estimate <= row.pop_hi


def test_to_frame_without_pandas_names_the_extra():
    code = ("import sys; sys.modules['pandas'] = None; import velmara; "
            "velmara.evaluate([1, 1], [1, 0]).to_frame()")
    ran = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert ran.returncode == 1
    assert ran.stderr.splitlines()[-1] == (
        "ImportError: to_frame needs pandas: pip install 'velmara[pandas]'")


@pytest.mark.parametrize("settings, error, message", [
    ({"N": 59}, ValueError, "evaluate: N must be at least the 60 items coded, got 59"),
    ({"N": 2**31}, ValueError, "evaluate: N must be at most 2147483647, got 2147483648"),
    ({"N": 100.0}, TypeError, "evaluate: N must be a whole number (int), got float 100.0"),
    ({"N": True}, TypeError, "evaluate: N must be a whole number (int), got bool True"),
    ({"baserate": 0.5}, ValueError, "evaluate: baserate describes a population; give N as well"),
    ({"N": 100, "baserate": 1.5}, ValueError, "evaluate: baserate must be in [0, 1], got 1.5"),
    ({"N": 100, "baserate": "0.5"}, TypeError,
     "evaluate: baserate must be a real number, got str '0.5'"),
    ({"conf_level": 1.0}, ValueError, "evaluate: conf_level must be in (0, 1), got 1.0"),
    ({"conf_level": math.nan}, ValueError, "evaluate: conf_level must be a finite number, got nan"),
    ({"conf_level": None}, TypeError,
     "evaluate: conf_level must be a real number, got NoneType None"),
    ({"n_bootstrap": 0}, ValueError, "evaluate: n_bootstrap must be at least 1, got 0"),
    ({"n_bootstrap": 10.0}, TypeError,
     "evaluate: n_bootstrap must be a whole number (int), got float 10.0"),
    ({"seed": -1}, ValueError, "evaluate: seed must be at least 0, got -1"),
    ({"seed": 2**64}, ValueError, "evaluate: seed must be at most 18446744073709551615, got "
     "18446744073709551616"),
    ({"interval": "bca"}, ValueError,
     "evaluate: interval must be 'auto' or 'percentile', got 'bca'"),
    ({"interval": None}, TypeError, "evaluate: interval must be a str, got NoneType None"),
])
def test_rejects_settings_before_the_core(settings, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        velmara.evaluate(REFERENCE, JUDGED, **settings)


def test_label_errors_name_evaluate():
    with pytest.raises(ValueError, match=r"^evaluate: 1 item of reference has no label "
                       r"\(at position 1\); missing='drop' leaves such items out$"):
        velmara.evaluate([1, None], [1, 0])


CODINGS = {"item": list(range(60)), "a": JUDGED, "b": [1] * 30 + JUDGED[30:],
           "c": REFERENCE[::-1], "gold": REFERENCE}


@pytest.mark.parametrize("data", [CODINGS, pd.DataFrame(CODINGS)], ids=["dict", "DataFrame"])
def test_evaluate_coders_evaluates_every_judged_column(data):
    with pytest.warns(UserWarning, match="^evaluate_coders: skipped the columns with more "
                      "than two labels: item$"):
        result = velmara.evaluate_coders(data, "gold", N=600, n_bootstrap=200)
    assert list(result.coders) == ["a", "b", "c"]
    for coder in "abc":
        assert result[coder] == velmara.evaluate(REFERENCE, CODINGS[coder], N=600,
                                                 n_bootstrap=200)
    records = result.records()
    assert len(records) == 3 * 8
    assert records[8] == {"coder": "b", **result["b"]["baserate"].to_dict()}
    data_dict = result.to_dict()
    assert data_dict["reference"] == "gold" and data_dict["metrics"] == records
    assert [c["coder"] for c in data_dict["coders"]] == ["a", "b", "c"]
    assert data_dict["coders"][1]["table"] == result["b"].table._asdict()


def test_evaluate_frame_is_the_tidy_table_of_evaluate_coders():
    data = pd.DataFrame(CODINGS)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        frame = velmara.evaluate_frame(data, "gold", ["a", "c"], n_bootstrap=100)
    assert list(frame.columns) == ["coder"] + METRIC_COLUMNS
    assert frame["coder"].tolist() == ["a"] * 8 + ["c"] * 8
    expected = velmara.evaluate_coders(data, "gold", ["a", "c"], n_bootstrap=100)
    assert frame.drop(columns=["pop_lo", "pop_hi", "pop_conf_level"]).to_dict("records") == [
        {k: v for k, v in record.items() if not k.startswith("pop")}
        for record in expected.records()]
    assert velmara.evaluate_frame(data, "gold", "a", n_bootstrap=100)["coder"].unique() == ["a"]


@pytest.mark.parametrize("reference, judged, message", [
    ("truth", None, "evaluate_coders: no column 'truth'; the columns are item, a, b, c, gold"),
    ("gold", ["a", "d"], "evaluate_coders: no column 'd'; the columns are item, a, b, c, gold"),
    ("gold", ["a", "gold"], "evaluate_coders: the reference column 'gold' is also among the "
     "judged columns"),
])
def test_evaluate_coders_rejects_columns(reference, judged, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        velmara.evaluate_coders(CODINGS, reference, judged)


def test_evaluate_coders_names_the_columns_in_its_messages():
    with pytest.raises(ValueError, match=r"^evaluate_coders: 1 item of gold has no label "
                       r"\(at position 2\); missing='drop' leaves such items out$"):
        velmara.evaluate_coders({"a": [1, 0, 1], "gold": [1, 0, None]}, "gold", ["a"])
    with pytest.raises(ValueError, match=r"^evaluate_coders: label 0 in gold is neither "
                       r"the positive label 1 nor the other label 2 "):
        velmara.evaluate_coders({"a": [1, 0], "b": [1, 2], "gold": [1, 0]}, "gold", ["a", "b"])
    with pytest.raises(ValueError, match=r"^evaluate_coders: conf_level must be in \(0, 1\)"):
        velmara.evaluate_coders({"a": [1, 0], "gold": [1, 0]}, "gold", conf_level=2.0)


def test_evaluate_coders_needs_a_column_to_judge():
    with pytest.raises(ValueError, match="^evaluate_coders: no column besides 'gold' holds "
                       "at most two labels$"):
        velmara.evaluate_coders({"item": [1, 2, 3], "gold": [1, 0, 1]}, "gold")


def test_kappa_without_reference_positives_keeps_an_interval_that_holds_rare_codes():
    # 30 items, no reference positive, 12 judged positive: every resample's kappa is 0.
    ev = velmara.evaluate([0] * 30, [1] * 12 + [0] * 18)
    row = ev["kappa"]
    assert row.estimate == 0.0 and row.method == "bca+margins"
    assert row.ci_lo < 0 < velmara._kappa_interval.kappa_of(0.02, 0.95, 0.6) < row.ci_hi


@pytest.mark.parametrize("cells", [(0, 12, 0, 18), (3, 10, 1, 86), (5, 0, 0, 25), (9, 4, 2, 5)])
def test_the_margins_box_is_kappas_range_over_a_dense_grid_of_the_box(cells):
    from velmara._intervals import wilson
    from velmara._kappa_interval import kappa_of, margins_box
    tp, fp, fn, tn = cells
    level = 1 - 0.05 / 3
    shares = np.linspace(*wilson(tp + fn, sum(cells), level), 61)
    sensitivities = np.linspace(*(wilson(tp, tp + fn, level) if tp + fn else (0, 1)), 41)
    specificities = np.linspace(*(wilson(tn, fp + tn, level) if fp + tn else (0, 1)), 41)
    grid = [kappa_of(*point) for point in itertools.product(shares, sensitivities, specificities)]
    grid = [value for value in grid if not math.isnan(value)]
    low, high = margins_box(cells, 0.95)
    assert low <= min(grid) + 1e-12 and max(grid) <= high + 1e-12
    assert low >= min(grid) - 0.01 and high <= max(grid) + 0.01  # no wider than the box


@pytest.mark.parametrize("share, sensitivity, specificity", [(0.3, 0.8, 0.9), (0.02, 0.95, 0.6),
                                                             (0.5, 0.2, 0.3)])
def test_kappa_of_rates_is_kappa_of_the_population_table(share, sensitivity, specificity):
    from velmara._kappa_interval import kappa_of
    table = (share * sensitivity, (1 - share) * (1 - specificity), share * (1 - sensitivity),
             (1 - share) * specificity)
    assert kappa_of(share, sensitivity, specificity) == pytest.approx(
        velmara.calculate_metrics(*table)["kappa"], rel=1e-12)


def test_python_labels_counted_in_one_pass_evaluate_as_arrays_of_them_do():
    # Lists and tuples of plain labels are counted as combinations; object arrays of the
    # same labels go through the full checks. Results and messages agree.
    def outcome(call):
        try:
            return call().to_dict()
        except (TypeError, ValueError) as error:
            return str(error)

    rng = np.random.default_rng(8)
    alphabets = [["1", "0"], [1, 0], ["yes", "no"], ["1", "0", "2"], [True, False, 1],
                 ["Yes", "no"], ["a", None], [0, 1.5], ["x"], [1, "1"]]
    for _ in range(120):
        n = int(rng.integers(1, 30))
        codings = []
        for _ in range(2):
            alphabet = alphabets[rng.integers(len(alphabets))]
            codings.append([alphabet[j] for j in rng.integers(0, len(alphabet), n)])
        form = [list, tuple][rng.integers(2)]
        positive = [None, "yes", "1", 1, True, "x"][rng.integers(6)]
        kwargs = {"n_bootstrap": 200} if positive is None else {"positive": positive,
                                                                 "n_bootstrap": 200}
        as_given = outcome(partial(velmara.evaluate, *map(form, codings), **kwargs))
        as_arrays = outcome(partial(velmara.evaluate, *(np.array(coding, dtype=object)
                                                         for coding in codings), **kwargs))
        assert as_given == as_arrays, (codings, positive)
