"""The lines of a file of codings, none longer than a limit: memory stays bounded whatever
the file holds, even a file without a line break or an endless stream such as /dev/zero."""

from __future__ import annotations

import io
import itertools
from collections.abc import Iterable, Iterator
from typing import IO, BinaryIO

# The longest line, and the longest field, read (in characters): room for a header of
# 20,000 columns or a cell holding a long text (some 40,000 words), while a line this long
# split into as many columns as it can hold is read in well under 100 MB.
LIMIT = 1 << 18
_BLOCK = 1 << 16  # characters read at a time


class LineTooLong(Exception):
    """A line longer than `LIMIT`, the line after those read so far."""


def bounded_lines(stream: IO[str]) -> Iterator[str]:
    """The stream's lines as the csv reader takes them, each with its ending ("\\n",
    "\\r\\n" or "\\r"); a line longer than `LIMIT` raises `LineTooLong`."""
    return itertools.chain.from_iterable(_blocks(stream))


def _blocks(stream: IO[str]) -> Iterator[Iterable[str]]:
    """The stream's whole lines, a block at a time; the unfinished line of each block is
    carried to the next (a final "\\r" too, which may start a "\\r\\n")."""
    unfinished = ""
    while block := stream.read(_BLOCK):
        # Only the line carried from earlier blocks can pass the limit: every other line
        # of this block is shorter than the block.
        carried = 0 if unfinished.endswith("\r") else len(unfinished)
        if carried > LIMIT - len(block) and carried + _first_break(block) > LIMIT:
            raise LineTooLong
        text = unfinished + block
        cut = max(text.rfind("\n"), text.rfind("\r", 0, len(text) - 1)) + 1
        unfinished = text[cut:]
        yield io.StringIO(text[:cut], newline="")
    if unfinished:
        yield (unfinished,)


def _first_break(text: str) -> int:
    """The length of the text's first line, without its ending."""
    ends = [end for end in (text.find("\n"), text.find("\r")) if end >= 0]
    return min(ends, default=len(text))


def _breaks(text: str) -> int:
    """The number of line endings in the text ("\\r\\n" counts once)."""
    return text.count("\n") + text.count("\r") - text.count("\r\n")


def opening_line(last_line: int, field: str) -> int:
    """The line on which a field that runs to the end of the file, on `last_line`, opened."""
    return last_line - _breaks(field) + field.endswith(("\n", "\r"))


def copy_bounded(source: BinaryIO, target: BinaryIO) -> None:
    """Copies the bytes of a stream, up to the end or to where a line is certainly longer
    than `LIMIT` (in UTF-8 or UTF-16): a reader of the copy refuses that line, and an
    endless stream such as /dev/zero does not fill the disk."""
    unbroken = 0  # bytes since the last line break
    while block := source.read(_BLOCK):
        target.write(block)
        last_break = max(block.rfind(b"\n"), block.rfind(b"\r"))
        unbroken = unbroken + len(block) if last_break < 0 else len(block) - last_break - 1
        if unbroken > 4 * LIMIT:  # more than LIMIT characters of four bytes or fewer
            return
