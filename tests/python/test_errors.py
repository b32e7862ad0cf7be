"""Every failure of a public function, on any input, is a TypeError, ValueError or
MemoryError whose message begins with the function's name.

The fuzz makes hostile calls: a valid call of each public function with one or two
of its arguments, or one label of a coding, replaced by a value meant for no
argument. The tests run a few thousand; ``benchmarks/fuzz_api.py`` runs many more
with the functions below.
"""

import math
import random
import threading
import warnings
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import velmara
from velmara import _velmara

REFERENCE = [1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0] * 3
JUDGED = [1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0] * 3
OTHER = [1] * 18 + REFERENCE[18:]
CODINGS = {"gold": REFERENCE, "a": JUDGED, "b": OTHER}
LONG_FORM = {"code": ["x", "y"] * 18, **CODINGS}

# A valid call of each public function: positional arguments, then keywords.
CALLS = {
    "calculate_metrics": ((40, 10, 5, 45), {}),
    "kappa_from_counts": ((40, 10, 5, 45), {}),
    "derive_from_rates": ((0.3, 0.2, 0.1), {}),
    "derive": (("precision", 0.8, "recall", 0.7, "accuracy", 0.85), {}),
    "feasible_range": (("precision", 0.8, "recall", 0.7, "kappa"), {}),
    "phyper": ((3, 10, 20, 8), {}),
    "hyper_range": ((5, 20, 100), {"alpha": 0.05}),
    "ps_proportion": ((0.9,), {"x1": 0.0, "N": 1000, "allowed_errors": 1, "alpha": 0.05}),
    "ps_est_proportion": ((29,), {"N": 1000, "allowed_errors": 0, "alpha": 0.05}),
    "metrics_range": ((40, 10, 5, 45), {"N": 1000, "baserate": 0.5, "alpha": 0.05}),
    "ps_kappa": ((0.6, 0.3), {"accuracy1": 0.0, "N": 1000, "allowed_errors": 0, "alpha": 0.05}),
    "ps_est_kappa": ((29, 0.5), {"N": 1000, "allowed_errors": 0, "alpha": 0.05}),
    "bootstrap_metrics": ((40, 10, 5, 45, 100), {"n_set": 0, "n_bootstrap": 20,
                                                 "conf_level": 0.9}),
    "p_diff": ((40, 10, 5, 45, 35, 15, 10, 40, 0, "accuracy"),
               {"n_set": 0, "n_bootstrap": 20, "alpha": 0.05}),
    "n_diff2": ((40, 10, 5, 45, 35, 15, 10, 40, "accuracy", 1000), {"d": 0.1, "alpha": 0.05}),
    "rho": ((0.8, 0.2, 40), {"ocs_length": 1000, "replicates": 10, "method": "fast",
                             "seed": 1}),
    "confusion_matrix": ((REFERENCE, JUDGED), {"positive": 1}),
    "evaluate": ((REFERENCE, JUDGED), {"N": 1000, "conf_level": 0.9, "n_bootstrap": 10,
                                       "missing": "drop"}),
    "evaluate_coders": ((CODINGS, "gold"), {"judged": ["a", "b"], "n_bootstrap": 10}),
    "evaluate_frame": ((pd.DataFrame(LONG_FORM), "gold"),
                       {"judged": ["a", "b"], "n_bootstrap": 10, "by": "code"}),
    "compare": ((REFERENCE, JUDGED, OTHER), {"metric": "kappa", "n_bootstrap": 10}),
    "compare_coders": ((CODINGS, "gold"), {"judged": ["a", "b"], "n_bootstrap": 10}),
    "compare_frame": ((pd.DataFrame(CODINGS), "gold"), {"judged": ["a", "b"],
                                                        "n_bootstrap": 10}),
    "rho_test": ((REFERENCE, JUDGED), {"replicates": 10, "ocs_length": 1000,
                                       "scs_kappa_threshold": 0.7}),
    "power": ((20, 0.9), {"N": 1000, "allowed_errors": 1}),
    "plan_table": ((0.9, 1000, [0, 1]), {"alpha": 0.05}),
    "sweep": ((velmara.phyper, {"q": [0, 1], "K": 3, "N_minus_K": 4, "n": 3}), {}),
    "set_num_threads": ((2,), {}),
    "prevalence": ((REFERENCE, JUDGED), {"population": (100, 1000), "conf_level": 0.9}),
    "population_baserates": (({"a": JUDGED, "b": OTHER},), {"judged": ["a", "b"]}),
}
# A call still running after this many seconds (a valid call of a huge size, say) is
# stopped; it has not failed.
TIME_LIMIT = 0.5
# Takes no argument to replace.
UNFUZZED = {"get_num_threads"}
# The error of a call that sweep makes reaches its caller as the call raised it.
ALSO_SAID_BY = {"sweep": ("phyper",)}


def generator(values):
    yield from values


def hostile_scalars(rng):
    """Single values of many types, most of them meant for no argument."""
    return [None, "x", "", "nan", b"1", True, False, 1j, object(), pd.NA, pd.NaT, np.nan,
            math.nan, -math.inf, math.inf, -1, 0, 1, 2, 0.5, 1.5, -0.25, 10**30, -10**30,
            2**31 - 1, 2**31, 2**53 + 1, 2**63, 2**64, -2**63 - 1, 10**400, 1e-300, 1e300,
            -0.0, np.int64(rng.randint(-3, 60)), np.float64(rng.random()), np.float32(0.5),
            np.bool_(True), np.uint64(2**63), np.datetime64("2020-01-01"),
            Fraction(rng.randint(-2, 5), 3), (1,), (1, 0), (), ("a", 1), "accuracy", "kappa",
            "gold", "a", "code", "raise", "drop"]


