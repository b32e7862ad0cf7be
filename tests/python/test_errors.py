"""Every failure of a public function, on any input, is a TypeError or ValueError (a
MemoryError for a size) whose message begins with the function's name."""

import math
import warnings

import numpy as np
import pandas as pd
import pytest
from fuzzing import CALLS, CODINGS, JUDGED, OTHER, REFERENCE, UNFUZZED, fuzz, generator

import _velmara
import velmara


def test_every_public_function_is_fuzzed():
    functions = {name for name in velmara.__all__ if callable(getattr(velmara, name))
                 and not isinstance(getattr(velmara, name), type)}
    assert functions - UNFUZZED == set(CALLS)


@pytest.mark.parametrize("name", sorted(CALLS))
def test_every_failure_is_a_type_value_or_memory_error_named_after_the_function(name):
    getattr(velmara, name)(*CALLS[name][0], **CALLS[name][1])  # the valid call answers
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # columns skipped, pandas' own notes
        assert fuzz(name, seed=0, count=100) == []


@pytest.mark.parametrize("call, message", [
    (lambda: velmara.evaluate([[1, 0], [0, 1]], [1, 0]),
     "evaluate: reference holds a label that cannot be hashed, got list [1, 0]"),
    (lambda: velmara.evaluate_coders(CODINGS, "gold", ["a", "a"]),
     "evaluate_coders: judged names 'a' twice"),
    (lambda: velmara.evaluate_coders(None, "gold"),
     "evaluate_coders: data must be a mapping of column names to codings or a DataFrame, "
     "got NoneType"),
    (lambda: velmara.evaluate(REFERENCE, JUDGED, conf_level=1e-300, N=1000),
     "evaluate: conf_level = 1e-300 is too small for the population ranges (their error "
     "level 1 - conf_level rounds to 1)"),
    (lambda: velmara.p_diff(4, 1, 1, 4, 3, 2, 2, 3, 0, "accuracy", n_set=2),
     "p_diff: n_set = 2 rescales a table to no items"),
])
def test_messages_name_the_public_function_and_the_argument(call, message):
    with pytest.raises((TypeError, ValueError)) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize("function", [velmara.evaluate_coders, velmara.compare_coders])
def test_generators_are_read_once(function):
    codings = {name: generator(labels) for name, labels in CODINGS.items()}
    result = function(codings, "gold", n_bootstrap=10)
    expected = function(CODINGS, "gold", n_bootstrap=10)
    assert result == expected


@pytest.mark.parametrize("name, call", [
    ("evaluate", lambda: velmara.evaluate(REFERENCE, JUDGED, n_bootstrap=2**31 - 1)),
    ("compare", lambda: velmara.compare(REFERENCE, JUDGED, OTHER, n_bootstrap=2**31 - 1)),
    ("rho_test", lambda: velmara.rho_test(REFERENCE, JUDGED, replicates=2**31 - 1)),
])
def test_a_memory_error_names_the_public_function(name, call):
    with pytest.raises(MemoryError, match=f"^{name}: "):
        call()


@pytest.mark.parametrize("function", ["evaluate_frame", "compare_frame"])
def test_the_frames_speak_for_themselves(function):
    call = getattr(velmara, function)
    with pytest.raises(ValueError, match=f"^{function}: n_bootstrap must be at least "):
        call(pd.DataFrame(CODINGS), "gold", n_bootstrap=-1)
    with pytest.warns(UserWarning, match=f"^{function}: skipped the columns with more than "
                      "two labels: id"):
        call(pd.DataFrame({"id": range(36), **CODINGS}), "gold", n_bootstrap=10)


LONG = pd.DataFrame({"code": ["x", "y", "z"] * 12, **CODINGS})


