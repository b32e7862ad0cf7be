"""What every part of the command line shares: the failure of a command, and output."""

from __future__ import annotations

import argparse
import math
from collections.abc import Callable, Mapping, Sequence
from typing import Any

from velmara._printable import printable
from velmara.results import format_value

# A command returns its result and the function that renders it as text.
Render = Callable[[Any], str]
Command = Callable[[argparse.Namespace], tuple[object, Render]]


class CommandError(Exception):
    """A command that cannot run as given; its message is the one line printed."""


def number(text: str) -> float:
    """A command-line word as a float."""
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None


def pairs(mapping: Mapping[str, object]) -> str:
    width = max(len(key) for key in mapping)
    return "\n".join(f"{key:<{width}}  {format_value(value)}" for key, value in mapping.items())


def strict_json(value: Any) -> Any:
    """The value with every NaN and infinity, however deep, as None (JSON's null)."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {key: strict_json(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [strict_json(item) for item in value]
    return value


def printable_strings(value: Any) -> Any:
    """The value with every string in it, however deep and keys too, made `printable`: a
    result whose names and labels read from a file render as one line each."""
    if isinstance(value, str):
        return printable(value)
    if isinstance(value, dict):
        return {printable_strings(key): printable_strings(item) for key, item in value.items()}
    if isinstance(value, list) or type(value) is tuple:
        return type(value)(printable_strings(item) for item in value)
    return value


# Names a message lists at most; a file may hold thousands.
_LISTED = 10


def name_list(names: Sequence[object]) -> str:
    """Names read from a file, as a message lists them: on one line, each `printable`, the
    first few of many."""
    shown = ", ".join(printable(str(name)) for name in names[:_LISTED])
    return shown + (f" and {len(names) - _LISTED:,} more" if len(names) > _LISTED else "")
