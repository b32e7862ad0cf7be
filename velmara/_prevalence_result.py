"""The result of `velmara.prevalence`, and how it becomes text, a dict and a frame."""

from __future__ import annotations

import math
import textwrap
from collections.abc import Mapping
from dataclasses import asdict, dataclass
from typing import Any

from velmara._labels import ConfusionMatrix
from velmara._methods_text import prevalence_methods
from velmara._render import (
    data_frame,
    format_fixed,
    html_table,
    interval_text,
    plain_label,
    text_table,
)

_METHOD_NAMES = {"stratified": "stratified estimate", "difference": "difference estimate"}
INTERVAL_COLUMNS = ["interval", "estimate", "ci_lo", "ci_hi", "count_lo", "count_hi"]


@dataclass(frozen=True)
class Prevalence:
    """How many items of a population have the code; made by `velmara.prevalence`.

    Attributes
    ----------
    N : int
        Items in the population, the checked ones included.
    n_items : int
        Items checked against the reference.
    judged_positives : int
        Items of the population that the judged coding marks positive.
    table : ConfusionMatrix
        The checked items' table of the judged coding against the reference.
    judged_share : float
        The judged coding's own share of positives in the population,
        ``judged_positives / N``: what the coding alone says.
    estimate : float
        The corrected share of items that have the code, by ``method``.
    se : float
        Its estimated standard error, from shares with one pseudo-item of
        each kind (see the notes of `velmara.prevalence`).
    ci_lo, ci_hi : float
        Its normal interval at ``conf_level``, clamped to [0, 1].
    exact_lo, exact_hi : float
        The exact conservative interval, which covers the share with
        probability at least ``conf_level`` whatever the population.
    reference_lo, reference_hi : float
        The exact interval from the checked items' reference labels alone
        (`velmara.hyper_range`), ignoring the judged coding.
    method : str
        ``"stratified"`` or ``"difference"``.
    conf_level : float
        Level of every interval.
    count, count_lo, count_hi : int
        ``estimate``, ``ci_lo`` and ``ci_hi`` as numbers of items: the
        estimate rounded to the nearest item, the interval's ends rounded
        outward.
    positive : int, float, str, bool or None
        The label that counted as positive, as given.
    """

    N: int
    n_items: int
    judged_positives: int
    table: ConfusionMatrix
    judged_share: float
    estimate: float
    se: float
    ci_lo: float
    ci_hi: float
    exact_lo: float
    exact_hi: float
    reference_lo: float
    reference_hi: float
    method: str
    conf_level: float
    count: int
    count_lo: int
    count_hi: int
    positive: object = None

    def __post_init__(self) -> None:
        object.__setattr__(self, "positive", plain_label(self.positive))

    def __str__(self) -> str:
        return prevalence_text(self.to_dict())

    def __repr__(self) -> str:
        return (f"Prevalence({interval_text(self.estimate, self.ci_lo, self.ci_hi)}, about "
                f"{self.count} of {self.N} items, {self.method})")

    def _repr_html_(self) -> str:
        return html_table(_sentence(self.to_dict()), self.intervals(), INTERVAL_COLUMNS,
                          format_fixed)

    def to_dict(self) -> dict[str, Any]:
        """The result as plain values; ``table`` as a dict of its four cells."""
        return {**asdict(self), "table": self.table._asdict()}

    def intervals(self) -> list[dict[str, Any]]:
        """One record per interval: the corrected one, the exact one, the reference
        labels' alone, and the judged coding's share (a point)."""
        return interval_records(self.to_dict())

    def to_frame(self) -> Any:
        """The records of `intervals` as a DataFrame; needs pandas."""
        return data_frame(self.intervals(), INTERVAL_COLUMNS)

    def methods_text(self) -> str:
        """A methods paragraph for a report: the estimate, its intervals and their level,
        and the version of velmara that made this result."""
        return prevalence_methods(self.to_dict())


def interval_records(result: Mapping[str, Any]) -> list[dict[str, Any]]:
    """The four intervals of a `Prevalence` dict, with their ends as counts of items."""
    N = result["N"]
    reference = result["table"]["tp"] + result["table"]["fn"]
    rows = [
        (_METHOD_NAMES[result["method"]], result["estimate"], result["ci_lo"], result["ci_hi"]),
        ("exact", result["estimate"], result["exact_lo"], result["exact_hi"]),
        ("reference only", reference / result["n_items"], result["reference_lo"],
         result["reference_hi"]),
        ("judged share", result["judged_share"], result["judged_share"],
         result["judged_share"]),
    ]
    return [{"interval": name, "estimate": estimate, "ci_lo": ci_lo, "ci_hi": ci_hi,
             "count_lo": outward(ci_lo, N, up=False), "count_hi": outward(ci_hi, N, up=True)}
            for name, estimate, ci_lo, ci_hi in rows]


def outward(share: float, N: int, *, up: bool) -> int:
    """A share of N items as a whole count, rounded up or down; a share that is a
    whole count up to the rounding of floating point stays that count."""
    items = share * N
    nearest = round(items)
    if abs(items - nearest) <= 1e-12 * max(1.0, abs(items)):
        return nearest
    return math.ceil(items) if up else math.floor(items)


def prevalence_text(result: Mapping[str, Any]) -> str:
    """The text of a `Prevalence` dict: one sentence, then the table of the intervals."""
    rows = [{**record, "count_lo": str(record["count_lo"]), "count_hi": str(record["count_hi"])}
            for record in interval_records(result)]
    return "\n".join([_wrapped(_sentence(result)),
                      f"{result['conf_level'] * 100:g}% intervals of the share:",
                      text_table(rows, INTERVAL_COLUMNS, format_fixed)])


def _sentence(result: Mapping[str, Any]) -> str:
    """What the result says in one sentence (and its positive label)."""
    level = f"{result['conf_level'] * 100:g}%"
    return (
        f"Of {result['N']} items, about {result['count']} have the code "
        f"({_percent(result['estimate'])}; {level} interval {_percent(result['ci_lo'])} to "
        f"{_percent(result['ci_hi'])}, {result['count_lo']} to {result['count_hi']} items), "
        f"by the {_METHOD_NAMES[result['method']]} from {result['n_items']} checked items; "
        f"the judged coding alone marks {result['judged_positives']} "
        f"({_percent(result['judged_share'])}).{_positive_text(result)}")


def _positive_text(result: Mapping[str, Any]) -> str:
    return "" if result["positive"] is None else f" Positive label: {result['positive']}."


def _percent(share: float) -> str:
    return f"{share * 100:.1f}%"


def _wrapped(text: str) -> str:
    return textwrap.fill(text, 88)
