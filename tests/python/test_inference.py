"""Hypergeometric bounds, planners, metric ranges and the two-coding sample size."""

import math

import pytest

import velmara
from velmara import _velmara

NAN = float("nan")
INVALID_INTERVAL = r"^hyper_range: invalid input parameters$"


def test_phyper_values():
    assert _velmara.phyper(2, 3, 4, 3) == pytest.approx(34 / 35, rel=1e-15)
    assert _velmara.phyper(0, 0, 0, 0) == 1.0
    assert _velmara.phyper(-1, 3, 4, 3) == 0.0
    assert _velmara.phyper(3, 1, 1, 3) == 0.0
    assert _velmara.phyper(2**31 - 1, 2**31 - 1, 0, 2**31 - 1) == 1.0
    assert _velmara.phyper(True, 1, 1, 1) == _velmara.phyper(1, 1, 1, 1) == 1.0
    assert type(_velmara.phyper(1, 2, 3, 2)) is float


@pytest.mark.parametrize("q", [1.0, 2**31, -2**31 - 1, None])
def test_phyper_rejects_non_32_bit_ints(q):
    with pytest.raises(TypeError):
        _velmara.phyper(q, 3, 4, 3)


@pytest.mark.parametrize("args, expected", [
    ((0, 0, 100), (0.0, 0.0, 1.0)),
    ((7, 100, 100), (1 - 93 / 100, 0.07, 1 - 93 / 100)),
    ((5, 20, 100), (1 - 92 / 100, 0.25, 1 - 53 / 100)),
    ((5, 20, 100, 0.10), (1 - 90 / 100, 0.25, 1 - 55 / 100)),
    ((0, 10, 1000), (0.0, 0.0, 1 - 691 / 1000)),
    ((0, 10, 1002), (0.0, 0.0, 1 - 694 / 1002)),
    ((5, 20, 100, NAN), (1 - 95 / 100, 0.25, 1 - 15 / 100)),
])
def test_hyper_range(args, expected):
    result = _velmara.hyper_range(*args)
    assert list(result) == ["lower", "mean", "upper"]
    assert tuple(result.values()) == expected


def test_hyper_range_of_an_empty_population():
    result = _velmara.hyper_range(0, 0, 0)
    assert math.isnan(result["lower"]) and math.isnan(result["upper"]) and result["mean"] == 0.0


@pytest.mark.parametrize("args", [(6, 5, 100), (5, 101, 100), (-1, 5, 100), (1, 5, 100, 0.0),
                                  (1, 5, 100, 1.0)])
def test_hyper_range_rejects(args):
    with pytest.raises(ValueError, match=INVALID_INTERVAL):
        _velmara.hyper_range(*args)


def test_hyper_range_alpha_default_and_none():
    assert _velmara.hyper_range(5, 20, 100) == _velmara.hyper_range(5, 20, 100, alpha=0.05)
    with pytest.raises(TypeError):
        _velmara.hyper_range(5, 20, 100, None)


@pytest.mark.parametrize("kwargs, n, power", [
    (dict(x0=0.9), 29, 0.226),
    (dict(x0=0.9, N=1000), 29, 0.221),
    (dict(x0=0.9, x1=0.97, N=1000, allowed_errors=2), 60, 0.734),
    (dict(x0=0.995, N=100), 100, 1.0),
])
def test_ps_proportion(kwargs, n, power):
    plan = _velmara.ps_proportion(**kwargs)
    assert list(plan) == ["n", "power", "cost"]
    assert type(plan["n"]) is int and plan["n"] == n
    assert plan["power"] == pytest.approx(power, abs=5e-4)


@pytest.mark.parametrize("kwargs", [
    dict(x0=0.4), dict(x0=0.9, alpha=0.2), dict(x0=0.9, alpha=0.0005),
    dict(x0=0.9, N=10, allowed_errors=5), dict(x0=NAN),
])
def test_ps_proportion_reports_invalid_input(kwargs):
    assert _velmara.ps_proportion(**kwargs) == {"n": -1, "power": 0.0, "cost": 0.0}


def test_ps_proportion_nan_alternative_is_the_midpoint():
    assert _velmara.ps_proportion(0.9, NAN, 1000) == _velmara.ps_proportion(0.9, 0.95, 1000)


def test_ps_proportion_with_negative_allowed_errors_ends():
    plan = _velmara.ps_proportion(0.9, 0.0, 1000, -2)
    assert plan["n"] == 0 and plan["power"] == 0.0 and math.isnan(plan["cost"])


@pytest.mark.parametrize("args, expected", [
    ((29,), 0.901856), ((29, 1000), 0.903), ((50, 1000, 2), 0.881), ((1, 2), 0.0),
    ((10, 0, 10), -1.0), ((1000, 1000), -1.0), ((0,), -1.0), ((29, 1000, 0, 0.2), -1.0),
])
def test_ps_est_proportion(args, expected):
    assert _velmara.ps_est_proportion(*args) == expected


def test_ps_kappa():
    plan = _velmara.ps_kappa(0.6, 0.2)
    x0 = _velmara.range("baserate", 0.2, "kappa", 0.6, "accuracy")["max"]
    assert plan == _velmara.ps_proportion(x0)
    assert type(plan["n"]) is int


