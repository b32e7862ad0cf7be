"""The evaluation of a coding in several categories, and its text, dict and frame."""

from __future__ import annotations

from collections.abc import Iterator, Mapping, Sequence
from dataclasses import asdict, dataclass
from typing import Any

from velmara._methods_text import evaluation_methods
from velmara._render import data_frame, format_fixed, make_plain, text_table
from velmara.results import METRIC_COLUMNS, MetricEstimate, dropped_text, left_out_text

# The rows of the whole coding, and those of each category against the rest.
OVERALL = ("accuracy", "kappa", "weighted_kappa", "macro_precision", "macro_recall",
           "macro_F1")
PER_CATEGORY = ("baserate", "baserate2", "precision", "recall", "F1")

METHOD_NAMES = {"wilson_cc": "continuity-corrected Wilson score",
                "bca+score": "BCa bootstrap and score", "bca": "BCa bootstrap",
                "percentile": "percentile bootstrap"}

# Why a row is undefined on the items coded.
UNDEFINED_BECAUSE = {
    "kappa": "the expected agreement is 1: both codings put every item in one category",
    "weighted_kappa": "the expected weighted disagreement is 0: both codings put every item "
                      "in one category",
    "precision": "the judged coding never uses the category",
    "recall": "the reference never uses the category",
    "F1": "neither coding uses the category",
    "macro_precision": "the judged coding never uses a category",
    "macro_recall": "the reference never uses a category",
    "macro_F1": "neither coding uses a category",
}


@dataclass(frozen=True)
class CategoryEvaluation:
    """How well a coding in several categories agrees with a reference; made by
    `velmara.evaluate` on codings of more than two labels (or with ``categories``).

    Attributes
    ----------
    categories : tuple
        The categories, in the order of the table's rows and columns.
    table : tuple of tuples of int
        The k x k table: ``table[i][j]`` items the reference puts in category
        i and the judged coding in category j.
    n_items : int
        Items coded.
    N : int or None
        Items in the coded population, when given.
    conf_level : float
        Level of the intervals and of the population ranges.
    n_bootstrap : int
        Number of bootstrap resamples.
    seed : int
        Seed of the resamples.
    weights : str or None
        "linear" or "quadratic" for the weighted kappa's disagreement
        weights; None when no weighted kappa was asked for.
    metrics : tuple of MetricEstimate
        The whole coding's rows: accuracy, kappa, weighted_kappa (with
        ``weights``), macro_precision, macro_recall and macro_F1.
    by_category : tuple of tuples of MetricEstimate
        For each category, in order, its rows against the rest: baserate
        (its share in the judged coding), baserate2 (in the reference),
        precision, recall and F1.
    n_dropped : int
        Items left out for lacking a label (``missing="drop"``); 0 otherwise.

    ``result["kappa"]`` picks a row of the whole coding, ``result["A", "recall"]``
    one of category "A"; ``records()``, ``to_dict()``, ``to_frame()`` and
    ``str()`` give them all, each record with its "category" (None for the
    whole coding).
    """

    categories: tuple[object, ...]
    table: tuple[tuple[int, ...], ...]
    n_items: int
    N: int | None
    conf_level: float
    n_bootstrap: int
    seed: int
    weights: str | None
    metrics: tuple[MetricEstimate, ...]
    by_category: tuple[tuple[MetricEstimate, ...], ...]
    n_dropped: int = 0

    def __post_init__(self) -> None:
        make_plain(self)

    def __getitem__(self, key: str | tuple[object, str]) -> MetricEstimate:
        if isinstance(key, tuple):
            category, metric = key
            if category not in self.categories:
                raise KeyError(f"CategoryEvaluation: no category {category!r}")
            rows = self.by_category[self.categories.index(category)]
        else:
            metric, rows = key, self.metrics
        for row in rows:
            if row.metric == metric:
                return row
        raise KeyError(f"CategoryEvaluation: no metric {metric!r}; the metrics are "
                       f"{', '.join(row.metric for row in rows)}")

    def __iter__(self) -> Iterator[MetricEstimate]:
        return iter(self.metrics)

    def __len__(self) -> int:
        return len(self.metrics)

    def records(self) -> list[dict[str, Any]]:
        """One plain record per row: "category" (None for the whole coding), then its fields."""
        return [{"category": category, **row.to_dict()} for category, row in self._rows()]

    def _rows(self) -> Iterator[tuple[object, MetricEstimate]]:
        for row in self.metrics:
            yield None, row
        for category, rows in zip(self.categories, self.by_category):
            for row in rows:
                yield category, row

    def __str__(self) -> str:
        return category_evaluation_text(self.to_dict())

    def to_dict(self) -> dict[str, Any]:
        """The evaluation as plain values, NaN as None."""
        return {"n_items": self.n_items, "N": self.N, "conf_level": self.conf_level,
                "n_bootstrap": self.n_bootstrap, "seed": self.seed, "weights": self.weights,
                "categories": list(self.categories),
                "table": [list(row) for row in self.table],
                "metrics": self.records(), "n_dropped": self.n_dropped}

    def methods_text(self) -> str:
        """A methods paragraph for a report: the interval methods, the level, the resamples,
        the seed and the version of velmara that made this evaluation."""
        return evaluation_methods(self.to_dict(), "the judged coding of several categories")

    def to_frame(self) -> Any:
        """One row per metric and category, with "category" first (NaN kept); needs pandas."""
        return data_frame([{"category": category, **asdict(row)}
                           for category, row in self._rows()], ["category"] + METRIC_COLUMNS)


