"""The command line, run as a user runs it: python -m velmara."""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import velmara
from velmara._rho_test import rho_result
from velmara.cli import build_parser, main
from velmara.cli._common import strict_json

ROOT = Path(__file__).resolve().parents[2]


def run(*args):
    return subprocess.run([sys.executable, "-m", "velmara", *args], cwd=ROOT,
                          capture_output=True, text=True)


def run_json(*args):
    ran = run(*args, "--json")
    assert ran.returncode == 0 and ran.stderr == ""
    return json.loads(ran.stdout, parse_constant=lambda name: pytest.fail(name))


def test_metrics_prints_an_aligned_table():
    ran = run("metrics", "40", "10", "5", "45")
    assert (ran.returncode, ran.stderr) == (0, "")
    assert ran.stdout == (
        "tp         0.4\n"
        "fp         0.1\n"
        "fn         0.05\n"
        "tn         0.45\n"
        "baserate   0.5\n"
        "baserate2  0.45\n"
        "precision  0.8\n"
        "recall     0.888889\n"
        "accuracy   0.85\n"
        "FDR        0.2\n"
        "FOR        0.1\n"
        "kappa      0.7\n")


@pytest.mark.parametrize("args, output", [
    (["interval", "5", "20", "100"], "lower  0.08\nmean   0.25\nupper  0.47\n"),
    (["plan", "proportion", "0.9"], "n      29\npower  0.225931\ncost   128.358\n"),
    (["compare", "40", "10", "5", "45", "40", "10", "5", "45", "b1"],
     "metric  b1\nfirst   0.5\nsecond  0.5\npvalue  1.0\n"),
])
def test_human_readable_output(args, output):
    ran = run(*args)
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, output, "")


def test_bootstrap_prints_one_row_per_metric():
    lines = run("bootstrap", "40", "10", "5", "45", "100").stdout.splitlines()
    assert lines[0].split() == ["metric", "value", "se", "ci_lo", "ci_hi"]
    assert [line.split()[0] for line in lines[1:]] == [
        "b1", "b2", "precision", "recall", "accuracy", "FDR", "FOR", "kappa"]
    assert lines[5].split()[:2] == ["accuracy", "0.85"]
    assert lines[5].split()[3:] == ["0.77", "0.92"]
    assert len({len(line) for line in lines}) == 1  # right-aligned columns


RHO = (0.8, 0.2, 80, 0.25, 2000, 50, 0.7, 0.3, 0.5, 0.95, "fast", 99)
JSON_EQUALS_FUNCTION = [
    (["metrics", "40", "10", "5", "45"], velmara.calculate_metrics(40, 10, 5, 45)),
    (["derive", "b1", "0.5", "FDR", "0.2", "b2", "0.45"],
     velmara.derive("b1", 0.5, "FDR", 0.2, "b2", 0.45)),
    (["feasible-range", "b1", "0.3", "b2", "0.4", "precision"],
     velmara.feasible_range("b1", 0.3, "b2", 0.4, "precision")),
    (["interval", "5", "20", "100", "--alpha", "0.1"], velmara.hyper_range(5, 20, 100, 0.1)),
    (["plan", "proportion", "0.9", "--x1", "0.97", "--N", "1000", "--allowed-errors", "2",
      "--alpha", "0.1"], velmara.ps_proportion(0.9, 0.97, 1000, 2, 0.1)),
    (["plan", "kappa", "0.7", "0.5", "--accuracy1", "0.95", "--N", "5000", "--allowed-errors",
      "1", "--alpha", "0.01"],
     {**velmara.ps_kappa(0.7, 0.5, 0.95, 5000, 1, 0.01), "accuracy0": 0.85, "accuracy1": 0.95}),
    (["plan", "estimate", "29", "--baserate", "0.5", "--N", "5000", "--alpha", "0.1"],
     {"x0": velmara.ps_est_proportion(29, 5000, 0, 0.1),
      "kappa0": velmara.ps_est_kappa(29, 0.5, 5000, 0, 0.1)}),
    (["bootstrap", "40", "10", "5", "45", "60", "--n-set", "200", "--n-bootstrap", "50",
      "--conf-level", "0.9"], velmara.bootstrap_metrics(40, 10, 5, 45, 60, 200, 50, 0.9)),
    (["compare", "40", "10", "5", "45", "35", "15", "10", "40", "precision", "--n-sample",
      "300", "--n-set", "400", "--n-bootstrap", "200", "--alpha", "0.2"],
     {"metric": "precision", "first": 0.8, "second": 0.7,
      "pvalue": velmara.p_diff(40, 10, 5, 45, 35, 15, 10, 40, 300, "precision", 400, 200,
                                0.2)}),
    (["compare", "40", "10", "5", "45", "35", "15", "10", "40", "baserate2"],
     {"metric": "baserate2", "first": 0.45, "second": 0.45,
      "pvalue": velmara.p_diff(40, 10, 5, 45, 35, 15, 10, 40, 0, "baserate2")}),
    (["rho", "0.8", "0.2", "80", "--test-set-baserate-inflation", "0.25", "--ocs-length",
      "2000", "--replicates", "50", "--scs-kappa-threshold", "0.7", "--scs-kappa-min", "0.3",
      "--scs-precision-min", "0.5", "--scs-precision-max", "0.95", "--method", "fast",
      "--seed", "99"], rho_result(*RHO).to_dict()),
    (["rho", "0.8", "0.2", "80"],  # the defaults of every rho setting
     rho_result(0.8, 0.2, 80, 0.0, 10000, 800, 0.9, 0.4, 0.6, 1.0, "standard", 0).to_dict()),
]


