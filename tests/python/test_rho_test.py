"""The rho test from labels: rho_test, RhoResult, rho's defaults and the rho command."""

import csv
import inspect
import json
import math
import re
import subprocess
import sys
from pathlib import Path

import pytest

import velmara
from velmara.cli import build_parser

ROOT = Path(__file__).resolve().parents[2]
CODINGS = ROOT / "examples" / "codings.csv"
JUDGED = [1] * 14 + [1] * 2 + [0] * 2 + [0] * 62
REFERENCE = [1] * 14 + [0] * 2 + [1] * 2 + [0] * 62
SETTINGS = ["test_set_baserate_inflation", "ocs_length", "replicates", "scs_kappa_threshold",
            "scs_kappa_min", "scs_precision_min", "scs_precision_max", "method", "seed"]


def columns_of(path):
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    return {name: [row[name] for row in rows] for name in rows[0]}


@pytest.mark.parametrize("judged, reference, kwargs, positive", [
    (JUDGED, REFERENCE, {}, 1),
    (JUDGED, REFERENCE, {"scs_kappa_threshold": 0.65, "seed": 7}, 1),
    (JUDGED, REFERENCE, {"baserate": 0.1, "replicates": 300, "method": "fast",
                         "test_set_baserate_inflation": 0.25, "ocs_length": 5000}, 1),
    (["yes", "no", "no", "yes"] * 15, ["yes", "no", "yes", "yes"] * 15,
     {"positive": "yes", "scs_kappa_min": 0.2, "scs_kappa_threshold": 0.6,
      "scs_precision_min": 0.5, "scs_precision_max": 0.9, "replicates": 100}, "yes"),
    # the labels "1" and "0" of a file match positive=1
    (columns_of(CODINGS)["coder_b"], columns_of(CODINGS)["gold"], {"replicates": 100}, "1"),
])
def test_rho_test_is_rho_of_the_test_sets_kappa_and_length(judged, reference, kwargs,
                                                           positive):
    result = velmara.rho_test(reference, judged, **kwargs)
    table = velmara.confusion_matrix(reference, judged, positive)
    kappa = velmara.kappa_from_counts(*table)
    length = sum(table)
    baserate = kwargs.get("baserate", (table.tp + table.fp) / length)
    settings = {name: kwargs.get(name, parameter.default) for name, parameter in
                inspect.signature(velmara.rho).parameters.items() if name in SETTINGS}
    rho = velmara.rho(kappa, baserate, length, **settings)
    assert (result.rho, result.kappa, result.test_set_length, result.baserate) == (
        rho, kappa, length, baserate)
    assert (result.replicates, result.method, result.seed) == (
        settings["replicates"], settings["method"], settings["seed"])
    as_dict = result.to_dict()
    assert as_dict["se"] == share_se(rho, settings["replicates"])
    assert result.average_exceeded is (rho == 1.0)
    at_threshold = velmara.rho(kappa, baserate, length, **{
        **settings, "scs_kappa_min": settings["scs_kappa_threshold"], "method": "standard"})
    assert result.rho_at_threshold == at_threshold
    assert as_dict["rho_at_threshold_se"] == share_se(at_threshold, settings["replicates"])
    assert result.rho_at_threshold_average_exceeded is (at_threshold == 1.0)


def share_se(rho, replicates):
    """The standard error of a counted share; none for the average rule's 1.0."""
    return None if rho == 1.0 else math.sqrt(rho * (1 - rho) / replicates)