def hostile_values(rng):
    """Scalars and containers: labels of the wrong shape, kind or length, nested lists,
    iterators, arrays and frames."""
    labels = rng.choice([REFERENCE, JUDGED])
    return hostile_scalars(rng) + [
        {}, set(), [], [[]], [[1, 0], [0, 1]], [[[1]]], [1, [0]], [1, None], ["1", 0] * 18,
        [1, 2, 3] * 12, labels[:-1], labels[::-1], tuple(labels), [math.nan] * 36,
        [pd.NA] * 36, [(1,), (0,)] * 18, [True, False] * 18, [2**63, 0] * 18,
        generator(labels), generator([]), iter(labels), np.array(labels).reshape(6, 6),
        np.array(labels), np.array(labels, dtype=bool), np.array(labels, dtype=float),
        np.array([]), pd.Series(labels, dtype="Int64"), pd.DataFrame(CODINGS),
        pd.DataFrame(), ["a", "a"], ["gold"], ("a",), ["z"], [math.nan], [pd.NA],
        {"gold": REFERENCE}, {"gold": generator(REFERENCE)}, {math.nan: JUDGED, **CODINGS},
        {("a", 1): JUDGED, **CODINGS}, range(0), range(3), velmara.phyper, print]


def poisoned(rng, labels):
    """The labels with one of them replaced by a hostile scalar."""
    labels = list(labels)
    labels[rng.randrange(len(labels))] = rng.choice(hostile_scalars(rng))
    return labels


def _variant(rng, value):
    """A hostile value for an argument: most often any value, for labels sometimes the
    labels with one poisoned, for a mapping of codings sometimes one coding poisoned."""
    if isinstance(value, list) and len(value) > 4 and rng.random() < 0.3:
        return poisoned(rng, value)
    if isinstance(value, dict) and value and rng.random() < 0.3:
        name = rng.choice(list(value))
        if isinstance(value[name], list) and len(value[name]) > 4:
            return {**value, name: poisoned(rng, value[name])}
    return rng.choice(hostile_values(rng))


def hostile_calls(name, rng, count):
    """Calls of `name` with one or two arguments replaced by hostile values."""
    args, kwargs = CALLS[name]
    slots = [("arg", i) for i in range(len(args))] + [("kw", key) for key in kwargs]
    for _ in range(count):
        call_args, call_kwargs = list(args), dict(kwargs)
        for kind, slot in rng.sample(slots, min(len(slots), rng.choice([1, 1, 2]))):
            if kind == "arg":
                call_args[slot] = _variant(rng, call_args[slot])
            else:
                call_kwargs[slot] = _variant(rng, call_kwargs[slot])
        yield call_args, call_kwargs


def outcome(name, call_args, call_kwargs):
    """How the call ended ("answered", "refused" with a TypeError, ValueError or MemoryError
    whose message begins with the function's name and a word after it, "stopped" at the
    time limit, or "wrong"), and for a wrong end a description of the call and its error."""
    function = getattr(velmara, name)
    cancellation = _velmara._Cancellation()
    timer = threading.Timer(TIME_LIMIT, cancellation.cancel)
    timer.start()
    try:
        cancellation.run(0, lambda: function(*call_args, **call_kwargs))
    except KeyboardInterrupt:
        if not cancellation.cancelled:
            raise
        return "stopped", None
    except (TypeError, ValueError, MemoryError) as error:
        message = str(error)
        if any(message.startswith(f"{said_by}: ") and message[len(said_by) + 2:][:1].strip()
               for said_by in (name, *ALSO_SAID_BY.get(name, ()))):
            return "refused", None
        return "wrong", f"{name}{(call_args, call_kwargs)} raised {error!r}"
    except Exception as error:  # noqa: BLE001
        return "wrong", f"{name}{(call_args, call_kwargs)} raised {error!r}"
    finally:
        timer.cancel()
    return "answered", None


def fuzz(name, seed, count):
    """The wrong failures among `count` hostile calls of `name`, the threads restored."""
    rng = random.Random(f"{name} {seed}")
    threads = velmara.get_num_threads()
    try:
        return [failure for call_args, call_kwargs in hostile_calls(name, rng, count)
                if (failure := outcome(name, call_args, call_kwargs)[1]) is not None]
    finally:
        velmara.set_num_threads(threads)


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
    (LONG.iloc[:0], "code", {}, ValueError,
     "evaluate_frame: by column 'code' holds no rows"),
    (LONG.assign(code=math.nan), "code", {"missing": "drop"}, ValueError,
     "evaluate_frame: every row of by column 'code' lacks a code"),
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
    (lambda: velmara.confusion_matrix([(1,), (0,)] * 18, JUDGED), ValueError,
     "confusion_matrix: label (1,) in reference is neither the positive label 1 nor the other "
     "label 0 (labels seen: 1, 0, (1,), (0,))"),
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


def test_compare_frame_reads_its_codes_as_evaluate_frame_does():
    data = LONG.assign(code=["x", pd.NA, "y"] * 12)
    with pytest.raises(ValueError) as raised:
        velmara.compare_frame(data, "gold", by="code", n_bootstrap=10)
    assert str(raised.value) == ("compare_frame: by column 'code' gives no code at position 1; "
                                 "missing='drop' leaves such rows out")
    frame = velmara.compare_frame(data, "gold", by="code", missing="drop", n_bootstrap=10)
    assert frame.code.drop_duplicates().tolist() == ["x", "y"]