@pytest.mark.parametrize("data, by, kwargs, error, message", [
    (LONG.iloc[:0], "code", {}, ValueError, "evaluate_frame: the codings hold no labels"),
    (LONG.assign(code=["x", pd.NA, "y"] * 12), "code", {}, ValueError,
     "evaluate_frame: by column 'code' gives no code at position 1; missing='drop' leaves "
     "such rows out"),
    (LONG.assign(code=["x", "y", math.nan] * 12), "code", {"missing": pd.NA}, ValueError,
     "evaluate_frame: missing must be 'raise' or 'drop', got <NA>"),
    (LONG, "kode", {}, ValueError,
     "evaluate_frame: no column 'kode'; the columns are code, gold, a, b"),
    (LONG, ["code"], {}, TypeError,
     "evaluate_frame: by must name a column (a str or another hashable value), got list"),
    (LONG, "code", {"judged": ["a", "code"]}, ValueError,
     "evaluate_frame: no column 'code'; the columns are gold, a, b"),
    (LONG.assign(code=[["x"], "y", "z"] * 12), "code", {}, TypeError,
     "evaluate_frame: by column 'code' holds a label that cannot be hashed, got list ['x']"),
])
def test_evaluate_frame_by_checks_its_arguments_first(data, by, kwargs, error, message):
    with pytest.raises(error) as raised:
        velmara.evaluate_frame(data, "gold", by=by, n_bootstrap=10, **kwargs)
    assert str(raised.value) == message


@pytest.mark.parametrize("missing_code", [math.nan, None, pd.NA])
def test_rows_without_a_code_are_left_out_with_drop(missing_code):
    codes = [("t", 1), "y", missing_code] * 12
    frame = velmara.evaluate_frame(LONG.assign(code=codes), "gold", by="code",
                                   missing="drop", n_bootstrap=50)
    assert frame.code.drop_duplicates().tolist() == [("t", 1), "y"]
    for first, code in enumerate([("t", 1), "y"]):
        rows = range(first, len(codes), 3)
        alone = velmara.evaluate_coders({name: [labels[i] for i in rows]
                                         for name, labels in CODINGS.items()}, "gold",
                                        n_bootstrap=50).to_frame()
        part = frame[frame.code.map(lambda value, code=code: value == code)]
        part = part.drop(columns="code")
        pd.testing.assert_frame_equal(part.reset_index(drop=True), alone)


@pytest.mark.parametrize("call, error, message", [
    (lambda: velmara.confusion_matrix(np.array(REFERENCE, dtype=bool), np.array(JUDGED) > 0,
                                      positive=2**63), ValueError,
     "confusion_matrix: no label is the positive label 9223372036854775808; the labels are "
     "True, False: pass positive=True or positive=False"),
    (lambda: velmara.evaluate(REFERENCE, JUDGED, positive=range(2)), TypeError,
     "evaluate: positive must be one label (a number, a string or a bool), got range "
     "range(0, 2)"),
    (lambda: velmara.evaluate([(1,), (0,)] * 18, JUDGED), ValueError,
     "evaluate: label (1,) in reference is neither the positive label 1 nor the other label "
     "0 (labels seen: 1, 0, (1,), (0,))"),
    (lambda: velmara.compare_coders(CODINGS, "gold", [pd.NA, "a"]), ValueError,
     "compare_coders: no column <NA>; the columns are gold, a, b"),
    (lambda: velmara.population_baserates(CODINGS, [pd.NA]), ValueError,
     "population_baserates: no column <NA>; the columns are gold, a, b"),
    (lambda: velmara.prevalence(REFERENCE, JUDGED, population=(10, 100), method=pd.NA),
     ValueError, "prevalence: method must be 'stratified' or 'difference', got <NA>"),
])
def test_hostile_labels_and_names_get_the_function_s_own_message(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_a_column_named_nan_is_a_column_like_any_other():
    result = velmara.evaluate_coders({math.nan: REFERENCE, "a": JUDGED}, math.nan,
                                     n_bootstrap=10)
    assert list(result) == ["a"]
    result = velmara.evaluate_coders({"gold": REFERENCE, math.nan: JUDGED}, "gold",
                                     n_bootstrap=10)
    assert str(result).startswith("nan against gold\n36 items, 95% intervals")


def test_an_allocation_that_fails_in_the_core_is_said_by_the_function(monkeypatch):
    def no_memory(*args):
        raise MemoryError("std::bad_alloc")

    monkeypatch.setattr(_velmara, "_resample_table", no_memory)
    with pytest.raises(MemoryError) as raised:
        velmara.evaluate(REFERENCE, JUDGED)
    assert str(raised.value) == "evaluate: out of memory (std::bad_alloc)"
