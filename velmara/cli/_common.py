"""What every part of the command line shares: the failure of a command, and output."""

from __future__ import annotations

import argparse
import inspect
import math
import sys
from collections.abc import Callable, Mapping
from typing import Any

from velmara._render import format_value

# A command returns its result and the function that renders it as text.
Render = Callable[[Any], str]
Command = Callable[[argparse.Namespace], tuple[object, Render]]


class CommandError(Exception):
    """A command that cannot run as given; its message is the one line printed."""


def default(function: Callable[..., Any], argument: str) -> Any:
    """The default of a function's argument, as its signature declares it: the one
    place an option's default is written."""
    return inspect.signature(function).parameters[argument].default


def deprecated(old: str, new: str) -> None:
    """Says on stderr that an option was renamed; the old name still works for a release."""
    print(f"note: {old} is deprecated and will be removed; give {new}", file=sys.stderr)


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
