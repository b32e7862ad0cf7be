"""A file of codings counted in one pass: how many items have each combination of labels.

The file is read in chunks of rows with the standard library's csv reader and
only counts are kept, so memory does not grow with the rows: the label tuples
of the columns counted (a few labels each) and, per column, the labels seen.
Nor does it grow with a line or a field: past `LIMIT` characters, either is an
error naming its line.
"""

from __future__ import annotations

import codecs
import csv
import functools
import io
import itertools
import operator
import sys
from collections import Counter
from collections.abc import Callable, Iterable, Iterator, Sequence
from contextlib import contextmanager
from dataclasses import dataclass, field
from typing import IO, Any

from velmara.cli._common import CommandError
from velmara.cli._lines import LIMIT, LineTooLong, bounded_lines, opening_line
from velmara.cli._native_tally import count_in_core

_CHUNK = 1 << 16  # rows per chunk
_SNIFFED = 4096  # characters the delimiter is detected from, in whole lines when they fit
# in twice as many: the detection takes time quadratic in its text for some texts
_FEW = 4096  # tuples of a chunk beyond which its columns are checked one by one
_BYTES = 1 << 16  # bytes read at a time when looking for the line that is not UTF-8


class TooManyLabels(Exception):
    """A column that must be counted holds more than two labels, the third `where` (such as
    "line 7")."""

    def __init__(self, column: str, labels: list[str], where: str) -> None:
        super().__init__(column)
        self.column, self.labels, self.where = column, labels, where


@dataclass
class Tally:
    """The counts of a file: items per tuple of labels of the columns counted."""

    path: str
    header: list[str]
    columns: list[str]  # the columns counted, in this order in every tuple
    counts: Counter[tuple[str, ...]] = field(default_factory=Counter)
    n_items: int = 0
    skipped: list[str] = field(default_factory=list)  # candidates with more than two labels
    first_empty: dict[str, str] = field(default_factory=dict)  # column: where, e.g. "line 7"


def display_name(path: str) -> str:
    return "standard input" if path == "-" else path


@dataclass(frozen=True)
class Choice:
    """The columns to count, chosen from the header's names."""

    counted: Sequence[str]  # past two labels, each raises TooManyLabels
    candidates: Sequence[str] = ()  # past two labels, each is left out
    unbounded: Sequence[str] = ()  # of `counted`, those with any number of labels


def tally(path: str, choose: Callable[[list[str]], Choice]) -> Tally:
    """Counts the label tuples of the columns that `choose` picks from the header.

    A candidate column is left out (and named in ``skipped``) once it holds
    more than two labels. Cells are stripped of spaces; an empty cell counts
    as the label "". Header names must be unique among the columns read.
    """
    with _opened(path) as stream:
        reader, rows, header = _header(path, stream)
        choice = choose(header)
        wanted = list(dict.fromkeys([*choice.counted, *choice.candidates]))
        positions = check_header(path, header, wanted)
        candidates, unbounded = set(choice.candidates), set(choice.unbounded)
        counted = count_in_core(path, header, wanted, reader.dialect, positions, candidates,
                                unbounded)
        if counted is not None:
            return Tally(path, header, **counted)
        result = Tally(path, header, wanted)
        _count(result, reader, rows, positions, candidates, unbounded)
    return result


def check_header(path: str, header: Sequence[str], wanted: Sequence[str]) -> dict[str, int]:
    """The position of each wanted column; a wanted name found twice is an error."""
    places: dict[str, list[int]] = {}
    for position, name in enumerate(header):
        places.setdefault(name, []).append(position)
    for name in wanted:
        if len(places.get(name, ())) > 1:
            columns = [str(position + 1) for position in places[name]]
            where = (" and ".join(columns) if len(columns) <= 3 else
                     f"{', '.join(columns[:3])} and {len(columns) - 3:,} more")
            raise CommandError(f"{display_name(path)}: the header names {name!r} in columns "
                               f"{where}; rename them so that each column read has a name "
                               "of its own")
    return {name: places[name][0] for name in wanted}


def standard_input() -> Any:
    """Standard input's bytes; a process started with it closed has none to read."""
    if getattr(sys.stdin, "buffer", None) is None:
        raise CommandError("cannot read standard input: it is closed")
    return sys.stdin.buffer


