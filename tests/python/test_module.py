"""The module's surface: docstring, registry, argument conversion, failure types."""

import math

import pytest

from velmara import _velmara

REGISTRY = [
    "calculate_metrics", "kappa_from_counts", "derive_from_rates", "derive", "range",
    "phyper", "hyper_range", "ps_proportion", "ps_est_proportion", "metrics_range",
    "ps_kappa", "ps_est_kappa", "bootstrap_metrics", "p_diff", "n_diff2", "rho",
]


def test_docstring():
    assert _velmara.__doc__ == "libvelmara C++ core (use the velmara package, not this module)"


def test_registered_functions_follow_the_registry_order():
    public = [name for name in vars(_velmara) if not name.startswith("_")]
    assert public == [name for name in REGISTRY if name in public]
    assert {"calculate_metrics", "kappa_from_counts", "derive_from_rates"} <= set(public)


def test_signature_shows_parameter_names():
    assert _velmara.calculate_metrics.__doc__.startswith(
        "calculate_metrics(tp: float, fp: float, fn: float, tn: float) -> dict")


class Floaty:
    def __float__(self):
        return 3.0


class Indexy:
    def __index__(self):
        return 3


@pytest.mark.parametrize("value, as_float", [
    (10, 10.0), (True, 1.0), (False, 0.0), (Floaty(), 3.0), (Indexy(), 3.0),
    (float("inf"), float("inf")),
])
def test_float_parameters_accept_what_converts_to_float(value, as_float):
    expected = _velmara.kappa_from_counts(as_float, 2.0, 3.0, 5.0)
    actual = _velmara.kappa_from_counts(value, 2.0, 3.0, 5.0)
    assert actual == expected or (math.isnan(actual) and math.isnan(expected))


@pytest.mark.parametrize("value", [None, "1", b"1", 10**400, object()])
def test_float_parameters_reject_the_rest(value):
    with pytest.raises(TypeError):
        _velmara.kappa_from_counts(value, 2.0, 3.0, 5.0)


def test_ints_equal_floats():
    assert (_velmara.kappa_from_counts(10, 2, 3, 5)
            == _velmara.kappa_from_counts(10.0, 2.0, 3.0, 5.0))


def test_keywords_in_any_order_match_positional_call():
    assert (_velmara.calculate_metrics(tn=1, fn=2, fp=3, tp=4)
            == _velmara.calculate_metrics(4, 3, 2, 1))


@pytest.mark.parametrize("args, kwargs", [
    ((1, 2, 3), {}),
    ((1, 2, 3, 4, 5), {}),
    ((1, 2, 3), {"tm": 4}),
    ((1, 2, 3, 4), {"tp": 1}),
])
def test_wrong_arguments_raise_type_error(args, kwargs):
    with pytest.raises(TypeError):
        _velmara.calculate_metrics(*args, **kwargs)


def test_results_are_fresh_objects():
    first = _velmara.calculate_metrics(40, 10, 5, 45)
    first["tp"] = 99
    assert _velmara.calculate_metrics(40, 10, 5, 45)["tp"] == 0.4


@pytest.mark.parametrize("call, error, builtin, message", [
    (lambda: _velmara.bootstrap_metrics(40, 10, 5, 45, 0), _velmara._EmptyTableError, ValueError,
     "metrics_from_cm: confusion matrix is empty"),
    (lambda: _velmara.range("b1", 0.0, "b2", 0.06, "precision"), _velmara._NoRoomError,
     ValueError, "range: invalid key range"),
    (lambda: _velmara.range("b1", 0.66, "recall", 0.11, "tp"), _velmara._CellOutsideError,
     ValueError, "range: invalid confusion matrix"),
    (lambda: _velmara.rho(0.88, 1.0, 80, 0.0, 10000, 50, 0.9, 0.4, 0.6, 1.0, "fast", 1),
     _velmara._NoCodeSetError, RuntimeError,
     "Could not generate a valid set given ranges of kappa and precision"),
])
def test_failures_the_package_tells_apart_have_their_own_types(call, error, builtin, message):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error and issubclass(error, builtin)
    assert str(raised.value) == message
