"""Label input: confusion_matrix, label_columns and joint_counts."""

import re
from collections import Counter
from functools import partial

import numpy as np
import pandas as pd
import pytest

import velmara
from velmara import _labels
from velmara._labels import joint_counts, label_columns


class Labels:
    """An iterable that has no length, like a stream of labels."""

    def __init__(self, labels):
        self.labels = labels

    def __iter__(self):
        return iter(self.labels)


@pytest.mark.parametrize("judged, reference, positive, cells", [
    ([1, 1, 0, 0, 1], [1, 0, 0, 1, 1], 1, (2, 1, 1, 1)),
    ((1, 1, 0, 0, 1), (1, 0, 0, 1, 1), 0, (1, 1, 1, 2)),
    (Labels([1, 0, 1]), Labels([1, 1, 1]), 1, (2, 0, 1, 0)),
    (iter("yyn"), "yny", "y", (1, 1, 1, 0)),
    ([True, False], [1, 0], 1, (1, 0, 0, 1)),
    ([1, 1], [1, 1], 1, (2, 0, 0, 0)),
    (["a", "a"], ["a", "a"], "b", (0, 0, 0, 2)),
    ([2.0, 7], [2, 2], 2, (1, 0, 1, 0)),
    (np.array([1, 1, 0, 0, 1]), np.array([1, 0, 0, 1, 1]), 1, (2, 1, 1, 1)),
    (np.array([True, False]), [1, 1], True, (1, 0, 1, 0)),
    (np.array([1.0, 0.0, 1.0]), np.array([1, 1, 0], dtype=np.int8), 1, (1, 1, 1, 0)),
    (np.array(["yes", "no"]), ["yes", "yes"], "yes", (1, 0, 1, 0)),
    (pd.Series([1, 0, 1]), pd.Series([1, 1, 1]), 1, (2, 0, 1, 0)),
    (pd.Series([1, 0], dtype="Int64"), [0, 0], 1, (0, 1, 0, 1)),
    (pd.Series(["y", "n"], dtype="category"), pd.Series(["y", "y"], dtype="string"), "y",
     (1, 0, 1, 0)),
    (pd.Series([1, 0], index=[5, 6]), [1, 1], 1, (1, 0, 1, 0)),  # a list has no index
])
def test_confusion_matrix(judged, reference, positive, cells):
    cm = velmara.confusion_matrix(reference, judged, positive=positive)
    assert cm == cells and all(type(cell) is int for cell in cm)
    assert (cm.tp, cm.fp, cm.fn, cm.tn) == cells


def test_confusion_matrix_unpacks_into_the_functions():
    from velmara import _velmara
    cm = velmara.confusion_matrix([1, 0, 0, 1, 1], [1, 1, 0, 0, 1])
    assert velmara.calculate_metrics(*cm) == _velmara.calculate_metrics(2, 1, 1, 1)
    assert velmara.p_diff(*cm, *cm, 0, "kappa") == 1.0


NOT_A_SEQUENCE = "confusion_matrix: judged must be a one-dimensional sequence of labels, not "


