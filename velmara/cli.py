"""The command line: ``python -m velmara COMMAND ...`` or ``velmara COMMAND ...``.

Each command prints an aligned, human-readable answer, or with ``--json`` the
result as JSON (non-finite numbers as null). A bad value or a failure of the
core prints one line "error: <message>" to stderr and exits with status 2, as
does output that cannot be written; Ctrl-C prints "interrupted" and exits
with status 130; a reader that goes away (a closed pipe) ends it quietly with
status 1.
"""

from __future__ import annotations

import argparse
import csv
import inspect
import io
import itertools
import json
import math
import os
import sys
from collections.abc import Callable, Mapping, Sequence
from typing import Any, NoReturn

import velmara
from velmara._checks import INT32_MAX, INT32_MIN, SEED_MAX
from velmara._progress import ProgressBar
from velmara._vocabulary import metric_key
from velmara.results import format_fixed as _format_fixed
from velmara.results import format_value as _format
from velmara.results import text_table as _table
from velmara.types import BootstrapResult

Render = Callable[[Any], str]
Command = Callable[[argparse.Namespace], tuple[object, Render]]


class _Parser(argparse.ArgumentParser):
    """Reports a bad command line as one line, like every other failure."""

    def error(self, message: str) -> NoReturn:
        raise _CommandError(message)


class _CommandError(Exception):
    pass