@pytest.mark.parametrize("args, expected", JSON_EQUALS_FUNCTION,
                         ids=[" ".join(args[:2]) for args, _ in JSON_EQUALS_FUNCTION])
def test_json_is_the_function_result(args, expected):
    assert run_json(*args) == expected


def test_json_writes_non_finite_numbers_as_null():
    stats = run_json("bootstrap", "40", "10", "5", "45", "100", "--n-bootstrap", "1")["stats"]
    assert {stat["se"] for stat in stats} == {None}


def test_non_finite_numbers_are_null_however_deep():
    nan, inf = float("nan"), float("inf")
    value = {"a": (1.0, nan), "b": [{"c": (inf, (2, -inf))}], "d": "nan"}
    assert strict_json(value) == {"a": [1.0, None], "b": [{"c": [None, [2, None]]}],
                                  "d": "nan"}


@pytest.mark.parametrize("args, message", [
    (["metrics", "40", "10", "5", "x"], "argument TN: 'x' is not a number"),
    (["metrics", "40", "10", "5"], "the following arguments are required: TN"),
    (["metrics", "0", "0", "0", "0"],
     "calculate_metrics: the table is empty (tp, fp, fn and tn are all 0)"),
    (["metrics", "nan", "1", "1", "1"], "calculate_metrics: tp must be a finite number, got nan"),
    (["derive", "b1", "0.5", "b2", "0.45", "precision", "0.95"],
     "derive: val3 must be within [2e-10, 0.9], the values precision can take with b1 = 0.5 "
     "and b2 = 0.45; got 0.95"),
    (["feasible-range", "accuracy", "0.85", "kappa", "0.7", "b1"],
     "feasible_range: no formula starts from accuracy and kappa; name another pair"),
    (["feasible-range", "b1", "0.3", "b2", "0.4", "Kappa"],
     "feasible_range: target must be one of tp, fp, fn, tn, b1 (or baserate), b2 (or baserate2), "
     "precision, recall, accuracy, FDR, FOR, kappa; got 'Kappa'"),
    (["interval", "5", "20", "10"], "hyper_range: n must be at most N (10), got 20"),
    (["interval", "5", "2.5", "10"], "argument n: '2.5' is not a whole number"),
    (["interval", "5", "20", "2147483648"],
     "argument N: 2147483648 is not between -2147483648 and 2147483647"),
    (["plan", "proportion", "0.4"], "ps_proportion: x0 must be in [0.5, 1), got 0.4"),
    (["plan", "proportion", "0.9", "--N", "100", "--allowed-errors", "10"], "ps_proportion: no "
     "check fits: at x0 = 0.9 no more wrong items are expected than allowed_errors = 10 "
     "allows"),
    (["plan", "kappa", "1.0", "0.5"], "ps_kappa: kappa0 must be in (0, 1), got 1.0"),
    (["plan", "kappa", "0.7", "0.0"], "ps_kappa: baserate must be in (0, 1), got 0.0"),
    (["bootstrap", "-1", "10", "5", "45", "100"], "bootstrap_metrics: tp must be 0 or more, "
     "got -1.0"),
    (["bootstrap", "40", "10", "5", "45", "100", "--n-bootstrap", "0"],
     "bootstrap_metrics: n_bootstrap must be at least 1, got 0"),
    (["compare", "1", "1", "1", "1", "2", "2", "2", "2", "kappa2"], "p_diff: metric must be "
     "one of tp, fp, fn, tn, b1 (or baserate), b2 (or baserate2), precision, recall, "
     "accuracy, FDR, FOR, kappa; got 'kappa2'"),
    (["rho", "1.5", "0.2", "80"], "rho: x must be in [0, 1], got 1.5"),
    (["rho", "nan", "0.2", "80"], "rho: x must be a finite number, got nan"),
    (["rho", "0.8", "0.2", "80", "--replicates", "0"],
     "rho: replicates must be at least 1, got 0"),
    (["rho", "0.8", "1.0", "80"],
     "rho: no code set at baserate 1 has a kappa in [0.4, 0.9] and a precision in [0.6, 1]"),
    (["rho", "0.8", "0.2", "80", "--seed", "-1"],
     "argument --seed: -1 is not between 0 and 18446744073709551615"),
    (["rho", "0.8", "0.2", "80", "--method", "Fast"],
     "argument --method: invalid choice: 'Fast' (choose from 'standard', 'fast')"),
    ([], "the following arguments are required: COMMAND"),
    (["plan"], "the following arguments are required: WHAT"),
    (["kappa"], "argument COMMAND: invalid choice: 'kappa' (choose from 'metrics', 'derive', "
     "'feasible-range', 'interval', 'plan', 'bootstrap', 'compare', 'rho', 'report', "
     "'prevalence')"),
])
def test_errors_are_one_line_with_status_2(args, message):
    ran = run(*args)
    assert (ran.returncode, ran.stdout, ran.stderr) == (2, "", f"error: {message}\n")


