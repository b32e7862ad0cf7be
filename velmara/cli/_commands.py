"""The commands: each turns the parsed arguments into a result and its renderer."""

from __future__ import annotations

import argparse
import dataclasses
import inspect
import itertools
import sys
from collections.abc import Callable, Mapping
from typing import Any

import velmara
from velmara._core import power_point
from velmara._inference import PowerPointOutside, kappa_accuracy
from velmara._prevalence import prevalence_section
from velmara._prevalence_result import Prevalence, prevalence_text
from velmara._render import format_fixed, format_value, text_table
from velmara._rho_test import rho_of_table, rho_result
from velmara._vocabulary import metric_key
from velmara.cli._categories import (
    against_the_rest,
    category_comparison,
    category_prevalence_command,
    category_report,
)
from velmara.cli._codebook import codebook
from velmara.cli._common import (
    CommandError,
    Render,
    baserates_given,
    default,
    deprecated,
    number,
    pairs,
)
from velmara.cli._files import Codings, notes, pairs_of, read_codings, save_figure
from velmara.cli._population import PopulationFile, check_items, population_file
from velmara.cli._report import report_text, with_holm
from velmara.results import Comparison, Evaluations, comparison_text, rho_text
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
    plan = _planned(velmara.ps_proportion, args.x0, args.x1, args.N, args.allowed_errors,
                    args.alpha)
    if args.plot:
        from velmara.plot import operating_characteristic

        args.after.append(lambda: save_figure(args.plot, (6.4, 4.2), lambda ax: (
            operating_characteristic(args.x0, args.x1, args.N, args.allowed_errors,
                                     args.alpha, ax=ax))))
    return plan, pairs


def plan_kappa(args: argparse.Namespace) -> tuple[object, Render]:
    """The plan, and the accuracies it is made for: the one kappa0 allows (to be exceeded)
    and the one at which the power is computed."""
    accuracy1 = args.accuracy1
    if args.kappa1 is not None:
        deprecated("--kappa1", "--accuracy1 (it always was an accuracy)")
        if accuracy1 != default(velmara.ps_kappa, "accuracy1"):
            raise CommandError("plan kappa: give --accuracy1 or its old name --kappa1, not both")
        accuracy1 = args.kappa1
    plan = _planned(velmara.ps_kappa, args.kappa0, args.baserate, accuracy1, args.N,
                    args.allowed_errors, args.alpha)
    accuracy0 = kappa_accuracy("ps_kappa", args.kappa0, args.baserate)
    return {**plan, "accuracy0": accuracy0,
            "accuracy1": power_point(accuracy0, accuracy1)}, pairs


def _planned(planner: Callable[..., Any], *arguments: Any) -> Any:
    """The planner's plan; an x1 out of range is said without the pointer to Python."""
    try:
        return planner(*arguments)
    except PowerPointOutside as error:
        raise CommandError(error.rule) from None


def plan_estimate(args: argparse.Namespace) -> tuple[object, Render]:
    """What a passed check shows: the proportion of correct items exceeded, and with a base
    rate the kappa exceeded."""
    check = (args.n, args.N, args.allowed_errors, args.alpha)
    shown = {"x0": velmara.ps_est_proportion(*check)}
    if args.baserate is not None:
        n, *rest = check
        shown["kappa0"] = velmara.ps_est_kappa(n, args.baserate, *rest)
    return shown, pairs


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
                 "positive": "--positive", "conf_level": "--conf-level", "seed": "--seed",
                 "drop_missing": "--drop-missing"}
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
    given = [option for name, option in options.items()
             if getattr(args, name) not in (None, False)]
    if given:
        raise CommandError(f"compare of {form} does not take {', '.join(given)}")


def _compare_file(args: argparse.Namespace) -> tuple[object, Render]:
    if args.reference is None or args.judged is None:
        raise CommandError("compare of a FILE needs --reference COL and --judged A B")
    if len(args.judged) != 2:
        raise CommandError(_two_judged(args))
    several = category_comparison(args)
    if several is not None:
        return several.to_dict(), comparison_text
    positive = _given(args.positive, 1)
    codings = read_codings("compare", "compare_coders", args.inputs[0], args.reference,
                           args.judged, positive=positive, drop_missing=args.drop_missing)
    columns = (*codings.judged, codings.reference)
    data, weights = codings.rows(*columns, check=[columns])
    [pair] = velmara.compare_coders(
        data, codings.reference, codings.judged,
        metric=_given(args.metric, default(velmara.compare_coders, "metric")), positive=positive,
        n_bootstrap=_given(args.n_bootstrap, default(velmara.compare_coders, "n_bootstrap")),
        conf_level=_given(args.conf_level, default(velmara.compare_coders, "conf_level")),
        seed=_given(args.seed, default(velmara.compare_coders, "seed")),
        missing="drop" if args.drop_missing else "raise", counts=weights)
    return pair.to_dict(), comparison_text