def test_the_result_carries_both_shares_with_their_monte_carlo_errors():
    result = velmara.rho_test(REFERENCE, JUDGED, scs_kappa_threshold=0.65)
    assert (result.rho, result.rho_at_threshold, result.replicates) == (0.0075, 0.02125, 800)
    assert result.se == share_se(0.0075, 800)
    assert result.rho_at_threshold_se == share_se(0.02125, 800)
    assert result.to_dict() == {
        "rho": 0.0075, "kappa": result.kappa, "test_set_length": 80, "baserate": 0.2,
        "ocs_length": 10000, "baserate_source": "test set", "scs_kappa_min": 0.4,
        "scs_kappa_threshold": 0.65, "replicates": 800,
        "method": "standard", "seed": 0, "se": result.se, "average_exceeded": False,
        "rho_at_threshold": 0.02125, "rho_at_threshold_se": result.rho_at_threshold_se,
        "rho_at_threshold_average_exceeded": False, "n_dropped": 0, "positive": 1}
    assert str(result) == (
        "rho = 0.0075 (Monte Carlo standard error 0.0031, 800 replicates)\n"
        "In 6 of 800 simulated code sets, with kappas spread evenly between 0.4 and 0.65, the\n"
        "test set of 80 items (positive label 1) reached the observed kappa 0.8437499999999998.\n"
        "rho at the threshold = 0.02125 (Monte Carlo standard error 0.0051, 800 replicates)\n"
        "In 17 of 800 simulated code sets, all with kappa 0.65, the test set of 80 items\n"
        "(positive label 1) reached the observed kappa 0.8437499999999998.\n"
        "Each simulated code set has 10000 items at the test set's base rate, 0.2; the population\n"
        "(--population FILE, population= in Python) gives its own.\n"
        "rho supports: the method's average over kappas from 0.4 to 0.65, comparable with\n"
        "published rho values.\n"
        'rho at the threshold supports: a test of "kappa <= 0.65", passing a coder at or below\n'
        "the threshold with a chance of about its level or less.")
    with pytest.raises(AttributeError):
        result.rho = 0.5  # frozen


@pytest.mark.parametrize("population", [
    (300, 1500),
    [1] * 300 + [0] * 1200,
])
def test_the_population_is_the_code_set(population):
    result = velmara.rho_test(REFERENCE, JUDGED, scs_kappa_threshold=0.65,
                              population=population)
    assert (result.ocs_length, result.baserate, result.baserate_source) == (
        1500, 0.2, "population")
    same = velmara.rho_test(REFERENCE, JUDGED, scs_kappa_threshold=0.65, baserate=0.2,
                            ocs_length=1500)
    assert (result.rho, result.rho_at_threshold) == (same.rho, same.rho_at_threshold)
    assert ("The code set is the population given: 1500 items, 0.2 of them marked positive by "
            "the\njudged coding.") in str(result)


@pytest.mark.parametrize("settings, message", [
    ({"baserate": 0.2}, "rho_test: the population gives the code set's base rate and size; "
                        "drop baserate"),
    ({"ocs_length": 1500}, "rho_test: the population gives the code set's base rate and "
                           "size; drop ocs_length"),
    ({"population": (10, 50)}, "rho_test: the population must hold the test set, but its 50 "
                               "items are fewer than the test set's 80"),
])
def test_a_population_with_its_own_settings_or_smaller_than_the_test_set_is_refused(
        settings, message):
    settings = {"population": (300, 1500), **settings}
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        velmara.rho_test(REFERENCE, JUDGED, **settings)


def test_the_fast_method_leaves_rho_at_the_threshold_to_the_standard_one():
    fast = velmara.rho_test(REFERENCE, JUDGED, scs_kappa_threshold=0.65, method="fast")
    standard = velmara.rho_test(REFERENCE, JUDGED, scs_kappa_threshold=0.65)
    assert fast.rho != standard.rho
    assert fast.rho_at_threshold == standard.rho_at_threshold


def test_more_replicates_shrink_the_error():
    errors = [velmara.rho_test(REFERENCE, JUDGED, replicates=r).se for r in (100, 1600)]
    assert errors[1] < errors[0] / 2


def test_a_low_kappa_gives_rho_1_by_the_average_rule_without_a_standard_error():
    judged = [1, 1, 0, 0, 1, 0, 0, 0] * 10
    reference = [1, 0, 1, 0, 1, 0, 0, 0] * 10
    result = velmara.rho_test(reference, judged, replicates=100)
    assert (result.rho, result.average_exceeded, result.rho_at_threshold,
            result.rho_at_threshold_average_exceeded) == (1.0, True, 1.0, True)
    assert math.isnan(result.se) and math.isnan(result.rho_at_threshold_se)
    assert (result.to_dict()["se"], result.to_dict()["rho_at_threshold_se"]) == (None, None)
    text = str(result)
    assert text.startswith("rho = 1.0 by the average rule (100 replicates)\n")
    assert "\nrho at the threshold = 1.0 by the average rule (100 replicates)\n" in text
    assert "counts no share" in text and "standard error" not in text


def test_rho_at_a_threshold_no_code_set_reaches_is_undefined():
    # A kappa of 1 needs a precision above 1 at any base rate below 1.
    result = velmara.rho_test(REFERENCE, JUDGED, scs_kappa_threshold=1.0, replicates=100)
    assert result.rho == velmara.rho(result.kappa, 0.2, 80, replicates=100,
                                     scs_kappa_threshold=1.0)
    assert math.isnan(result.rho_at_threshold) and math.isnan(result.rho_at_threshold_se)
    assert result.to_dict()["rho_at_threshold"] is None
    assert ("rho at the threshold: undefined (100 replicates)\nNo precision in the simulated "
            "range fits a code set of kappa 1 at the base rate 0.2.\n") in str(result)


