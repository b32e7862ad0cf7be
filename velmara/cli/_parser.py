"""The argument parser: every command, argument and option, with its help."""

from __future__ import annotations

import argparse
from collections.abc import Callable
from typing import Any, NoReturn

import velmara
from velmara._checks import INT32_MAX, INT32_MIN, SEED_MAX
from velmara._evaluate_table import INTERVALS
from velmara._ranges import LEVEL, PLAN_ALPHA, X0
from velmara.cli import _commands
from velmara.cli._commands import RHO_SETTINGS
from velmara.cli._common import Command, CommandError, default, number
from velmara.cli._files import label, plot_suffix

POSITIVE_HELP = ("the label that counts as positive; a number matches the same number "
                 "however a column writes it (1, 1.0)")


class _Parser(argparse.ArgumentParser):
    """Reports a bad command line as one line, like every other failure."""

    def error(self, message: str) -> NoReturn:
        raise CommandError(message)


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


def _figure_path(path: str) -> str:
    """A --plot path, refused before any work when its file type is not one to draw."""
    plot_suffix(path)
    return path


def _item_ids(parser: argparse.ArgumentParser | Any) -> None:
    parser.add_argument("--id", metavar="COL",
                        help="column of the item ids in FILE and ALLFILE, to check that "
                        "every checked item is in the population once (default: a column "
                        "of both named id, or ending in _id)")


def _drop_missing(parser: argparse.ArgumentParser | Any) -> None:
    parser.add_argument("--drop-missing", action="store_true",
                        help="leave out the items without a label in a column used (as "
                        "missing='drop'), and say how many; by default an empty cell is an "
                        "error")


def _cells(parser: argparse.ArgumentParser, suffix: str = "", whose: str = "") -> None:
    meanings = {"tp": "items both codings mark positive",
                "fp": "items the judged coding marks positive and the reference negative",
                "fn": "items the judged coding marks negative and the reference positive",
                "tn": "items both codings mark negative"}
    for cell, meaning in meanings.items():
        parser.add_argument(cell + suffix, metavar=(cell + suffix).upper(), type=number,
                            help=whose + meaning)


class _HelpFormatter(argparse.ArgumentDefaultsHelpFormatter):
    """Shows the default of every option that has a value to show."""

    def _get_help_string(self, action: argparse.Action) -> str | None:
        if action.default is None or action.default is False:
            return action.help
        return super()._get_help_string(action)


class _VersionAction(argparse.Action):
    """--version, reading the version only when it is asked for."""

    def __init__(self, option_strings: list[str], dest: str, **kwargs: Any) -> None:
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS,
                         help="show the version and exit")

    def __call__(self, parser: argparse.ArgumentParser, *args: Any) -> NoReturn:
        print(f"velmara {velmara.__version__}")
        parser.exit()


