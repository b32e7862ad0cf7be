"""Label input: every function that takes codings as labels reads them here.

A coding is a one-dimensional sequence of labels, one per item: a list, a
tuple, any iterable, a NumPy array or a pandas Series. Each label is either
the positive one or the single other label that all codings of a call share.
NumPy and pandas input is handled by vectorised comparisons, bool or
whole-number arrays are counted by the core, and so are lists and tuples of
strings, read once each without an array of objects; pandas itself is never imported
here, only the methods of the objects handed in are used.
"""

from __future__ import annotations

import math
import numbers
from collections.abc import Iterable, Mapping, Set
from typing import NamedTuple, cast

import numpy as np

from velmara import _checks
from velmara._core import native

_LABELS_SHOWN = 6  # distinct labels listed in an error message before "..."
# Items per step of the counts and checks, so that no intermediate array grows
# with the codings.
_CHUNK = 1 << 16
_COUNTED_ONE_BY_ONE = 64  # codes at most that are counted without np.bincount
_MOST_CORE_COLUMNS = 8  # codings at most that the core counts at once
MISSING = ("raise", "drop")  # what a function does with an item that lacks a label


class ConfusionMatrix(NamedTuple):
    """Counts of a judged coding against a reference coding.

    Unpacks into every function that takes the four cells:
    ``calculate_metrics(*cm)``.
    """

    tp: int
    fp: int
    fn: int
    tn: int


@_checks.public
def confusion_matrix(reference: Iterable[object], judged: Iterable[object],
                     positive: object = 1, *, missing: str = "raise") -> ConfusionMatrix:
    """I have two codings of the same items: what is their two-by-two table?

    Counts, item by item, how the judged coding's labels meet the
    reference's. Each label is either ``positive`` or the one other label
    that the two codings share. The reference comes first, as in
    scikit-learn's ``confusion_matrix(y_true, y_pred)``.

    Parameters
    ----------
    reference : sequence
        Labels of the reference coding, one per item: a list, a tuple, any
        iterable, a one-dimensional NumPy array or a pandas Series.
    judged : sequence
        Labels of the coding being judged, in the same order and of the same
        length. Two pandas Series must have the same index.
    positive : default 1
        The label that marks an item positive. Labels are compared with
        ``==``, so ``True``, ``1`` and ``1.0`` are the same label, but the
        string ``"1"`` is another one.
    missing : {"raise", "drop"}, default "raise"
        What an item without a label (None, NaN, pandas NA) in either coding
        does: raise a ValueError, or leave the item out of the table.

    Returns
    -------
    ConfusionMatrix
        A named tuple ``(tp, fp, fn, tn)`` of ints.

    Raises
    ------
    TypeError
        For a DataFrame, a mapping, a set, an array of more than one
        dimension or anything that is not a sequence of labels.
    ValueError
        When the codings differ in length or are empty, when two Series
        have different indexes, when an item has no label (None, NaN,
        pandas NA) and ``missing`` is "raise", or when the codings hold two
        labels besides ``positive``.

    Examples
    --------
    >>> import velmara
    >>> cm = velmara.confusion_matrix([1, 0, 0, 1, 1], [1, 1, 0, 0, 1])
    >>> cm
    ConfusionMatrix(tp=2, fp=1, fn=1, tn=1)
    >>> velmara.calculate_metrics(*cm)["accuracy"]
    0.6
    >>> velmara.confusion_matrix(["yes", "yes"], ["yes", "no"], positive="yes")
    ConfusionMatrix(tp=1, fp=0, fn=1, tn=0)
    >>> velmara.confusion_matrix([1, 0, None], [1, 1, 0], missing="drop")
    ConfusionMatrix(tp=1, fp=1, fn=0, tn=0)
    """
    function = "confusion_matrix"
    columns, _ = present(function, {"judged": judged, "reference": reference}, missing)
    return table_of(function, columns, positive)


def table_of(function: str, columns: Mapping[str, Iterable[object]], positive: object, *,
             match_positive_form: bool = False,
             weights: np.ndarray | None = None) -> ConfusionMatrix:
    """The two-by-two table of two named codings, the judged one first (see `joint_counts`)."""
    counts = joint_counts(function, columns, positive, match_positive_form=match_positive_form,
                          weights=weights)
    return ConfusionMatrix(*counts.ravel().tolist())


