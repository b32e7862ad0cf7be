"""The commands: each turns the parsed arguments into a result and its renderer."""

from __future__ import annotations

import argparse
import inspect
import itertools
import sys
from collections.abc import Callable, Mapping
from typing import Any

import velmara
from velmara._evaluate import N_BOOTSTRAP
from velmara._vocabulary import metric_key
from velmara.cli._common import CommandError, Render, number, pairs
from velmara.cli._files import Codings, notes, pairs_of, read_codings, save_figure
from velmara.cli._population import PopulationFile
from velmara.results import (
    Comparison,
    Comparisons,
    Evaluations,
    format_fixed,
    format_value,
    text_table,
)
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
        from velmara.plot import operating_characteristic

        args.after.append(lambda: save_figure(args.plot, (6.4, 4.2), lambda ax: (
            operating_characteristic(args.x0, args.x1, args.N, args.allowed_errors,
                                     args.alpha, ax=ax))))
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
    from velmara._compare import compare_joint
    from velmara.cli._categories import category_comparison
    from velmara.results import comparison_text

    if args.reference is None or args.judged is None:
        raise CommandError("compare of a FILE needs --reference COL and --judged A B")
    several = category_comparison(args)
    if several is not None:
        return several.to_dict(), comparison_text
    codings = read_codings("compare", "compare_coders", args.inputs[0], args.reference,
                           args.judged, positive=_given(args.positive, "1"),
                           drop_missing=args.drop_missing)
    a, b = codings.judged
    joint, n_dropped = codings.joint(a, b, args.reference)
    pair = compare_joint("compare_coders", joint, a, b, _given(args.metric, "accuracy"),
                         _given(args.n_bootstrap, N_BOOTSTRAP), _given(args.conf_level, 0.95),
                         _given(args.seed, 0), n_dropped)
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
        from velmara._rho_test import rho_of_table
        from velmara.cli._categories import against_the_rest

        tables = against_the_rest("rho", "the rho test", args.labels, args.reference,
                                  [args.judged], args.positive, args.drop_missing)
        code_set = None
        if tables is not None:
            if args.population is not None:
                raise CommandError("rho: --population takes codings of two labels")
            table, _ = tables[args.judged]
        else:
            positive = _given(args.positive, "1")
            codings = read_codings("rho", "rho_test", args.labels, args.reference,
                                   [args.judged], positive=positive,
                                   drop_missing=args.drop_missing)
            table, _ = codings.table(args.judged)
            if args.population is not None:
                from velmara.cli._population import check_items, population_file

                if args.from_baserate is not None or args.ocs_length is not None:
                    raise CommandError("rho: --population gives the code set's size and base "
                                       "rate; drop --baserate and --ocs-length")
                population = population_file(args.population, [args.judged], positive,
                                             drop_missing=args.drop_missing, command="rho",
                                             function="rho_test")
                check_items(codings, population.codings, args.id, takes_by=False)
                counts = population.counts()
                code_set = (counts.positives[args.judged], counts.labelled[args.judged])
        result = rho_of_table("rho_test", table, args.from_baserate, **settings,
                              code_set=code_set)
    return result.to_dict(), rho_text


def report(args: argparse.Namespace) -> tuple[object, Render]:
    from velmara.cli._categories import category_report

    several = category_report(args)
    if several is not None:
        return several
    if args.weights is not None:
        raise CommandError("report: --weights is for a reference of more than two labels")
    args.positive = _given(args.positive, "1")
    codings = read_codings("report", "evaluate_coders", args.file, args.reference, args.judged,
                           positive=args.positive, drop_missing=args.drop_missing, by=args.by)
    population = _population_file(args, codings)
    metric = metric_key("report", "--compare-metric", args.compare_metric)
    if args.by is not None:
        from velmara.cli._codebook import codebook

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
        render = _report_text
    for line in notes(codings):  # only once the report stands: a failure is one line
        print(line, file=sys.stderr)
    return result, render


def _section(args: argparse.Namespace, codings: Codings, population: PopulationFile | None,
             metric: str, code: str | None = None,
             where: Callable[[tuple[str, ...]], bool] | None = None
             ) -> tuple[Evaluations, list[Comparison], list[dict[str, Any]]]:
    """Each judged coder's evaluation, each pair compared, and with a population file each
    coder's prevalence of the code, on the rows `where` picks (those of `code`)."""
    from velmara._compare import compare_joint
    from velmara._evaluate import evaluate_table
    from velmara._prevalence import prevalence_section

    counts = None if population is None else population.counts(code)
    N = args.N if counts is None else counts.n_items
    baserates = (counts.baserates() if counts is not None
                 else {} if args.baserate is None else _baserates(args.baserate, codings.judged))
    evaluations, prevalences = {}, []
    for coder in codings.judged:
        table, n_dropped = codings.table(coder, where)
        evaluations[coder] = evaluate_table("evaluate_coders", table, N, baserates.get(coder),
                                            args.conf_level, args.n_bootstrap, args.seed,
                                            args.interval, n_dropped)
        if counts is not None:
            prevalences.append(prevalence_section(coder, table, counts.positives[coder],
                                                  counts.n_items, conf_level=args.conf_level))
    comparisons = []
    for a, b in pairs_of(codings.judged):
        joint, n_dropped = codings.joint(a, b, args.reference, where=where)
        comparisons.append(compare_joint("compare_coders", joint, a, b, metric,
                                         args.n_bootstrap, args.conf_level, args.seed,
                                         n_dropped))
    return Evaluations(args.reference, evaluations), comparisons, prevalences


