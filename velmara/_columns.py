"""The columns of a table of codings: read once, named, and chosen for judging."""

from __future__ import annotations

from collections.abc import Hashable, Iterator, Mapping, Sequence
from typing import Any

from velmara import _checks
from velmara._labels import distinct_labels


def read_columns(function: str, data: object) -> Any:
    """The codings of a table: a DataFrame as it is, a mapping of column names to codings
    with every iterator (a generator, say) read once into a list."""
    if hasattr(data, "columns") and hasattr(data, "iloc"):  # a DataFrame
        return data
    if not isinstance(data, Mapping):
        raise TypeError(f"{function}: data must be a mapping of column names to codings or a "
                        f"DataFrame, got {type(data).__name__}")
    return {name: list(column) if isinstance(column, Iterator) else column
            for name, column in data.items()}


def judged_names(function: str, judged: object) -> list[Any] | None:
    """The judged column names as a list (one str as a list of one), at least one, each a
    hashable name and none twice; None stays None."""
    if judged is None:
        return None
    if isinstance(judged, str):
        judged = [judged]
    if not isinstance(judged, (list, tuple)):
        raise TypeError(f"{function}: judged must be a list of column names, got "
                        f"{type(judged).__name__}")
    if not judged:
        raise ValueError(f"{function}: judged names no column")
    for name in judged:
        _check_name(function, "judged", name)
    twice = next((name for i, name in enumerate(judged) if _checks.holds(judged[:i], name)), None)
    if twice is not None:
        raise ValueError(f"{function}: judged names {twice!r} twice")
    return list(judged)


def _check_name(function: str, argument: str, name: object) -> None:
    if not isinstance(name, Hashable):
        raise TypeError(f"{function}: {argument} must name a column (a str or another "
                        f"hashable value), got {type(name).__name__}")


def check_columns(function: str, columns: Sequence[Any], reference: Any,
                  judged: Sequence[Any] | None, *others: Any) -> None:
    """Every column named (the reference, the judged ones, any others) is one of
    `columns`, and the reference is not among the judged columns."""
    for name in [reference, *(judged or []), *others]:
        if not _checks.holds(columns, name):
            raise ValueError(f"{function}: no column {name!r}; the columns are "
                             f"{', '.join(map(str, columns))}")
    if judged is not None and _checks.holds(judged, reference):
        raise ValueError(f"{function}: the reference column {reference!r} is also "
                         "among the judged columns")


def select_coders(function: str, data: Any, reference: str,
                  judged: Sequence[str] | None) -> tuple[list[Any], list[Any]]:
    """The judged columns, and the columns left out for holding more than two labels.

    Checks that every name given is a column of ``data``; without ``judged``,
    takes every column besides the reference that holds at most two labels.
    """
    judged = judged_names(function, judged)
    _check_name(function, "reference", reference)
    columns = list(data)
    check_columns(function, columns, reference, judged)
    if judged is not None:
        return list(judged), []
    coders: list[Any] = []
    skipped: list[Any] = []
    for name in columns:
        if not _checks.holds([reference], name):
            labels = distinct_labels(function, str(name), data[name])
            (coders if len(labels) <= 2 else skipped).append(name)
    if not coders:
        raise ValueError(f"{function}: no column besides {reference!r} holds at most "
                         "two labels")
    return coders, skipped
