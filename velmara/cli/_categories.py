"""Files of codings in several categories: their k x k tables, and the report on them."""

from __future__ import annotations

import argparse
import io
import shutil
import sys
import tempfile
from collections import Counter
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

from velmara._columns import check_columns
from velmara._evaluate_table import N_BOOTSTRAP
from velmara._labels import ConfusionMatrix
from velmara._vocabulary import RATES, metric_key
from velmara.cli._common import CommandError
from velmara.cli._files import label
from velmara.cli._tally import Choice, Tally, display_name, tally
from velmara.results import Comparison


@dataclass(frozen=True)
class CategoryFile:
    """The counts of a file whose reference column holds more than two labels."""

    tally: Tally
    reference: str
    judged: list[str]
    categories: tuple[str, ...]
    drop_missing: bool
    skipped: list[str]  # columns chosen by default that hold labels the reference does not

    def table(self, coder: str) -> tuple[np.ndarray, int]:
        """The coder's k x k table against the reference (rows), and the items left out
        for an empty cell in either column."""
        places = [self.tally.columns.index(self.reference), self.tally.columns.index(coder)]
        pairs: Counter[tuple[str, str]] = Counter()
        for key, count in self.tally.counts.items():
            pairs[key[places[0]], key[places[1]]] += count
        n_dropped = sum(count for pair, count in pairs.items() if "" in pair)
        if n_dropped and not self.drop_missing:
            name = self.reference if any(pair[0] == "" for pair in pairs) else coder
            raise CommandError(f"{display_name(self.tally.path)}: no label in column {name!r} "
                               f"for {n_dropped} items; --drop-missing leaves out the items "
                               "without a label")
        index = {category: i for i, category in enumerate(self.categories)}
        k = len(self.categories)
        table = np.zeros((k, k), dtype=np.int64)
        for (reference, judged), count in pairs.items():
            if "" not in (reference, judged):
                table[index[reference], index[judged]] += count
        if not table.any():
            raise CommandError(f"{display_name(self.tally.path)}: no item has a label in both "
                               f"{self.reference} and {coder}")
        return table, n_dropped

    def against_the_rest(self, coder: str, positive: str) -> tuple[ConfusionMatrix, int]:
        """The coder's two-by-two table of the positive category against the others."""
        table, n_dropped = self.table(coder)
        p = self.categories.index(positive)
        tp = int(table[p, p])
        fp, fn = int(table[:, p].sum()) - tp, int(table[p].sum()) - tp
        return ConfusionMatrix(tp, fp, fn, int(table.sum()) - tp - fp - fn), n_dropped

    def paired_joint(self, a: str, b: str, positive: str | None) -> tuple[np.ndarray, int]:
        """The joint counts (a, b, reference; 0 marks) that compare tests: of the positive
        category against the rest, or without one of each item coded right (0) or wrong;
        and the items left out for an empty cell."""
        places = [self.tally.columns.index(name) for name in (a, b, self.reference)]
        joint = np.zeros((2, 2, 2), dtype=np.int64)
        n_dropped = 0
        for key, count in self.tally.counts.items():
            label_a, label_b, reference = (key[place] for place in places)
            if "" in (label_a, label_b, reference):
                n_dropped += count
                continue
            mark = reference if positive is None else positive
            joint[int(label_a != mark), int(label_b != mark),
                  int(positive is not None and reference != positive)] += count
        self._check_dropped(n_dropped, f"{a}, {b} or {self.reference}")
        return joint, n_dropped

    def joint_categories(self, a: str, b: str) -> tuple[np.ndarray, int]:
        """The k**3 joint counts of a, b and the reference (index (a * k + b) * k +
        reference), and the items left out for an empty cell."""
        places = [self.tally.columns.index(name) for name in (a, b, self.reference)]
        index = {category: i for i, category in enumerate(self.categories)}
        k = len(self.categories)
        joint = np.zeros(k ** 3, dtype=np.int64)
        n_dropped = 0
        for key, count in self.tally.counts.items():
            labels = [key[place] for place in places]
            if "" in labels:
                n_dropped += count
                continue
            joint[(index[labels[0]] * k + index[labels[1]]) * k + index[labels[2]]] += count
        self._check_dropped(n_dropped, f"{a}, {b} or {self.reference}")
        return joint, n_dropped

    def _check_dropped(self, n_dropped: int, columns: str) -> None:
        if n_dropped and not self.drop_missing:
            raise CommandError(f"{display_name(self.tally.path)}: no label in {n_dropped} "
                               f"items of {columns}; --drop-missing leaves out the items "
                               "without a label")

    def check_positive(self, command: str, positive: object) -> str:
        """The category that --positive names: the same text, or the same number however
        the file writes it."""
        return category_named(command, positive, self.categories)