@contextmanager
def _opened(path: str) -> Iterator[IO[str]]:
    """The file as text: UTF-8 (a BOM allowed) or UTF-16 with its BOM; every line ending.
    While it is open, the csv reader's fields are bounded by `LIMIT`."""
    try:
        binary: Any = standard_input() if path == "-" else open(path, "rb")  # noqa: SIM115
    except OSError as error:
        raise CommandError(f"cannot read {path}: {error.strerror}") from None
    field_limit = csv.field_size_limit(LIMIT)
    try:
        start = binary.peek(4)[:4] if hasattr(binary, "peek") else b""
        encoding = "utf-8-sig"
        if start.startswith((codecs.BOM_UTF16_LE, codecs.BOM_UTF16_BE)):
            encoding = "utf-16"
        yield io.TextIOWrapper(binary, encoding=encoding, newline="")
    except OSError as error:
        raise CommandError(f"cannot read {display_name(path)}: {error.strerror}") from None
    except UnicodeDecodeError as error:
        raise CommandError(f"{display_name(path)}{_where_undecodable(path)}: not UTF-8 text "
                           f"(byte {error.object[error.start]:#04x}); save it as UTF-8, as "
                           "spreadsheets do with \"CSV UTF-8\"") from None
    finally:
        csv.field_size_limit(field_limit)
        if path != "-":
            binary.close()


def _where_undecodable(path: str) -> str:
    """' line N' of the first line that is not UTF-8, when the file can be read again."""
    if path == "-":
        return ""
    decoder = codecs.getincrementaldecoder("utf-8")()
    number = 1
    with open(path, "rb") as file:  # in blocks: a line may be as long as the file
        while True:
            block = file.read(_BYTES)
            pending = len(decoder.getstate()[0])  # the start of a character cut by a block
            try:
                decoder.decode(block, final=not block)
            except UnicodeDecodeError as error:
                before = block.count(b"\n", 0, max(error.start - pending, 0))
                return f" line {number + before}"
            if not block:
                return ""
            number += block.count(b"\n")


def _header(path: str, stream: IO[str]) -> tuple[Any, Iterator[list[str]], list[str]]:
    """A csv reader of the file's rows, its dialect detected, the rows it reads (see
    `_rows`), and the header's names."""
    name = display_name(path)
    lines = bounded_lines(stream)
    sample: list[str] = []
    try:
        sample.extend(_sample(lines))
    except LineTooLong:
        raise CommandError(_too_long(name, len(sample) + 1)) from None
    try:
        dialect: Any = csv.Sniffer().sniff(_sniffed(sample), delimiters=",;\t|")
    except csv.Error:  # one column, or too little text to tell
        dialect = csv.excel
    end = _End()
    reader = csv.reader(itertools.chain(sample, lines, end), dialect)
    rows = _rows(name, reader, end)
    header = next(rows, None)
    if not header:
        raise CommandError(f"{name} is empty")
    return reader, rows, [cell.strip() for cell in header]


def _sample(lines: Iterator[str]) -> Iterator[str]:
    """The first lines, enough to detect the delimiter from."""
    characters = 0
    for line in lines:
        yield line
        characters += len(line)
        if characters >= _SNIFFED:
            return


def _sniffed(sample: list[str]) -> str:
    """The text the delimiter is detected from: the sample's whole lines within twice
    `_SNIFFED` characters, or the start of its first line."""
    text = "".join(sample)
    if len(text) <= 2 * _SNIFFED:
        return text
    text = text[:2 * _SNIFFED]
    return text[:max(text.rfind("\n"), text.rfind("\r")) + 1] or text


class _End:
    """The end of a file's lines, which notes when the csv reader reaches it: a row the
    reader then gives was closed by the end of the file, inside a quoted field."""

    reached = False

    def __iter__(self) -> Iterator[str]:
        self.reached = True
        return iter(())


def _too_long(name: str, line: int) -> str:
    return (f"{name} line {line}: longer than {LIMIT:,} characters; is this a file of "
            "codings, one item per line?")


def _rows(name: str, reader: Any, end: _End) -> Iterator[list[str]]:
    """The reader's rows. A quoted field left open, and a field longer than the limit, are
    errors naming their line."""
    begun = reader.line_num  # the lines before the row being read
    try:
        for row in reader:
            if end.reached:
                raise CommandError(f"{name} line {opening_line(reader.line_num, row[-1])}: a "
                                   "quoted field opens here and is never closed")
            yield row
            begun = reader.line_num
    except LineTooLong:
        raise CommandError(_too_long(name, reader.line_num + 1)) from None
    except csv.Error as error:
        if "field limit" not in str(error):
            raise CommandError(f"{name} line {reader.line_num}: {error}") from None
        # No line is that long: the field is quoted and spans lines.
        raise CommandError(f"{name} line {begun + 1}: the row that begins here holds a field "
                           f"longer than {LIMIT:,} characters by line {reader.line_num}; is a "
                           "quote left open?") from None


