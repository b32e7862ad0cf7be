"""How results become text, dicts, frames and HTML, and how their values are made plain:
the pieces every result module shares."""

from __future__ import annotations

import html
import math
import numbers
from collections.abc import Mapping, Sequence
from dataclasses import fields
from typing import Any, NoReturn

import numpy

# --- text, dicts and frames -----------------------------------------------------

def format_value(value: object) -> str:
    """A number as the command line prints it: six significant digits, floats with a point."""
    if isinstance(value, float):
        text = f"{value:.6g}"
        return text if any(mark in text for mark in ".ein") else text + ".0"
    return str(value)


def format_fixed(value: object) -> str:
    """A metric as a report shows it: four decimals, '-' where there is none."""
    if value is None:
        return "-"
    if isinstance(value, float):
        return f"{value:.4f}"
    return str(value)


def plain(value: Any) -> Any:
    """A value as to_dict gives it: NaN as None, everything else as it is."""
    return None if isinstance(value, float) and math.isnan(value) else value


def plain_label(label: object) -> object:
    """A label as a result keeps it: a number, a string, a bool or None as it is (NumPy's
    as Python's), any other label as its text, so that every result is JSON."""
    label = plain_numbers(label)
    return label if type(label) in _ALREADY_PLAIN else str(label)


def positive_text(positive: object) -> str:
    """How a result's text names the label that counted as positive; nothing without one."""
    return "" if positive is None else f", positive label {positive}"


def text_table(rows: Sequence[Mapping[str, object]], columns: Sequence[str],
               format: Any = format_value) -> str:
    """An aligned table: a header line, then one line per row; numbers right-aligned."""
    cells = [list(columns)] + [[format(row[column]) for column in columns] for row in rows]
    widths = [max(len(line[i]) for line in cells) for i in range(len(columns))]
    return "\n".join(
        "  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                  for i, (cell, width) in enumerate(zip(line, widths))).rstrip()
        for line in cells)


def data_frame(records: Sequence[Mapping[str, object]], columns: Sequence[str]) -> Any:
    """A pandas DataFrame of the records, with these columns in this order."""
    try:
        import pandas
    except ImportError as missing:
        raise ImportError("to_frame needs pandas: pip install 'velmara[pandas]'") from missing
    return pandas.DataFrame.from_records(list(records), columns=list(columns))


def html_table(caption: str, rows: Sequence[Mapping[str, object]], columns: Sequence[str],
               format: Any = format_fixed) -> str:
    """An HTML table for a notebook: the caption (one line per line of text), a header,
    one row per record; every text escaped."""
    lines = "<br>".join(html.escape(line) for line in caption.splitlines())
    head = "".join(f"<th>{html.escape(column)}</th>" for column in columns)
    body = "".join("<tr>" + "".join(f"<td>{html.escape(format(row[column]))}</td>"
                                    for column in columns) + "</tr>" for row in rows)
    return (f"<table><caption style=\"text-align: left\">{lines}</caption>"
            f"<thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>")


def field_rows(record: Mapping[str, Any], skip: Sequence[str] = ()) -> list[dict[str, object]]:
    """A record as rows of a two-column table: each field and its value."""
    return [{"field": key, "value": value} for key, value in record.items() if key not in skip]


def interval_text(estimate: object, ci_lo: object, ci_hi: object) -> str:
    """A value with its interval, as a short repr shows it."""
    if estimate is None or (isinstance(estimate, float) and math.isnan(estimate)):
        return "undefined"
    return f"{format_fixed(estimate)} [{format_fixed(plain(ci_lo))}, {format_fixed(plain(ci_hi))}]"


# --- plain, unchangeable values ---------------------------------------------------

class FrozenDict(dict[str, Any]):
    """A dict that cannot be changed once made."""

    def _refuse(self, *args: object, **kwargs: object) -> NoReturn:
        raise TypeError(f"{type(self).__name__} of a result cannot be changed")

    __setitem__ = __delitem__ = __ior__ = _refuse
    clear = pop = popitem = setdefault = update = _refuse

    def __reduce__(self) -> tuple[type[FrozenDict], tuple[dict[str, Any]]]:
        return type(self), (dict(self),)


_ALREADY_PLAIN = frozenset({bool, int, float, str, type(None)})


def plain_numbers(value: object) -> Any:
    """The value with plain Python numbers: a NumPy integer as an int, a NumPy float
    or a Fraction as a float; tuples, lists and dicts item by item (a list as a
    tuple, a dict as a `FrozenDict`), anything else as it is."""
    if type(value) in _ALREADY_PLAIN:  # most fields; saves the abstract-class checks below
        return value
    if isinstance(value, (bool, numpy.bool_)):
        return bool(value)
    if isinstance(value, numbers.Integral):
        return int(value)
    if isinstance(value, numbers.Real):
        return float(value)
    if isinstance(value, (tuple, list)):
        items = (plain_numbers(item) for item in value)
        return type(value)(*items) if hasattr(value, "_fields") else tuple(items)  # NamedTuple
    if isinstance(value, Mapping):
        return FrozenDict({plain_numbers(key): plain_numbers(item) for key, item in value.items()})
    return value


def make_plain(result: object) -> None:
    """Replaces each field of a frozen result by its `plain_numbers` value."""
    names = _FIELD_NAMES.get(type(result))
    if names is None:
        names = _FIELD_NAMES[type(result)] = tuple(
            field.name for field in fields(result))  # type: ignore[arg-type]
    for name in names:
        object.__setattr__(result, name, plain_numbers(getattr(result, name)))


_FIELD_NAMES: dict[type, tuple[str, ...]] = {}  # of each result class, looked up once