def category_evaluation_text(evaluation: Mapping[str, Any]) -> str:
    """The text of a `CategoryEvaluation` dict: header, k x k table, whole coding, categories."""
    records = evaluation["metrics"]
    used = {record["method"] for record in records}
    methods = [name for method, name in METHOD_NAMES.items() if method in used]
    header = (f"{evaluation['n_items']} items{dropped_text(evaluation['n_dropped'])} in "
              f"{len(evaluation['categories'])} categories, "
              f"{evaluation['conf_level'] * 100:g}% intervals by {', '.join(methods)} "
              f"({evaluation['n_bootstrap']} bootstrap resamples, seed {evaluation['seed']})")
    columns = METRIC_COLUMNS[:5]
    if evaluation["N"] is not None:
        header += f", population {evaluation['N']} items"
        columns = [*columns, "pop_lo", "pop_hi"]
    if evaluation["weights"] is not None:
        header += f"; weighted kappa with {evaluation['weights']} weights"
    overall = [record for record in records if record["category"] is None]
    per_category = [record for record in records if record["category"] is not None]
    return "\n".join([
        header, "", _table_text(evaluation["categories"], evaluation["table"]), "",
        text_table(_shown(overall), columns, format_fixed), "",
        text_table(_shown(per_category), ["category", *columns], format_fixed),
        *_notes(records, evaluation["n_bootstrap"])])


def _table_text(categories: Sequence[object], table: Sequence[Sequence[int]]) -> str:
    """The k x k table with its categories: rows the reference, columns the judged coding."""
    names = [str(category) for category in categories]
    rows = [{"reference \\ judged": name, **dict(zip(names, map(str, counts))),
             "total": str(sum(counts))} for name, counts in zip(names, table)]
    totals = [sum(column) for column in zip(*table)]
    rows.append({"reference \\ judged": "total", **dict(zip(names, map(str, totals))),
                 "total": str(sum(totals))})
    return text_table(rows, ["reference \\ judged", *names, "total"], str)


def _shown(records: Sequence[Mapping[str, Any]]) -> list[Mapping[str, Any]]:
    return [{**record, "estimate": "undefined"} if record["estimate"] is None else record
            for record in records]


def _notes(records: Sequence[Mapping[str, Any]], n_bootstrap: int) -> list[str]:
    """A note per row undefined on the items, and per row undefined in many resamples."""
    notes = []
    for record in records:
        where = "" if record["category"] is None else f" of {record['category']!r}"
        metric, undefined = record["metric"], record["n_undefined"]
        if record["estimate"] is None:
            notes.append(f"{metric}{where} is undefined: {UNDEFINED_BECAUSE[metric]}")
        elif undefined > 0.05 * n_bootstrap:
            notes.append(f"note: {metric}{where} is undefined in {undefined} of the "
                         f"{n_bootstrap} resamples ({undefined / n_bootstrap:.0%}); "
                         + left_out_text(record["method"]))
    return notes