def _number(text: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None


def _whole(low: int, high: int) -> Callable[[str], int]:
    def convert(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{text} is not between {low} and {high}")
        return value
    return convert


_count = _whole(INT32_MIN, INT32_MAX)
_seed = _whole(0, SEED_MAX)

# The rho settings and their defaults, as velmara.rho declares them.
_RHO_SETTINGS = {name: parameter.default
                 for name, parameter in inspect.signature(velmara.rho).parameters.items()
                 if parameter.default is not parameter.empty}


# --- output -------------------------------------------------------------------

def _pairs(mapping: Mapping[str, object]) -> str:
    width = max(len(key) for key in mapping)
    return "\n".join(f"{key:<{width}}  {_format(value)}" for key, value in mapping.items())


def _strict_json(value: Any) -> Any:
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {key: _strict_json(item) for key, item in value.items()}
    if isinstance(value, list):
        return [_strict_json(item) for item in value]
    return value


# --- commands -----------------------------------------------------------------

def _metrics(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.calculate_metrics(args.tp, args.fp, args.fn, args.tn), _pairs


def _derive(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.derive(args.name1, args.val1, args.name2, args.val2,
                          args.name3, args.val3), _pairs


def _range(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.range(args.name1, args.val1, args.name2, args.val2, args.target), _pairs


def _interval(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.hyper_range(args.n_pos, args.n, args.pop, args.alpha), _pairs


def _plan_proportion(args: argparse.Namespace) -> tuple[object, Render]:
    plan = velmara.ps_proportion(args.x0, args.x1, args.pop, args.errors, args.alpha)
    if args.plot:
        # velmara.plot first: it explains a missing matplotlib
        from velmara.plot import operating_characteristic

        from matplotlib.figure import Figure
        figure = Figure(figsize=(6.4, 4.2), layout="constrained")
        operating_characteristic(args.x0, args.x1, args.pop, args.errors, args.alpha,
                                 ax=figure.add_subplot())
        figure.savefig(args.plot)
    return plan, _pairs


def _plan_kappa(args: argparse.Namespace) -> tuple[object, Render]:
    plan = velmara.ps_kappa(args.kappa0, args.baserate, args.kappa1, args.pop, args.errors,
                            args.alpha)
    return plan, _pairs


def _plan_table(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.plan_table(args.x0, args.pop, args.errors, alpha=args.alpha), _plan_grid


def _plan_grid(rows: list[dict[str, Any]]) -> str:
    """One block per x0 and alpha: a row per population, a column per allowed errors."""
    blocks = []
    for (x0, alpha), block in itertools.groupby(rows, lambda row: (row["x0"], row["alpha"])):
        cells = list(block)
        errors = [str(e) for e in dict.fromkeys(row["allowed_errors"] for row in cells)]
        lines = [{"N": N, **{str(row["allowed_errors"]): row["n"] for row in by_population}}
                 for N, by_population in itertools.groupby(cells, lambda row: row["N"])]
        blocks.append(f"x0 {_format(x0)}, alpha {_format(alpha)}: items to check by "
                      f"population N (rows) and allowed errors (columns)\n"
                      + _table(lines, ["N", *errors], _format_fixed))
    return "\n\n".join(blocks)


def _bootstrap(args: argparse.Namespace) -> tuple[object, Render]:
    result = velmara.bootstrap_metrics(args.tp, args.fp, args.fn, args.tn, args.n_sample,
                                       args.n_set, args.n_bootstrap, args.conf_level)

    def render(result: BootstrapResult) -> str:
        original = result["original"]
        rows = [dict(stat, value=original[metric_key("bootstrap", "metric", stat["metric"])])
                for stat in result["stats"]]
        return _table(rows, ["metric", "value", "se", "ci_lo", "ci_hi"])
    return result, render


_CELLS_OF_TWO_TABLES = ("TP1", "FP1", "FN1", "TN1", "TP2", "FP2", "FN2", "TN2")
# The options of each form of compare, by their names in the namespace and on the line.
_FILE_OPTIONS = {"reference": "--reference", "judged": "--judged", "metric": "--metric",
                 "positive": "--positive", "level": "--level", "seed": "--seed"}
_TABLE_OPTIONS = {"n_sample": "--n-sample", "n_set": "--n-set", "alpha": "--alpha"}


def _compare(args: argparse.Namespace) -> tuple[object, Render]:
    """The paired comparison of two columns of a file, or p_diff of two tables."""
    if len(args.inputs) == 1:
        _refuse_options(args, _TABLE_OPTIONS, "a FILE")
        return _compare_file(args)
    if len(args.inputs) == len(_CELLS_OF_TWO_TABLES) + 1:
        _refuse_options(args, _FILE_OPTIONS, "two tables")
        return _compare_tables(args)
    raise _CommandError(f"compare takes a FILE, or the {len(_CELLS_OF_TWO_TABLES)} cells of "
                        f"two tables and a METRIC; got {len(args.inputs)} arguments")


def _refuse_options(args: argparse.Namespace, options: Mapping[str, str], form: str) -> None:
    given = [option for name, option in options.items() if getattr(args, name) is not None]
    if given:
        raise _CommandError(f"compare of {form} does not take {', '.join(given)}")


def _compare_file(args: argparse.Namespace) -> tuple[object, Render]:
    from velmara._evaluate import select_coders
    from velmara.results import comparison_text

    if args.reference is None or args.judged is None:
        raise _CommandError("compare of a FILE needs --reference COL and --judged A B")
    columns, lines = _read_codings(args.inputs[0])
    judged, _ = select_coders("compare", columns, args.reference, args.judged)
    _check_labels(args.inputs[0], columns, lines, [args.reference, *judged])
    pair = velmara.compare_coders(
        columns, args.reference, judged, metric=_given(args.metric, "accuracy"),
        positive=_given(args.positive, "1"), n_bootstrap=_given(args.n_bootstrap, 2000),
        conf_level=_given(args.level, 0.95), seed=_given(args.seed, 0)).comparisons[0]
    return pair.to_dict(), comparison_text


def _given(value: Any, default: Any) -> Any:
    """An option's value, or its default when the option was not given."""
    return default if value is None else value


def _compare_tables(args: argparse.Namespace) -> tuple[object, Render]:
    cells = []
    for name, text in zip(_CELLS_OF_TWO_TABLES, args.inputs):
        try:
            cells.append(_number(text))
        except argparse.ArgumentTypeError as error:
            raise _CommandError(f"argument {name}: {error}") from None
    metric = args.inputs[-1]
    p_value = velmara.p_diff(*cells, _given(args.n_sample, 0), metric, _given(args.n_set, 0),
                             _given(args.n_bootstrap, 1000), _given(args.alpha, 0.05))
    key = metric_key("p_diff", "metric", metric)  # p_diff has accepted the name
    return {"metric": metric,
            "first": dict(velmara.calculate_metrics(*cells[:4]))[key],
            "second": dict(velmara.calculate_metrics(*cells[4:]))[key],
            "p_value": p_value}, _pairs


def _rho(args: argparse.Namespace) -> tuple[object, Render]:
    from velmara._rho_test import rho_result
    from velmara.results import rho_text

    settings = {name: getattr(args, name) for name in _RHO_SETTINGS}
    given = [args.x, args.baserate, args.test_set_length]
    if args.labels is None:
        if None in given:
            raise _CommandError("give X BASERATE TEST_SET_LENGTH, or --from FILE with "
                                "--reference and --judged")
        result = rho_result(*given, **settings)
    else:
        if args.reference is None or args.judged is None:
            raise _CommandError("--from needs --reference COL and --judged COL")
        if given != [None] * 3:
            raise _CommandError("--from gives X and TEST_SET_LENGTH: drop the positional "
                                "arguments (--baserate sets the base rate)")
        from velmara._evaluate import select_coders

        columns, lines = _read_codings(args.labels)
        select_coders("rho", columns, args.reference, [args.judged])
        _check_labels(args.labels, columns, lines, [args.judged, args.reference])
        result = velmara.rho_test(columns[args.judged], columns[args.reference],
                                  baserate=args.from_baserate, positive=args.positive,
                                  **settings)
    return result.to_dict(), rho_text


def _report(args: argparse.Namespace) -> tuple[object, Render]:
    from velmara._evaluate import evaluate_coders, select_coders

    columns, lines = _read_codings(args.file)
    judged, skipped = select_coders("report", columns, args.reference, args.judged)
    if skipped:
        print(f"note: skipped the columns with more than two labels: "
              f"{', '.join(skipped)}", file=sys.stderr)
    _check_labels(args.file, columns, lines, [args.reference, *judged])
    result = evaluate_coders(columns, args.reference, judged, positive=args.positive,
                             N=args.pop, baserate=args.baserate, conf_level=args.level,
                             n_bootstrap=args.n_bootstrap)
    if args.plot:
        from velmara.plot import forest  # first: it explains a missing matplotlib

        from matplotlib.figure import Figure
        figure = Figure(figsize=(6.4, 4.8), layout="constrained")
        forest(result, ax=figure.add_subplot())
        figure.savefig(args.plot)
    metric = metric_key("report", "--compare-metric", args.compare_metric)
    comparisons = []
    if len(judged) > 1:
        comparisons = velmara.compare_coders(
            columns, args.reference, judged, metric=metric, positive=args.positive,
            n_bootstrap=args.n_bootstrap, conf_level=args.level).records()
    return {**result.to_dict(), "comparisons": comparisons}, _report_text


def _report_text(report: Mapping[str, Any]) -> str:
    """Each coder's evaluation, then the pairs of coders compared."""
    from velmara.results import comparisons_text, evaluations_text

    text = evaluations_text(report)
    if report["comparisons"]:
        text += "\n\n" + comparisons_text(report)
    return text


def _check_labels(path: str, columns: Mapping[str, list[str | None]], lines: list[int],
                  names: Sequence[str]) -> None:
    """Rejects an empty cell in any of the named columns, naming its line."""
    for name in names:
        if None in columns[name]:
            line = lines[columns[name].index(None)]
            raise _CommandError(f"{path} line {line}: no label in column {name!r}")


def _read_codings(path: str) -> tuple[dict[str, list[str | None]], list[int]]:
    """The columns of a CSV file (empty cells as None), and each row's line number."""
    try:
        if path == "-":
            text = sys.stdin.read()
        else:
            with open(path, newline="", encoding="utf-8-sig") as file:  # -sig: a BOM
                text = file.read()
    except OSError as error:
        raise _CommandError(f"cannot read {path}: {error.strerror}") from None
    try:
        dialect: Any = csv.Sniffer().sniff(text[:4096], delimiters=",;\t|")
    except csv.Error:  # one column, or too little text to tell
        dialect = csv.excel
    reader = csv.reader(io.StringIO(text), dialect)
    header = next(reader, None)
    if not header:
        raise _CommandError(f"{path} is empty")
    columns: dict[str, list[str | None]] = {name: [] for name in header}
    lines = []
    for row in reader:
        if not row:
            continue
        if len(row) != len(header):
            raise _CommandError(f"{path} line {reader.line_num}: {len(row)} fields, but "
                                f"the header has {len(header)}")
        for values, cell in zip(columns.values(), row):
            values.append(cell.strip() or None)
        lines.append(reader.line_num)
    if not lines:
        raise _CommandError(f"{path} has a header but no items")
    return columns, lines


# --- the parser ---------------------------------------------------------------

def _cells(parser: argparse.ArgumentParser, suffix: str = "", whose: str = "") -> None:
    meanings = {"tp": "items both codings mark positive",
                "fp": "items the judged coding marks positive and the reference negative",
                "fn": "items the judged coding marks negative and the reference positive",
                "tn": "items both codings mark negative"}
    for cell, meaning in meanings.items():
        parser.add_argument(cell + suffix, metavar=(cell + suffix).upper(), type=_number,
                            help=whose + meaning)


class _HelpFormatter(argparse.ArgumentDefaultsHelpFormatter):
    """Shows the default of every option that has a value to show."""

    def _get_help_string(self, action: argparse.Action) -> str | None:
        if action.default is None or action.default is False:
            return action.help
        return super()._get_help_string(action)


def build_parser() -> argparse.ArgumentParser:
    """The argument parser of the command line."""
    formatter = _HelpFormatter
    common = _Parser(add_help=False)
    common.add_argument("--json", action="store_true",
                        help="print the result as JSON (non-finite numbers as null)")
    parser = _Parser(prog="velmara", description="Exact, reproducible statistics for "
                     "judging a coding against a reference coding.", formatter_class=formatter)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND",
                                     help="the question to answer")

    def command(name: str, summary: str, run: Command | None,
                into: Any = commands) -> argparse.ArgumentParser:
        sub = into.add_parser(name, help=summary, description=summary,
                              parents=[common] if run else [], formatter_class=formatter)
        sub.set_defaults(run=run)
        return sub

    metrics = command("metrics", "the twelve metrics of a two-by-two table", _metrics)
    _cells(metrics)

    derive = command("derive", "the whole table from three known metrics", _derive)
    for i, role in enumerate(["first", "second", "third"], 1):
        derive.add_argument(f"name{i}", metavar=f"NAME{i}",
                            help=f"{role} known metric, e.g. b1, b2, precision, recall, "
                            "accuracy, FDR, FOR, kappa")
        derive.add_argument(f"val{i}", metavar=f"VAL{i}", type=_number,
                            help=f"value of the {role} metric")

    range_ = command("range", "the lowest and highest value of a metric, given two others",
                     _range)
    for i, role in enumerate(["first", "second"], 1):
        range_.add_argument(f"name{i}", metavar=f"NAME{i}", help=f"{role} known metric")
        range_.add_argument(f"val{i}", metavar=f"VAL{i}", type=_number,
                            help=f"value of the {role} metric")
    range_.add_argument("target", metavar="TARGET", help="metric whose range is wanted")

    interval = command("interval", "exact interval for the share of positives in a "
                       "population, from a sample", _interval)
    interval.add_argument("n_pos", metavar="N_POS", type=_count,
                          help="positives found in the sample")
    interval.add_argument("n", metavar="N", type=_count, help="sample size")
    interval.add_argument("pop", metavar="POP", type=_count, help="population size")
    interval.add_argument("--alpha", type=_number, default=0.05,
                          help="two-sided error level, in (0, 1)")

    plans = command("plan", "how many items to check", None).add_subparsers(
        dest="plan", required=True, metavar="WHAT", help="what the check shows")
    proportion = command("proportion", "sample size and power of a check that the "
                         "proportion of correct items exceeds X0", _plan_proportion, plans)
    proportion.add_argument("x0", metavar="X0", type=_number,
                            help="proportion of correct items to be exceeded, in [0.5, 1)")
    proportion.add_argument("--x1", type=_number, default=0.0,
                            help="better proportion at which the power is computed, in "
                            "(X0, 1) (0: halfway between X0 and 1)")
    _plan_options(proportion)
    proportion.add_argument("--plot", metavar="FILE.png",
                            help="also draw the check's operating characteristic into FILE")
    kappa = command("kappa", "sample size and power of a check that kappa exceeds KAPPA0",
                    _plan_kappa, plans)
    kappa.add_argument("kappa0", metavar="KAPPA0", type=_number,
                       help="kappa to be exceeded, in (0, 1)")
    kappa.add_argument("baserate", metavar="BASERATE", type=_number,
                       help="share of items the judged coding marks positive")
    kappa.add_argument("--kappa1", type=_number, default=0.0,
                       help="accuracy at which the power is computed, between KAPPA0's "
                       "accuracy and 1 (0: halfway between them)")
    _plan_options(kappa)
    table = command("table", "sample sizes for every combination of targets, populations "
                    "and allowed errors", _plan_table, plans)
    table.add_argument("--x0", type=_number, nargs="+", required=True,
                       help="proportions of correct items to be exceeded, in [0.5, 1)")
    table.add_argument("--pop", type=_count, nargs="+", default=[0],
                       help="population sizes (0: one million items)")
    table.add_argument("--errors", type=_count, nargs="+", default=[0],
                       help="numbers of wrong items the check tolerates")
    table.add_argument("--alpha", type=_number, default=0.05,
                       help="highest probability of passing at X0, in [0.001, 0.1]")

    bootstrap = command("bootstrap", "bootstrap standard errors and intervals of the "
                        "metrics of a table", _bootstrap)
    _cells(bootstrap)
    bootstrap.add_argument("n_sample", metavar="N_SAMPLE", type=_count,
                           help="items per resample")
    _bootstrap_options(bootstrap)
    bootstrap.add_argument("--conf-level", type=_number, default=0.95,
                           help="confidence level of the intervals")

    compare = command("compare", "does a metric differ between two codings?", _compare)
    _compare_arguments(compare)

    rho = command("rho", "does a kappa seen on a test set generalise? (the rho test)", _rho)
    rho.add_argument("x", metavar="X", type=_number, nargs="?",
                     help="kappa observed on the test set")
    rho.add_argument("baserate", metavar="BASERATE", type=_number, nargs="?",
                     help="share of the code set the first coder marks positive")
    rho.add_argument("test_set_length", metavar="TEST_SET_LENGTH", type=_count, nargs="?",
                     help="items in the test set")
    labels = rho.add_argument_group("the test set from a file of codings, instead of X, "
                                    "BASERATE and TEST_SET_LENGTH")
    labels.add_argument("--from", dest="labels", metavar="FILE",
                        help="CSV file with a header line, one test item per row ('-': "
                        "standard input), read as by report")
    labels.add_argument("--reference", metavar="COL", help="column of the reference coding")
    labels.add_argument("--judged", metavar="COL", help="column of the judged coding")
    labels.add_argument("--positive", metavar="LABEL", default="1",
                        help="the label that counts as positive")
    labels.add_argument("--baserate", dest="from_baserate", metavar="B", type=_number,
                        help="share of the code set the judged coding marks positive "
                        "(default: the share in FILE)")
    rho.add_argument("--test-set-baserate-inflation", metavar="SHARE", type=_number,
                     default=_RHO_SETTINGS["test_set_baserate_inflation"],
                     help="share of each test set drawn from the first coder's positives")
    rho.add_argument("--ocs-length", metavar="ITEMS", type=_count,
                     default=_RHO_SETTINGS["ocs_length"], help="items in each simulated code set")
    rho.add_argument("--replicates", metavar="COUNT", type=_count,
                     default=_RHO_SETTINGS["replicates"],
                     help="number of simulated code sets (more shrink the Monte Carlo error)")
    rho.add_argument("--scs-kappa-threshold", metavar="KAPPA", type=_number,
                     default=_RHO_SETTINGS["scs_kappa_threshold"],
                     help="kappa the code set should exceed (upper end of simulated kappas)")
    rho.add_argument("--scs-kappa-min", metavar="KAPPA", type=_number,
                     default=_RHO_SETTINGS["scs_kappa_min"],
                     help="lower end of the simulated kappas")
    rho.add_argument("--scs-precision-min", metavar="PRECISION", type=_number,
                     default=_RHO_SETTINGS["scs_precision_min"],
                     help="lower end of the simulated precisions")
    rho.add_argument("--scs-precision-max", metavar="PRECISION", type=_number,
                     default=_RHO_SETTINGS["scs_precision_max"],
                     help="upper end of the simulated precisions")
    rho.add_argument("--method", choices=["standard", "fast"], default=_RHO_SETTINGS["method"],
                     help="simulate item by item, or on the counts alone")
    rho.add_argument("--seed", type=_seed, default=_RHO_SETTINGS["seed"],
                     help="seed of the random generator")
    report = command("report", "how well each coding in a CSV file agrees with the "
                     "reference column", _report)
    report.add_argument("file", metavar="FILE",
                        help="CSV file with a header line, one item per row ('-': read "
                        "standard input); the delimiter is detected")
    report.add_argument("--reference", metavar="COL", required=True,
                        help="column of the reference coding")
    report.add_argument("--judged", metavar="COL", nargs="+",
                        help="columns to evaluate (default: every other column with at "
                        "most two labels)")
    report.add_argument("--positive", metavar="LABEL", default="1",
                        help="the label that counts as positive")
    report.add_argument("--pop", metavar="N", type=_count,
                        help="items in the coded population, for population ranges")
    report.add_argument("--baserate", metavar="B", type=_number,
                        help="share of the population the judged coding marks positive "
                        "(default: the share among the items in FILE)")
    report.add_argument("--level", type=_number, default=0.95,
                        help="level of the intervals and ranges, in (0, 1)")
    report.add_argument("--n-bootstrap", type=_count, default=1000,
                        help="number of bootstrap resamples")
    report.add_argument("--plot", metavar="FILE.png",
                        help="also draw the forest plot of the metrics into FILE")
    report.add_argument("--compare-metric", metavar="M", default="accuracy",
                        help="metric in which each pair of judged coders is compared (when "
                        "two or more are judged)")
    return parser


def _compare_arguments(compare: argparse.ArgumentParser) -> None:
    compare.usage = ("%(prog)s [-h] [--json] FILE --reference COL --judged A B [--metric M] "
                     "[--positive LABEL] [--level L] [--n-bootstrap N] [--seed S]\n"
                     "       %(prog)s [-h] [--json] TP1 FP1 FN1 TN1 TP2 FP2 FN2 TN2 METRIC "
                     "[--n-sample N] [--n-set N] [--n-bootstrap N] [--alpha A]")
    compare.description = (
        "With a FILE: two coders of the same items against the reference column, by a "
        "paired bootstrap of the items and, for accuracy, the exact McNemar test. With the "
        "eight cells of two tables (each coding's tp fp fn tn against the reference) and a "
        "METRIC: the p-value of a bootstrap of each table, which treats the tables as "
        "independent samples: fit for codings of different items, not for two coders of "
        "the same items.")
    compare.add_argument("inputs", metavar="FILE | TP1 ... TN2 METRIC", nargs="+",
                         help="a CSV file of codings as for report ('-': standard input), "
                         "or the eight cells of two tables and the metric compared")
    compare.add_argument("--reference", metavar="COL",
                         help="FILE: column of the reference coding")
    compare.add_argument("--judged", metavar="COL", nargs=2,
                         help="FILE: the two columns compared")
    compare.add_argument("--metric", metavar="M",
                         help="FILE: metric compared (default: accuracy)")
    compare.add_argument("--positive", metavar="LABEL",
                         help="FILE: the label that counts as positive (default: 1)")
    compare.add_argument("--level", type=_number,
                         help="FILE: level of the interval of the difference, in (0, 1) "
                         "(default: 0.95)")
    compare.add_argument("--seed", type=_seed,
                         help="FILE: seed of the paired resamples (default: 0)")
    compare.add_argument("--n-bootstrap", type=_count,
                         help="number of resamples (default: 2000 with a FILE, 1000 with "
                         "tables)")
    compare.add_argument("--n-sample", type=_count,
                         help="tables: items per resample of both tables together (default "
                         "0: their own sizes)")
    compare.add_argument("--n-set", type=_count,
                         help="tables: 0 resamples with replacement; above 0 draws without "
                         "replacement from a population of about this size (default: 0)")
    compare.add_argument("--alpha", type=_number,
                         help="tables: level of the bootstrap intervals, which does not "
                         "change the p-value (default: 0.05)")


def _plan_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--pop", type=_count, default=0,
                        help="population size (0: one million items)")
    parser.add_argument("--errors", type=_count, default=0,
                        help="wrong items the check tolerates")
    parser.add_argument("--alpha", type=_number, default=0.05,
                        help="highest probability of passing at the value to be exceeded, "
                        "in [0.001, 0.1]")


def _bootstrap_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--n-set", type=_count, default=0,
                        help="0: resample with replacement; above 0: draw without "
                        "replacement from a population of about this size")
    parser.add_argument("--n-bootstrap", type=_count, default=1000,
                        help="number of resamples")


def main(argv: Sequence[str] | None = None) -> int:
    """Run one command; return the exit status (0; 2 after an error; 130 after Ctrl-C)."""
    try:
        output = _answer(argv)
    except KeyboardInterrupt:
        return _interrupted()
    except Exception as error:  # every failure ends as one line, never a traceback
        return _failed(str(error).splitlines()[0] if str(error) else type(error).__name__)
    try:
        sys.stdout.write(output + "\n")
        sys.stdout.flush()
    except KeyboardInterrupt:
        return _interrupted()
    except BrokenPipeError:  # the reader has gone: nobody is left to tell
        _discard_stdout()
        return 1
    except OSError as error:
        _discard_stdout()
        return _failed(f"cannot write the output: {error.strerror or error}")
    return 0


def _answer(argv: Sequence[str] | None) -> str:
    """The text that the command line asks for."""
    args = build_parser().parse_args(argv)
    result, render = _run(args)
    if args.json:
        return json.dumps(_strict_json(result), indent=2, allow_nan=False)
    return render(result)


# The commands whose work can take long enough to want a progress bar.
_LONG_COMMANDS = {"rho", "bootstrap", "compare", "report"}


def _run(args: argparse.Namespace) -> tuple[object, Render]:
    """Runs the command; a long one shows a progress bar when stderr is a terminal,
    unless the output is JSON for a machine."""
    if args.command not in _LONG_COMMANDS or args.json or not sys.stderr.isatty():
        return args.run(args)
    with ProgressBar(sys.stderr, args.command):
        return args.run(args)


def _failed(message: str) -> int:
    print(f"error: {message}", file=sys.stderr)
    return 2


def _interrupted() -> int:
    print("interrupted", file=sys.stderr)
    return 130


def _discard_stdout() -> None:
    """Points stdout at the null device, so that the flush at exit has nothing to fail on."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)
