"""What a report of a file and a codebook's reports share: the pairs' Holm-adjusted records,
and the text of one report."""

from __future__ import annotations

from collections.abc import Mapping
from typing import Any

from velmara._compare import holm
from velmara._prevalence import prevalence_section_text
from velmara.results import Comparison, Comparisons, comparisons_text, evaluations_text


def with_holm(comparisons: list[Comparison]) -> list[dict[str, Any]]:
    """The comparisons' records, their p-values Holm-adjusted among all of them."""
    pvalues = holm([pair.pvalue for pair in comparisons])
    return Comparisons("", tuple(comparisons), tuple(pvalues)).records()


def report_text(report: Mapping[str, Any]) -> str:
    """Each coder's evaluation, the pairs of coders compared, then each coder's prevalence
    of the code in the population."""
    text = evaluations_text(report)
    if report["comparisons"]:
        text += "\n\n" + comparisons_text(report)
    for section in report.get("prevalence", []):
        text += "\n\n" + prevalence_section_text(section)
    return text
