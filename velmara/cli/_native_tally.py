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
from typing import Any

from velmara._core import native

# False counts every file with the Python reader (which tests compare with).
ENABLED = True
# The least part of a file that a thread of its own counts: a smaller file is counted
# on the calling thread alone.
PART_BYTES = 1 << 22

_COUNTED, _CANDIDATE, _UNBOUNDED = 0, 1, 2


def count_in_core(path: str, header: list[str], names: list[str], dialect: Any,
                  positions: dict[str, int], candidates: set[str],
                  unbounded: set[str]) -> dict[str, Any] | None:
    """The counts of the columns `names` of the file (whose `header` the Python reader
    has read), as the fields of its Tally besides the path and the header; None where the
    Python reader is to count the file."""
    if not ENABLED or not _read_by_core(path, dialect):
        return None
    roles = [_UNBOUNDED if name in unbounded else _CANDIDATE if name in candidates
             else _COUNTED for name in names]
    found: Any = native._tally_file(path, dialect.delimiter, dialect.quotechar,
                                    bool(dialect.doublequote), bool(dialect.skipinitialspace),
                                    len(header), [positions[name] for name in names], roles,
                                    PART_BYTES)
    if found is None or found[0] != header:
        return None
    _, kept, skipped, first_empty, tuples, items = found
    return {"columns": [names[column] for column in kept],
            "counts": Counter(dict(tuples)), "n_items": items,
            "skipped": [names[column] for column in skipped],
            "first_empty": {names[column]: f"line {line}"
                            for column, line in enumerate(first_empty) if line}}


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
