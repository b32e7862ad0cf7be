"""Codings in several categories: their labels as category numbers, and their k x k table.

The categories are the labels the codings hold (sorted when they sort: all
numbers or all strings, else in order of first appearance), or the list a
caller fixes. Labels are compared as keys, so ``1``, ``1.0`` and ``True``
are one label, as `velmara.confusion_matrix` compares them with ``==``.
Whole-number labels in a short range are numbered with array arithmetic, so
that a million labels cost a few passes over memory.
"""

from __future__ import annotations

import numbers
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass

import numpy as np

from velmara._labels import (
    _check_no_missing,
    _check_shapes,
    _chunks,
    _equal,
    _is_missing,
    _label_array,
    _python,
)

_LABELS_SHOWN = 8  # categories listed in a message before "..."
_SHORT_RANGE = 1 << 16  # whole-number labels spanning at most this many values are offset


@dataclass(frozen=True)
class CategoryCodings:
    """Codings of the same items as category numbers (0 to k - 1), with their categories."""

    categories: tuple[object, ...]
    codes: dict[str, np.ndarray]

    def table(self, reference: str, judged: str) -> np.ndarray:
        """The k x k counts: rows the reference's categories, columns the judged coding's."""
        k = len(self.categories)
        cells = np.multiply(self.codes[reference], k, dtype=np.intp)
        cells += self.codes[judged]
        return np.bincount(cells, minlength=k * k).astype(np.int64).reshape(k, k)


def coding_arrays(function: str, columns: Mapping[str, Iterable[object]]) -> dict[str, np.ndarray]:
    """The codings as arrays of one length, each item with a label."""
    arrays = {name: _label_array(function, name, labels) for name, labels in columns.items()}
    _check_shapes(function, columns, arrays)
    for name, labels in arrays.items():
        _check_no_missing(function, name, labels)
    return arrays


def more_than_two_labels(arrays: Mapping[str, np.ndarray]) -> bool:
    """Whether the codings hold more than two labels among them, in chunks of items."""
    if all(labels.dtype.kind == "b" for labels in arrays.values()):
        return False
    if all(labels.dtype.kind in "biu" for labels in arrays.values()):
        lowest = min(int(labels.min()) for labels in arrays.values())
        if max(int(labels.max()) for labels in arrays.values()) - lowest <= 1:
            return False
    seen: list[object] = []
    for labels in arrays.values():
        for part in _chunks(len(labels)):
            chunk = labels[part]
            others = np.ones(len(chunk), dtype=bool)
            for label in seen:
                others &= ~_equal(chunk, label)
            while others.any():
                if len(seen) == 2:
                    return True
                label = _python(chunk[others.argmax()])
                seen.append(label)
                others &= ~_equal(chunk, label)
    return False


def category_codings(function: str, arrays: Mapping[str, np.ndarray],
                     categories: Sequence[object] | None = None) -> CategoryCodings:
    """The codings as category numbers: of the categories given, or of the labels held."""
    fixed = None if categories is None else checked_categories(function, categories)
    numbered = _whole_number_codes(arrays) if fixed is None else None
    if numbered is None:
        numbered = _codes_by_key(arrays)
    found, codes = numbered
    if fixed is None:
        if len(found) < 2:
            raise ValueError(f"{function}: the codings hold a single label, {found[0]!r}; "
                             "give categories=[...] to name the others")
        order = _sorted_order(found)
        return CategoryCodings(tuple(found[i] for i in order),
                               _renumbered(codes, order, len(found)))
    places = {category: place for place, category in enumerate(fixed)}
    unknown = next((label for label in found if label not in places), None)
    if unknown is not None:
        name = next(name for name, labels in codes.items()
                    if np.any(labels == found.index(unknown)))
        raise ValueError(f"{function}: label {unknown!r} in {name} is not one of the "
                         f"categories ({shown_categories(fixed)})")
    lookup = np.array([places[label] for label in found], dtype=np.intp)
    return CategoryCodings(fixed, {name: lookup[labels] for name, labels in codes.items()})