# A NaN base rate would make range fail: invalid alpha or kappa0 never reach it.
@pytest.mark.parametrize("args", [
    (0.6, NAN, 0.0, 0, 0, 0.2), (0.6, NAN, 0.0, 0, 0, 0.0005), (0.0, NAN), (1.0, NAN),
    (0.5, 5e-7),  # range finds nothing to scan: x0 = -1e300
])
def test_ps_kappa_reports_invalid_input(args):
    assert _velmara.ps_kappa(*args) == {"n": -1, "power": 0.0, "cost": 0.0}


def test_ps_est_kappa():
    assert _velmara.ps_est_kappa(29, 0.2, 1000) == \
        _velmara.range("baserate", 0.2, "accuracy", 0.903, "kappa")["min"]
    assert _velmara.ps_est_kappa(10, NAN, allowed_errors=10) == -1.0
    assert _velmara.ps_est_kappa(29, 5e-7) == 1e300


@pytest.mark.parametrize("call, message", [
    (lambda: _velmara.ps_kappa(0.5, 2.0), r"^range: invalid key range$"),
    (lambda: _velmara.ps_est_kappa(1, 0.5, 2), r"^range: invalid confusion matrix$"),
])
def test_kappa_planners_pass_on_range_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_metrics_range_example():
    rows = _velmara.metrics_range(40, 10, 5, 45, 1000, 0.5)
    assert [row["metric"] for row in rows] == ["precision", "recall", "accuracy", "FDR", "FOR",
                                              "kappa"]
    assert all(list(row) == ["metric", "lower", "mean", "upper"] for row in rows)
    by_name = {row["metric"]: (row["lower"], row["mean"], row["upper"]) for row in rows}
    assert by_name["precision"] == (1 - 335 / 1000, 0.8, 1 - 102 / 1000)
    assert by_name["FDR"] == pytest.approx((0.102, 0.2, 0.335), abs=1e-12)
    assert by_name["FOR"] == pytest.approx((0.034, 0.1, 0.216), abs=1e-12)
    for lower, mean, upper in by_name.values():
        assert lower < mean < upper


def test_metrics_range_truncates_after_the_sum():
    assert _velmara.metrics_range(40.9, 10.2, 5, 45, 1000, 0.5)[0]["mean"] == 40 / 51


def test_metrics_range_of_no_positive_codes():
    row = _velmara.metrics_range(0, 0, 5, 45, 1000, 0.5)[0]
    assert (row["lower"], row["mean"], row["upper"]) == (0.0, 0.0, 1.0)


@pytest.mark.parametrize("args, message", [
    ((40, 70, 5, 45, 100, 0.5), INVALID_INTERVAL),
    ((40, 10, 5, 45, 1000, 0.5, 1.0), INVALID_INTERVAL),
    ((NAN, 10, 5, 45, 1000, 0.5), r"^metrics_range: count does not fit a 32-bit integer$"),
    ((40, 10, 5, 1e10, 1000, 0.5), r"^metrics_range: count does not fit a 32-bit integer$"),
])
def test_metrics_range_rejects(args, message):
    with pytest.raises(ValueError, match=message):
        _velmara.metrics_range(*args)


FIRST = (40, 10, 5, 45)
SECOND = (35, 15, 10, 40)


@pytest.mark.parametrize("second, metric, N, extra, expected", [
    (SECOND, "accuracy", 10000, {}, 854),
    (SECOND, "precision", 10000, {}, 996),
    (SECOND, "recall", 10000, {}, 740),
    (SECOND, "accuracy", 10000, dict(d=0.5), 334),
    (SECOND, "accuracy", 10000, dict(alpha=0.1), 614),
    (SECOND, "accuracy", 300, {}, 300),
    ((20, 30, 25, 25), "accuracy", 10000, {}, 200),
    (FIRST, "accuracy", 10000, {}, 10000),
])
def test_n_diff2(second, metric, N, extra, expected):
    result = _velmara.n_diff2(*FIRST, *second, metric, N, **extra)
    assert type(result) is int and result == expected


@pytest.mark.parametrize("first, metric, N, message", [
    (FIRST, "Kappa", 10000, r"^get_metric: unknown metric 'Kappa'$"),
    (FIRST, "accuracy", 40, INVALID_INTERVAL),
    ((NAN, 10, 5, 45), "accuracy", 10000, r"^n_diff2: count does not fit a 32-bit integer$"),
])
def test_n_diff2_rejects(first, metric, N, message):
    with pytest.raises(ValueError, match=message):
        _velmara.n_diff2(*first, *SECOND, metric, N)


def test_velmara_s_hyper_range_holds_the_share_and_else_is_the_core_s():
    clamped = 0
    for N in range(1, 41):
        for n in {N, N - 1, N // 2}:
            for n_pos in range(n + 1):
                core = _velmara.hyper_range(n_pos, n, N, 0.05)
                interval = velmara.hyper_range(n_pos, n, N)
                assert interval["lower"] <= interval["mean"] <= interval["upper"]
                expected = {**core, "lower": min(core["lower"], core["mean"]),
                            "upper": max(core["upper"], core["mean"])}
                assert interval == expected
                clamped += interval != core
    assert clamped > 100  # the core's bounds cross the share by a rounding at n = N
