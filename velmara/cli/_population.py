"""The population's file: the judged labels of every coded item, counted in one pass."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass

from velmara.cli._files import read_codings


@dataclass(frozen=True)
class PopulationCounts:
    """Items of a population file and, per judged column, its positives and labelled items."""

    n_items: int
    positives: dict[str, int]
    labelled: dict[str, int]

    def baserates(self) -> dict[str, float]:
        """Each column's share of positives among the items it labels."""
        return {name: self.positives[name] / self.labelled[name] for name in self.positives}


def population_counts(path: str, judged: Sequence[str], positive: str = "1", *,
                      drop_missing: bool = False, command: str = "report",
                      function: str = "evaluate_coders") -> PopulationCounts:
    """Counts, streaming, the items of a population file and each judged column's positives.

    Every item must carry a label in each judged column unless `drop_missing`,
    which leaves an unlabelled item out of that column's counts (but not of
    the items). Messages start with `command` (columns) or `function` (labels).
    """
    first, *others = judged
    codings = read_codings(command, function, path, first, others, positive=positive,
                           drop_missing=drop_missing, second_file=True)
    positives, labelled = {}, {}
    for name in judged:
        counts, _ = codings.joint(name)
        positives[name], labelled[name] = int(counts[0]), int(counts.sum())
    return PopulationCounts(codings.tally.n_items, positives, labelled)