def joint_counts(function: str, columns: Mapping[str, Iterable[object]], positive: object,
                 *, match_positive_form: bool = False, weights: np.ndarray | None = None,
                 positive_option: str = "positive={!r}") -> np.ndarray:
    """How many items have each combination of positive and negative labels?

    Returns an int64 array of shape ``(2,) * len(columns)`` with one axis per
    column, in the mapping's order; index 0 is positive, 1 negative. For two
    columns, judged then reference, its cells read ``[[tp, fp], [fn, tn]]``.
    With ``weights``, each row of labels stands for that many items (the
    distinct rows of a file and their counts).
    """
    if weights is None:
        _check_positive(function, positive)
        counted = _text_counts(columns, positive, match_positive_form)
        if counted is not None:
            return counted
    arrays = _read_codings(function, columns, positive)
    # One pass that both checks and counts serves the usual case: at most one
    # label besides the positive one, and the positive one seen. Anything else
    # goes through the full checks, whose messages depend on the order they
    # meet the labels in.
    counts, positive_seen = _counts_of_two_labels(arrays, positive, weights)
    if counts is None or (match_positive_form and not positive_seen):
        positive = _settled_positive(function, arrays, positive, match_positive_form,
                                     positive_option)
        counts = _counts(arrays, positive, weights)
    return counts.reshape((2,) * len(arrays))


def _text_counts(columns: Mapping[str, Iterable[object]], positive: object,
                 match_positive_form: bool) -> np.ndarray | None:
    """`joint_counts` of Python lists or tuples of strings of at most two labels among
    them, one pass over each in the core; None for anything else, which the full checks
    read (and name the fault of)."""
    codings = list(columns.values())
    if not all(type(coding) in (list, tuple) for coding in codings):
        return None
    if len({len(coding) for coding in codings}) != 1 or not len(codings[0]):  # type: ignore[arg-type]
        return None
    if not isinstance(positive, (str, numbers.Number)):
        return None
    # Strings never equal a number: a whole number matched in either form is its string.
    if match_positive_form and not isinstance(positive, str):
        positive = _other_form(positive)
    wanted = str(positive) if isinstance(positive, str) else None
    masks, negative = [], None
    for coding in codings:
        marked = native._positive_texts(coding, wanted, negative)
        if marked is None:
            return None
        mask, negative = cast(tuple[np.ndarray, object], marked)
        masks.append(mask)
    counts, _ = native._count_joint_codes(masks, 1)
    return np.array(counts, dtype=np.intp).reshape((2,) * len(masks))


def two_label_table(columns: Mapping[str, Iterable[object]],
                    positive: object) -> ConfusionMatrix | None:
    """The table of two codings (judged first) of Python strings with at most two labels
    among them, counted in one pass and with ``positive`` matched in either form (see
    `checked_codings`); None where the full checks must read them."""
    counts = _text_counts(columns, positive, True)
    return None if counts is None else ConfusionMatrix(*counts.ravel().tolist())


def _counts(arrays: Mapping[str, np.ndarray], positive: object,
            weights: np.ndarray | None) -> np.ndarray:
    """How many items have each code: bit k - 1 - axis set where column `axis` is not positive."""
    k = len(arrays)
    counts = np.zeros(2 ** k, dtype=np.intp)
    for part in _chunks(len(next(iter(arrays.values())))):
        codes = np.zeros(part.stop - part.start, dtype=np.intp)
        for axis, labels in enumerate(arrays.values()):
            codes |= (~_equal(labels[part], positive)).astype(np.intp) << (k - 1 - axis)
        counts += _bincount(codes, weights, part, k)
    return counts