def checked_categories(function: str, categories: object) -> tuple[object, ...]:
    """The categories as a tuple: two or more distinct labels, none missing."""
    if isinstance(categories, (str, bytes)) or not isinstance(categories, (list, tuple)):
        raise TypeError(f"{function}: categories must be a list of labels, got "
                        f"{type(categories).__name__}")
    for category in categories:
        try:
            hash(category)
        except TypeError:
            raise TypeError(f"{function}: categories must be labels (numbers, strings or "
                            f"bools), got {type(category).__name__} {category!r}") from None
        if _is_missing(category):
            raise ValueError(f"{function}: categories hold the missing label {category!r}")
    fixed = tuple(_python(category) for category in categories)
    if len(fixed) < 2:
        raise ValueError(f"{function}: categories must name at least 2 categories, got "
                         f"{len(fixed)}")
    if len(set(fixed)) < len(fixed):
        twice = next(c for i, c in enumerate(fixed) if c in fixed[:i])
        raise ValueError(f"{function}: categories name {twice!r} twice")
    return fixed


def _whole_number_codes(arrays: Mapping[str, np.ndarray]
                        ) -> tuple[list[object], dict[str, np.ndarray]] | None:
    """Labels and numbers of whole-number arrays spanning a short range, by offsets; else None."""
    if not all(labels.dtype.kind in "bi" or labels.dtype.kind == "u" and labels.itemsize < 8
               for labels in arrays.values()):
        return None
    lowest = min(int(labels.min()) for labels in arrays.values())
    highest = max(int(labels.max()) for labels in arrays.values())
    if highest - lowest >= _SHORT_RANGE:
        return None
    offsets = {name: np.subtract(labels, lowest, dtype=np.intp)
               for name, labels in arrays.items()}
    held = np.zeros(highest - lowest + 1, dtype=bool)
    for offset in offsets.values():
        held |= np.bincount(offset, minlength=len(held)) > 0
    values = np.flatnonzero(held)
    boolean = all(labels.dtype.kind == "b" for labels in arrays.values())
    found: list[object] = [bool(v + lowest) if boolean else int(v + lowest) for v in values]
    if len(values) == len(held):  # every value of the range held: the offsets number them
        return found, offsets
    renumber = np.zeros(len(held), dtype=np.intp)
    renumber[values] = np.arange(len(values))
    return found, {name: renumber[offset] for name, offset in offsets.items()}


def _codes_by_key(arrays: Mapping[str, np.ndarray]
                  ) -> tuple[list[object], dict[str, np.ndarray]]:
    """Labels in order of first appearance and each item's number among them."""
    places: dict[object, int] = {}
    codes = {}
    for name, labels in arrays.items():
        items = labels.tolist()
        codes[name] = np.fromiter((places.setdefault(label, len(places)) for label in items),
                                  dtype=np.intp, count=len(items))
    return list(places), codes


def _sorted_order(labels: list[object]) -> list[int]:
    """Positions of the labels in sorted order when they sort (all numbers or all strings)."""
    numbers_only = all(isinstance(label, numbers.Real) for label in labels)
    strings_only = all(isinstance(label, str) for label in labels)
    if not (numbers_only or strings_only):
        return list(range(len(labels)))
    return sorted(range(len(labels)), key=labels.__getitem__)  # type: ignore[arg-type]


def _renumbered(codes: Mapping[str, np.ndarray], order: list[int],
                k: int) -> dict[str, np.ndarray]:
    if order == list(range(k)):
        return dict(codes)
    place = np.empty(k, dtype=np.intp)
    place[order] = np.arange(k)
    return {name: place[labels] for name, labels in codes.items()}


def shown_categories(categories: Sequence[object]) -> str:
    """The categories for a message, the first few of many."""
    shown = ", ".join(repr(category) for category in categories[:_LABELS_SHOWN])
    if len(categories) > _LABELS_SHOWN:
        shown += f", ... ({len(categories)} in all)"
    return shown