def build_parser() -> argparse.ArgumentParser:
    """The argument parser of the command line."""
    formatter = _HelpFormatter
    common = _Parser(add_help=False)
    common.add_argument("--json", action="store_true",
                        help="print the result as JSON (non-finite numbers as null)")
    parser = _Parser(prog="velmara", description="Exact, reproducible statistics for "
                     "judging a coding against a reference coding.", formatter_class=formatter)
    parser.add_argument("--version", action=_VersionAction)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND",
                                     help="the question to answer")

    def command(name: str, summary: str, run: Command | None,
                into: Any = commands) -> argparse.ArgumentParser:
        sub = into.add_parser(name, help=summary, description=summary,
                              parents=[common] if run else [], formatter_class=formatter)
        sub.set_defaults(run=run)
        parser: argparse.ArgumentParser = sub
        return parser

    metrics = command("metrics", "the twelve metrics of a two-by-two table", _commands.metrics)
    _cells(metrics)

    derive = command("derive", "the whole table from three known metrics", _commands.derive)
    for i, role in enumerate(["first", "second", "third"], 1):
        derive.add_argument(f"name{i}", metavar=f"NAME{i}",
                            help=f"{role} known metric, e.g. b1, b2, precision, recall, "
                            "accuracy, FDR, FOR, kappa")
        derive.add_argument(f"val{i}", metavar=f"VAL{i}", type=number,
                            help=f"value of the {role} metric")

    range_ = command("feasible-range", "the lowest and highest value of a metric, given two others",
                     _commands.feasible_range)
    for i, role in enumerate(["first", "second"], 1):
        range_.add_argument(f"name{i}", metavar=f"NAME{i}", help=f"{role} known metric")
        range_.add_argument(f"val{i}", metavar=f"VAL{i}", type=number,
                            help=f"value of the {role} metric")
    range_.add_argument("target", metavar="TARGET", help="metric whose range is wanted")

    interval = command("interval", "exact interval for the share of positives in a "
                       "population, from a sample", _commands.interval)
    interval.add_argument("n_pos", metavar="n_pos", type=_count,
                          help="positives found in the sample")
    interval.add_argument("n", metavar="n", type=_count, help="sample size")
    interval.add_argument("N", metavar="N", type=_count, help="population size")
    interval.add_argument("--alpha", type=number, default=default(velmara.hyper_range, "alpha"),
                          help=f"two-sided error level, in {LEVEL}")

    plans = command("plan", "how many items to check, and what a passed check shows",
                    None).add_subparsers(dest="plan", required=True, metavar="WHAT",
                                         help="what the check shows")
    proportion = command("proportion", "sample size and power of a check that the "
                         "proportion of correct items exceeds X0", _commands.plan_proportion,
                         plans)
    proportion.add_argument("x0", metavar="X0", type=number,
                            help=f"proportion of correct items to be exceeded, in {X0}")
    proportion.add_argument("--x1", type=number, default=default(velmara.ps_proportion, "x1"),
                            help="better proportion at which the power is computed, in "
                            "(X0, 1) (0: halfway between X0 and 1)")
    _plan_options(proportion, velmara.ps_proportion)
    proportion.add_argument("--plot", metavar="FILE.png", type=_figure_path,
                            help="also draw the check's operating characteristic into FILE "
                            "(its suffix gives the format: .png, .pdf, .svg, ...)")
    kappa = command("kappa", "sample size and power of a check that kappa exceeds KAPPA0, "
                    "planned as a check of the accuracy KAPPA0 allows (printed as x0)",
                    _commands.plan_kappa, plans)
    kappa.add_argument("kappa0", metavar="KAPPA0", type=number,
                       help="kappa to be exceeded, in (0, 1)")
    kappa.add_argument("baserate", metavar="BASERATE", type=number,
                       help="share of items the judged coding marks positive")
    kappa.add_argument("--accuracy1", type=number, default=default(velmara.ps_kappa, "accuracy1"),
                       help="accuracy at which the power is computed, between KAPPA0's "
                       "accuracy and 1 (0: halfway between them)")
    kappa.add_argument("--kappa1", type=number, help=argparse.SUPPRESS)  # deprecated
    _plan_options(kappa, velmara.ps_kappa)
    estimate = command("estimate", "what a passed check of N_CHECKED items shows: the "
                       "proportion of correct items exceeded (x0) and, with --baserate, "
                       "the kappa exceeded (kappa0)", _commands.plan_estimate, plans)
    estimate.add_argument("n", metavar="N_CHECKED", type=_count, help="items checked")
    estimate.add_argument("--baserate", type=number,
                          help="share of items the judged coding marks positive, in (0, 1), "
                          "for the kappa shown")
    _plan_options(estimate, velmara.ps_est_proportion, "tolerated")
    table = command("table", "sample sizes for every combination of targets, populations "
                    "and allowed errors", _commands.plan_table, plans)
    table.add_argument("--x0", type=number, nargs="+", required=True,
                       help=f"proportions of correct items to be exceeded, in {X0}")
    table.add_argument("--N", type=_count, nargs="+", default=[0],
                       help="population sizes (0: one million items)")
    table.add_argument("--allowed-errors", type=_count, nargs="+", default=[0],
                       help="numbers of wrong items the check tolerates")
    table.add_argument("--alpha", type=number, default=default(velmara.plan_table, "alpha"),
                       help=f"highest probability of passing at X0, in {PLAN_ALPHA}")

    bootstrap = command("bootstrap", "bootstrap standard errors and intervals of the "
                        "metrics of a table", _commands.bootstrap)
    _cells(bootstrap)
    bootstrap.add_argument("n_sample", metavar="N_SAMPLE", type=_count,
                           help="items per resample")
    _bootstrap_options(bootstrap)
    bootstrap.add_argument("--conf-level", type=number,
                           default=default(velmara.bootstrap_metrics, "conf_level"),
                           help="confidence level of the intervals")

    compare = command("compare", "does a metric differ between two codings?", _commands.compare)
    _compare_arguments(compare)

    rho = command("rho", "does a kappa seen on a test set generalise? (the rho test)",
                  _commands.rho)
    rho.add_argument("x", metavar="X", type=number, nargs="?",
                     help="kappa observed on the test set")
    rho.add_argument("baserate", metavar="BASERATE", type=number, nargs="?",
                     help="share of the code set the first coder marks positive")
    rho.add_argument("test_set_length", metavar="TEST_SET_LENGTH", type=_count, nargs="?",
                     help="items in the test set")
    labels = rho.add_argument_group("the test set from a file of codings, instead of X, "
                                    "BASERATE and TEST_SET_LENGTH")
    labels.add_argument("--from", dest="labels", metavar="FILE",
                        help="CSV file with a header line, one test item per row ('-': "
                        "standard input), read as by report")
    labels.add_argument("--reference", metavar="COL", help="column of the reference coding")
    labels.add_argument("--judged", metavar="COL", nargs="+",
                        help="column of the judged coding (one)")
    labels.add_argument("--positive", metavar="LABEL", type=label,
                        default=default(velmara.rho_test, "positive"),
                        help=POSITIVE_HELP + " (default: 1); on a reference of more than two "
                        "labels, the category tested against the rest")
    labels.add_argument("--baserate", dest="from_baserate", metavar="B", type=number,
                        help="share of the code set the judged coding marks positive "
                        "(default: the share in FILE)")
    labels.add_argument("--population", metavar="ALLFILE",
                        help="CSV file of the judged labels of every item of the code set, "
                        "the test set's included: its items and share of positives give the "
                        "simulated code sets' size and base rate")
    _item_ids(labels)
    _drop_missing(labels)
    rho.add_argument("--test-set-baserate-inflation", metavar="SHARE", type=number,
                     default=RHO_SETTINGS["test_set_baserate_inflation"],
                     help="share of each test set drawn from the first coder's positives")
    rho.add_argument("--ocs-length", metavar="ITEMS", type=_count,
                     help="items in each simulated code set (default: the population's "
                     f"with --population, else {RHO_SETTINGS['ocs_length']})")
    rho.add_argument("--replicates", metavar="COUNT", type=_count,
                     default=RHO_SETTINGS["replicates"],
                     help="number of simulated code sets (more shrink the Monte Carlo error)")
    rho.add_argument("--scs-kappa-threshold", metavar="KAPPA", type=number,
                     default=RHO_SETTINGS["scs_kappa_threshold"],
                     help="kappa the code set should exceed (upper end of simulated kappas)")
    rho.add_argument("--scs-kappa-min", metavar="KAPPA", type=number,
                     default=RHO_SETTINGS["scs_kappa_min"],
                     help="lower end of the simulated kappas")
    rho.add_argument("--scs-precision-min", metavar="PRECISION", type=number,
                     default=RHO_SETTINGS["scs_precision_min"],
                     help="lower end of the simulated precisions")
    rho.add_argument("--scs-precision-max", metavar="PRECISION", type=number,
                     default=RHO_SETTINGS["scs_precision_max"],
                     help="upper end of the simulated precisions")
    rho.add_argument("--method", choices=["standard", "fast"], default=RHO_SETTINGS["method"],
                     help="simulate item by item, or on the counts alone")
    rho.add_argument("--seed", type=_seed, default=RHO_SETTINGS["seed"],
                     help="seed of the random generator")
    report = command("report", "how well each coding in a CSV file agrees with the "
                     "reference column", _commands.report)
    report.add_argument("file", metavar="FILE",
                        help="CSV file with a header line, one item per row ('-': read "
                        "standard input); the delimiter is detected")
    report.add_argument("--reference", metavar="COL", required=True,
                        help="column of the reference coding")
    report.add_argument("--judged", metavar="COL", nargs="+",
                        help="columns to evaluate (default: every other column with at "
                        "most two labels)")
    report.add_argument("--positive", metavar="LABEL", type=label,
                        help=POSITIVE_HELP + " (default: 1; with a reference of more than two "
                        "labels, every category is reported, and --positive reports one "
                        "against the rest)")
    report.add_argument("--weights", choices=["linear", "quadratic"],
                        help="with a reference of more than two labels, also a weighted "
                        "kappa of the categories in their order (numeric, else text)")
    report.add_argument("--N", type=_count,
                        help="items in the coded population, for population ranges (alone, "
                        "accuracy's only)")
    report.add_argument("--baserate", metavar="B", nargs="+",
                        help="share of the population the judged coding marks positive, "
                        "with --N; with several judged coders one CODER=B each")
    report.add_argument("--population", metavar="ALLFILE",
                        help="CSV file of the judged labels of every coded item, with the "
                        "same column names: N is its items, each coder's base rate its "
                        "share there")
    _item_ids(report)
    _drop_missing(report)
    report.add_argument("--conf-level", type=number,
                        default=default(velmara.evaluate_coders, "conf_level"),
                        help=f"level of the intervals and ranges, in {LEVEL}")
    report.add_argument("--n-bootstrap", type=_count,
                        default=default(velmara.evaluate_coders, "n_bootstrap"),
                        help="number of bootstrap resamples")
    report.add_argument("--seed", type=_seed, default=default(velmara.evaluate_coders, "seed"),
                        help="seed of the resamples")
    report.add_argument("--interval", choices=INTERVALS,
                        default=default(velmara.evaluate_coders, "interval"),
                        help="auto: Wilson score intervals for the shares and BCa for kappa; "
                        "percentile: percentile bootstrap intervals for every metric")
    report.add_argument("--plot", metavar="FILE.png", type=_figure_path,
                        help="also draw the forest plot of the metrics into FILE (its "
                        "suffix gives the format: .png, .pdf, .svg, ...)")
    report.add_argument("--by", metavar="COL",
                        help="a codebook in long form: one row per item and code, COL "
                        "naming the code; a report per code, then a summary")
    report.add_argument("--compare-metric", metavar="M",
                        default=default(velmara.compare_coders, "metric"),
                        help="metric in which each pair of judged coders is compared (when "
                        "two or more are judged)")
    _prevalence_arguments(command("prevalence", "how many items of the population have the "
                                  "code: the judged labels of every item corrected by a "
                                  "checked sample", _commands.prevalence))
    return parser


