"""Reading a file of codings as counts, and writing a figure."""

from __future__ import annotations

import itertools
import math
import re
from collections import Counter
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

from velmara._columns import check_columns
from velmara._labels import checked_codings, joint_counts, label_columns
from velmara.cli._common import CommandError
from velmara.cli._tally import Choice, Tally, TooManyLabels, display_name, tally

# How a message about labels names the setting of the positive label.
POSITIVE_OPTION = "--positive {}"
_NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")


def label(text: str) -> object:
    """The label a cell (or --positive) holds: a number where the text is one, so that
    "1.0", as pandas writes the label 1, is the label 1 as in Python; else the text."""
    if not _NUMBER.fullmatch(text):
        return text
    if not any(mark in text for mark in ".eE"):
        return int(text)
    value = float(text)
    if not math.isfinite(value):  # beyond the floats, as 1e999: no number to compare
        return text
    return int(value) if value.is_integer() else value


@dataclass(frozen=True)
class Codings:
    """The counts of a file of codings: the reference, the judged columns chosen, and
    what was left out of the choice."""

    tally: Tally
    reference: str
    judged: list[str]
    function: str  # the task function whose checks and messages apply
    positive: object
    drop_missing: bool
    skipped: list[str]  # columns with more than two labels
    empty: list[str]  # columns with an empty cell, not chosen by default
    unnamed: list[int]  # positions (from 1) of the columns without a name, left unread

    def rows(self, *columns: str, where: Callable[[tuple[str, ...]], bool] | None = None,
             check: Sequence[Sequence[str]] = ()) -> tuple[dict[str, np.ndarray], np.ndarray]:
        """The distinct rows of these columns and how many items each stands for, the
        labels as `label` reads them and None for an empty cell; `where` picks rows by
        their full tuples. An empty cell is an error unless --drop-missing; the labels of
        each group of columns in `check` are checked as the task function checks them,
        in messages that name --positive."""
        places = [self.tally.columns.index(name) for name in columns]
        counts: Counter[tuple[str, ...]] = Counter()
        for key, count in self.tally.counts.items():
            if where is None or where(key):
                counts[tuple(key[place] for place in places)] += count
        if not self.drop_missing and any("" in key for key in counts):
            name = next(name for place, name in zip(places, columns)
                        if any(key[place] == "" for key in self.tally.counts))
            raise CommandError(f"{display_name(self.tally.path)} "
                               f"{self.tally.first_empty[name]}: no label in column {name!r}; "
                               "--drop-missing leaves out the items without a label")
        keys = list(counts)
        arrays = {name: np.array([None if key[i] == "" else label(key[i]) for key in keys],
                                 dtype=object) for i, name in enumerate(columns)}
        for group in check:
            labelled = [i for i, key in enumerate(keys)
                        if all(key[columns.index(name)] != "" for name in group)]
            checked_codings(self.function, {name: arrays[name][labelled] for name in group},
                            self.positive, match_positive_form=True,
                            positive_option=POSITIVE_OPTION)
        return arrays, np.array([counts[key] for key in keys], dtype=np.int64)

    def joint(self, *columns: str,
              where: Callable[[tuple[str, ...]], bool] | None = None) -> tuple[np.ndarray, int]:
        """The joint counts of these columns (see `joint_counts`) and the items left out
        for lacking a label in one of them; `where` picks rows by their full tuples."""
        arrays, weights = self.rows(*columns, where=where)
        labelled = np.ones(len(weights), dtype=bool)
        for array in arrays.values():
            labelled &= np.array([value is not None for value in array], dtype=bool)
        if not labelled.any():
            raise CommandError(f"{display_name(self.tally.path)}: no item has a label in every "
                               f"one of {', '.join(columns)}")
        n_dropped = int(weights[~labelled].sum())
        return joint_counts(self.function, {name: array[labelled] for name, array in
                                            arrays.items()}, self.positive,
                            match_positive_form=True, weights=weights[labelled],
                            positive_option=POSITIVE_OPTION), n_dropped