def category_named(command: str, positive: object, categories: Sequence[str]) -> str:
    """The category of `categories` (as the file writes them) that --positive names."""
    for category in categories:
        if category == positive or label(category) == positive:
            return category
    raise CommandError(f"{command}: no label is the positive label {positive!r}; the "
                       f"categories are {', '.join(categories)}")


def against_the_rest(command: str, what: str, path: str, reference: str, judged: list[str],
                     positive: str | None, drop_missing: bool
                     ) -> dict[str, tuple[ConfusionMatrix, int]] | None:
    """For a method of two labels (`what`): each judged column's table of the --positive
    category against the rest when the reference holds more than two labels; else None."""
    labels = reference_labels(command, path, reference)
    if len(labels) <= 2:
        return None
    if positive is None:
        raise CommandError(f"{command}: {what} takes two labels, and {reference} holds "
                           f"{len(labels)} ({', '.join(sorted_labels(set(labels)))}); pass "
                           "--positive LABEL to take one category against the rest")
    codings = read_category_file(command, path, reference, judged, drop_missing)
    positive = codings.check_positive(command, positive)
    return {coder: codings.against_the_rest(coder, positive) for coder in judged}


class _Rewinding(io.BufferedReader):
    """A file that goes back to its start when closed, so that it can be read again."""

    def close(self) -> None:
        self.seek(0)


def _rereadable_standard_input() -> None:
    """Standard input copied to a temporary file on disk, read from its start by every
    pass over "-" (the first pass only tells whether the second is of several labels)."""
    if isinstance(sys.stdin.buffer, _Rewinding):
        return
    copy = tempfile.TemporaryFile(buffering=0)
    shutil.copyfileobj(sys.stdin.buffer, copy)
    copy.seek(0)
    sys.stdin = io.TextIOWrapper(_Rewinding(copy))


def reference_labels(command: str, path: str, reference: str) -> list[str]:
    """The labels of the reference column (empty cells aside), from one pass over the file."""
    if path == "-":
        _rereadable_standard_input()

    def choose(header: list[str]) -> Choice:
        check_columns(command, header, reference, None)
        return Choice([reference], unbounded=[reference])

    counts = tally(path, choose)
    return [key[0] for key in counts.counts if key[0] != ""]


def read_category_file(command: str, path: str, reference: str,
                       judged: Sequence[str] | None, drop_missing: bool) -> CategoryFile:
    """Counts a file whose reference holds several categories. Without `judged`, the
    judged columns are the others whose labels are all the reference's."""
    def choose(header: list[str]) -> Choice:
        check_columns(command, header, reference, judged)
        named = [reference, *(judged if judged is not None else
                              [name for name in header if name and name != reference])]
        return Choice(named, unbounded=named)

    counts = tally(path, choose)
    labels = {name: {key[i] for key in counts.counts} - {""}
              for i, name in enumerate(counts.columns)}
    chosen, skipped = list(judged or []), list[str]()
    if judged is None:
        for name in counts.columns[1:]:
            fits = labels[name] <= labels[reference] and "" not in {
                key[counts.columns.index(name)] for key in counts.counts}
            (chosen if fits else skipped).append(name)
        if not chosen:
            raise CommandError(f"{command}: no column besides {reference!r} holds only labels "
                               f"of {reference!r} in every cell")
    every = set().union(*(labels[name] for name in [reference, *chosen]))
    return CategoryFile(counts, reference, chosen, sorted_labels(every), drop_missing, skipped)


def sorted_labels(labels: set[str]) -> tuple[str, ...]:
    """The labels in numeric order when every one is a number, else in text order."""
    try:
        return tuple(sorted(labels, key=float))
    except ValueError:
        return tuple(sorted(labels))