def _counts_of_two_labels(arrays: Mapping[str, np.ndarray], positive: object,
                          weights: np.ndarray | None) -> tuple[np.ndarray | None, bool]:
    """`_counts`, and whether any item is positive; None for the counts when the
    codings hold two labels besides the positive one."""
    whole_positive = None if weights is not None else _whole_positive(arrays, positive)
    if whole_positive is not None:
        core_counts, core_seen = native._count_joint_codes(list(arrays.values()),
                                                           whole_positive)
        return (None if core_counts is None else np.array(core_counts, dtype=np.intp),
                bool(core_seen))
    k = len(arrays)
    counts = np.zeros(2 ** k, dtype=np.intp)
    negative: object = None
    found = positive_seen = False
    for part in _chunks(len(next(iter(arrays.values())))):
        codes = np.zeros(part.stop - part.start, dtype=np.intp)
        for axis, labels in enumerate(arrays.values()):
            chunk = labels[part]
            others = ~_equal(chunk, positive)
            n_others = int(np.count_nonzero(others))
            positive_seen = positive_seen or n_others < len(chunk)
            if n_others:
                if not found:
                    negative, found = _python(chunk[others.argmax()]), True
                if np.count_nonzero(others & _equal(chunk, negative)) != n_others:
                    return None, positive_seen
            codes |= others.astype(np.intp) << (k - 1 - axis)
        counts += _bincount(codes, weights, part, k)
    return counts, positive_seen


