"""Reading a file of codings, and writing a figure."""

from __future__ import annotations

import csv
import io
import sys
from collections.abc import Callable, Mapping, Sequence
from typing import Any

from velmara.cli._common import CommandError

Columns = dict[str, list[str | None]]


def labelled_columns(function: str, path: str, reference: str,
                     judged: Sequence[str] | None) -> tuple[Columns, list[str], list[str]]:
    """The columns of a file of codings, the judged columns (by default every other
    column with at most two labels) and the columns skipped for having more; every
    item of the reference and the judged columns must have a label."""
    from velmara._evaluate import select_coders

    columns, lines = _read_codings(path)
    chosen, skipped = select_coders(function, columns, reference, judged)
    _check_labels(path, columns, lines, [reference, *chosen])
    return columns, chosen, skipped


def save_figure(path: str, size: tuple[float, float], draw: Callable[[Any], object]) -> None:
    """Draws into the axes of a new figure of this size and writes it to path."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=size, layout="constrained")
    draw(figure.add_subplot())
    figure.savefig(path)


def _check_labels(path: str, columns: Mapping[str, list[str | None]], lines: list[int],
                  names: Sequence[str]) -> None:
    """Rejects an empty cell in any of the named columns, naming its line."""
    for name in names:
        if None in columns[name]:
            line = lines[columns[name].index(None)]
            raise CommandError(f"{path} line {line}: no label in column {name!r}")


def _read_codings(path: str) -> tuple[dict[str, list[str | None]], list[int]]:
    """The columns of a CSV file (empty cells as None), and each row's line number."""
    try:
        if path == "-":
            text = sys.stdin.read()
        else:
            with open(path, newline="", encoding="utf-8-sig") as file:  # -sig: a BOM
                text = file.read()
    except OSError as error:
        raise CommandError(f"cannot read {path}: {error.strerror}") from None
    try:
        dialect: Any = csv.Sniffer().sniff(text[:4096], delimiters=",;\t|")
    except csv.Error:  # one column, or too little text to tell
        dialect = csv.excel
    reader = csv.reader(io.StringIO(text), dialect)
    header = next(reader, None)
    if not header:
        raise CommandError(f"{path} is empty")
    columns: dict[str, list[str | None]] = {name: [] for name in header}
    lines = []
    for row in reader:
        if not row:
            continue
        if len(row) != len(header):
            raise CommandError(f"{path} line {reader.line_num}: {len(row)} fields, but "
                                f"the header has {len(header)}")
        for values, cell in zip(columns.values(), row):
            values.append(cell.strip() or None)
        lines.append(reader.line_num)
    if not lines:
        raise CommandError(f"{path} has a header but no items")
    return columns, lines