def test_plot_without_matplotlib_says_what_to_install():
    code = ("import sys; sys.modules['matplotlib'] = None; from velmara.cli import main; "
            "sys.exit(main(['plan', 'proportion', '0.9', '--plot', 'never.png']))")
    ran = subprocess.run([sys.executable, "-c", code], cwd=ROOT, capture_output=True, text=True)
    assert (ran.returncode, ran.stdout) == (2, "")
    assert ran.stderr == "error: velmara.plot needs matplotlib: pip install 'velmara[plot]'\n"


def test_help_lists_every_command():
    ran = run("--help")
    assert ran.returncode == 0
    for command in ["metrics", "derive", "feasible-range", "interval", "plan", "bootstrap",
                    "compare", "rho", "report"]:
        assert f"    {command}" in ran.stdout


def test_every_argument_and_option_has_help():
    undocumented = [(parser.prog, action.dest) for parser in parsers(build_parser())
                    for action in parser._actions if not action.help]
    assert undocumented == []


@pytest.mark.parametrize("raised, status, stderr", [
    (KeyboardInterrupt(), 130, "interrupted\n"),
    (MemoryError(), 2, "error: MemoryError\n"),
    (RuntimeError("first line\nsecond line"), 2, "error: first line\n"),
])
def test_a_failing_command_ends_in_one_line(raised, status, stderr, monkeypatch, capsys):
    def fail(*args):
        raise raised
    monkeypatch.setattr(velmara, "calculate_metrics", fail)
    assert main(["metrics", "40", "10", "5", "45"]) == status
    assert capsys.readouterr() == ("", stderr)