def _two_judged(args: argparse.Namespace) -> str:
    """What to say when compare of a FILE is given other than two judged columns."""
    judged = " ".join(args.judged)
    if len(args.judged) < 2:
        return f"compare of a FILE compares two judged columns, got one: {judged}"
    return (f"compare of a FILE compares two judged columns, got {len(args.judged)}: {judged}; "
            f"report compares every pair: velmara report {args.inputs[0]} --reference "
            f"{args.reference} --judged {judged}")


def _given(value: Any, otherwise: Any) -> Any:
    """An option's value, or the function's default when the option was not given."""
    return otherwise if value is None else value


def _compare_tables(args: argparse.Namespace) -> tuple[object, Render]:
    cells = []
    for name, text in zip(_CELLS_OF_TWO_TABLES, args.inputs):
        try:
            cells.append(number(text))
        except argparse.ArgumentTypeError as error:
            raise CommandError(f"argument {name}: {error}") from None
    metric = args.inputs[-1]
    tp1, fp1, fn1, tn1, tp2, fp2, fn2, tn2 = cells
    pvalue = velmara.p_diff(tp1, fp1, fn1, tn1, tp2, fp2, fn2, tn2,
                            _given(args.n_sample, 0), metric,  # 0: each table's own size
                            _given(args.n_set, default(velmara.p_diff, "n_set")),
                            _given(args.n_bootstrap, default(velmara.p_diff, "n_bootstrap")),
                            _given(args.alpha, default(velmara.p_diff, "alpha")))
    key = metric_key("p_diff", "metric", metric)  # p_diff has accepted the name
    return {"metric": metric,
            "first": dict(velmara.calculate_metrics(*cells[:4]))[key],
            "second": dict(velmara.calculate_metrics(*cells[4:]))[key],
            "pvalue": pvalue}, pairs


def rho(args: argparse.Namespace) -> tuple[object, Render]:
    settings = {name: getattr(args, name) for name in RHO_SETTINGS}
    given = [args.x, args.baserate, args.test_set_length]
    if args.labels is None:
        if None in given:
            raise CommandError("give X BASERATE TEST_SET_LENGTH, or --from FILE with "
                                "--reference and --judged")
        if args.population is not None:
            raise CommandError("--population needs --from FILE (X, BASERATE and "
                               "TEST_SET_LENGTH describe no items)")
        settings["ocs_length"] = _given(settings["ocs_length"], RHO_SETTINGS["ocs_length"])
        result = rho_result(*given, **settings)
    else:
        if args.reference is None or args.judged is None:
            raise CommandError("--from needs --reference COL and --judged COL")
        if given != [None] * 3:
            raise CommandError("--from gives X and TEST_SET_LENGTH: drop the positional "
                                "arguments (--baserate sets the base rate)")
        if len(args.judged) != 1:
            raise CommandError(f"rho --from takes one judged column, got {len(args.judged)}: "
                               f"{' '.join(args.judged)}; run rho once for each")
        [judged] = args.judged
        tables = against_the_rest("rho", "the rho test", args.labels, args.reference, [judged],
                                  args.positive, args.drop_missing)
        if tables is not None:
            if args.population is not None:
                raise CommandError("rho: --population takes codings of two labels")
            table, n_dropped = tables[judged]
            result = dataclasses.replace(
                rho_of_table("rho_test", table, args.from_baserate, **settings),
                n_dropped=n_dropped, positive=args.positive)
            return result.to_dict(), rho_text
        positive = _given(args.positive, 1)
        codings = read_codings("rho", "rho_test", args.labels, args.reference, [judged],
                               positive=positive, drop_missing=args.drop_missing)
        code_set = None
        if args.population is not None:
            if args.from_baserate is not None or args.ocs_length is not None:
                raise CommandError("rho: --population gives the code set's size and base "
                                   "rate; drop --baserate and --ocs-length")
            population = population_file(args.population, [judged], positive,
                                         drop_missing=args.drop_missing, command="rho",
                                         function="rho_test")
            check_items(codings, population.codings, args.id, takes_by=False)
            every = population.counts()
            code_set = (every.positives[judged], every.labelled[judged])
        columns = (judged, codings.reference)
        data, counts = codings.rows(*columns, check=[columns])
        result = velmara.rho_test(data[codings.reference], data[judged],
                                  baserate=args.from_baserate, positive=positive,
                                  population=code_set,
                                  missing="drop" if args.drop_missing else "raise",
                                  counts=counts, **settings)
    return result.to_dict(), rho_text