def _prevalence_arguments(prevalence: argparse.ArgumentParser) -> None:
    prevalence.add_argument("file", metavar="FILE",
                            help="CSV file of the checked items, a simple random sample of "
                            "the population, as for report ('-': standard input)")
    prevalence.add_argument("--reference", metavar="COL", required=True,
                            help="column of the reference coding")
    prevalence.add_argument("--judged", metavar="COL", required=True,
                            help="column of the judged coding, in FILE and in ALLFILE")
    population = prevalence.add_argument_group(
        "the population's judged labels: a file, or their counts")
    population.add_argument("--population", metavar="ALLFILE",
                            help="CSV file of the judged labels of every item of the "
                            "population, the checked ones included")
    population.add_argument("--judged-positives", metavar="P", type=_whole(0, INT32_MAX),
                            help="items of the population the judged coding marks positive")
    population.add_argument("--N", metavar="N", type=_whole(1, INT32_MAX),
                            help="items in the population")
    _item_ids(prevalence)
    prevalence.add_argument("--positive", metavar="LABEL", type=label,
                            default=default(velmara.prevalence, "positive"),
                            help=POSITIVE_HELP + " (default: 1; with a reference of more than "
                            "two labels, every category's share)")
    prevalence.add_argument("--conf-level", type=number,
                            default=default(velmara.prevalence, "conf_level"),
                            help=f"level of the intervals, in {LEVEL}")
    prevalence.add_argument("--method", choices=["stratified", "difference"],
                            default=default(velmara.prevalence, "method"),
                            help="the estimate corrected within the judged label's strata, "
                            "or the difference estimate")
    prevalence.add_argument("--plot", metavar="FILE.png", type=_figure_path,
                            help="also draw the intervals into FILE (its suffix gives the "
                            "format: .png, .pdf, .svg, ...)")