@pytest.mark.skipif(not Path("/dev/full").exists(), reason="needs /dev/full")
def test_a_full_disk_ends_in_one_line():
    with open("/dev/full", "w") as full:
        ran = subprocess.run([sys.executable, "-m", "velmara", "metrics", "40", "10", "5", "45"],
                             cwd=ROOT, stdout=full, stderr=subprocess.PIPE, text=True)
    assert (ran.returncode, ran.stderr) == (
        2, "error: cannot write the output: No space left on device\n")


def test_a_closed_pipe_ends_quietly_with_status_1():
    read_end, write_end = os.pipe()
    os.close(read_end)  # the reader is gone before anything is written
    try:
        ran = subprocess.run([sys.executable, "-m", "velmara", "bootstrap", "40", "10", "5", "45",
                              "100"], cwd=ROOT, stdout=write_end, stderr=subprocess.PIPE,
                             text=True)
    finally:
        os.close(write_end)
    assert (ran.returncode, ran.stderr) == (1, "")


# --- report: a file of codings ------------------------------------------------

CODINGS = str(ROOT / "examples" / "codings.csv")


def example_columns():
    import csv
    with open(CODINGS, newline="") as file:
        rows = list(csv.DictReader(file))
    return {name: [row[name] for row in rows] for name in rows[0]}


def test_report_prints_each_coder_table_and_metrics_then_the_pair_compared():
    ran = run("report", CODINGS, "--reference", "gold", "--n-bootstrap", "200")
    assert ran.returncode == 0
    assert ran.stderr == "note: skipped the columns with more than two labels: item_id\n"
    expected = velmara.evaluate_coders(example_columns(), "gold", ["coder_a", "coder_b"],
                                       n_bootstrap=200)
    pair = velmara.compare_coders(example_columns(), "gold", ["coder_a", "coder_b"],
                                  n_bootstrap=200)
    assert ran.stdout == str(expected) + "\n\n" + str(pair) + "\n"
    blocks = ran.stdout.split("\n\n")
    assert [block.splitlines()[0] for block in blocks[:2]] == ["coder_a against gold",
                                                              "coder_b against gold"]
    assert blocks[0].splitlines()[2].startswith("table: tp ")
    assert blocks[1].splitlines()[-1].split()[0] == "kappa"
    assert blocks[2].splitlines()[-1].split()[:3] == ["coder_a", "vs", "coder_b"]


def test_report_json_is_the_result_dict():
    data = run_json("report", CODINGS, "--reference", "gold", "--judged", "coder_b",
                    "--N", "5000", "--baserate", "0.45", "--conf-level", "0.9",
                    "--n-bootstrap", "300")
    expected = velmara.evaluate_coders(example_columns(), "gold", ["coder_b"], N=5000,
                                       baserate=0.45, conf_level=0.9, n_bootstrap=300)
    assert data == json.loads(json.dumps({**expected.to_dict(), "comparisons": []}))
    assert set(data["metrics"][0]) == {"coder", "metric", "estimate", "se", "ci_lo", "ci_hi",
                                       "method", "n_undefined", "pop_lo", "pop_hi",
                                       "pop_conf_level"}
    assert [(r["coder"], r["metric"]) for r in data["metrics"]][2] == ("coder_b", "precision")
    assert data["metrics"][2]["pop_lo"] is not None and data["metrics"][0]["pop_lo"] is None


def test_report_reads_standard_input_with_any_delimiter():
    text = "id;judge;truth\n1;yes;yes\n2;no;yes\n3;no;no\n\n4;yes;yes\n"
    ran = subprocess.run([sys.executable, "-m", "velmara", "report", "-", "--reference",
                          "truth", "--positive", "yes", "--json"], input=text, cwd=ROOT,
                         capture_output=True, text=True)
    assert ran.returncode == 0
    assert ran.stderr == "note: skipped the columns with more than two labels: id\n"
    assert json.loads(ran.stdout)["coders"][0]["table"] == {"tp": 2, "fp": 0, "fn": 1,
                                                            "tn": 1}


