"""Every failure of a public function, on any input, is a TypeError or ValueError (a
MemoryError for a size) whose message begins with the function's name."""

import itertools
import math
import random
from fractions import Fraction

import numpy as np
import pytest

import velmara

REFERENCE = [1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0] * 3
JUDGED = [1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0] * 3
OTHER = [1] * 18 + REFERENCE[18:]
CODINGS = {"gold": REFERENCE, "a": JUDGED, "b": OTHER}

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
    "evaluate": ((REFERENCE, JUDGED), {"N": 1000, "conf_level": 0.9, "n_bootstrap": 10}),
    "evaluate_coders": ((CODINGS, "gold"), {"judged": ["a", "b"], "n_bootstrap": 10}),
    "compare": ((REFERENCE, JUDGED, OTHER), {"metric": "kappa", "n_bootstrap": 10}),
    "compare_coders": ((CODINGS, "gold"), {"judged": ["a", "b"], "n_bootstrap": 10}),
    "rho_test": ((REFERENCE, JUDGED), {"replicates": 10, "ocs_length": 1000,
                                       "scs_kappa_threshold": 0.7}),
    "power": ((20, 0.9), {"N": 1000, "allowed_errors": 1}),
    "plan_table": ((0.9, 1000, [0, 1]), {"alpha": 0.05}),
    "set_num_threads": ((2,), {}),
    "prevalence": ((REFERENCE, JUDGED), {"population": (100, 1000), "conf_level": 0.9}),
    "population_baserates": (({"a": JUDGED, "b": OTHER},), {"judged": ["a", "b"]}),
}
# Taking no argument, or functions and frames: their checks are tested beside them.
UNFUZZED = {"get_num_threads", "sweep", "evaluate_frame", "compare_frame"}


def test_every_public_function_is_fuzzed():
    functions = {name for name in velmara.__all__ if callable(getattr(velmara, name))
                 and not isinstance(getattr(velmara, name), type)}
    assert functions - UNFUZZED == set(CALLS)


def generator(values):
    yield from values


def bad_values(rng):
    """Values of many types and shapes, most of them meant for no argument."""
    labels = rng.choice([REFERENCE, JUDGED])
    return [None, "x", "", b"1", True, 1j, object(), {}, set(), [], [[1, 0], [0, 1]],
            [1, [0]], [1, None], ["1", 0] * 18, [1, 2, 3] * 12, labels[:-1], labels[::-1],
            generator(labels), generator([]), iter(labels), np.array(labels).reshape(6, 6),
            np.array(labels), np.int64(rng.randint(-3, 60)), np.float64(rng.random()),
            np.float32(0.5), np.bool_(True), np.uint64(2**63), Fraction(rng.randint(-2, 5), 3),
            math.nan, -math.inf, math.inf, -1, 0, 1, 2, 0.5, 1.5, -0.25, 10**30, -10**30,
            2**31 - 1, 1e-300, 1e300, "accuracy", "kappa", "gold", "a", ["a", "a"], ["gold"],
            ("a",), ["z"], {"gold": REFERENCE}, {"gold": generator(REFERENCE)}]


def failures(name, rng, count):
    """Calls of `name` with one or two arguments replaced by bad values."""
    args, kwargs = CALLS[name]
    slots = [("arg", i) for i in range(len(args))] + [("kw", key) for key in kwargs]
    for _ in range(count):
        call_args, call_kwargs = list(args), dict(kwargs)
        for kind, slot in rng.sample(slots, min(len(slots), rng.choice([1, 1, 2]))):
            value = rng.choice(bad_values(rng))
            if kind == "arg":
                call_args[slot] = value
            else:
                call_kwargs[slot] = value
        yield call_args, call_kwargs


@pytest.mark.parametrize("name", sorted(CALLS))
def test_every_failure_is_a_value_or_type_error_named_after_the_function(name):
    function = getattr(velmara, name)
    rng = random.Random(name)
    args, kwargs = CALLS[name]
    threads = velmara.get_num_threads()
    function(*args, **kwargs)  # the valid call answers
    try:
        for call_args, call_kwargs in failures(name, rng, 150):
            try:
                function(*call_args, **call_kwargs)
            except (TypeError, ValueError, MemoryError) as error:
                message = str(error)
                assert message.startswith(f"{name}: "), (call_args, call_kwargs, repr(error))
                assert "\n" not in message.split(": ", 1)[1][:1]
            except Exception as error:  # noqa: BLE001
                pytest.fail(f"{name}{(call_args, call_kwargs)} raised {error!r}")
    finally:
        velmara.set_num_threads(threads)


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


def test_bad_values_cover_many_types():
    kinds = {type(value) for value in bad_values(random.Random(0))}
    assert len(kinds) > 20 and any(isinstance(v, itertools.chain) or hasattr(v, "__next__")
                                   for v in bad_values(random.Random(0)))
