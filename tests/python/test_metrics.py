"""Metric sets from four cells or from three rates, and Cohen's kappa."""

import math

import pytest

from velmara import _velmara

KEYS = ["tp", "fp", "fn", "tn", "baserate", "baserate2", "precision", "recall", "accuracy",
        "FDR", "FOR", "kappa"]


def test_example_table():
    m = _velmara.calculate_metrics(40, 10, 5, 45)
    assert list(m) == KEYS
    expected = [0.4, 0.1, 0.05, 0.45, 0.5, 0.45, 0.8, 40 / 45, 0.85, 0.2, 0.1, 0.7]
    assert list(m.values()) == pytest.approx(expected, rel=1e-15)
    assert all(type(value) is float for value in m.values())


@pytest.mark.parametrize("cells", [(0, 0, 0, 0), (-1, -2, 0, 0), (-1, 0, -0.5, -0.0)])
def test_empty_matrix(cells):
    with pytest.raises(ValueError, match=r"^metrics_from_cm: confusion matrix is empty$"):
        _velmara.calculate_metrics(*cells)


def test_negative_cells_are_cut_to_zero():
    cut = _velmara.calculate_metrics(-5, 10, 5, 45)
    assert cut == _velmara.calculate_metrics(0, 10, 5, 45)
    assert cut["precision"] == 0.0 and cut["recall"] == 0.0


def test_negative_zero_is_kept():
    assert math.copysign(1.0, _velmara.calculate_metrics(-0.0, 1, 1, 1)["tp"]) == -1.0


@pytest.mark.parametrize("cells, kappa", [
    ((0, 0, 0, 0), 1.0),
    ((0, 0, 0, 7), 1.0),
    ((7, 0, 0, 0), 1.0),
    ((-1, 5, 5, 1), -0.52 / 0.48),
    ((40, 10, 5, 45), 0.7),
    ((5, 5, 0, 0), 0.0),  # expected agreement 0.5, which the observed agreement only equals
    # Expected agreement 1 (no judged and no reference positives, though the
    # table holds one positive), and above 1: kappa is 0, not a division by 0.
    ((1, -1, -1, 5), 0.0),
    ((4, 6, 6, -11), 0.0),
    ((float("nan"), 10, 5, 45), 0.0),  # expected agreement NaN
])
def test_kappa(cells, kappa):
    assert _velmara.kappa_from_counts(*cells) == pytest.approx(kappa, rel=1e-14)


def test_guarded_ratios_are_zero_not_nan():
    no_positives = _velmara.calculate_metrics(0, 0, 5, 45)
    assert no_positives["precision"] == 0.0 and no_positives["FDR"] == 0.0
    no_negatives = _velmara.calculate_metrics(40, 10, 0, 0)
    assert no_negatives["FOR"] == 0.0


def test_nan_cell_passes_the_emptiness_check():
    m = _velmara.calculate_metrics(float("nan"), 10, 5, 45)
    for key in ["tp", "fp", "fn", "tn", "baserate", "baserate2", "accuracy"]:
        assert math.isnan(m[key]), key
    assert m["precision"] == 0.0 and m["recall"] == 0.0 and m["FDR"] == 0.0
    assert m["FOR"] == 5 / 50
    assert m["kappa"] == 0.0


def test_derive_from_rates():
    m = _velmara.derive_from_rates(0.3, 0.2, 0.1)
    assert list(m) == KEYS
    assert [m["fp"], m["tp"], m["fn"], m["tn"]] == pytest.approx([0.06, 0.24, 0.07, 0.63])
    assert ([m["baserate"], m["precision"], m["FDR"], m["FOR"]]
            == pytest.approx([0.3, 0.8, 0.2, 0.1]))


def test_derive_from_rates_without_positives():
    m = _velmara.derive_from_rates(0, 0.5, 0.2)
    assert m["precision"] == 0.0 and m["FDR"] == 0.0 and m["recall"] == 0.0
    assert m["FOR"] == pytest.approx(0.2)


def test_derive_from_rates_outside_the_unit_interval_is_not_validated():
    m = _velmara.derive_from_rates(0.5, 1.5, 0.1)
    assert m["tp"] < 0


def test_derive_from_rates_empty():
    with pytest.raises(ValueError, match="^metrics_from_cm: confusion matrix is empty$"):
        _velmara.derive_from_rates(0.5, 0.0, 1e300)  # fn and tn cancel
