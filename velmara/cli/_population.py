"""The population's file: the judged labels of every coded item, counted in one pass."""

from __future__ import annotations

import sys
from collections import Counter
from collections.abc import Sequence
from dataclasses import dataclass

from velmara.cli._common import CommandError, name_list
from velmara.cli._files import Codings, read_codings
from velmara.cli._tally import Choice, display_name, tally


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


def population_file(path: str, judged: Sequence[str], positive: object = 1, *,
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


def id_column(sample_header: Sequence[str], population_header: Sequence[str],
              given: str | None) -> str | None:
    """The item-id column of the two files: the one given, or the first column of the
    sample that both files have and whose name is "id" or ends in "_id" or " id"."""
    if given is not None:
        return given
    return next((name for name in sample_header if name in population_header
                 and (name.lower() == "id" or name.lower().endswith(("_id", " id")))), None)


def check_items(sample: Codings, population: Codings, given: str | None = None,
                by: str | None = None, takes_by: bool = True) -> None:
    """Every checked item is an item of the population, and none is there twice.

    Items are known by their id column (see `id_column`); each id must appear
    once in the population file (once per code with `by`), and each checked
    item's id (with its code) among them. Without an id column in both files
    there is nothing to check. `takes_by` says whether the command reads a
    codebook in long form (with --by), for the hint on repeated items.
    """
    column = id_column(sample.tally.header, population.tally.header, given)
    if column is None:
        return
    for codings in (sample, population):
        if column not in codings.tally.header:
            raise CommandError(f"{display_name(codings.tally.path)} has no item-id column "
                               f"{column!r} (columns: {name_list(codings.tally.header)})")
    if sample.tally.path == "-":
        print(f"note: standard input is read once: its item ids are not checked against "
              f"{population.tally.path}", file=sys.stderr)
        return
    keyed = [column] if by is None else [by, column]
    everyone = _keys(population.tally.path, keyed)
    repeated = next((key for key, count in everyone.items() if count > 1), None)
    if repeated is not None:
        per_code = "" if by is None else f" with code {repeated[0]!r}"
        hint = ("" if by is not None
                else " (a codebook in long form, one row per item and code? give --by COL)"
                if takes_by else " (a codebook in long form? keep the rows of one code)")
        raise CommandError(f"{population.tally.path} has item {repeated[-1]!r}{per_code} "
                           f"{everyone[repeated]} times: one row per item{hint}")
    missing = [key for key in _keys(sample.tally.path, keyed) if key not in everyone]
    if missing:
        first = missing[0]
        of_code = "" if by is None else f" (code {first[0]!r})"
        raise CommandError(f"{population.tally.path} lacks {len(missing)} of the checked "
                           f"items of {sample.tally.path}, the first {first[-1]!r}{of_code}: "
                           "the population file must hold every item, the checked ones "
                           "included")


def _keys(path: str, columns: list[str]) -> Counter[tuple[str, ...]]:
    """How often each tuple of cells of these columns appears in the file, in the order
    first seen; cells without an id are not counted."""
    counts = tally(path, lambda header: Choice(columns, unbounded=columns)).counts
    return Counter({key: count for key, count in counts.items() if "" not in key})
