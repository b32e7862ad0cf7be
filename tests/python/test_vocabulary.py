"""One name per concept: over every public function, every command and every JSON output,
no concept goes by another name than the one the guide's table "One vocabulary" gives."""

import contextlib
import dataclasses
import inspect
import io
import itertools
import json
import re
from pathlib import Path

import pytest

import velmara
import velmara.plot
from velmara.cli import build_parser, main

ROOT = Path(__file__).resolve().parents[2]
CODINGS = str(ROOT / "examples" / "codings.csv")

# Each concept's name, and the names it must not go by.
CONCEPTS = {
    "ci_lo": {"lower", "low", "ci_low", "ci_lower", "lo"},
    "ci_hi": {"upper", "high", "ci_high", "ci_upper", "hi"},
    "pop_lo": {"pop_lower", "pop_low", "population_lo", "population_lower"},
    "pop_hi": {"pop_upper", "pop_high", "population_hi", "population_upper"},
    "pvalue": {"p_value", "pval", "p"},
    "pvalue_holm": {"p_value_holm", "holm", "pvalue_adjusted"},
    "conf_level": {"confidence", "confidence_level", "level", "conf"},
    "n_bootstrap": {"n_boot", "n_resamples", "resamples", "bootstrap_samples"},
    "positive": {"pos_label", "positive_label", "pos"},
    "n_dropped": {"dropped", "n_missing", "n_left_out"},
    "se": {"std_err", "stderr", "standard_error"},
    "accuracy1": set(),  # kappa1, its old name, only as a deprecated keyword
}
# The core's own dicts keep the core's keys (see the guide); nothing else may use them.
CORE_KEYS = {"hyper_range": {"lower", "mean", "upper"},
             "metrics_range": {"metric", "lower", "mean", "upper"},
             "feasible_range": {"min", "max"}}
OTHER_NAMES = {name: concept for concept, others in CONCEPTS.items() for name in others}

# One run of every command, with the command-line words and, where the command reads labels,
# the places in its JSON that hold a result's record.
COMMANDS = {
    "metrics": ["metrics", "40", "10", "5", "45"],
    "derive": ["derive", "b1", "0.5", "FDR", "0.2", "b2", "0.45"],
    "feasible-range": ["feasible-range", "b1", "0.3", "b2", "0.4", "precision"],
    "interval": ["interval", "5", "20", "100"],
    "plan proportion": ["plan", "proportion", "0.9"],
    "plan kappa": ["plan", "kappa", "0.7", "0.5"],
    "plan estimate": ["plan", "estimate", "29", "--baserate", "0.5"],
    "plan table": ["plan", "table", "--x0", "0.9", "--N", "100", "1000"],
    "bootstrap": ["bootstrap", "40", "10", "5", "45", "100", "--n-bootstrap", "20"],
    "compare": ["compare", CODINGS, "--reference", "gold", "--judged", "coder_a", "coder_b",
                "--n-bootstrap", "20"],
    "rho": ["rho", "--from", CODINGS, "--reference", "gold", "--judged", "coder_a",
            "--replicates", "20"],
    "report": ["report", CODINGS, "--reference", "gold", "--n-bootstrap", "20",
               "--population", str(ROOT / "examples" / "population.csv")],
    "prevalence": ["prevalence", CODINGS, "--reference", "gold", "--judged", "coder_a",
                   "--judged-positives", "2000", "--N", "5000"],
}


def run_json(words):
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
        assert main([*words, "--json"]) == 0
    return json.loads(out.getvalue())


@pytest.fixture(scope="module")
def outputs():
    return {name: run_json(words) for name, words in COMMANDS.items()}


def keys(value):
    """Every key of a JSON value, however deep."""
    if isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from keys(item)
    elif isinstance(value, list):
        for item in value:
            yield from keys(item)


def leaf_commands(parser, words=()):
    """Every command of the command line, subcommands of subcommands included, with its parser."""
    subparsers = [action for action in parser._actions if action.nargs == "A..."]
    if not subparsers:
        yield " ".join(words), parser
    for action in subparsers:
        for name, sub in action.choices.items():
            yield from leaf_commands(sub, (*words, name))


def public_functions():
    functions = [getattr(velmara, name) for name in velmara.__all__]
    return [function for function in functions if not isinstance(function, type)] + [
        velmara.plot.operating_characteristic, velmara.plot.forest, velmara.plot.prevalence]


def result_classes():
    return [getattr(velmara, name) for name in velmara.__all__
            if dataclasses.is_dataclass(getattr(velmara, name))]


