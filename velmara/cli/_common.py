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


def baserates_given(words: list[str], judged: list[str]) -> dict[str, float]:
    """--baserate B for a single judged coder, or CODER=B for each of several."""
    if len(words) == 1 and "=" not in words[0]:
        if len(judged) > 1:
            raise CommandError(f"report: --baserate {words[0]} would be every judged coder's "
                               f"base rate ({', '.join(judged)}); give each its own as "
                               f"{' '.join(f'{coder}=B' for coder in judged)}, or "
                               "--population FILE")
        return {judged[0]: _share(words[0])}
    rates = {}
    for word in words:
        coder, equals, value = word.rpartition("=")
        if not equals or coder not in judged:
            raise CommandError(f"report: --baserate {word}: give CODER=B for a judged coder "
                               f"({', '.join(judged)})")
        rates[coder] = _share(value)
    missing = [coder for coder in judged if coder not in rates]
    if missing:
        raise CommandError(f"report: --baserate gives no base rate for {', '.join(missing)}")
    return rates


def _share(text: str) -> float:
    try:
        return number(text)
    except argparse.ArgumentTypeError as error:
        raise CommandError(f"argument --baserate: {error}") from None
