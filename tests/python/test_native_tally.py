"""The core's reader of files against the Python reader: equal counts, equal messages."""

import csv

import numpy as np
import pytest

from velmara._core import native
from velmara.cli import _native_tally
from velmara.cli._common import CommandError
from velmara.cli._tally import Choice, TooManyLabels, tally

LABELS = ["0", "1", " 1", "0 ", "yes", "no", "", " ", "\u00a0yes\u3000", "é", "🙂", "\x85no"]
HOSTILE = ["a,b", "x;y", "tab\there", "two\nlines", "cr\rline", "crlf\r\nline", 'say "hi"',
           "'q'", "|", "\x1c1", "nul\x00", "\u2028"]  # delimiters, quotes, line breaks
NAMES = ["gold", "a", "b", "id", " c ", "dé", "", "a", "e|f"]


def random_field(rng, text, delimiter, quote):
    plain = not any(character in text for character in (delimiter, quote, "\r", "\n"))
    if rng.random() < (0.3 if plain else 0.95):
        return quote + text.replace(quote, quote * 2) + quote
    if rng.random() < 0.1:
        return " " + text  # a space that a detected dialect may skip
    return text


def random_file(rng):
    """The bytes of a file of random dialect, encoding, line endings and faults."""
    delimiter, quote = rng.choice([",", ";", "\t", "|"]), rng.choice(['"', "'"])
    ending = rng.choice(["\n", "\r\n", "\r", "mixed"])
    width = int(rng.integers(1, 6))
    header = [str(name) for name in rng.choice(NAMES, width, replace=rng.random() < 0.1)]
    pools = [[str(rng.choice(HOSTILE if rng.random() < 0.2 else LABELS))
              for _ in range(int(rng.integers(1, 4)))] for _ in range(width)]
    ids = int(rng.integers(1, width)) if width > 1 else None  # a column of item ids
    lines = []
    for number, row in enumerate([header] + [None] * int(rng.integers(0, 40))):
        if row is None:
            row = [f"item {number}" if column == ids and rng.random() < 0.5
                   else str(rng.choice(pools[column])) for column in range(width)]
            if rng.random() < 0.005:
                row = row[:-1] if rng.random() < 0.5 else row + ["extra"]
        fields = [random_field(rng, text, delimiter, quote) for text in row]
        if rng.random() < 0.003:
            fields[int(rng.integers(len(fields)))] = quote + "left open"
        line = delimiter.join(fields)
        if rng.random() < 0.05:
            line = ""  # a blank line
        lines.append(line)
    endings = ["\n", "\r\n", "\r"] if ending == "mixed" else [ending]
    text = "".join(line + str(rng.choice(endings)) for line in lines)
    if rng.random() < 0.3:
        text = text.rstrip("\r\n")
    encoding = rng.choice(["utf-8", "utf-8-sig", "utf-16-le", "utf-16-be"])
    data = text.encode(encoding)
    if encoding == "utf-16-le":
        data = b"\xff\xfe" + data
    elif encoding == "utf-16-be":
        data = b"\xfe\xff" + data
    if rng.random() < 0.03:
        cut = int(rng.integers(len(data) + 1))
        data = data[:cut] + rng.choice([b"\xff", b"\xc3", b"\xed\xa0\x80", b"\x00"]) + data[cut:]
    return data


def random_choice(rng):
    """Columns to count from the header: the first, and the others as candidates or,
    for some files, all counted, or one unbounded."""
    form = rng.integers(3)

    def choose(header):
        first, others = header[0], [name for name in header[1:] if name and name != header[0]]
        if form == 0:
            return Choice([first], others)
        if form == 1:
            return Choice([first, *dict.fromkeys(others)])
        return Choice([first, *others[:1]], others[1:], unbounded=others[:1])
    return choose


def outcome(path, choose, native, monkeypatch):
    """What the reader makes of the file: its counts, or its failure."""
    monkeypatch.setattr(_native_tally, "ENABLED", native)
    try:
        result = tally(str(path), choose)
    except CommandError as error:
        return "error", str(error)
    except TooManyLabels as many:
        return "labels", many.column, many.labels, getattr(many, "where", None)
    return ("counts", result.header, result.columns, list(result.counts.items()),
            result.n_items, result.skipped, result.first_empty)


@pytest.mark.parametrize("seed", range(24))
def test_random_files_are_counted_and_refused_as_the_python_reader_does(tmp_path, monkeypatch,
                                                                         seed):
    rng = np.random.default_rng(seed)
    # Most files in parts, counted on threads of their own, that may begin in quoted fields.
    monkeypatch.setattr(_native_tally, "PART_BYTES", [1 << 22, 16, 64, 200][seed % 4])
    counted = []
    core = native._tally_file
    monkeypatch.setattr(native, "_tally_file",
                        lambda *args: counted.append(core(*args)) or counted[-1])
    for number in range(40):
        path = tmp_path / f"{number}.csv"
        path.write_bytes(random_file(rng))
        choose = random_choice(rng)
        assert outcome(path, choose, True, monkeypatch) == outcome(path, choose, False,
                                                                   monkeypatch), path.read_bytes()
    # Many files are counted by the core, not handed back.
    assert sum(found is not None for found in counted) >= 5


@pytest.mark.parametrize("part_bytes", [1 << 22, 1 << 16])
def test_candidates_are_left_out_at_the_end_of_each_chunk_in_column_order(tmp_path, monkeypatch,
                                                                           part_bytes):
    monkeypatch.setattr(_native_tally, "PART_BYTES", part_bytes)
    # c passes two labels in the first chunk before b does; d passes them in the second.
    rows = [["1", "x", "p", "u"] for _ in range(70_000)]
    rows[5][2], rows[6][2] = "q", "r"
    rows[9][1], rows[10][1] = "y", "z"
    rows[65_540][3], rows[65_541][3] = "v", "w"
    rows[3][3] = rows[65_600][1] = " "
    path = tmp_path / "chunks.csv"
    with open(path, "w", newline="") as file:
        csv.writer(file).writerows([["gold", "b", "c", "d"], *rows])

    found = outcome(path, lambda header: Choice(["gold"], ["b", "c", "d"]), True, monkeypatch)
    assert found[2] == ["gold"] and found[5] == ["b", "c", "d"] and found[6] == {}
    assert found == outcome(path, lambda header: Choice(["gold"], ["b", "c", "d"]), False,
                            monkeypatch)


@pytest.mark.parametrize("encoding", ["utf-8", "utf-16"])
@pytest.mark.parametrize("shift", range(15))
def test_text_cut_by_the_core_s_blocks_is_read_whole(tmp_path, monkeypatch, encoding, shift):
    # The core reads 2^20 bytes at a time: the shifted header moves the end of the
    # first block over every byte of a row of a four-byte character, a quoted line
    # break and CR LF endings.
    rows = "".join(f"{i % 2},🙂,\"n\r\n{i % 3}\"\r\n" for i in range(120_000))
    path = tmp_path / "blocks.csv"
    path.write_bytes(f"gold,a,{'n' * (shift + 1)}\r\n{rows}".encode(encoding))
    counted = []
    core = native._tally_file
    monkeypatch.setattr(native, "_tally_file",
                        lambda *args: counted.append(core(*args)) or counted[-1])
    choose = lambda header: Choice(header[:2], header[2:])  # noqa: E731
    found = outcome(path, choose, True, monkeypatch)
    assert counted[0] is not None and found[3] == [(("0", "🙂"), 60_000), (("1", "🙂"), 60_000)]
    assert found == outcome(path, choose, False, monkeypatch)
