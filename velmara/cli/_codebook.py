"""A codebook in one file: one row per item and code, a column naming the code.

Every code gets its own report (each judged coder against the reference, and
each pair compared), then a summary table of code by coder; the p-values of
the comparisons are Holm-adjusted across every code and pair.
"""

from __future__ import annotations

import functools
from collections.abc import Callable, Mapping
from typing import Any

from velmara._render import format_fixed, text_table
from velmara.cli._common import CommandError, Render
from velmara.cli._files import Codings
from velmara.cli._report import report_text, with_holm
from velmara.cli._tally import display_name
from velmara.results import Comparison, Evaluations

Section = Callable[[str, Callable[[tuple[str, ...]], bool]],
                  tuple[Evaluations, list[Comparison], list[dict[str, Any]]]]
# The summary's metrics, each with its interval.
_SUMMARY = ("kappa", "precision", "recall")


def codebook(codings: Codings, by: str, section: Section) -> tuple[dict[str, Any], Render]:
    """The report of every code, in the order of the file, and the summary table."""
    place = codings.tally.columns.index(by)
    codes = list(dict.fromkeys(key[place] for key in codings.tally.counts))
    if "" in codes:
        if not codings.drop_missing:
            raise CommandError(f"{display_name(codings.tally.path)}: some rows name no code in "
                               f"column {by!r}; --drop-missing leaves them out")
        codes.remove("")
    sections = []
    every: list[Comparison] = []
    for code in codes:
        evaluations, comparisons, prevalences = section(code, functools.partial(_of_code, place,
                                                                                code))
        part = {"code": code, **evaluations.to_dict()}
        if prevalences:
            part["prevalence"] = prevalences
        sections.append(part)
        every += comparisons
    records = with_holm(every)
    start = 0
    for part in sections:
        count = len(part["coders"]) * (len(part["coders"]) - 1) // 2
        part["comparisons"] = [{"code": part["code"], **record}
                               for record in records[start:start + count]]
        start += count
    summary = [_summary_row(part["code"], coder, part) for part in sections
               for coder in [summary["coder"] for summary in part["coders"]]]
    return {"reference": codings.reference, "by": by, "codes": sections,
            "summary": summary}, _codebook_text


def _of_code(place: int, code: str, key: tuple[str, ...]) -> bool:
    return key[place] == code


def _summary_row(code: str, coder: str, part: Mapping[str, Any]) -> dict[str, Any]:
    summary = next(row for row in part["coders"] if row["coder"] == coder)
    row: dict[str, Any] = {"code": code, "coder": coder, "n_items": summary["n_items"]}
    for record in part["metrics"]:
        if record["coder"] == coder and record["metric"] in _SUMMARY:
            metric = record["metric"]
            row.update({metric: record["estimate"], f"{metric}_ci_lo": record["ci_lo"],
                        f"{metric}_ci_hi": record["ci_hi"]})
    return row


def _codebook_text(result: Mapping[str, Any]) -> str:
    parts = [f"code {part['code']}\n" + report_text(part) for part in result["codes"]]
    rows = [{"code": row["code"], "coder": row["coder"], "n": str(row["n_items"]),
             **{metric: f"{format_fixed(row[metric])} ({format_fixed(row[metric + '_ci_lo'])}"
                        f" to {format_fixed(row[metric + '_ci_hi'])})" for metric in _SUMMARY}}
            for row in result["summary"]]
    parts.append(f"summary: {len(result['codes'])} codes against {result['reference']}, each "
                 "metric with its interval; the comparisons' p-values are "
                 "Holm-adjusted across every code and pair\n"
                 + text_table(rows, ["code", "coder", "n", *_SUMMARY], str))
    return "\n\n".join(parts)