@pytest.mark.parametrize("text, args, message", [
    (None, ["missing.csv", "--reference", "gold"],
     "cannot read missing.csv: No such file or directory"),
    ("", ["--reference", "gold"], "{path} is empty"),
    ("a,gold\n", ["--reference", "gold"], "{path} has a header but no items"),
    ("a,gold\n1,1\n0\n", ["--reference", "gold"],
     "{path} line 3: 1 fields, but the header has 2"),
    ("a,gold\n1,1\n0,0\n", ["--reference", "truth"],
     "report: no column 'truth'; the columns are a, gold"),
    ("a,gold\n1,1\n0,0\n", ["--reference", "gold", "--judged", "a", "b"],
     "report: no column 'b'; the columns are a, gold"),
    ("a,gold\n1,1\n0,0\n,1\n", ["--reference", "gold", "--judged", "a"],
     "{path} line 4: no label in column 'a'; --drop-missing leaves out the items without a "
     "label"),
    ("a,gold\n1,1\n0,0\n,1\n", ["--reference", "gold"],
     "report: no column besides 'gold' holds one of at most two labels in every cell (empty "
     "cells: a)"),
    ("a,b,gold\n1,1,1\n0,0,0\n1,2,0\n", ["--reference", "gold", "--judged", "a", "b"],
     "evaluate_coders: label 2 in b is neither the positive label 1 nor the other label "
     "0 (labels seen: 1, 0, 2)"),
    ("a,gold\n1,1\n0,0\n", ["--reference", "gold", "--N", "1"],
     "evaluate_coders: N must be at least the 2 items coded, got 1"),
    ("a,gold\n1,1\n0,0\n", ["--reference", "gold", "--conf-level", "x"],
     "argument --conf-level: 'x' is not a number"),
    ("a,gold\n1,1\n0,0\n", ["--reference", "gold", "--compare-metric", "f1"],
     "report: --compare-metric must be one of tp, fp, fn, tn, b1 (or baserate), b2 (or "
     "baserate2), precision, recall, accuracy, FDR, FOR, kappa; got 'f1'"),
])
def test_report_errors_are_one_line_with_status_2(tmp_path, text, args, message):
    path = tmp_path / "codings.csv"
    if text is not None:
        path.write_text(text)
        args = [str(path)] + args
    ran = subprocess.run([sys.executable, "-m", "velmara", "report", *args], cwd=tmp_path,
                         capture_output=True, text=True)
    assert (ran.returncode, ran.stdout) == (2, "")
    assert ran.stderr == f"error: {message.format(path=path)}\n"


# --- compare: two coders of a file, or two tables -------------------------------

def test_compare_file_prints_the_paired_comparison():
    ran = run("compare", CODINGS, "--reference", "gold", "--judged", "coder_b", "coder_a")
    assert (ran.returncode, ran.stderr) == (0, "")
    [pair] = velmara.compare_coders(example_columns(), "gold", ["coder_b", "coder_a"])
    assert ran.stdout == str(pair) + "\n"
    assert ran.stdout.splitlines()[0] == ("accuracy of coder_b and coder_a against the "
                                          "reference, on 300 items, positive label 1")


def test_compare_file_json_is_the_comparison_with_every_setting():
    data = run_json("compare", CODINGS, "--reference", "gold", "--judged", "coder_a",
                    "coder_b", "--metric", "b2", "--conf-level", "0.9", "--n-bootstrap", "300",
                    "--seed", "7", "--positive", "0")
    [pair] = velmara.compare_coders(example_columns(), "gold", ["coder_a", "coder_b"],
                                    metric="baserate2", positive=0, conf_level=0.9,
                                    n_bootstrap=300, seed=7)
    assert data == json.loads(json.dumps(pair.to_dict()))
    assert (data["method"], data["estimate_a"]) == ("exact McNemar", 0.58)


def test_compare_help_says_the_tables_are_independent():
    ran = run("compare", "--help")
    assert ran.returncode == 0
    assert "treats the tables as independent samples" in " ".join(ran.stdout.split())


