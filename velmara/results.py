"""The results of the task functions, and how they become text, dicts and frames.

Every result is a frozen dataclass with a readable ``str()``, ``to_dict()``
(plain values, ready for JSON) and, where it is a table, ``to_frame()``
(needs pandas). The text is always rendered from ``to_dict()``, so the command
line, which prints the dict, and ``str()`` show the same thing.
"""

from __future__ import annotations

from collections.abc import Iterator, Mapping, Sequence
from dataclasses import asdict, dataclass, fields
from typing import Any

from velmara._labels import ConfusionMatrix
from velmara._vocabulary import metric_key

# --- text, dicts and frames -----------------------------------------------------

def format_value(value: object) -> str:
    """A number as the command line prints it: six significant digits, floats with a point."""
    if isinstance(value, float):
        text = f"{value:.6g}"
        return text if any(mark in text for mark in ".ein") else text + ".0"
    return str(value)


def format_fixed(value: object) -> str:
    """A metric as a report shows it: four decimals, '-' where there is none."""
    if value is None:
        return "-"
    if isinstance(value, float):
        return f"{value:.4f}"
    return str(value)


def text_table(rows: Sequence[Mapping[str, object]], columns: Sequence[str],
               format: Any = format_value) -> str:
    """An aligned table: a header line, then one line per row; numbers right-aligned."""
    cells = [list(columns)] + [[format(row[column]) for column in columns] for row in rows]
    widths = [max(len(line[i]) for line in cells) for i in range(len(columns))]
    return "\n".join(
        "  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                  for i, (cell, width) in enumerate(zip(line, widths))).rstrip()
        for line in cells)


def data_frame(records: Sequence[Mapping[str, object]], columns: Sequence[str]) -> Any:
    """A pandas DataFrame of the records, with these columns in this order."""
    try:
        import pandas
    except ImportError as missing:
        raise ImportError("to_frame needs pandas: pip install 'velmara[pandas]'") from missing
    return pandas.DataFrame.from_records(list(records), columns=list(columns))


# --- evaluating a coding ----------------------------------------------------------

@dataclass(frozen=True)
class MetricEstimate:
    """One metric of a coding: its value, its sampling uncertainty, its population range.

    Attributes
    ----------
    metric : str
        The metric's name, as a key of `velmara.calculate_metrics`.
    estimate : float
        Its value on the items coded.
    se, ci_lo, ci_hi : float
        The bootstrap standard error and percentile interval.
    pop_lo, pop_hi : float or None
        The range of the metric in the whole coded population, None without
        a population or for the two base rates.
    """

    metric: str
    estimate: float
    se: float
    ci_lo: float
    ci_hi: float
    pop_lo: float | None = None
    pop_hi: float | None = None

    def to_dict(self) -> dict[str, Any]:
        return asdict(self)


METRIC_COLUMNS = [field.name for field in fields(MetricEstimate)]


@dataclass(frozen=True)
class Evaluation:
    """How well a coding agrees with a reference coding; made by `velmara.evaluate`.

    Attributes
    ----------
    table : ConfusionMatrix
        The two-by-two table of the coding against the reference.
    n_items : int
        Items coded.
    N : int or None
        Items in the coded population, when given.
    conf_level : float
        Level of the bootstrap intervals and of the population ranges.
    n_bootstrap : int
        Number of bootstrap resamples.
    population_baserate : float or None
        Share of the population the coding marks positive, as used for the
        population ranges; None without a population.
    metrics : tuple of MetricEstimate
        One row per metric: baserate, baserate2, precision, recall,
        accuracy, FDR, FOR, kappa. ``evaluation["kappa"]`` picks one
        (``"b1"`` and ``"b2"`` name the base rates); iterating gives all.
    """

    table: ConfusionMatrix
    n_items: int
    N: int | None
    conf_level: float
    n_bootstrap: int
    population_baserate: float | None
    metrics: tuple[MetricEstimate, ...]

    def __getitem__(self, metric: str) -> MetricEstimate:
        try:
            key = metric_key("Evaluation", "metric", metric, self._keys())
        except ValueError as unknown:
            raise KeyError(str(unknown)) from None
        return next(row for row in self.metrics if row.metric == key)

    def _keys(self) -> tuple[str, ...]:
        return tuple(row.metric for row in self.metrics)

    def __iter__(self) -> Iterator[MetricEstimate]:
        return iter(self.metrics)

    def __str__(self) -> str:
        return evaluation_text(self.to_dict())

    def to_dict(self) -> dict[str, Any]:
        """The evaluation as plain values (NaN stays a float NaN)."""
        return {"n_items": self.n_items, "N": self.N, "conf_level": self.conf_level,
                "n_bootstrap": self.n_bootstrap,
                "population_baserate": self.population_baserate,
                "table": self.table._asdict(),
                "metrics": [row.to_dict() for row in self.metrics]}

    def to_frame(self) -> Any:
        """One row per metric, with the columns of `MetricEstimate`; needs pandas."""
        return data_frame([row.to_dict() for row in self.metrics], METRIC_COLUMNS)


def evaluation_text(evaluation: Mapping[str, Any]) -> str:
    """The text of an evaluation's dict: a header line, the table, the metrics."""
    header = (f"{evaluation['n_items']} items, {evaluation['conf_level'] * 100:g}% intervals "
              f"({evaluation['n_bootstrap']} bootstrap resamples)")
    columns = METRIC_COLUMNS[:5]
    if evaluation["N"] is not None:
        header += (f", population {evaluation['N']} items at base rate "
                   f"{evaluation['population_baserate']:.4g}")
        columns = METRIC_COLUMNS
    table = ", ".join(f"{cell} {count}" for cell, count in evaluation["table"].items())
    return "\n".join([header, f"table: {table}",
                      text_table(evaluation["metrics"], columns, format_fixed)])


@dataclass(frozen=True)
class Evaluations:
    """Several codings evaluated against one reference; made by `velmara.evaluate_coders`.

    Attributes
    ----------
    reference : str
        Name of the reference coding.
    coders : dict of str to Evaluation
        Each judged coding's evaluation, by name; ``evaluations["coder_a"]``
        picks one.
    """

    reference: str
    coders: Mapping[str, Evaluation]

    def __getitem__(self, coder: str) -> Evaluation:
        return self.coders[coder]

    def __str__(self) -> str:
        return evaluations_text(self.to_dict())

    def records(self) -> list[dict[str, Any]]:
        """One plain record per coder and metric: "coder", then the metric's fields."""
        return [{"coder": coder, **row.to_dict()}
                for coder, evaluation in self.coders.items() for row in evaluation]

    def to_dict(self) -> dict[str, Any]:
        """The reference, each coder's summary and table, and the metric records."""
        coders = []
        for coder, evaluation in self.coders.items():
            summary = evaluation.to_dict()
            del summary["metrics"]
            coders.append({"coder": coder, **summary})
        return {"reference": self.reference, "coders": coders, "metrics": self.records()}

    def to_frame(self) -> Any:
        """The tidy table of `records`; needs pandas."""
        return data_frame(self.records(), ["coder"] + METRIC_COLUMNS)


def evaluations_text(evaluations: Mapping[str, Any]) -> str:
    """The text of an `Evaluations` dict: each coder's evaluation under a heading."""
    parts = []
    for summary in evaluations["coders"]:
        coder = summary["coder"]
        rows = [{key: value for key, value in record.items() if key != "coder"}
                for record in evaluations["metrics"] if record["coder"] == coder]
        parts.append(f"{coder} against {evaluations['reference']}\n"
                     + evaluation_text({**summary, "metrics": rows}))
    return "\n\n".join(parts)
