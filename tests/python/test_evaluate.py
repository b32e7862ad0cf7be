"""evaluate, evaluate_coders and evaluate_frame, against the core called by hand."""

import dataclasses
import json
import math
import re
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

import _velmara
import velmara
from velmara.results import METRIC_COLUMNS

METRICS = ["baserate", "baserate2", "precision", "recall", "accuracy", "FDR", "FOR", "kappa"]
JUDGED = [1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0] * 5
REFERENCE = [1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0] * 5


def by_hand(judged, reference, N=None, baserate=None, conf_level=0.95, n_bootstrap=1000):
    """The rows evaluate should give, from the extension directly."""
    tp = sum(j == 1 and r == 1 for j, r in zip(judged, reference))
    fp = sum(j == 1 and r == 0 for j, r in zip(judged, reference))
    fn = sum(j == 0 and r == 1 for j, r in zip(judged, reference))
    tn = sum(j == 0 and r == 0 for j, r in zip(judged, reference))
    n = tp + fp + fn + tn
    estimates = _velmara.calculate_metrics(tp, fp, fn, tn)
    stats = _velmara.bootstrap_metrics(tp, fp, fn, tn, n, 0, n_bootstrap, conf_level)["stats"]
    ranges = {}
    if N is not None:
        share = (tp + fp) / n if baserate is None else baserate
        ranges = {row["metric"]: row for row in
                  _velmara.metrics_range(tp, fp, fn, tn, N, share, 1.0 - conf_level)}
    rows = []
    for metric, stat in zip(METRICS, stats):
        pop = ranges.get(metric)
        rows.append({"metric": metric, "estimate": estimates[metric], "se": stat["se"],
                     "ci_lo": stat["ci_lo"], "ci_hi": stat["ci_hi"],
                     "pop_lo": pop["lower"] if pop else None,
                     "pop_hi": pop["upper"] if pop else None})
    return (tp, fp, fn, tn), rows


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
    (JUDGED, REFERENCE, {"N": 1000}),
    (JUDGED, REFERENCE, {"N": 60, "baserate": 0.3, "conf_level": 0.9, "n_bootstrap": 77}),
    (RANDOM_JUDGED, RANDOM_REFERENCE, {"N": 100000, "conf_level": 0.99}),
    ([1, 0, 1], [1, 0, 0], {"n_bootstrap": 1}),  # one resample: se is NaN
    ([0, 0, 0, 1], [1, 0, 0, 1], {"N": 10}),
])
def test_agrees_exactly_with_the_core(judged, reference, settings):
    ev = velmara.evaluate(reference, judged, **settings)
    table, rows = by_hand(judged, reference, **settings)
    assert ev.table == table and ev.n_items == len(judged)
    assert (ev.N, ev.conf_level, ev.n_bootstrap) == (
        settings.get("N"), settings.get("conf_level", 0.95), settings.get("n_bootstrap", 1000))
    assert [row.metric for row in ev] == METRICS
    for row, expected in zip(ev, rows):
        assert same(row.to_dict(), expected)


def test_population_baserate_defaults_to_the_share_coded_positive():
    assert velmara.evaluate(REFERENCE, JUDGED, N=1000).population_baserate == 0.5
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
    assert velmara.evaluate(reference, judged, positive=positive, N=500) == expected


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
    ev = velmara.evaluate(REFERENCE, JUDGED, N=1000, n_bootstrap=1)
    frame = ev.to_frame()
    assert list(frame.columns) == ["metric", "estimate", "se", "ci_lo", "ci_hi", "pop_lo",
                                   "pop_hi"] == METRIC_COLUMNS
    assert frame["metric"].tolist() == METRICS
    assert frame["estimate"].tolist() == [row.estimate for row in ev]
    data = ev.to_dict()
    assert data["table"] == {"tp": 25, "fp": 5, "fn": 5, "tn": 25}
    assert (data["n_items"], data["N"], data["population_baserate"]) == (60, 1000, 0.5)
    assert [row["metric"] for row in data["metrics"]] == METRICS
    assert json.loads(json.dumps(data))["metrics"][4]["estimate"] == ev["accuracy"].estimate


def test_text_is_an_aligned_table_with_a_header():
    ev = velmara.evaluate(REFERENCE, JUDGED, N=1000)
    lines = str(ev).splitlines()
    assert lines[0] == ("60 items, 95% intervals (1000 bootstrap resamples), population "
                        "1000 items at base rate 0.5")
    assert lines[1] == "table: tp 25, fp 5, fn 5, tn 25"
    assert lines[2].split() == METRIC_COLUMNS
    assert [line.split()[0] for line in lines[3:]] == METRICS
    assert len({len(line) for line in lines[2:]}) == 1
    assert lines[3].split()[-2:] == ["-", "-"]
    assert lines[7].split()[1] == f"{ev['accuracy'].estimate:.4f}"
    without_population = str(velmara.evaluate(REFERENCE, JUDGED)).splitlines()
    assert without_population[2].split() == METRIC_COLUMNS[:5]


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
    assert frame.drop(columns=["pop_lo", "pop_hi"]).to_dict("records") == [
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
