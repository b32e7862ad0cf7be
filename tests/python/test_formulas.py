"""Feasible range of a target metric and derivation from three named metrics."""

import pytest

from velmara import _velmara

KEYS = ["tp", "fp", "fn", "tn", "baserate", "baserate2", "precision", "recall", "accuracy",
        "FDR", "FOR", "kappa"]
NAN = float("nan")

# The matrix tp 0.4, fp 0.1, fn 0.05, tn 0.45 and its metrics.
EXAMPLE = dict(zip(KEYS, [0.4, 0.1, 0.05, 0.45, 0.5, 0.45, 0.8, 40 / 45, 0.85, 0.2, 0.1, 0.7]))


@pytest.mark.parametrize("args, lowest, highest, tolerance", [
    (("b1", 0.3, "b2", 0.4, "precision"), 1e-10 / 0.3, 1 - 1e-10 / 0.3, 1e-16),
    (("b1", 0.3, "b2", 0.4, "FDR"), 1e-10 / 0.3, 1 - 1e-10 / 0.3, 1e-16),
    (("baserate", 0.5, "kappa", 0.7, "accuracy"), 0.85, 0.85, 1e-9),
    (("baserate", 0.5, "accuracy", 0.85, "kappa"), 0.7, 0.7, 1e-9),
    (("b1", 0.5, "b2", 0.45, "kappa"), -0.9, 0.9, 1e-6),
])
def test_range_values(args, lowest, highest, tolerance):
    result = _velmara.range(*args)
    assert list(result) == ["min", "max"]
    assert all(type(value) is float for value in result.values())
    assert result["min"] == pytest.approx(lowest, abs=tolerance)
    assert result["max"] == pytest.approx(highest, abs=tolerance)


def test_range_takes_an_fdr_value_as_its_precision():
    assert (_velmara.range("FDR", 0.2, "b1", 0.5, "recall")
            == _velmara.range("precision", 0.8, "b1", 0.5, "recall"))


@pytest.mark.parametrize("b1", [5e-7, NAN])
def test_range_without_a_pass_is_empty(b1):
    assert _velmara.range("b1", b1, "b2", 0.4, "precision") == {"min": 1e300, "max": -1e300}


@pytest.mark.parametrize("args, message", [
    (("b1", 0.7, "b2", 0.6, "precision"), "range: invalid confusion matrix"),
    (("b1", 0.3, "b2", NAN, "precision"), "range: invalid confusion matrix"),
    (("accuracy", 0.85, "kappa", 0.7, "precision"), "range: formula not found for pair"),
    (("kappa", 0.7, "accuracy", 0.85, "b1"), "range: formula not found for pair"),
    (("b1", 0.3, "b1", 0.4, "precision"), "range: formula not found for pair"),
    (("tp", 0.1, "b1", 0.3, "precision"), "range: formula not found for pair"),
    (("b1", 0.0, "b2", 0.4, "precision"), "range: invalid key range"),
    (("b1", 0.3, "b2", 0.4, "xyz"), "get_metric: unknown metric 'xyz'"),
    (("b1", 0.3, "b2", 0.4, "Kappa"), "get_metric: unknown metric 'Kappa'"),
    (("b1", 0.0, "b2", 0.4, "xyz"), "range: invalid key range"),
])
def test_range_failures(args, message):
    with pytest.raises(ValueError) as error:
        _velmara.range(*args)
    assert str(error.value) == message


@pytest.mark.parametrize("args", [
    ("b1", 0.5, "b2", 0.45, "precision", 0.8),
    ("precision", 0.8, "recall", 40 / 45, "b1", 0.5),
    ("kappa", 0.7, "b1", 0.5, "precision", 0.8),
    ("b1", 0.5, "FDR", 0.2, "b2", 0.45),
    ("baserate", 0.5, "baserate2", 0.45, "FDR", 0.2),
])
def test_derive_finds_the_example_matrix(args):
    result = _velmara.derive(*args)
    assert list(result) == KEYS
    assert all(type(value) is float for value in result.values())
    assert result == pytest.approx(EXAMPLE, abs=1e-6)


def test_derive_through_fdr_agrees_with_the_call_without_it():
    through_fdr = _velmara.derive("b1", 0.5, "FDR", 0.2, "b2", 0.45)
    aliases = _velmara.derive("baserate", 0.5, "baserate2", 0.45, "FDR", 0.2)
    # Different entries, so each lands within about 1e-6 of the matrix on its own side.
    assert through_fdr == pytest.approx(aliases, abs=2e-6)


def test_derive_keywords_in_any_order():
    assert (_velmara.derive(val3=0.8, name3="precision", val2=0.45, name2="b2", val1=0.5,
                            name1="b1")
            == _velmara.derive("b1", 0.5, "b2", 0.45, "precision", 0.8))


def test_derive_with_a_nan_target_ends_at_the_lower_end():
    result = _velmara.derive("b1", 0.5, "b2", 0.45, "precision", NAN)
    assert [result[cell] for cell in ("tp", "fp", "fn", "tn")] == pytest.approx(
        [0.0, 0.5, 0.45, 0.05], abs=1e-6)


@pytest.mark.parametrize("args, message", [
    (("b1", 0.5, "b2", 0.45, "precision", 0.95),
     "derive: target metric value outside valid range"),
    (("b1", 5e-7, "b2", 0.4, "precision", 0.5),
     "derive: target metric value outside valid range"),
    (("kappa", 0.7, "b1", 0.5, "precision", 0.65),
     "derive: target metric value outside valid range"),
    (("accuracy", 0.85, "kappa", 0.7, "precision", 0.8), "range: formula not found for pair"),
    (("b1", 0.0, "b2", 0.4, "precision", 0.5), "range: invalid key range"),
    (("b1", 0.7, "b2", 0.6, "precision", 0.5), "range: invalid confusion matrix"),
    (("b1", 0.3, "b2", 0.4, "xyz", 0.5), "get_metric: unknown metric 'xyz'"),
    (("kappa", 0.7, "b1", 0.5, "tp", 0.4), "derive: formula not found for pair"),
])
def test_derive_failures(args, message):
    with pytest.raises(ValueError) as error:
        _velmara.derive(*args)
    assert str(error.value) == message


def test_signatures():
    assert _velmara.derive.__doc__.startswith(
        "derive(name1: str, val1: float, name2: str, val2: float, name3: str, val3: float)"
        " -> dict")
    assert _velmara.range.__doc__.startswith(
        "range(name1: str, val1: float, name2: str, val2: float, target: str) -> dict")


@pytest.mark.parametrize("call", [
    lambda: _velmara.range(b"b1", 0.3, "b2", 0.4, "precision"),
    lambda: _velmara.range("b1", None, "b2", 0.4, "precision"),
    lambda: _velmara.derive("b1", 0.5, "b2", 0.45, "precision"),
])
def test_arguments_that_do_not_convert(call):
    with pytest.raises(TypeError):
        call()

