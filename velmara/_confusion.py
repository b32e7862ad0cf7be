"""The two-by-two table of two label sequences."""

from collections import Counter
from collections.abc import Iterable
from typing import NamedTuple


class ConfusionMatrix(NamedTuple):
    """Counts of a judged coding against a reference coding.

    Unpacks into every function that takes the four cells:
    ``calculate_metrics(*cm)``.
    """

    tp: int
    fp: int
    fn: int
    tn: int


def confusion_matrix(judged: Iterable[object], reference: Iterable[object],
                     positive: object = 1) -> ConfusionMatrix:
    """I have two codings of the same items: what is their two-by-two table?

    Counts, item by item, how the judged coding's labels meet the
    reference's. Each label is either ``positive`` or the one other label
    of the two codings.

    Parameters
    ----------
    judged : iterable
        Labels of the coding being judged: a list, a tuple, or anything
        iterable, such as a NumPy array or a pandas Series.
    reference : iterable
        Labels of the reference coding, one per item, in the same order.
    positive : default 1
        The label that marks an item positive. Labels are compared with
        ``==``, so ``True`` and ``1`` are the same label.

    Returns
    -------
    ConfusionMatrix
        A named tuple ``(tp, fp, fn, tn)`` of ints.

    Raises
    ------
    ValueError
        When the two codings differ in length, are empty, or hold two
        different labels besides ``positive``.

    Examples
    --------
    >>> import velmara
    >>> cm = velmara.confusion_matrix([1, 1, 0, 0, 1], [1, 0, 0, 1, 1])
    >>> cm
    ConfusionMatrix(tp=2, fp=1, fn=1, tn=1)
    >>> velmara.calculate_metrics(*cm)["accuracy"]
    0.6
    >>> velmara.confusion_matrix(["yes", "no"], ["yes", "yes"], positive="yes")
    ConfusionMatrix(tp=1, fp=0, fn=1, tn=0)
    """
    judged_labels, reference_labels = list(judged), list(reference)
    if len(judged_labels) != len(reference_labels):
        raise ValueError(f"confusion_matrix: the judged coding has {len(judged_labels)} "
                         f"labels but the reference has {len(reference_labels)}")
    if not judged_labels:
        raise ValueError("confusion_matrix: the codings hold no labels")
    negative: list[object] = []  # the one label besides `positive`, once seen
    cells = Counter((_is_positive(judged_label, positive, negative),
                     _is_positive(reference_label, positive, negative))
                    for judged_label, reference_label in zip(judged_labels, reference_labels))
    tp, fp = cells[True, True], cells[True, False]
    fn, tn = cells[False, True], cells[False, False]
    return ConfusionMatrix(tp, fp, fn, tn)


def _is_positive(label: object, positive: object, negative: list[object]) -> bool:
    """Whether label is the positive one; the first other label becomes the negative one."""
    if bool(label == positive):
        return True
    if not negative:
        negative.append(label)
    elif not bool(label == negative[0]):
        raise ValueError(f"confusion_matrix: label {label!r} is neither the positive label "
                         f"{positive!r} nor the other label {negative[0]!r}")
    return False