_CORE_LABEL_TYPES = frozenset(np.dtype(name) for name in (
    "bool", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32"))
_INT64 = np.iinfo(np.int64)


def _whole_positive(arrays: Mapping[str, np.ndarray], positive: object) -> int | None:
    """The positive label as an int where the core counts the codings as
    `_counts_of_two_labels` does: whole numbers (or bools) in contiguous arrays, and a
    positive label that is a whole number, so that ``labels == positive`` compares two
    integers; else None."""
    if not (isinstance(positive, (int, np.integer)) and _INT64.min <= positive <= _INT64.max
            and len(arrays) <= _MOST_CORE_COLUMNS):
        return None
    if not all(labels.dtype in _CORE_LABEL_TYPES and labels.flags.c_contiguous
               for labels in arrays.values()):
        return None
    return int(positive)


def _bincount(codes: np.ndarray, weights: np.ndarray | None, part: slice, k: int) -> np.ndarray:
    part_weights = None if weights is None else weights[part]
    if part_weights is None and len(codes) <= _COUNTED_ONE_BY_ONE:
        # np.bincount always releases the interpreter lock, and handing it to
        # another thread costs more than a few codes take to count.
        counts = [0] * 2 ** k
        for code in codes.tolist():
            counts[code] += 1
        return np.array(counts, dtype=np.intp)
    return np.bincount(codes, part_weights, minlength=2 ** k).astype(np.intp)


def check_missing(function: str, missing: object) -> None:
    """Rejects a `missing` other than "raise" and "drop"."""
    if not isinstance(missing, str) or missing not in MISSING:
        raise ValueError(f"{function}: missing must be 'raise' or 'drop', got {missing!r}")


def present(function: str, columns: Mapping[str, Iterable[object]],
            missing: str) -> tuple[dict[str, Iterable[object]], int]:
    """The codings with the items that lack a label left out, and how many were left out.

    With ``missing="raise"`` the codings stay as they are (a missing label
    raises later, naming its position); with ``"drop"``, every item that
    lacks a label in any of the codings is left out of all of them.
    """
    labelled, n_dropped, _ = weighted_present(function, columns, missing, None)
    return labelled, n_dropped


def weighted_present(function: str, columns: Mapping[str, Iterable[object]], missing: str,
                     counts: object
                     ) -> tuple[dict[str, Iterable[object]], int, np.ndarray | None]:
    """`present` of rows that each stand for ``counts`` items (None: one each): the rows
    kept, the items left out, and the counts of the rows kept."""
    check_missing(function, missing)
    if missing == "raise" and counts is None:
        return dict(columns), 0, None
    arrays = {name: _label_array(function, name, labels) for name, labels in columns.items()}
    _check_shapes(function, columns, arrays)
    length = len(next(iter(arrays.values())))
    rows = None if counts is None else item_counts(function, counts, length)
    if missing == "raise":
        return dict(arrays), 0, rows
    lacking = np.zeros(length, dtype=bool)
    for labels in arrays.values():
        lacking |= _missing_mask(labels)
    n_dropped = int(np.count_nonzero(lacking) if rows is None else rows[lacking].sum())
    if lacking.all():
        raise ValueError(f"{function}: every one of the {n_dropped} items lacks a label in "
                         f"one of {', '.join(map(str, arrays))}")
    kept: dict[str, Iterable[object]] = {name: labels[~lacking]
                                         for name, labels in arrays.items()}
    return kept, n_dropped, None if rows is None else rows[~lacking]


def item_counts(function: str, counts: object, length: int) -> np.ndarray:
    """How many items each of `length` rows stands for: whole counts, 0 or more."""
    what = _describe_non_sequence(counts)
    if what:
        raise TypeError(f"{function}: counts must be a one-dimensional sequence of whole "
                        f"counts, not {what}")
    array = counts if isinstance(counts, np.ndarray) else np.asarray(
        list(counts))  # type: ignore[call-overload]
    if array.dtype.kind not in "iu" or array.ndim != 1:
        raise TypeError(f"{function}: counts must be a one-dimensional sequence of whole "
                        f"counts (int), got dtype {array.dtype}")
    if len(array) != length:
        raise ValueError(f"{function}: counts must give one count per item ({length}), got "
                         f"{len(array)}")
    if len(array) and array.min() < 0:
        raise ValueError(f"{function}: counts must be 0 or more, got {array.min()}")
    return array.astype(np.int64)


def _chunks(length: int) -> list[slice]:
    return [slice(start, min(start + _CHUNK, length)) for start in range(0, length, _CHUNK)]


def label_columns(function: str, columns: Mapping[str, Iterable[object]], positive: object,
                  *, match_positive_form: bool = False,
                  positive_option: str = "positive={!r}") -> dict[str, np.ndarray]:
    """Which items does each coding mark positive?

    Per column, a boolean array (True = positive) of the codings that
    `checked_codings` reads and checks.
    """
    arrays, positive = checked_codings(function, columns, positive,
                                       match_positive_form=match_positive_form,
                                       positive_option=positive_option)
    return {name: _equal(labels, positive) for name, labels in arrays.items()}


def checked_codings(function: str, columns: Mapping[str, Iterable[object]], positive: object,
                    *, match_positive_form: bool = False,
                    positive_option: str = "positive={!r}"
                    ) -> tuple[dict[str, np.ndarray], object]:
    """The codings as arrays, checked, with the positive label they use.

    Reads every column as a coding of the same items. All columns together
    hold at most two labels: ``positive`` and one other; a column may lack
    either. With ``match_positive_form``, a ``positive`` that is an int but
    matches no label is tried once as a string (and a digit string as an
    int), so that ``"1"`` read from a file matches ``positive=1``. Messages
    start with `function` and name the column; one that suggests another
    positive label spells the setting as ``positive_option`` formats it. The
    checks go through the labels in chunks, so that no intermediate array
    grows with the codings.
    """
    arrays = _read_codings(function, columns, positive)
    return arrays, _settled_positive(function, arrays, positive, match_positive_form,
                                     positive_option)


def _read_codings(function: str, columns: Mapping[str, Iterable[object]],
                  positive: object) -> dict[str, np.ndarray]:
    """The codings as arrays of the same length without missing labels, and a positive
    label that is one label."""
    _check_positive(function, positive)
    arrays = {name: _label_array(function, name, labels) for name, labels in columns.items()}
    _check_shapes(function, columns, arrays)
    for name, labels in arrays.items():
        _check_no_missing(function, name, labels)
    return arrays


def _settled_positive(function: str, arrays: Mapping[str, np.ndarray], positive: object,
                      match_positive_form: bool, positive_option: str) -> object:
    """The positive label the codings use (see `checked_codings`); raises unless they
    hold at most one label besides it."""
    if match_positive_form and not _holds(arrays, positive):
        alternative = _other_form(positive)
        if alternative is not None and _holds(arrays, alternative):
            positive = alternative
    _check_one_negative_label(function, arrays, positive, positive_option)
    return positive


def _holds(arrays: Mapping[str, np.ndarray], label: object) -> bool:
    """Whether any coding holds the label."""
    return any(_equal(labels[part], label).any()
               for labels in arrays.values() for part in _chunks(len(labels)))


def _check_positive(function: str, positive: object) -> None:
    """Rejects a positive label that is no single label: a sequence, or unhashable."""
    if not _hashes(positive) or (isinstance(positive, Iterable)
                                 and not isinstance(positive, (str, bytes))):
        raise TypeError(f"{function}: positive must be one label (a number, a string or a "
                        f"bool), got {type(positive).__name__} {positive!r}")


def distinct_labels(function: str, name: str, labels: Iterable[object]) -> list[object]:
    """The different labels of one column in order of first appearance, missing ones aside."""
    array = _label_array(function, name, labels)
    if array.dtype.kind != "O":
        array = array[~np.isnan(array)] if array.dtype.kind == "f" else array
        values, first = np.unique(array, return_index=True)
        return [_python(value) for value in values[np.argsort(first)]]
    return [label for label in dict.fromkeys(array.tolist()) if not _is_missing(label)]


def _label_array(function: str, name: str, labels: object) -> np.ndarray:
    """The labels as a one-dimensional array; Python objects stay as they are."""
    what = _describe_non_sequence(labels)
    if what:
        raise TypeError(f"{function}: {name} must be a one-dimensional sequence of labels, "
                        f"not {what}")
    if _is_pandas(labels):  # a Series or an Index; missing labels become NaN, None or NA
        array = np.asarray(labels.to_numpy())  # type: ignore[attr-defined]
    elif isinstance(labels, np.ndarray):
        array = labels
    else:
        items = list(labels)  # type: ignore[call-overload]
        array = np.fromiter(items, dtype=object, count=len(items))
    if array.dtype.kind == "O":
        _check_hashable(function, name, array)
    return array


def _check_hashable(function: str, name: str, labels: np.ndarray) -> None:
    """Rejects a label that cannot be hashed, such as a list: labels are compared as keys."""
    try:
        set(labels.tolist())
    except TypeError:
        label = next(label for label in labels.tolist() if not _hashes(label))
        raise TypeError(f"{function}: {name} holds a label that cannot be hashed, got "
                        f"{type(label).__name__} {label!r}") from None


def _hashes(value: object) -> bool:
    try:
        hash(value)
    except TypeError:
        return False
    return True


def _describe_non_sequence(labels: object) -> str:
    """What the input is when it is not a one-dimensional sequence, else ''."""
    ndim = getattr(labels, "ndim", 1)
    if isinstance(ndim, int) and ndim != 1:
        if type(labels).__name__ == "DataFrame":
            return "a DataFrame (pass one of its columns)"
        return f"a {ndim}-dimensional array"
    if isinstance(labels, Mapping):
        return f"a mapping ({type(labels).__name__})"
    if isinstance(labels, Set):
        return "a set (its order is not the items' order)"
    if not isinstance(labels, Iterable):
        return type(labels).__name__
    return ""


def _is_pandas(labels: object) -> bool:
    return type(labels).__module__.split(".")[0] == "pandas"


def _check_shapes(function: str, columns: Mapping[str, object],
                  arrays: Mapping[str, np.ndarray]) -> None:
    (first, first_labels), *others = arrays.items()
    for name, labels in others:
        if len(labels) != len(first_labels):
            raise ValueError(f"{function}: {first} has {len(first_labels)} labels but "
                             f"{name} has {len(labels)}")
    if not len(first_labels):
        raise ValueError(f"{function}: the codings hold no labels")
    series = [(name, column) for name, column in columns.items()
              if _is_pandas(column) and type(column).__name__ == "Series"]
    for name, column in series[1:]:
        if not column.index.equals(series[0][1].index):  # type: ignore[attr-defined]
            raise ValueError(f"{function}: {series[0][0]} and {name} are pandas Series with "
                             f"different indexes; align them first, e.g. with "
                             f"{name}.reindex({series[0][0]}.index)")


# The task functions of labels that take no `missing` setting: every item they count
# needs its labels.
_WITHOUT_MISSING = {"prevalence"}


def _check_no_missing(function: str, name: str, labels: np.ndarray) -> None:
    if labels.dtype.kind not in "fO":  # only floats and objects hold missing labels
        return
    missing = _missing_mask(labels)
    count = int(np.count_nonzero(missing))
    if count:
        first = int(missing.argmax())
        items = "1 item" if count == 1 else f"{count} items"
        where = f"at position {first}" if count == 1 else f"first at position {first}"
        raise ValueError(f"{function}: {items} of {name} "
                         f"{'has' if count == 1 else 'have'} no label ({where}); "
                         + ("leave such items out first" if function in _WITHOUT_MISSING
                            else "missing='drop' leaves such items out"))


def _missing_mask(labels: np.ndarray) -> np.ndarray:
    """Which items lack a label: None, NaN, pandas NA or NaT."""
    if labels.dtype.kind == "f":
        return np.asarray(np.isnan(labels), dtype=bool)
    if labels.dtype.kind == "O" and _may_hold_missing(labels):
        return np.asarray(_is_missing_label(labels), dtype=bool)
    return np.zeros(labels.shape, dtype=bool)


def _may_hold_missing(labels: np.ndarray) -> bool:
    """Whether an object array (of hashable labels) may hold a missing label; looks at
    each distinct label once."""
    return any(_is_missing(label) for label in dict.fromkeys(labels.tolist()))


def _is_missing(label: object) -> bool:
    if label is None:
        return True
    if isinstance(label, numbers.Real) and not isinstance(label, numbers.Integral):
        return math.isnan(label)
    return _is_pandas(label) and type(label).__name__ in ("NAType", "NaTType")


_is_missing_label = np.vectorize(_is_missing, otypes=[bool])


def _equal(labels: np.ndarray, value: object) -> np.ndarray:
    """labels == value item by item, False where the types cannot be compared."""
    try:
        equal = np.asarray(labels == value)
    except (OverflowError, ValueError, TypeError):  # an int no item's type holds, say
        return np.zeros(labels.shape, dtype=bool)
    if equal.shape != labels.shape or equal.dtype != bool:
        return np.zeros(labels.shape, dtype=bool)
    return equal


def _other_form(positive: object) -> object | None:
    """The positive label as a string if it is an int, as an int if a digit string."""
    if isinstance(positive, numbers.Integral) and not isinstance(positive, bool):
        return str(positive)
    if isinstance(positive, str):
        try:
            return int(positive)
        except ValueError:
            return None
    return None


def _check_one_negative_label(function: str, arrays: Mapping[str, np.ndarray],
                              positive: object, positive_option: str) -> None:
    negative: object = None
    found = False
    for name, labels in arrays.items():
        for part in _chunks(len(labels)):
            others = ~_equal(labels[part], positive)
            if not others.any():
                continue
            if not found:
                negative, found = _python(labels[part][others.argmax()]), True
            third = others & ~_equal(labels[part], negative)
            if third.any():
                label = _python(labels[part][third.argmax()])
                raise ValueError(f"{function}: " + _why_third_label(
                    name, label, negative, positive, _labels_seen(arrays), positive_option,
                    _holds(arrays, positive)))


def _why_third_label(name: str, label: object, negative: object, positive: object,
                     seen: list[object], positive_option: str, positive_seen: bool) -> str:
    """Why a label is one too many: a case slip, no positive label at all, or a third label."""
    shown = ", ".join(repr(label) for label in seen[:_LABELS_SHOWN])
    if len(seen) > _LABELS_SHOWN:
        shown += f", ... ({len(seen)} in all)"
    if not positive_seen:
        if isinstance(positive, str):
            slips = [seen_label for seen_label in seen if isinstance(seen_label, str)
                     and seen_label.casefold() == positive.casefold()]
            if slips:
                return (f"the positive label {positive!r} differs from the label "
                        f"{slips[0]!r} only in case; pass {positive_option.format(slips[0])}")
        if len(seen) == 2:
            suggestion = " or ".join(positive_option.format(seen_label) for seen_label in seen)
            return (f"no label is the positive label {positive!r}; the labels are {shown}: "
                    f"pass {suggestion}")
    return (f"label {label!r} in {name} is neither the positive label {positive!r} nor the "
            f"other label {negative!r} (labels seen: {shown})")


def _labels_seen(arrays: Mapping[str, np.ndarray]) -> list[object]:
    seen: dict[object, None] = {}
    for labels in arrays.values():
        for label in labels.tolist():
            seen.setdefault(label)
    return list(seen)




def _python(value: object) -> object:
    return value.item() if isinstance(value, np.generic) else value
