"""The command line on files whose reference holds more than two labels."""

import dataclasses
import json
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import velmara

ROOT = Path(__file__).resolve().parents[2]
DIAGNOSES = ROOT / "examples" / "diagnoses.csv"
CATEGORIES = ["Depression", "Neurosis", "Personality", "Schizophrenia"]


def run(*args):
    return subprocess.run([sys.executable, "-m", "velmara", *map(str, args)], cwd=ROOT,
                          capture_output=True, text=True)


def columns():
    lines = DIAGNOSES.read_text().splitlines()
    names = lines[0].split(",")
    rows = [line.split(",") for line in lines[1:]]
    return {name: [row[i] for row in rows] for i, name in enumerate(names)}


def test_report_prints_the_table_kappa_and_every_category():
    ran = run("report", DIAGNOSES, "--reference", "rater1", "--judged", "rater2")
    assert (ran.returncode, ran.stderr) == (0, "")
    data = columns()
    ev = velmara.evaluate(data["rater1"], data["rater2"])
    assert ran.stdout == f"rater2 against rater1\n{ev}\n"
    lines = ran.stdout.splitlines()
    assert lines[3].split() == ["reference", "\\", "judged", *CATEGORIES, "total"]
    assert lines[4].split() == ["Depression", "58", "6", "3", "4", "71"]
    kappa = next(line for line in lines if line.startswith("kappa "))
    assert kappa.split()[1:] == [f"{ev['kappa'].estimate:.4f}", f"{ev['kappa'].se:.4f}",
                                 f"{ev['kappa'].ci_lo:.4f}", f"{ev['kappa'].ci_hi:.4f}"]
    for category in CATEGORIES:
        assert sum(line.startswith(category + " ") for line in lines) == 6


def test_report_json_holds_the_same_with_a_category_per_record():
    ran = run("report", DIAGNOSES, "--reference", "rater1", "--json", "--weights", "linear")
    assert ran.returncode == 0
    assert ran.stderr == ("note: skipped the columns with labels the reference does not hold: "
                          "patient\n")
    report = json.loads(ran.stdout)
    assert [coder["coder"] for coder in report["coders"]] == ["rater2", "model"]
    data = columns()
    ev = velmara.evaluate(data["rater1"], data["model"], weights="linear")
    model = report["coders"][1]
    assert model["categories"] == CATEGORIES and model["table"] == [list(r) for r in ev.table]
    records = [{k: v for k, v in r.items() if k != "coder"} for r in report["metrics"]
               if r["coder"] == "model"]
    assert records == json.loads(json.dumps(ev.records()))
    assert {r["category"] for r in records} == {None, *CATEGORIES}


def test_report_positive_is_one_category_against_the_rest():
    ran = run("report", DIAGNOSES, "--reference", "rater1", "--judged", "rater2",
              "--positive", "Schizophrenia", "--json")
    data = columns()
    binary = velmara.evaluate(np.array(data["rater1"]) == "Schizophrenia",
                              np.array(data["rater2"]) == "Schizophrenia", positive=True)
    assert json.loads(ran.stdout)["metrics"] == [
        {"coder": "rater2", **row.to_dict()} for row in binary]


@pytest.mark.parametrize("args, message", [
    (["rho", "--from", DIAGNOSES, "--reference", "rater1", "--judged", "rater2"],
     "error: rho: the rho test takes two labels, and rater1 holds 4 (Depression, Neurosis, "
     "Personality, Schizophrenia); pass --positive LABEL to take one category against the "
     "rest\n"),
    (["report", DIAGNOSES, "--reference", "rater1", "--positive", "Mania"],
     "error: report: no label is the positive label 'Mania'; the categories are Depression, "
     "Neurosis, Personality, Schizophrenia\n"),
    (["report", "examples/codings.csv", "--reference", "gold", "--weights", "linear"],
     "error: report: --weights is for a reference of more than two labels\n"),
])
def test_refusals_are_one_line(args, message):
    ran = run(*args)
    assert (ran.returncode, ran.stdout, ran.stderr) == (2, "", message)


def test_rho_test_on_several_labels_needs_positive():
    data = columns()
    with pytest.raises(ValueError, match=r"^rho_test: the rho test takes codings of two "
                       r"labels, and these hold 4 \('Depression', .*\); pass positive=LABEL"):
        velmara.rho_test(data["rater1"], data["rater2"])
    one = velmara.rho_test(data["rater1"], data["rater2"], positive="Neurosis", replicates=50)
    marked = velmara.rho_test([r == "Neurosis" for r in data["rater1"]],
                              [j == "Neurosis" for j in data["rater2"]], positive=True,
                              replicates=50)
    assert one.to_dict() == dataclasses.replace(marked, positive="Neurosis").to_dict()


@pytest.mark.parametrize("options, kwargs", [
    ([], {}), (["--metric", "kappa", "--seed", "3"], {"metric": "kappa", "seed": 3}),
    (["--metric", "precision", "--positive", "Neurosis"],
     {"metric": "precision", "positive": "Neurosis"})])
def test_compare_file_matches_compare(options, kwargs):
    ran = run("compare", DIAGNOSES, "--reference", "rater1", "--judged", "rater2", "model",
              "--json", *options)
    data = columns()
    expected = velmara.compare(data["rater1"], data["rater2"], data["model"], **kwargs)
    got = json.loads(ran.stdout)
    assert {key: got[key] for key in ("a", "b")} == {"a": "rater2", "b": "model"}
    for key in ("estimate_a", "estimate_b", "ci_lo", "ci_hi", "pvalue", "method", "discordant"):
        value = expected.to_dict()[key]
        assert got[key] == (list(value) if isinstance(value, tuple) else value)


def test_report_compares_the_coders_in_accuracy():
    report = json.loads(run("report", DIAGNOSES, "--reference", "rater1", "--json").stdout)
    data = columns()
    pair = velmara.compare(data["rater1"], data["rater2"], data["model"])
    (record,) = report["comparisons"]
    assert (record["pvalue"], record["method"]) == (pair.pvalue, "exact McNemar")


def test_prevalence_of_every_category_from_a_population_file():
    ran = run("prevalence", DIAGNOSES, "--reference", "rater1", "--judged", "model",
              "--population", "examples/diagnoses_population.csv", "--json")
    assert ran.returncode == 0, ran.stderr
    got = json.loads(ran.stdout)
    data = columns()
    population = (ROOT / "examples" / "diagnoses_population.csv").read_text().splitlines()
    labels = [line.split(",")[1] for line in population[1:]]
    expected = velmara.prevalence(data["rater1"], data["model"], population=labels)
    assert got == json.loads(json.dumps(expected.to_dict()))
    assert sum(share["count"] for share in got["shares"]) == 2000
