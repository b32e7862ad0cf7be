"""A file of codings counted by the core: one pass over its bytes, without the
interpreter lock, and Ctrl-C still heard. The core counts what it can read
exactly as the Python reader would; a file it refuses (an error to explain, or
a form it does not read) is left to the Python reader, whose messages name
the line."""

from __future__ import annotations

import csv
import os
import stat
from collections import Counter
from typing import TYPE_CHECKING, Any

from velmara._core import native

if TYPE_CHECKING:
    from velmara.cli._tally import Tally

# False counts every file with the Python reader (which tests compare with).
ENABLED = True
# The least part of a file that a thread of its own counts: a smaller file is counted
# on the calling thread alone.
PART_BYTES = 1 << 22

_COUNTED, _CANDIDATE, _UNBOUNDED = 0, 1, 2


def count_in_core(result: Tally, dialect: Any, positions: dict[str, int],
                  candidates: set[str], unbounded: set[str]) -> bool:
    """Counts the file into `result` (the header read, nothing counted yet) and returns
    True, or returns False, leaving `result` as it was, where the Python reader is to
    count it."""
    if not ENABLED or not _read_by_core(result.path, dialect):
        return False
    names = list(result.columns)
    roles = [_UNBOUNDED if name in unbounded else _CANDIDATE if name in candidates
             else _COUNTED for name in names]
    found: Any = native._tally_file(result.path, dialect.delimiter, dialect.quotechar,
                                    bool(dialect.doublequote), bool(dialect.skipinitialspace),
                                    len(result.header), [positions[name] for name in names],
                                    roles, PART_BYTES)
    if found is None:
        return False
    header, kept, skipped, first_empty, tuples, items = found
    if header != result.header:
        return False
    result.columns = [names[column] for column in kept]
    result.skipped = [names[column] for column in skipped]
    result.first_empty = {names[column]: f"line {line}"
                          for column, line in enumerate(first_empty) if line}
    result.counts = Counter(dict(tuples))
    result.n_items = items
    return True


def _read_by_core(path: str, dialect: Any) -> bool:
    """Whether the core reads this file: a regular file (read again from its start), of
    a dialect the core knows, at a path it can be given."""
    try:
        path.encode("utf-8")
        if not stat.S_ISREG(os.stat(path).st_mode):
            return False
    except (UnicodeEncodeError, OSError, ValueError):
        return False
    delimiter, quote = dialect.delimiter, dialect.quotechar
    return (dialect.escapechar is None and dialect.quoting == csv.QUOTE_MINIMAL
            and not dialect.strict and _ascii(delimiter) and _ascii(quote)
            and delimiter != quote and " " not in (delimiter, quote))


def _ascii(character: Any) -> bool:
    return isinstance(character, str) and len(character) == 1 and character.isascii() \
        and character not in "\r\n"