def category_report(args: argparse.Namespace) -> tuple[dict[str, Any], Any] | None:
    """The report of a file whose reference column holds more than two labels; None for
    one of at most two, which the two-label report takes."""
    from velmara._categories import evaluate_category_table

    if args.by is not None or len(reference_labels("report", args.file, args.reference)) <= 2:
        return None
    for option, given in (("--population", args.population), ("--baserate", args.baserate)):
        if given is not None and args.positive is None:
            raise CommandError(f"report: {option} is for one category against the rest, and "
                               f"{args.reference} holds more than two labels; pass "
                               "--positive LABEL for one category against the rest")
    if args.population is not None:
        raise CommandError("report: --population takes a reference of two labels")
    codings = read_category_file("report", args.file, args.reference, args.judged,
                                 args.drop_missing)
    if args.positive is not None:
        result = _one_against_the_rest(args, codings)
    else:
        coders: list[dict[str, Any]] = []
        records: list[dict[str, Any]] = []
        for coder in codings.judged:
            table, n_dropped = codings.table(coder)
            evaluation = evaluate_category_table(
                "evaluate_coders", codings.categories, table, args.N, args.conf_level,
                args.n_bootstrap, args.seed, args.interval, args.weights, n_dropped).to_dict()
            records.extend({"coder": coder, **record} for record in evaluation.pop("metrics"))
            coders.append({"coder": coder, **evaluation})
        report = {"reference": args.reference, "coders": coders, "metrics": records,
                  "comparisons": _comparisons(args, codings)}
        result = (report, report_text)
        if args.plot:
            from velmara.cli._files import save_figure
            from velmara.plot import forest

            rows = 2 + 2 * len(codings.categories) * len(codings.judged)
            args.after.append(lambda: save_figure(args.plot, (6.4, 1.5 + 0.25 * rows),
                                                  lambda ax: forest(records, ax=ax)))
    if codings.skipped:
        print("note: skipped the columns with labels the reference does not hold: "
              + ", ".join(codings.skipped), file=sys.stderr)
    return result


def _one_against_the_rest(args: argparse.Namespace,
                          codings: CategoryFile) -> tuple[dict[str, Any], Any]:
    """Each coder's two-label evaluation of the --positive category against the others."""
    from velmara._evaluate_table import evaluate_table
    from velmara.cli._common import baserates_given
    from velmara.results import Evaluations, evaluations_text

    if args.weights is not None:
        raise CommandError("report: --weights is for every category, not for --positive")
    args.positive = codings.check_positive("report", args.positive)
    baserates = {} if args.baserate is None else baserates_given(args.baserate, codings.judged)
    evaluations = {}
    for coder in codings.judged:
        cells, n_dropped = codings.against_the_rest(coder, args.positive)
        evaluations[coder] = evaluate_table("evaluate_coders", cells, args.N,
                                            baserates.get(coder), args.conf_level,
                                            args.n_bootstrap, args.seed, args.interval,
                                            n_dropped, args.positive)
    return Evaluations(args.reference, evaluations).to_dict(), evaluations_text


def _comparisons(args: argparse.Namespace, codings: CategoryFile) -> list[dict[str, Any]]:
    """Each pair of judged coders compared in accuracy over every category, their p-values
    Holm-adjusted."""
    from velmara._categories import compare_kappa_of_categories
    from velmara._compare import compare_joint
    from velmara.cli._files import pairs_of
    from velmara.cli._report import with_holm

    pairs = pairs_of(codings.judged)
    metric = metric_key("report", "--compare-metric", args.compare_metric)
    if pairs and metric not in ("accuracy", "kappa"):
        raise CommandError("report: --compare-metric on a reference of more than two labels "
                           "is accuracy or kappa (pass --positive LABEL to compare one "
                           "category against the rest)")
    comparisons = []
    for a, b in pairs:
        settings = (args.n_bootstrap, args.conf_level, args.seed)
        if metric == "kappa":
            joint, n_dropped = codings.joint_categories(a, b)
            comparisons.append(compare_kappa_of_categories(
                "compare_coders", codings.categories, joint, a, b, *settings, n_dropped))
        else:
            joint, n_dropped = codings.paired_joint(a, b, None)
            comparisons.append(compare_joint("compare_coders", joint, a, b, "accuracy",
                                             *settings, n_dropped))
    return with_holm(comparisons)


def report_text(report: Mapping[str, Any]) -> str:
    """Each coder's evaluation in several categories, under a heading; then the pairs of
    coders compared."""
    from velmara._category_result import category_evaluation_text
    from velmara.results import comparisons_text

    parts = []
    for summary in report["coders"]:
        coder = summary["coder"]
        rows = [{key: value for key, value in record.items() if key != "coder"}
                for record in report["metrics"] if record["coder"] == coder]
        parts.append(f"{coder} against {report['reference']}\n"
                     + category_evaluation_text({**summary, "metrics": rows}))
    if report["comparisons"]:
        parts.append(comparisons_text(report))
    return "\n\n".join(parts)