@pytest.mark.parametrize("judged, reference, error, message", [
    ([1, 0], [1, 0, 1], ValueError, "confusion_matrix: judged has 2 labels but reference has 3"),
    ([], [], ValueError, "confusion_matrix: the codings hold no labels"),
    ([1, 0, 2], [1, 0, 0], ValueError, "confusion_matrix: label 2 in judged is neither the "
     "positive label 1 nor the other label 0 (labels seen: 1, 0, 2)"),
    (["yes", "no"], ["no", "yes"], ValueError, "confusion_matrix: no label is the positive "
     "label 1; the labels are 'yes', 'no': pass positive='yes' or positive='no'"),
    ([0, 0], [1, 2], ValueError, "confusion_matrix: label 2 in reference is neither the "
     "positive label 1 nor the other label 0 (labels seen: 0, 1, 2)"),
    # digit strings and numbers are different labels
    ([1, 0, "1"], [1, 0, 0], ValueError, "confusion_matrix: label '1' in judged is neither "
     "the positive label 1 nor the other label 0 (labels seen: 1, 0, '1')"),
    (["1", "0"], ["1", "1"], ValueError, "confusion_matrix: no label is the positive label "
     "1; the labels are '1', '0': pass positive='1' or positive='0'"),
    (list(range(10)), [0] * 10, ValueError, "confusion_matrix: label 2 in judged is neither "
     "the positive label 1 nor the other label 0 (labels seen: 0, 1, 2, 3, 4, 5, ... "
     "(10 in all))"),
    (np.array([0, 1, 3]), [0, 0, 0], ValueError, "confusion_matrix: label 3 in judged is "
     "neither the positive label 1 nor the other label 0 (labels seen: 0, 1, 3)"),
    ([0, 1], [None, 1], ValueError,
     "confusion_matrix: 1 item of reference has no label (at position 0)"
     "; missing='drop' leaves such items out"),
    ([0, float("nan"), 1, None], [0, 1, 1, 1], ValueError,
     "confusion_matrix: 2 items of judged have no label (first at position 1)"
     "; missing='drop' leaves such items out"),
    (np.array([1.0, 0.0, np.nan]), [1, 0, 0], ValueError,
     "confusion_matrix: 1 item of judged has no label (at position 2)"
     "; missing='drop' leaves such items out"),
    (pd.Series([1, None, 0, None], dtype="Int64"), [1, 0, 0, 0], ValueError,
     "confusion_matrix: 2 items of judged have no label (first at position 1)"
     "; missing='drop' leaves such items out"),
    (pd.Series(["a", "b"]), pd.Series(["a", pd.NA], dtype="string"), ValueError,
     "confusion_matrix: 1 item of reference has no label (at position 1)"
     "; missing='drop' leaves such items out"),
    ([1, 0], [1, pd.NA], ValueError,
     "confusion_matrix: 1 item of reference has no label (at position 1)"
     "; missing='drop' leaves such items out"),
    (pd.Series([1, 0], index=[3, 4]), pd.Series([1, 0]), ValueError,
     "confusion_matrix: judged and reference are pandas Series with different indexes; "
     "align them first, e.g. with reference.reindex(judged.index)"),
    (pd.DataFrame({"a": [1, 0]}), [1, 0], TypeError,
     NOT_A_SEQUENCE + "a DataFrame (pass one of its columns)"),
    ({"a": 1, "b": 0}, [1, 0], TypeError, NOT_A_SEQUENCE + "a mapping (dict)"),
    ({1, 0}, [1, 0], TypeError, NOT_A_SEQUENCE + "a set (its order is not the items' order)"),
    (np.ones((2, 2)), [1, 0], TypeError, NOT_A_SEQUENCE + "a 2-dimensional array"),
    (np.array(1), [1], TypeError, NOT_A_SEQUENCE + "a 0-dimensional array"),
    (1, [1], TypeError, NOT_A_SEQUENCE + "int"),
])
def test_confusion_matrix_rejects(judged, reference, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        velmara.confusion_matrix(reference, judged)


@pytest.mark.parametrize("labels, positive, expected", [
    (["1", "0", "1"], 1, [True, False, True]),      # a CSV's strings, an int positive
    ([1, 0, 1], "1", [True, False, True]),          # and the reverse
    (np.array(["1", "0"]), 1, [True, False]),
    (["0", "0"], 1, [False, False]),                # no positive at all: nothing to match
    ([1, 0], 1, [True, False]),                     # a direct match is kept
    (["yes", "no"], "yes", [True, False]),
])
def test_the_other_form_of_positive_is_tried_once(labels, positive, expected):
    positives = label_columns("f", {"x": labels}, positive, match_positive_form=True)
    assert positives["x"].tolist() == expected


def test_the_other_form_is_not_tried_when_positive_matches_as_given():
    with pytest.raises(ValueError, match=r"^f: label '1' in y is neither the positive "
                       r"label 1 nor the other label 0 \(labels seen: 1, 0, '1', '0'\)$"):
        label_columns("f", {"x": [1, 0], "y": ["1", "0"]}, 1, match_positive_form=True)


def plain_counts(columns, positive):
    """The joint table by a plain count of label combinations, 0 = positive."""
    combinations = Counter(tuple(0 if label == positive else 1 for label in item)
                           for item in zip(*columns))
    table = np.zeros((2,) * len(columns), dtype=np.int64)
    for index, count in combinations.items():
        table[index] = count
    return table


FORMS = {
    "list": lambda labels: labels.tolist(),
    "int array": lambda labels: labels,
    "bool array": lambda labels: labels.astype(bool),
    "float array": lambda labels: labels.astype(float),
    "str array": lambda labels: labels.astype(str),
    "Series": pd.Series,
    "category Series": lambda labels: pd.Series(labels).astype("category"),
}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("k", [1, 2, 3])
def test_fast_path_agrees_with_a_plain_count(form, k):
    rng = np.random.default_rng(k)
    for n in [1, 2, 7, 100, 5000]:
        columns = [rng.integers(0, 2, n) * rng.integers(0, 2) for _ in range(k)]
        positive = "1" if form == "str array" else 1
        converted = [FORMS[form](column) for column in columns]
        counts = joint_counts("f", {f"c{i}": c for i, c in enumerate(converted)}, positive)
        assert counts.shape == (2,) * k and counts.sum() == n
        assert np.array_equal(counts, plain_counts([c.tolist() for c in columns], 1))


def checked_then_counted(columns, positive, match_positive_form):
    """joint_counts the long way: every check first, then the count."""
    arrays, positive = _labels.checked_codings("f", columns, positive,
                                               match_positive_form=match_positive_form)
    return _labels._counts(arrays, positive, None).reshape((2,) * len(arrays))


def outcome(count):
    try:
        return count().tolist()
    except (TypeError, ValueError) as error:
        return str(error)


@pytest.mark.parametrize("chunk", [3, 1 << 16])
def test_one_pass_counts_as_the_full_checks_do(monkeypatch, chunk):
    # Counts and messages alike, also where the labels of one chunk settle the negative label.
    monkeypatch.setattr(_labels, "_CHUNK", chunk)
    rng = np.random.default_rng(chunk)
    alphabets = [[0, 1], [1, 0], [0, 1, 2], ["0", "1"], [0, "1", 1], [True, False],
                 ["a", "b", "c"], [1.0, 0.0], ["a", None], [1, True, 0], ["1", "A", "a"]]
    forms = [np.array, list, tuple]
    for _ in range(400):
        n = int(rng.integers(1, 12))
        columns = {}
        for i in range(int(rng.integers(1, 4))):
            alphabet = alphabets[rng.integers(len(alphabets))]
            labels = [alphabet[j] for j in rng.integers(0, len(alphabet), n)]
            columns[f"c{i}"] = forms[rng.integers(len(forms))](labels)
        positive = [1, "1", "a", True, 0, 1.0, "A", np.int64(1), np.str_("a")][
            rng.integers(9)]
        for match in (False, True):
            one_pass = outcome(partial(joint_counts, "f", columns, positive,
                                       match_positive_form=match))
            assert one_pass == outcome(partial(checked_then_counted, columns, positive, match))


@pytest.mark.parametrize("dtype", ["bool", "int8", "int16", "int32", "int64", "uint8",
                                   "uint16", "uint32"])
def test_the_core_counts_whole_numbers_as_the_full_checks_do(dtype):
    rng = np.random.default_rng(len(dtype))
    for n in [1, 5, 63, 64, 65, 4096, 4097, 20000]:
        for alphabet, positive in [([0, 1], 1), ([1, 0], 0), ([0, 1, 2], 1), ([3, 7], 7),
                                   ([0, 1], -1), ([0, 1], 2**40)]:
            labels = [np.array(alphabet, dtype=dtype)[rng.integers(0, len(alphabet), n)]
                      for _ in range(int(rng.integers(1, 4)))]
            if rng.random() < 0.3:
                labels[0] = np.repeat(labels[0], 2)[::2]  # not contiguous: counted in Python
            columns = {f"c{i}": column for i, column in enumerate(labels)}
            for match in (False, True):
                one_pass = outcome(partial(joint_counts, "f", columns, positive,
                                           match_positive_form=match))
                assert one_pass == outcome(partial(checked_then_counted, columns, positive,
                                                   match)), (n, alphabet, positive)


@pytest.mark.parametrize("k", [1, 2, 3, 4])
def test_the_core_reads_bool_bytes_that_are_not_one_as_true(k):
    # NumPy bools made by a view of bytes may hold any byte; every byte but 0 is True.
    rng = np.random.default_rng(k)
    for n in [64, 130, 5000]:
        columns = {f"c{i}": rng.integers(0, 256, n, dtype=np.uint8).view(bool)
                   for i in range(k)}
        for positive in (True, False, 1, 0, 2):
            as_bools = {name: column.view(np.uint8) != 0 for name, column in columns.items()}
            assert outcome(partial(joint_counts, "f", columns, positive)) == outcome(
                partial(checked_then_counted, as_bools, positive, False))


def test_joint_counts_of_two_columns_are_the_confusion_matrix():
    rng = np.random.default_rng(0)
    judged, reference = rng.integers(0, 2, 500), rng.integers(0, 2, 500)
    counts = joint_counts("f", {"judged": judged, "reference": reference}, 1)
    assert tuple(counts.ravel()) == velmara.confusion_matrix(reference, judged)
    assert counts[0, 1] == sum(1 for j, r in zip(judged, reference) if j == 1 and r == 0)


def test_the_labels_of_all_columns_share_one_negative_label():
    positives = label_columns("f", {"a": ["x", "y"], "b": ["y", "y"]}, "x")
    assert {name: column.tolist() for name, column in positives.items()} == {
        "a": [True, False], "b": [False, False]}
    with pytest.raises(ValueError, match=r"^f: label 'z' in b is neither the positive label "
                       r"'x' nor the other label 'y' \(labels seen: 'x', 'y', 'z'\)$"):
        label_columns("f", {"a": ["x", "y"], "b": ["x", "z"]}, "x")


def test_reference_first_as_in_scikit_learn():
    sklearn_metrics = pytest.importorskip("sklearn.metrics")
    rng = np.random.default_rng(11)
    for _ in range(20):
        y_true = rng.integers(0, 2, 60).tolist()
        y_pred = [label if rng.random() < 0.7 else 1 - label for label in y_true]
        if 1 not in y_pred:
            continue
        ev = velmara.evaluate(y_true, y_pred, n_bootstrap=1)
        assert ev["precision"].estimate == pytest.approx(
            sklearn_metrics.precision_score(y_true, y_pred), abs=1e-15)
        assert ev["recall"].estimate == pytest.approx(
            sklearn_metrics.recall_score(y_true, y_pred), abs=1e-15)
        tn, fp, fn, tp = sklearn_metrics.confusion_matrix(y_true, y_pred).ravel().tolist()
        assert velmara.confusion_matrix(y_true, y_pred) == (tp, fp, fn, tn)


# Distinct rows of (reference, a, b), a missing label among them, and how many items each is.
ROWS = [(1, 1, 1), (1, 0, 1), (0, 0, 0), (0, 1, 0), (1, 1, 0), (0, None, 1), (1, 0, 0)]
COUNTS = [40, 7, 35, 5, 3, 2, 0]
EXPANDED = [row for row, count in zip(ROWS, COUNTS) for _ in range(count)]


def columns(rows):
    return [list(column) for column in zip(*rows)]


@pytest.mark.parametrize("call", [
    lambda ref, a, b, **kw: velmara.evaluate(ref, a, missing="drop", n_bootstrap=50, N=500,
                                             **kw),
    lambda ref, a, b, **kw: velmara.compare(ref, a, b, missing="drop", n_bootstrap=50,
                                            metric="kappa", **kw),
    lambda ref, a, b, **kw: velmara.evaluate_coders({"gold": ref, "a": a, "b": b}, "gold",
                                                    missing="drop", n_bootstrap=50, **kw),
    lambda ref, a, b, **kw: velmara.compare_coders({"gold": ref, "a": a, "b": b}, "gold",
                                                   missing="drop", n_bootstrap=50, **kw),
    lambda ref, a, b, **kw: velmara.rho_test(ref, a, missing="drop", replicates=20, **kw),
    lambda ref, a, b, **kw: velmara.prevalence(ref, b, population=(500, 1000), **kw),
], ids=["evaluate", "compare", "evaluate_coders", "compare_coders", "rho_test", "prevalence"])
def test_counted_rows_give_what_the_items_they_stand_for_give(call):
    assert call(*columns(ROWS), counts=COUNTS) == call(*columns(EXPANDED))


def test_counts_count_the_items_left_out_and_are_checked():
    reference, a, _ = columns(ROWS)
    assert velmara.evaluate(reference, a, missing="drop", counts=np.array(COUNTS),
                            n_bootstrap=10).n_dropped == 2
    for counts, error, message in [
            ([1.5] * 7, TypeError, "evaluate: counts must be a one-dimensional sequence of "
                                   "whole counts (int), got dtype float64"),
            ([1] * 6, ValueError, "evaluate: counts must give one count per item (7), got 6"),
            ([1] * 6 + [-1], ValueError, "evaluate: counts must be 0 or more, got -1"),
            (5, TypeError, "evaluate: counts must be a one-dimensional sequence of whole "
                           "counts, not int")]:
        with pytest.raises(error, match=f"^{re.escape(message)}$"):
            velmara.evaluate(reference, a, missing="drop", counts=counts)