def _compare_arguments(compare: argparse.ArgumentParser) -> None:
    compare.usage = ("%(prog)s [-h] [--json] FILE --reference COL --judged A B [--metric M] "
                     "[--positive LABEL] [--conf-level L] [--n-bootstrap N] [--seed S]\n"
                     "               [--drop-missing]\n"
                     "       %(prog)s [-h] [--json] TP1 FP1 FN1 TN1 TP2 FP2 FN2 TN2 METRIC "
                     "[--n-sample N] [--n-set N] [--n-bootstrap N] [--alpha A]")
    compare.description = (
        "With a FILE: two coders of the same items against the reference column, by the "
        "paired permutation test (exact McNemar for accuracy, recall and the base rates) and "
        "an interval that agrees with it. With the "
        "eight cells of two tables (each coding's tp fp fn tn against the reference) and a "
        "METRIC: the p-value of a bootstrap of each table, which treats the tables as "
        "independent samples: fit for codings of different items, not for two coders of "
        "the same items.")
    compare.add_argument("inputs", metavar="FILE | TP1 ... TN2 METRIC", nargs="+",
                         help="a CSV file of codings as for report ('-': standard input), "
                         "or the eight cells of two tables and the metric compared")
    compare.add_argument("--reference", metavar="COL",
                         help="FILE: column of the reference coding")
    compare.add_argument("--judged", metavar="COL", nargs="+",
                         help="FILE: the two columns compared (report compares every pair "
                         "of more)")
    def given_later(option: str, help: str, function: Callable[..., Any] = velmara.compare_coders,
                    argument: str = "", **settings: Any) -> None:
        """An option each form of compare defaults on its own: the default is the function's."""
        value = default(function, argument or option[2:].replace("-", "_"))
        compare.add_argument(option, help=f"{help} (default: {value})", **settings)

    given_later("--metric", "FILE: metric compared", metavar="M")
    given_later("--positive", f"FILE: {POSITIVE_HELP}", metavar="LABEL", type=label)
    given_later("--conf-level", "FILE: level of the interval of the difference, in "
                f"{LEVEL}", type=number)
    given_later("--seed", "FILE: seed of the paired resamples", type=_seed)
    _drop_missing(compare)
    compare.add_argument("--n-bootstrap", type=_count,
                         help="number of resamples (default: "
                         f"{default(velmara.compare_coders, 'n_bootstrap')} with a FILE, "
                         f"{default(velmara.p_diff, 'n_bootstrap')} with tables, as "
                         "compare_coders and p_diff declare them)")
    compare.add_argument("--n-sample", type=_count,
                         help="tables: items per resample of both tables together (default "
                         "0: their own sizes)")
    given_later("--n-set", "tables: 0 resamples with replacement; above 0 draws without "
                "replacement from a population of about this size", velmara.p_diff,
                type=_count)
    given_later("--alpha", "tables: level of the bootstrap intervals, which does not change "
                "the p-value; kept for callers", velmara.p_diff, type=number)


def _plan_options(parser: argparse.ArgumentParser, planner: Callable[..., Any],
                  tolerates: str = "tolerates") -> None:
    parser.add_argument("--N", type=_count, default=default(planner, "N"),
                        help="population size (0: one million items)")
    parser.add_argument("--allowed-errors", type=_count,
                        default=default(planner, "allowed_errors"),
                        help=f"wrong items the check {tolerates}")
    parser.add_argument("--alpha", type=number, default=default(planner, "alpha"),
                        help="highest probability of passing at the value to be exceeded, "
                        f"in {PLAN_ALPHA}")


def _bootstrap_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--n-set", type=_count, default=default(velmara.bootstrap_metrics, "n_set"),
                        help="0: resample with replacement; above 0: draw without "
                        "replacement from a population of about this size")
    parser.add_argument("--n-bootstrap", type=_count,
                        default=default(velmara.bootstrap_metrics, "n_bootstrap"),
                        help="number of resamples")