def test_report_json_compares_each_pair_in_the_chosen_metric():
    data = run_json("report", CODINGS, "--reference", "gold", "--judged", "coder_a",
                    "coder_b", "--n-bootstrap", "200", "--compare-metric", "kappa",
                    "--conf-level", "0.9")
    expected = velmara.compare_coders(example_columns(), "gold", ["coder_a", "coder_b"],
                                      metric="kappa", n_bootstrap=200, conf_level=0.9)
    assert data["comparisons"] == json.loads(json.dumps(expected.records()))
    assert {"a", "b", "metric", "estimate_a", "estimate_b", "difference", "ci_lo", "ci_hi",
            "pvalue", "pvalue_holm", "method"} <= set(data["comparisons"][0])
    assert (data["comparisons"][0]["a"], data["comparisons"][0]["b"]) == ("coder_a", "coder_b")


@pytest.mark.parametrize("args, message", [
    (["compare", "{path}"], "compare of a FILE needs --reference COL and --judged A B"),
    (["compare", "{path}", "--reference", "gold"],
     "compare of a FILE needs --reference COL and --judged A B"),
    (["compare", "{path}", "--reference", "gold", "--judged", "a"],
     "compare of a FILE compares two judged columns, got one: a"),
    (["compare", "{path}", "--reference", "gold", "--judged", "a", "b", "a"],
     "compare of a FILE compares two judged columns, got 3: a b a; report compares every "
     "pair: velmara report {path} --reference gold --judged a b a"),
    (["compare", "{path}", "--reference", "gold", "--judged", "a", "z"],
     "compare: no column 'z'; the columns are a, b, gold"),
    (["compare", "{path}", "--reference", "gold", "--judged", "a", "b", "--n-set", "5",
      "--alpha", "0.1"], "compare of a FILE does not take --n-set, --alpha"),
    (["compare", "{path}", "--reference", "gold", "--judged", "a", "b", "--conf-level", "1"],
     "compare_coders: conf_level must be in (0, 1), got 1.0"),
    (["compare", "{path}", "--reference", "gold", "--judged", "a", "b", "--n-bootstrap", "1"],
     "compare_coders: n_bootstrap must be at least 2, got 1"),
    (["compare", "1", "1", "1", "1", "2", "2", "2", "2", "accuracy", "--reference", "gold"],
     "compare of two tables does not take --reference"),
    (["compare", "1", "1", "1", "1", "2", "2", "2", "accuracy"],
     "compare takes a FILE, or the 8 cells of two tables and a METRIC; got 8 arguments"),
    (["compare", "1", "1", "1", "1", "2", "2", "x", "2", "accuracy"],
     "argument FN2: 'x' is not a number"),
    (["compare", "1", "1", "1", "1", "2", "2", "2", "2", "accuracy", "--n-bootstrap", "1"],
     "p_diff: n_bootstrap must be at least 2, got 1"),
])
def test_compare_errors_are_one_line_with_status_2(tmp_path, args, message):
    path = tmp_path / "codings.csv"
    path.write_text("a,b,gold\n0,1,1\n0,0,0\n0,1,0\n")
    ran = run(*[arg.format(path=path) for arg in args])
    assert (ran.returncode, ran.stdout) == (2, "")
    assert ran.stderr == f"error: {message.format(path=path)}\n"


def test_compare_file_says_an_undefined_metric_and_its_json_is_null(tmp_path):
    path = tmp_path / "codings.csv"
    path.write_text("a,b,gold\n0,1,1\n0,0,0\n0,1,0\n")
    args = ["compare", str(path), "--reference", "gold", "--judged", "a", "b", "--metric",
            "precision"]
    ran = run(*args)
    assert ran.returncode == 0
    assert ran.stdout.splitlines()[1:] == [
        "a           undefined", "b           0.5000", "difference  undefined",
        "precision of a is undefined: a marks no item positive"]
    data = run_json(*args)
    assert (data["estimate_a"], data["difference"], data["pvalue"]) == (None, None, None)