def report(args: argparse.Namespace) -> tuple[object, Render]:
    several = category_report(args)
    if several is not None:
        return several
    if args.weights is not None:
        raise CommandError("report: --weights is for a reference of more than two labels")
    args.positive = _given(args.positive, 1)
    codings = read_codings("report", "evaluate_coders", args.file, args.reference, args.judged,
                           positive=args.positive, drop_missing=args.drop_missing, by=args.by)
    population = _population_file(args, codings)
    metric = metric_key("report", "--compare-metric", args.compare_metric)
    if args.by is not None:
        result, render = codebook(codings, args.by, lambda code, where: _section(
            args, codings, population, metric, code, where))
        if args.plot:
            from velmara.plot import forest

            records = [{"code": part["code"], **record} for part in result["codes"]
                       for record in part["metrics"]]
            rows = 4 * len({(record["code"], record["coder"]) for record in records})
            args.after.append(lambda: save_figure(args.plot, (6.4, 1.5 + 0.25 * rows),
                                                  lambda ax: forest(records, ax=ax)))
    else:
        evaluations, comparisons, prevalences = _section(args, codings, population, metric)
        if args.plot:
            from velmara.plot import forest

            args.after.append(lambda: save_figure(args.plot, (6.4, 4.8),
                                                  lambda ax: forest(evaluations, ax=ax)))
        result = {**evaluations.to_dict(), "comparisons": with_holm(comparisons)}
        if population is not None:
            result["prevalence"] = prevalences
        render = report_text
    for line in notes(codings):  # only once the report stands: a failure is one line
        print(line, file=sys.stderr)
    return result, render


def _section(args: argparse.Namespace, codings: Codings, population: PopulationFile | None,
             metric: str, code: str | None = None,
             where: Callable[[tuple[str, ...]], bool] | None = None
             ) -> tuple[Evaluations, list[Comparison], list[dict[str, Any]]]:
    """Each judged coder's evaluation, each pair compared, and with a population file each
    coder's prevalence of the code, on the rows `where` picks (those of `code`)."""
    counts = None if population is None else population.counts(code)
    N = args.N if counts is None else counts.n_items
    baserates = (counts.baserates() if counts is not None else None
                 if args.baserate is None else baserates_given(args.baserate, codings.judged))
    pairs = [(a, b, codings.reference) for a, b in pairs_of(codings.judged)]
    data, weights = codings.rows(codings.reference, *codings.judged, where=where, check=[
        *((coder, codings.reference) for coder in codings.judged), *pairs])
    settings = {"positive": args.positive, "n_bootstrap": args.n_bootstrap,
                "conf_level": args.conf_level, "seed": args.seed, "counts": weights,
                "missing": "drop" if args.drop_missing else "raise"}
    evaluations = velmara.evaluate_coders(data, codings.reference, codings.judged, N=N,
                                          baserate=baserates, interval=args.interval,
                                          **settings)
    comparisons = [] if not pairs else list(velmara.compare_coders(
        data, codings.reference, codings.judged, metric=metric, **settings))
    prevalences = [] if counts is None else [
        prevalence_section(coder, evaluations[coder].table, counts.positives[coder],
                           counts.n_items, conf_level=args.conf_level, positive=args.positive)
        for coder in codings.judged]
    return evaluations, comparisons, prevalences


def _population_file(args: argparse.Namespace, codings: Codings) -> PopulationFile | None:
    """The counts of --population FILE (per code with --by), which give N and each judged
    coder's base rate in place of --N and --baserate."""
    if args.population is None:
        return None
    if args.N is not None or args.baserate is not None:
        raise CommandError("report: --population FILE gives N and the base rates; drop "
                           "--N and --baserate")
    population = population_file(args.population, codings.judged, args.positive,
                                 drop_missing=args.drop_missing, by=args.by)
    check_items(codings, population.codings, args.id, args.by)
    return population


def prevalence(args: argparse.Namespace) -> tuple[object, Render]:
    """The prevalence of the judged coding's code in its population, from a checked FILE and
    the population's judged labels (a file, or their counts)."""
    several = category_prevalence_command(args)
    if several is not None:
        return several
    args.positive = _given(args.positive, 1)
    counts = (args.judged_positives, args.N)
    if (args.population is None) == (counts == (None, None)):
        given = "not both" if args.population else "one of them"
        raise CommandError("prevalence needs --population ALLFILE, or --judged-positives P "
                           f"with --N N: {given}")
    if args.population is None and None in counts:
        raise CommandError("--judged-positives and --N go together")
    codings = read_codings("prevalence", "prevalence", args.file, args.reference, [args.judged],
                           positive=args.positive)
    columns = (args.judged, codings.reference)
    data, weights = codings.rows(*columns, check=[columns])
    judged_positives, N = counts
    if args.population is not None:
        population = population_file(args.population, [args.judged], args.positive,
                                     command="prevalence", function="prevalence")
        check_items(codings, population.codings, args.id, takes_by=False)
        every = population.counts()
        judged_positives, N = every.positives[args.judged], every.n_items
    result = velmara.prevalence(data[codings.reference], data[args.judged],
                                population=(judged_positives, N), positive=args.positive,
                                conf_level=args.conf_level, method=args.method, counts=weights)
    assert isinstance(result, Prevalence)  # counted rows hold two labels
    if args.plot:
        from velmara.plot import prevalence as draw

        args.after.append(lambda: save_figure(args.plot, (6.4, 3.2),
                                              lambda ax: draw(result, ax=ax)))
    return result.to_dict(), prevalence_text