def test_a_share_of_zero_says_what_it_still_allows():
    codings = columns_of(CODINGS)
    result = velmara.rho_test(codings["gold"], codings["coder_a"], scs_kappa_threshold=0.65)
    assert (result.rho, result.se) == (0.0, 0.0)
    assert " A true share of 3/800 = 0.0037 would still give none in about 1 run in 20." in (
        str(result).replace("\n", " "))


def test_the_test_sets_share_is_the_default_base_rate():
    judged = [1] * 30 + [0] * 50
    reference = [1] * 28 + [0] * 2 + [1] * 4 + [0] * 46
    assert velmara.rho_test(reference, judged, replicates=50).baserate == 30 / 80
    assert velmara.rho_test(reference, judged, replicates=50).rho == velmara.rho_test(
        reference, judged, baserate=30 / 80, replicates=50).rho


@pytest.mark.parametrize("kwargs, error, message", [
    ({"replicates": 0}, ValueError, "rho_test: replicates must be at least 1, got 0"),
    ({"method": "quick"}, ValueError, 'rho_test: method must be "standard" or "fast", '
     "got 'quick'"),
    ({"baserate": 1.5}, ValueError, "rho_test: baserate must be in [0, 1], got 1.5"),
    ({"seed": 1.0}, TypeError, "rho_test: seed must be a whole number (int), got float 1.0"),
    ({"ocs_length": 50}, ValueError,
     "rho_test: test_set_length must be at most ocs_length (50), got 80"),
])
def test_settings_are_checked_in_rho_tests_name(kwargs, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        velmara.rho_test(REFERENCE, JUDGED, **kwargs)


def test_a_test_set_of_negative_kappa_is_refused():
    with pytest.raises(ValueError, match=r"^rho_test: the test set's kappa is -0\.3333, below 0"):
        velmara.rho_test([0, 1, 0, 0] * 5, [1, 0, 0, 0] * 5)


@pytest.mark.parametrize("labels", [[0] * 20, [1] * 20])
def test_a_test_set_of_undefined_kappa_is_refused(labels):
    with pytest.raises(ValueError, match=r"^rho_test: the test set's kappa is undefined: the "
                       "expected agreement is 1, both codings put every item in one class$"):
        velmara.rho_test(labels, labels)


def test_labels_are_read_as_evaluate_reads_them():
    with pytest.raises(ValueError, match="^rho_test: judged has 3 labels but reference has 2$"):
        velmara.rho_test([1, 0], [1, 0, 1])
    strings = velmara.rho_test([str(v) for v in REFERENCE], [str(v) for v in JUDGED],
                               replicates=50)
    assert strings == velmara.rho_test(REFERENCE, JUDGED, replicates=50)


def test_rho_rho_test_and_the_command_line_share_one_set_of_defaults():
    rho = {name: p.default for name, p in inspect.signature(velmara.rho).parameters.items()
           if p.default is not p.empty}
    assert list(rho) == SETTINGS
    assert rho == {"test_set_baserate_inflation": 0.0, "ocs_length": 10000, "replicates": 800,
                   "scs_kappa_threshold": 0.9, "scs_kappa_min": 0.4, "scs_precision_min": 0.6,
                   "scs_precision_max": 1.0, "method": "standard", "seed": 0}
    # ocs_length: None in rho_test and on the command line, for the population's size
    # when a population is given and rho's default otherwise.
    rho_test = inspect.signature(velmara.rho_test).parameters
    assert {name: rho_test[name].default for name in SETTINGS} == {**rho, "ocs_length": None}
    command = build_parser().parse_args(["rho", "0.8", "0.2", "80"])
    assert {name: getattr(command, name) for name in SETTINGS} == {**rho, "ocs_length": None}
    assert velmara.rho(0.8, 0.2, 80) == velmara.rho(0.8, 0.2, 80, **rho)


def run(*args, stdin=None):
    return subprocess.run([sys.executable, "-m", "velmara", *args], cwd=ROOT, input=stdin,
                          capture_output=True, text=True)


def test_the_command_reads_the_test_set_from_a_file():
    codings = columns_of(CODINGS)
    ran = run("rho", "--from", str(CODINGS), "--reference", "gold", "--judged", "coder_b",
              "--replicates", "200", "--seed", "3", "--json")
    assert (ran.returncode, ran.stderr) == (0, "")
    assert json.loads(ran.stdout) == velmara.rho_test(
        codings["gold"], codings["coder_b"], replicates=200, seed=3).to_dict()
    ran = run("rho", "--from", str(CODINGS), "--reference", "gold", "--judged", "coder_b",
              "--baserate", "0.3", "--replicates", "200")
    assert ran.stdout == str(velmara.rho_test(codings["gold"], codings["coder_b"],
                                              baserate=0.3, replicates=200)) + "\n"


def test_the_command_prints_rho_with_its_error():
    ran = run("rho", "0.8", "0.2", "80", "--scs-kappa-threshold", "0.65", "--seed", "7")
    assert (ran.returncode, ran.stderr) == (0, "")
    assert ran.stdout.startswith("rho = 0.01875 (Monte Carlo standard error 0.0048, "
                                 "800 replicates)\n")
    assert "\nrho at the threshold = 0.0725 (Monte Carlo standard error 0.0092, " in ran.stdout
    ran = run("rho", "0.8", "0.2", "80", "--scs-kappa-threshold", "1", "--replicates", "50",
              "--json")
    assert json.loads(ran.stdout)["rho_at_threshold"] is None


@pytest.mark.parametrize("args, message", [
    (["rho", "0.8", "0.2"], "give X BASERATE TEST_SET_LENGTH, or --from FILE with --reference "
     "and --judged"),
    (["rho", "--from", str(CODINGS), "--reference", "gold"],
     "--from needs --reference COL and --judged COL"),
    (["rho", "0.8", "--from", str(CODINGS), "--reference", "gold", "--judged", "coder_a"],
     "--from gives X and TEST_SET_LENGTH: drop the positional arguments (--baserate sets the "
     "base rate)"),
    (["rho", "--from", str(CODINGS), "--reference", "gold", "--judged", "coder_c"],
     "rho: no column 'coder_c'; the columns are item_id, coder_a, coder_b, gold"),
    (["rho", "--from", "-", "--reference", "gold", "--judged", "coder_a"],
     "standard input line 3: no label in column 'coder_a'; --drop-missing leaves out the "
     "items without a label"),
    (["rho", "--from", "no/such/file.csv", "--reference", "gold", "--judged", "coder_a"],
     "cannot read no/such/file.csv: No such file or directory"),
])
def test_the_command_reports_a_bad_request_in_one_line(args, message):
    ran = run(*args, stdin="coder_a,gold\n1,1\n,0\n")
    assert (ran.returncode, ran.stdout, ran.stderr) == (2, "", f"error: {message}\n")


@pytest.mark.parametrize("reference, judged, kwargs", [
    (REFERENCE, JUDGED, {"scs_kappa_threshold": 0.65}),
    ([1] * 9 + [0] * 3 + [1] * 4 + [0] * 21, [1] * 9 + [1] * 3 + [0] * 4 + [0] * 21,
     {"baserate": 0.1 / 3, "scs_kappa_threshold": 0.7, "replicates": 400}),
    ([1, 0] * 40 + [0] * 7, [1, 1, 0, 0] * 20 + [0] * 7,
     {"population": (1234, 7777), "scs_kappa_min": 0.1, "scs_kappa_threshold": 0.3,
      "replicates": 300, "seed": 11}),
])
def test_the_printed_numbers_typed_back_give_the_same_shares(reference, judged, kwargs,
                                                             capsys):
    from velmara.cli import main

    result = velmara.rho_test(reference, judged, **kwargs)
    text = " ".join(str(result).split())
    [kappa] = set(re.findall(r"observed kappa (-?[0-9.e+-]*[0-9])", text))
    baserate = "".join(re.findall(r"base rate(?: given)?, (\S+?)[.;] |items, (\S+) of them",
                                  text)[0])
    options = ["--ocs-length", str(result.ocs_length), "--replicates", str(result.replicates),
               "--scs-kappa-min", f"{result.scs_kappa_min:g}",
               "--scs-kappa-threshold", f"{result.scs_kappa_threshold:g}",
               "--seed", str(result.seed)]
    assert main(["rho", kappa, baserate, str(result.test_set_length), *options, "--json"]) == 0
    typed_back = json.loads(capsys.readouterr().out)
    assert (typed_back["rho"], typed_back["rho_at_threshold"]) == (result.rho,
                                                                   result.rho_at_threshold)
