"""The population's file: the judged labels of every coded item, counted in one pass."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass

from velmara.cli._common import CommandError
from velmara.cli._files import Codings, read_codings


@dataclass(frozen=True)
class PopulationCounts:
    """Items of a population (or of one code's rows) and, per judged column, its positives
    and labelled items."""

    n_items: int
    positives: dict[str, int]
    labelled: dict[str, int]

    def baserates(self) -> dict[str, float]:
        """Each column's share of positives among the items it labels."""
        return {name: self.positives[name] / self.labelled[name] for name in self.positives}


@dataclass(frozen=True)
class PopulationFile:
    """The counts of a population file, of all its rows or of one code's (with `by`)."""

    codings: Codings
    judged: list[str]
    by: str | None

    def counts(self, code: str | None = None) -> PopulationCounts:
        """The counts of every row, or of the rows naming `code` in the `by` column."""
        tally = self.codings.tally
        place = None if self.by is None else tally.columns.index(self.by)
        if place is not None and code is None:
            raise ValueError("a population file read by code gives the counts of one code")

        def of_code(key: tuple[str, ...]) -> bool:
            return place is None or key[place] == code

        n_items = sum(count for key, count in tally.counts.items() if of_code(key))
        if n_items == 0:
            raise CommandError(f"{tally.path} has no row of code {code!r} in column "
                               f"{self.by!r}")
        positives, labelled = {}, {}
        for name in self.judged:
            joint, _ = self.codings.joint(name, where=of_code)
            positives[name], labelled[name] = int(joint[0]), int(joint.sum())
        return PopulationCounts(n_items, positives, labelled)


def population_file(path: str, judged: Sequence[str], positive: str = "1", *,
                    drop_missing: bool = False, can_drop: bool = True, by: str | None = None,
                    command: str = "report",
                    function: str = "evaluate_coders") -> PopulationFile:
    """Counts, streaming, the rows of a population file and each judged column's labels.

    Every item must carry a label in each judged column unless `drop_missing`,
    which leaves an unlabelled item out of that column's counts (but not of
    the items). With `by`, the file is in long form, one row per item and
    code, and the counts are kept per code. Messages start with `command`
    (columns) or `function` (labels).
    """
    first, *others = judged
    codings = read_codings(command, function, path, first, others, positive=positive,
                           drop_missing=drop_missing, can_drop=can_drop, by=by,
                           second_file=True)
    return PopulationFile(codings, list(judged), by)


def population_counts(path: str, judged: Sequence[str], positive: str = "1", *,
                      drop_missing: bool = False, can_drop: bool = True,
                      command: str = "report",
                      function: str = "evaluate_coders") -> PopulationCounts:
    """The counts of every row of a population file (see `population_file`)."""
    return population_file(path, judged, positive, drop_missing=drop_missing, can_drop=can_drop,
                           command=command, function=function).counts()