def test_every_command_is_run_here():
    assert {name for name, _ in leaf_commands(build_parser())} == set(COMMANDS)


def test_no_json_output_calls_a_concept_by_another_name(outputs):
    for name, output in outputs.items():
        core = CORE_KEYS.get({"interval": "hyper_range",
                              "feasible-range": "feasible_range"}.get(name, ""), set())
        wrong = {key: OTHER_NAMES[key] for key in keys(output)
                 if key in OTHER_NAMES and key not in core}
        assert wrong == {}, name


def test_no_argument_option_or_field_calls_a_concept_by_another_name():
    names = {f"{function.__name__}({parameter.name})": parameter.name
             for function in public_functions()
             for parameter in inspect.signature(function).parameters.values()
             if parameter.kind is not parameter.KEYWORD_ONLY or parameter.name != "kappa1"}
    names.update({f"{cls.__name__}.{field.name}": field.name for cls in result_classes()
                  for field in dataclasses.fields(cls)})
    names.update({f"velmara {command} {option}": option[2:].replace("-", "_")
                  for command, parser in leaf_commands(build_parser())
                  for action in parser._actions for option in action.option_strings
                  if option.startswith("--") and option != "--kappa1"})
    assert {where: name for where, name in names.items() if name in OTHER_NAMES} == {}


def test_every_result_from_labels_records_its_positive_label(outputs):
    report = outputs["report"]
    records = [*report["coders"], *report["comparisons"], *report["prevalence"],
               outputs["compare"], outputs["rho"], outputs["prevalence"]]
    assert [record["positive"] for record in records] == [1] * len(records)
    # Results over every category of a coding have no one positive label.
    every_category = (velmara.CategoryEvaluation, velmara.CategoryPrevalence)
    for cls in result_classes():
        assert "positive" in {field.name for field in dataclasses.fields(cls)} or cls in (
            velmara.MetricEstimate, velmara.Evaluations, velmara.Comparisons,
            *every_category), cls


def test_every_option_default_is_the_default_of_the_function_it_sets():
    functions = {"interval": velmara.hyper_range, "plan proportion": velmara.ps_proportion,
                 "plan kappa": velmara.ps_kappa, "plan estimate": velmara.ps_est_proportion,
                 "plan table": velmara.plan_table, "bootstrap": velmara.bootstrap_metrics,
                 "rho": velmara.rho_test, "report": velmara.evaluate_coders,
                 "prevalence": velmara.prevalence}
    for command, parser in leaf_commands(build_parser()):
        if command not in functions:
            continue
        parameters = inspect.signature(functions[command]).parameters
        for action in parser._actions:
            parameter = parameters.get(action.dest)
            if (parameter is None or parameter.default is parameter.empty
                    or action.default is None or action.default is False
                    or isinstance(action.default, list)):  # not given, or plan table's lists
                continue
            assert (command, action.dest, action.default) == (
                command, action.dest, parameter.default)


def test_the_guide_names_every_concept():
    text = (ROOT / "docs" / "guide" / "cli.rst").read_text().split("One vocabulary\n")[1]
    documented = set(re.findall(r"``(\w+)``", text))
    assert set(CONCEPTS) <= documented
    for function, core_keys in CORE_KEYS.items():
        assert f"`{function}`" in text and {key for key in core_keys if key != "metric"} <= (
            documented)


def described(function, argument):
    """The description of an argument in the function's docstring (numpydoc)."""
    lines = inspect.getdoc(function).splitlines()
    start = next(i for i, line in enumerate(lines)
                 if re.match(rf"{argument}(, \w+)* : ", line))
    rest = itertools.takewhile(lambda line: line.startswith("    "), lines[start + 1:])
    return " ".join(line.strip() for line in rest)


PLANNERS = [velmara.ps_proportion, velmara.ps_est_proportion, velmara.ps_kappa,
            velmara.ps_est_kappa, velmara.plan_table, velmara.plot.operating_characteristic]


@pytest.mark.parametrize("function", PLANNERS, ids=lambda function: function.__name__)
def test_the_planners_docstrings_quote_the_declared_ranges(function):
    from velmara._ranges import PLAN_ALPHA, X0

    assert f"in {PLAN_ALPHA}." in described(function, "alpha")
    if "x0" in inspect.signature(function).parameters:
        assert f"in {X0}." in described(function, "x0")
    text = inspect.getdoc(function).split("Examples\n")[0]  # the examples' tuples aside
    ranges = re.findall(r"[\[(]\d[\d.]*, \d[\d.]*[\])]", text)
    assert set(ranges) <= {str(X0), str(PLAN_ALPHA), "(0, 1)", "[0, 1]"}