def with_holm(comparisons: list[Comparison]) -> list[dict[str, Any]]:
    """The comparisons' records, their p-values Holm-adjusted among all of them."""
    from velmara._compare import holm

    pvalues = holm([pair.pvalue for pair in comparisons])
    return Comparisons("", tuple(comparisons), tuple(pvalues)).records()


def _population_file(args: argparse.Namespace, codings: Codings) -> PopulationFile | None:
    """The counts of --population FILE (per code with --by), which give N and each judged
    coder's base rate in place of --N and --baserate."""
    if args.population is None:
        return None
    from velmara.cli._population import check_items, population_file

    if args.N is not None or args.baserate is not None:
        raise CommandError("report: --population FILE gives N and the base rates; drop "
                           "--N and --baserate")
    population = population_file(args.population, codings.judged, args.positive,
                                 drop_missing=args.drop_missing, by=args.by)
    check_items(codings, population.codings, args.id, args.by)
    return population


def _baserates(words: list[str], judged: list[str]) -> dict[str, float]:
    """--baserate B for a single judged coder, or CODER=B for each of several."""
    if len(words) == 1 and "=" not in words[0]:
        if len(judged) > 1:
            raise CommandError(f"report: --baserate {words[0]} would be every judged coder's "
                               f"base rate ({', '.join(judged)}); give each its own as "
                               f"{' '.join(f'{coder}=B' for coder in judged)}, or "
                               "--population FILE")
        return {judged[0]: _share(words[0])}
    rates = {}
    for word in words:
        coder, equals, value = word.rpartition("=")
        if not equals or coder not in judged:
            raise CommandError(f"report: --baserate {word}: give CODER=B for a judged coder "
                               f"({', '.join(judged)})")
        rates[coder] = _share(value)
    missing = [coder for coder in judged if coder not in rates]
    if missing:
        raise CommandError(f"report: --baserate gives no base rate for {', '.join(missing)}")
    return rates


def _share(text: str) -> float:
    try:
        return number(text)
    except argparse.ArgumentTypeError as error:
        raise CommandError(f"argument --baserate: {error}") from None


def _report_text(report: Mapping[str, Any]) -> str:
    """Each coder's evaluation, the pairs of coders compared, then each coder's prevalence
    of the code in the population."""
    from velmara._prevalence import prevalence_section_text
    from velmara.results import comparisons_text, evaluations_text

    text = evaluations_text(report)
    if report["comparisons"]:
        text += "\n\n" + comparisons_text(report)
    for section in report.get("prevalence", []):
        text += "\n\n" + prevalence_section_text(section)
    return text


def prevalence(args: argparse.Namespace) -> tuple[object, Render]:
    """The prevalence of the judged coding's code in its population, from a checked FILE and
    the population's judged labels (a file, or their counts)."""
    from velmara._prevalence import prevalence_of_table
    from velmara._prevalence_result import prevalence_text
    from velmara.cli._categories import category_prevalence_command

    several = category_prevalence_command(args)
    if several is not None:
        return several
    args.positive = _given(args.positive, "1")
    counts = (args.judged_positives, args.N)
    if (args.population is None) == (counts == (None, None)):
        given = "not both" if args.population else "one of them"
        raise CommandError("prevalence needs --population ALLFILE, or --judged-positives P "
                           f"with --N N: {given}")
    if args.population is None and None in counts:
        raise CommandError("--judged-positives and --N go together")
    codings = read_codings("prevalence", "prevalence", args.file, args.reference, [args.judged],
                           positive=args.positive)
    table, _ = codings.table(args.judged)
    judged_positives, N = counts
    if args.population is not None:
        from velmara.cli._population import check_items, population_file

        population = population_file(args.population, [args.judged], args.positive,
                                     command="prevalence", function="prevalence")
        check_items(codings, population.codings, args.id, takes_by=False)
        every = population.counts()
        judged_positives, N = every.positives[args.judged], every.n_items
    result = prevalence_of_table(table, judged_positives, N, args.conf_level, args.method)
    if args.plot:
        from velmara.plot import prevalence as draw

        args.after.append(lambda: save_figure(args.plot, (6.4, 3.2),
                                              lambda ax: draw(result, ax=ax)))
    return result.to_dict(), prevalence_text