def category_comparison(args: argparse.Namespace) -> Comparison | None:
    """compare FILE of two judged columns when the reference holds more than two labels:
    in accuracy (items right or wrong) or kappa over every category, or any metric of the
    --positive category against the rest; else None."""
    from velmara._categories import compare_kappa_of_categories
    from velmara._compare import compare_joint

    path, (a, b) = args.inputs[0], args.judged
    if len(reference_labels("compare", path, args.reference)) <= 2:
        return None
    metric = metric_key("compare_coders", "metric",
                        "accuracy" if args.metric is None else args.metric, RATES)
    if args.positive is None and metric not in ("accuracy", "kappa"):
        raise CommandError(f"compare: {metric} of codings in more than two categories is one "
                           "category's against the rest: pass --positive LABEL (accuracy "
                           "and kappa compare the codings over every category)")
    codings = read_category_file("compare", path, args.reference, args.judged,
                                 args.drop_missing)
    defaults: dict[str, Any] = {"n_bootstrap": N_BOOTSTRAP, "conf_level": 0.95, "seed": 0}
    settings = {name: default if getattr(args, name) is None else getattr(args, name)
                for name, default in defaults.items()}
    if args.positive is None and metric == "kappa":
        joint, n_dropped = codings.joint_categories(a, b)
        return compare_kappa_of_categories("compare_coders", codings.categories, joint, a, b,
                                           n_dropped=n_dropped, **settings)
    if args.positive is not None:
        args.positive = codings.check_positive("compare", args.positive)
    joint, n_dropped = codings.paired_joint(a, b, args.positive)
    return compare_joint("compare_coders", joint, a, b, metric, n_dropped=n_dropped,
                         positive=args.positive, **settings)


def category_prevalence_command(args: argparse.Namespace) -> tuple[dict[str, Any], Any] | None:
    """`velmara prevalence` of a checked FILE whose reference holds more than two labels,
    with the population's judged labels in --population ALLFILE; None for two labels."""
    from velmara._category_prevalence import category_prevalence, category_prevalence_text

    if args.positive is not None:
        return _prevalence_against_the_rest(args)
    if len(reference_labels("prevalence", args.file, args.reference)) <= 2:
        return None
    if args.population is None:
        raise CommandError(f"prevalence: {args.reference} holds more than two labels: give "
                           "the population's judged labels as --population ALLFILE (or "
                           "--positive LABEL for one category against the rest)")
    codings = read_category_file("prevalence", args.file, args.reference, [args.judged],
                                 False)
    population = _judged_counts(args.population, args.judged)
    categories = sorted_labels(set(codings.categories) | set(population))
    codings = CategoryFile(codings.tally, codings.reference, codings.judged, categories, False,
                           [])
    table, _ = codings.table(args.judged)
    result = category_prevalence(categories, table,
                                 [population.get(category, 0) for category in categories],
                                 args.conf_level, args.method)
    return result.to_dict(), category_prevalence_text


def _prevalence_against_the_rest(args: argparse.Namespace) -> tuple[dict[str, Any], Any] | None:
    """The two-label prevalence of the --positive category against the rest, when the
    reference holds more than two labels; else None."""
    from velmara._prevalence import prevalence_of_table
    from velmara._prevalence_result import prevalence_text

    tables = against_the_rest("prevalence", "", args.file, args.reference, [args.judged],
                              args.positive, False)
    if tables is None:
        return None
    table, _ = tables[args.judged]
    judged_positives, N = args.judged_positives, args.N
    if args.population is not None:
        counts = _judged_counts(args.population, args.judged)
        category = category_named("prevalence", args.positive, sorted_labels(set(counts)))
        judged_positives, N = counts.get(category, 0), sum(counts.values())
    if judged_positives is None or N is None:
        raise CommandError("prevalence needs --population ALLFILE, or --judged-positives P "
                           "with --N N")
    result = prevalence_of_table(table, judged_positives, N, args.conf_level, args.method,
                                 positive=args.positive)
    return result.to_dict(), prevalence_text


def _judged_counts(path: str, judged: str) -> dict[str, int]:
    """The population file's count of items per label of the judged column."""
    def choose(header: list[str]) -> Choice:
        if judged not in header:
            raise CommandError(f"{path} has no column {judged!r} (columns: "
                               f"{', '.join(header)})")
        return Choice([judged], unbounded=[judged])

    counts = tally(path, choose)
    if ("",) in counts.counts:
        raise CommandError(f"{display_name(path)}: no label in column {judged!r} for "
                           f"{counts.counts[('',)]} items")
    return {key[0]: count for key, count in counts.counts.items()}
