"""The commands: each turns the parsed arguments into a result and its renderer."""

from __future__ import annotations

import argparse
import inspect
import itertools
import sys
from collections.abc import Mapping
from typing import Any

import velmara
from velmara._evaluate import N_BOOTSTRAP
from velmara._vocabulary import metric_key
from velmara.cli._common import CommandError, Render, number, pairs
from velmara.cli._files import labelled_columns, save_figure
from velmara.results import format_fixed, format_value, text_table
from velmara.types import BootstrapResult

# The rho settings and their defaults, as velmara.rho declares them.
RHO_SETTINGS = {name: parameter.default
                for name, parameter in inspect.signature(velmara.rho).parameters.items()
                if parameter.default is not parameter.empty}


def metrics(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.calculate_metrics(args.tp, args.fp, args.fn, args.tn), pairs


def derive(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.derive(args.name1, args.val1, args.name2, args.val2,
                          args.name3, args.val3), pairs


def feasible_range(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.feasible_range(args.name1, args.val1, args.name2, args.val2, args.target), pairs


def interval(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.hyper_range(args.n_pos, args.n, args.N, args.alpha), pairs


def plan_proportion(args: argparse.Namespace) -> tuple[object, Render]:
    plan = velmara.ps_proportion(args.x0, args.x1, args.N, args.allowed_errors, args.alpha)
    if args.plot:
        from velmara.plot import operating_characteristic  # explains a missing matplotlib

        save_figure(args.plot, (6.4, 4.2), lambda ax: operating_characteristic(
            args.x0, args.x1, args.N, args.allowed_errors, args.alpha, ax=ax))
    return plan, pairs


def plan_kappa(args: argparse.Namespace) -> tuple[object, Render]:
    plan = velmara.ps_kappa(args.kappa0, args.baserate, args.kappa1, args.N, args.allowed_errors,
                            args.alpha)
    return plan, pairs


def plan_table(args: argparse.Namespace) -> tuple[object, Render]:
    return velmara.plan_table(args.x0, args.N, args.allowed_errors, alpha=args.alpha), _plan_grid


def _plan_grid(rows: list[dict[str, Any]]) -> str:
    """One block per x0 and alpha: a row per population, a column per allowed errors."""
    blocks = []
    for (x0, alpha), block in itertools.groupby(rows, lambda row: (row["x0"], row["alpha"])):
        cells = list(block)
        errors = [str(e) for e in dict.fromkeys(row["allowed_errors"] for row in cells)]
        lines = [{"N": N, **{str(row["allowed_errors"]): row["n"] for row in by_population}}
                 for N, by_population in itertools.groupby(cells, lambda row: row["N"])]
        blocks.append(f"x0 {format_value(x0)}, alpha {format_value(alpha)}: items to check by "
                      f"population N (rows) and allowed errors (columns)\n"
                      + text_table(lines, ["N", *errors], format_fixed))
    return "\n\n".join(blocks)


def bootstrap(args: argparse.Namespace) -> tuple[object, Render]:
    result = velmara.bootstrap_metrics(args.tp, args.fp, args.fn, args.tn, args.n_sample,
                                       args.n_set, args.n_bootstrap, args.conf_level)

    def render(result: BootstrapResult) -> str:
        original = result["original"]
        rows = [dict(stat, value=original[metric_key("bootstrap", "metric", stat["metric"])])
                for stat in result["stats"]]
        return text_table(rows, ["metric", "value", "se", "ci_lo", "ci_hi"])
    return result, render


_CELLS_OF_TWO_TABLES = ("TP1", "FP1", "FN1", "TN1", "TP2", "FP2", "FN2", "TN2")
# The options of each form of compare, by their names in the namespace and on the line.
_FILE_OPTIONS = {"reference": "--reference", "judged": "--judged", "metric": "--metric",
                 "positive": "--positive", "conf_level": "--conf-level", "seed": "--seed"}
_TABLE_OPTIONS = {"n_sample": "--n-sample", "n_set": "--n-set", "alpha": "--alpha"}


def compare(args: argparse.Namespace) -> tuple[object, Render]:
    """The paired comparison of two columns of a file, or p_diff of two tables."""
    if len(args.inputs) == 1:
        _refuse_options(args, _TABLE_OPTIONS, "a FILE")
        return _compare_file(args)
    if len(args.inputs) == len(_CELLS_OF_TWO_TABLES) + 1:
        _refuse_options(args, _FILE_OPTIONS, "two tables")
        return _compare_tables(args)
    raise CommandError(f"compare takes a FILE, or the {len(_CELLS_OF_TWO_TABLES)} cells of "
                        f"two tables and a METRIC; got {len(args.inputs)} arguments")


def _refuse_options(args: argparse.Namespace, options: Mapping[str, str], form: str) -> None:
    given = [option for name, option in options.items() if getattr(args, name) is not None]
    if given:
        raise CommandError(f"compare of {form} does not take {', '.join(given)}")


def _compare_file(args: argparse.Namespace) -> tuple[object, Render]:
    from velmara.results import comparison_text

    if args.reference is None or args.judged is None:
        raise CommandError("compare of a FILE needs --reference COL and --judged A B")
    columns, judged, _ = labelled_columns("compare", args.inputs[0], args.reference, args.judged)
    pair = velmara.compare_coders(
        columns, args.reference, judged, metric=_given(args.metric, "accuracy"),
        positive=_given(args.positive, "1"), n_bootstrap=_given(args.n_bootstrap, N_BOOTSTRAP),
        conf_level=_given(args.conf_level, 0.95), seed=_given(args.seed, 0)).comparisons[0]
    return pair.to_dict(), comparison_text


def _given(value: Any, default: Any) -> Any:
    """An option's value, or its default when the option was not given."""
    return default if value is None else value


def _compare_tables(args: argparse.Namespace) -> tuple[object, Render]:
    cells = []
    for name, text in zip(_CELLS_OF_TWO_TABLES, args.inputs):
        try:
            cells.append(number(text))
        except argparse.ArgumentTypeError as error:
            raise CommandError(f"argument {name}: {error}") from None
    metric = args.inputs[-1]
    tp1, fp1, fn1, tn1, tp2, fp2, fn2, tn2 = cells
    p_value = velmara.p_diff(tp1, fp1, fn1, tn1, tp2, fp2, fn2, tn2, _given(args.n_sample, 0),
                             metric, _given(args.n_set, 0),
                             _given(args.n_bootstrap, 1000), _given(args.alpha, 0.05))
    key = metric_key("p_diff", "metric", metric)  # p_diff has accepted the name
    return {"metric": metric,
            "first": dict(velmara.calculate_metrics(*cells[:4]))[key],
            "second": dict(velmara.calculate_metrics(*cells[4:]))[key],
            "p_value": p_value}, pairs


def rho(args: argparse.Namespace) -> tuple[object, Render]:
    from velmara._rho_test import rho_result
    from velmara.results import rho_text

    settings = {name: getattr(args, name) for name in RHO_SETTINGS}
    given = [args.x, args.baserate, args.test_set_length]
    if args.labels is None:
        if None in given:
            raise CommandError("give X BASERATE TEST_SET_LENGTH, or --from FILE with "
                                "--reference and --judged")
        result = rho_result(*given, **settings)
    else:
        if args.reference is None or args.judged is None:
            raise CommandError("--from needs --reference COL and --judged COL")
        if given != [None] * 3:
            raise CommandError("--from gives X and TEST_SET_LENGTH: drop the positional "
                                "arguments (--baserate sets the base rate)")
        columns, _, _ = labelled_columns("rho", args.labels, args.reference, [args.judged])
        result = velmara.rho_test(columns[args.reference], columns[args.judged],
                                  baserate=args.from_baserate, positive=args.positive,
                                  **settings)
    return result.to_dict(), rho_text


def report(args: argparse.Namespace) -> tuple[object, Render]:
    from velmara._evaluate import evaluate_coders

    columns, judged, skipped = labelled_columns("report", args.file, args.reference, args.judged)
    if skipped:
        print(f"note: skipped the columns with more than two labels: "
              f"{', '.join(skipped)}", file=sys.stderr)
    result = evaluate_coders(columns, args.reference, judged, positive=args.positive,
                             N=args.N, baserate=args.baserate, conf_level=args.conf_level,
                             n_bootstrap=args.n_bootstrap, seed=args.seed,
                             interval=args.interval)
    if args.plot:
        from velmara.plot import forest  # explains a missing matplotlib

        save_figure(args.plot, (6.4, 4.8), lambda ax: forest(result, ax=ax))
    metric = metric_key("report", "--compare-metric", args.compare_metric)
    comparisons = []
    if len(judged) > 1:
        comparisons = velmara.compare_coders(
            columns, args.reference, judged, metric=metric, positive=args.positive,
            n_bootstrap=args.n_bootstrap, conf_level=args.conf_level, seed=args.seed).records()
    return {**result.to_dict(), "comparisons": comparisons}, _report_text


def _report_text(report: Mapping[str, Any]) -> str:
    """Each coder's evaluation, then the pairs of coders compared."""
    from velmara.results import comparisons_text, evaluations_text

    text = evaluations_text(report)
    if report["comparisons"]:
        text += "\n\n" + comparisons_text(report)
    return text


def prevalence(args: argparse.Namespace) -> tuple[object, Render]:
    """The prevalence of the judged coding's code in its population, from a checked FILE and
    the population's judged labels (a file, or their counts)."""
    from velmara._prevalence_result import prevalence_text
    from velmara.cli._files import _check_labels, _read_codings

    counts = (args.judged_positives, args.N)
    if (args.population is None) == (counts == (None, None)):
        given = "not both" if args.population else "one of them"
        raise CommandError("prevalence needs --population ALLFILE, or --judged-positives P "
                           f"with --N N: {given}")
    if args.population is None and None in counts:
        raise CommandError("--judged-positives and --N go together")
    columns, _, _ = labelled_columns("prevalence", args.file, args.reference, [args.judged])
    population: Any = counts
    if args.population is not None:
        every, lines = _read_codings(args.population)
        if args.judged not in every:
            raise CommandError(f"{args.population} has no column {args.judged!r} (columns: "
                               f"{', '.join(every)})")
        _check_labels(args.population, every, lines, [args.judged])
        population = every[args.judged]
    result = velmara.prevalence(columns[args.reference], columns[args.judged],
                                population=population, positive=args.positive,
                                conf_level=args.conf_level, method=args.method)
    if args.plot:
        from velmara.plot import prevalence as draw  # explains a missing matplotlib

        save_figure(args.plot, (6.4, 3.2), lambda ax: draw(result, ax=ax))
    return result.to_dict(), prevalence_text