def read_codings(command: str, function: str, path: str, reference: str,
                 judged: Sequence[str] | None, *, positive: object = 1,
                 drop_missing: bool = False, by: str | None = None,
                 second_file: bool = False) -> Codings:
    """Counts a file of codings in one pass.

    Without `judged`, the judged columns are those besides the reference (and
    `by`) whose cells all hold one of at most two labels. Names of columns
    are checked against the header (messages start with `command`, or name
    the file when it is a `second_file` of the command), labels by the rules
    of `function`.
    """
    unnamed: list[int] = []

    def choose(header: list[str]) -> Choice:
        named = [reference, *(judged or []), *([by] if by else [])]
        for name in named:
            if name not in header and second_file:
                raise CommandError(f"{path} has no column {name!r} (columns: "
                                   f"{', '.join(header)})")
        check_columns(command, header, reference, judged, *([by] if by else []))
        if judged is not None:
            return Choice([reference, *judged, *([by] if by else [])],
                          unbounded=[by] if by else [])
        unnamed.extend(position for position, name in enumerate(header, 1) if not name)
        others = [name for name in header if name and name not in (reference, by)]
        return Choice([reference, *([by] if by else [])], others, [by] if by else [])

    try:
        counts = tally(path, choose)
    except TooManyLabels as many:
        labels = np.array([label(text) for text in many.labels], dtype=object)
        label_columns(function, {many.column: labels}, positive,
                      match_positive_form=True, positive_option=POSITIVE_OPTION)
        raise AssertionError("more than two labels pass the label checks") from None
    fixed = {reference, by}
    if judged is not None:
        chosen, empty = list(judged), []
    else:
        others = [name for name in counts.columns if name not in fixed]
        empty = [name for name in others if name in counts.first_empty]
        chosen = [name for name in others if name not in empty]
        if not chosen:
            raise CommandError(f"{command}: no column besides {reference!r} holds one of at "
                               "most two labels in every cell"
                               + _why_none(counts.skipped, empty))
    return Codings(counts, reference, chosen, function, positive, drop_missing,
                   counts.skipped, empty, unnamed)


def _why_none(skipped: list[str], empty: list[str]) -> str:
    parts = []
    if skipped:
        parts.append(f"more than two labels: {', '.join(skipped)}")
    if empty:
        parts.append(f"empty cells: {', '.join(empty)}")
    return f" ({'; '.join(parts)})" if parts else ""


def notes(codings: Codings) -> list[str]:
    """What the default choice of judged columns left out, as notes for standard error."""
    lines = []
    if codings.skipped:
        lines.append("note: skipped the columns with more than two labels: "
                     + ", ".join(codings.skipped))
    if codings.empty:
        lines.append("note: skipped the columns with empty cells: " + ", ".join(codings.empty)
                     + " (name them with --judged, with --drop-missing, to judge them)")
    if codings.unnamed:
        lines.append("note: left unread the columns without a name in the header: "
                     + ", ".join(map(str, codings.unnamed)))
    return lines


def pairs_of(names: Sequence[str]) -> list[tuple[str, str]]:
    return list(itertools.combinations(names, 2))


def plot_suffix(path: str) -> str:
    """The file type of a figure's path; a path without a known one is refused."""
    import importlib

    importlib.import_module("velmara.plot")  # first: it explains a missing matplotlib
    figure = importlib.import_module("matplotlib.figure").Figure()
    known = sorted(figure.canvas.get_supported_filetypes())
    suffix = path.rpartition(".")[2].lower() if "." in path.rpartition("/")[2] else ""
    if suffix not in known:
        raise CommandError(f"--plot {path}: "
                           + (f"unknown file type .{suffix}" if suffix else "no file type")
                           + "; end the name with one of "
                           + ", ".join(f".{known_suffix}" for known_suffix in known))
    return suffix


def save_figure(path: str, size: tuple[float, float], draw: Callable[[Any], object]) -> None:
    """Draws into the axes of a new figure of this size and writes it to exactly this path."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=size, layout="constrained")
    draw(figure.add_subplot())
    try:
        figure.savefig(path, format=plot_suffix(path))
    except OSError as error:
        raise CommandError(f"cannot write {path}: {error.strerror or error}") from None