def _count(result: Tally, reader: Any, reader_rows: Iterator[list[str]],
           positions: dict[str, int], candidates: set[str], unbounded: set[str]) -> None:
    width = len(result.header)
    seen: dict[str, dict[str, None]] = {name: {} for name in result.columns
                                        if name not in unbounded}
    rows_before = 0
    while True:
        start = reader.line_num
        rows = list(itertools.islice(reader_rows, _CHUNK))
        if not rows:
            break

        where = functools.partial(_where, result.path, start, reader.line_num, rows_before,
                                  len(rows))
        lengths = set(map(len, rows))
        if lengths - {width, 0}:
            index = next(i for i, row in enumerate(rows) if len(row) not in (width, 0))
            raise CommandError(f"{display_name(result.path)} {where(index)}: "
                               f"{len(rows[index])} fields, but the header has {width}")
        items = [row for row in rows if row] if 0 in lengths else rows
        chunk = _tuples(result, items, positions)
        if len(chunk) > _FEW:  # a candidate column of many labels, such as an item id
            _check_labels(result, functools.partial(_column_cells, items, positions),
                          positions, candidates, seen, where, rows)
            chunk = _tuples(result, items, positions)
        result.counts.update(chunk)
        # The labels of each column, in the order of the rows, from the few tuples counted.
        layout = {name: index for index, name in enumerate(result.columns)}  # as counted
        _check_labels(result, functools.partial(_tuple_cells, chunk, layout), positions,
                      candidates, seen, where, rows)
        result.n_items += len(items)
        rows_before += len(rows)
    if result.n_items == 0:
        raise CommandError(f"{display_name(result.path)} has a header but no items")
    stripped: Counter[tuple[str, ...]] = Counter()
    for key, count in result.counts.items():
        stripped[tuple(cell.strip() for cell in key)] += count
    result.counts = stripped


def _column_cells(items: list[list[str]], positions: dict[str, int],
                  name: str) -> Iterable[str]:
    return map(operator.itemgetter(positions[name]), items)


def _tuple_cells(chunk: Counter[tuple[str, ...]], layout: dict[str, int],
                 name: str) -> Iterable[str]:
    return (key[layout[name]] for key in chunk)


def _tuples(result: Tally, items: list[list[str]],
            positions: dict[str, int]) -> Counter[tuple[str, ...]]:
    """The items of a chunk counted by the tuple of their cells in the columns counted."""
    columns = [positions[name] for name in result.columns]
    if len(columns) == 1:
        return Counter(zip(map(operator.itemgetter(columns[0]), items)))
    return Counter(map(operator.itemgetter(*columns), items))


def _where(path: str, start: int, end: int, rows_before: int, n_rows: int, index: int) -> str:
    """Where a chunk's row is: its line, or for standard input with a field of several
    lines in the chunk (lines from `start` to `end`), its row."""
    if end - start == n_rows:  # one line per row
        return f"line {start + index + 1}"
    if path == "-":
        return f"data row {rows_before + index + 1}"
    return f"line {_line_of_row(path, rows_before + index)}"


def _line_of_row(path: str, index: int) -> int:
    """The line on which the data row of this index (from 0) ends, read again."""
    with _opened(path) as stream:
        reader, rows, _ = _header(path, stream)
        for _ in itertools.islice(rows, index + 1):
            pass
        return int(reader.line_num)


def _check_labels(result: Tally, cells: Callable[[str], Iterable[str]],
                  positions: dict[str, int], candidates: set[str],
                  seen: dict[str, dict[str, None]], where: Callable[[int], str],
                  rows: list[list[str]]) -> None:
    """Adds the labels of a chunk's cells (by column, in the order of the rows) to those
    seen: leaves out a candidate column past two labels, raises for another column past
    two, notes each column's first empty cell."""
    for name in [name for name in result.columns if name in seen]:
        position = positions[name]
        labels = dict.fromkeys(cell.strip() for cell in dict.fromkeys(cells(name)))
        if "" in labels and name not in result.first_empty:
            index = next(i for i, row in enumerate(rows) if row and not row[position].strip())
            result.first_empty[name] = where(index)
        labels.pop("", None)
        seen[name].update(labels)
        if len(seen[name]) <= 2:
            continue
        if name not in candidates:
            third = list(seen[name])[2]
            index = next(i for i, row in enumerate(rows) if row and row[position].strip() == third)
            raise TooManyLabels(name, list(seen[name]), where(index))
        _leave_out(result, name)
        del seen[name]


def _leave_out(result: Tally, name: str) -> None:
    """Stops counting a column: its labels leave the tuples counted so far."""
    index = result.columns.index(name)
    kept: Counter[tuple[str, ...]] = Counter()
    for key, count in result.counts.items():
        kept[key[:index] + key[index + 1:]] += count
    result.columns.pop(index)
    result.counts = kept
    result.skipped.append(name)
    result.first_empty.pop(name, None)