def test_compare_file_names_the_line_of_a_missing_label(tmp_path):
    path = tmp_path / "codings.csv"
    path.write_text("a,b,gold\n1,1,1\n0,,0\n")
    ran = run("compare", str(path), "--reference", "gold", "--judged", "a", "b")
    assert (ran.returncode, ran.stderr) == (2, f"error: {path} line 3: no label in column "
                                               "'b'; --drop-missing leaves out the items "
                                               "without a label\n")


def parsers(parser):
    """Every parser of the command line, subcommands of subcommands included."""
    yield parser
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            for sub in action.choices.values():
                yield from parsers(sub)


def test_the_vocabulary_table_names_every_option_and_spells_each_as_in_python():
    import re
    text = (ROOT / "docs" / "guide" / "cli.rst").read_text()
    table = text.split("One vocabulary\n")[1].split("\nThe fields of the results")[0]
    rows = re.findall(r"   \* - (.+)\n     - (.+)\n", table)[1:]  # the header row aside
    documented = set()
    for python, line in rows:
        flags = re.findall(r"``(--[\w-]+)``", line)
        documented.update(flags)
        if python != "(command line only)":
            names = re.findall(r"``(\w+)``", python)
            assert flags == ["--" + name.replace("_", "-") for name in names]
    options = {option for parser in parsers(build_parser()) for action in parser._actions
               for option in action.option_strings if option.startswith("--")}
    assert options - {"--help"} == documented


def test_plan_kappa_takes_the_old_kappa1_with_a_note():
    ran = run("plan", "kappa", "0.7", "0.5", "--kappa1", "0.95", "--json")
    assert json.loads(ran.stdout) == run_json("plan", "kappa", "0.7", "0.5", "--accuracy1", "0.95")
    assert ran.stderr == ("note: --kappa1 is deprecated and will be removed; give --accuracy1 "
                          "(it always was an accuracy)\n")


def test_plan_says_an_x1_out_of_range_without_pointing_to_python():
    ran = run("plan", "kappa", "0.7", "0.5", "--accuracy1", "0.8")
    assert (ran.returncode, ran.stderr) == (2, "error: ps_kappa: accuracy1 (0.8) must be above "
                                               "the accuracy of kappa0 = 0.7 at baserate = 0.5 "
                                               "(0.85)\n")


def test_rho_from_a_file_takes_one_judged_column_and_says_what_it_dropped(tmp_path):
    path = tmp_path / "codings.csv"
    path.write_text("a,b,gold\n" + "1,1,1\n" * 30 + "0,0,0\n" * 60 + "1,0,0\n" * 5 + ",1,1\n")
    ran = run("rho", "--from", str(path), "--reference", "gold", "--judged", "a", "b")
    assert (ran.returncode, ran.stderr) == (2, "error: rho --from takes one judged column, got "
                                               "2: a b; run rho once for each\n")
    settings = ["--reference", "gold", "--judged", "a", "--replicates", "20", "--drop-missing"]
    data = run_json("rho", "--from", str(path), *settings)
    assert (data["n_dropped"], data["positive"], data["test_set_length"]) == (1, 1, 95)
    assert "of 95 items (positive label 1) (1 more left out for a missing label)" in " ".join(
        run("rho", "--from", str(path), *settings).stdout.split())


def test_numbers_in_a_file_are_labels_however_they_are_written(tmp_path):
    path = tmp_path / "codings.csv"
    path.write_text("gold,a,b\n1,1.0,1\n0,0.0,1\n1,1.0,0\n0,1.0,0\n1,0.0,1\n")
    for positive in ("1", "1.0", "+1"):
        data = run_json("report", str(path), "--reference", "gold", "--positive", positive,
                        "--n-bootstrap", "10")
        coders = [(coder["coder"], coder["table"], coder["positive"]) for coder in data["coders"]]
        assert coders == [("a", {"tp": 2, "fp": 1, "fn": 1, "tn": 1}, 1),
                          ("b", {"tp": 2, "fp": 1, "fn": 1, "tn": 1}, 1)]
