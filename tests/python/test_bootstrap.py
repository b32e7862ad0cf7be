"""Seeded bootstrap of a confusion matrix and the bootstrap difference test."""

import math

import pytest

from velmara import _velmara

NAMES = ["b1", "b2", "precision", "recall", "accuracy", "FDR", "FOR", "kappa"]
EXAMPLE = (40, 10, 5, 45)
OTHER = (35, 15, 10, 40)


def rows(result):
    return {row["metric"]: row for row in result["stats"]}


def test_result_shape():
    result = _velmara.bootstrap_metrics(*EXAMPLE, 100, n_bootstrap=20)
    assert list(result) == ["original", "stats"]
    assert result["original"] == _velmara.calculate_metrics(*EXAMPLE)
    assert list(result["original"]) == list(_velmara.calculate_metrics(*EXAMPLE))
    assert [row["metric"] for row in result["stats"]] == NAMES
    for row in result["stats"]:
        assert list(row) == ["metric", "se", "ci_lo", "ci_hi"]
        assert all(type(row[key]) is float for key in ["se", "ci_lo", "ci_hi"])


@pytest.mark.parametrize("metric, lo, hi", [
    ("accuracy", 77 / 100, 23 / 25),
    ("b1", 41 / 100, 3 / 5),
    ("precision", 2 / 3, 49 / 54),
    ("FOR", 1 / 45, 8 / 43),
])
def test_intervals_of_the_example(metric, lo, hi):
    row = rows(_velmara.bootstrap_metrics(*EXAMPLE, 100))[metric]
    assert (row["ci_lo"], row["ci_hi"]) == (lo, hi)


@pytest.mark.parametrize("kwargs", [{}, {"n_set": 400}, {"n_set": -1, "n_bootstrap": 50},
                                    {"conf_level": 0.5, "n_bootstrap": 7}])
def test_equal_arguments_give_equal_results(kwargs):
    first = _velmara.bootstrap_metrics(*EXAMPLE, 100, **kwargs)
    assert _velmara.bootstrap_metrics(*EXAMPLE, 100, **kwargs) == first


def test_defaults_and_keywords():
    positional = _velmara.bootstrap_metrics(*EXAMPLE, 100, 0, 1000, 0.95)
    assert _velmara.bootstrap_metrics(*EXAMPLE, 100) == positional
    assert _velmara.bootstrap_metrics(conf_level=0.95, n_sample=100, tn=45, fn=5, fp=10,
                                      tp=40) == positional


def test_intervals_widen_with_the_level_while_the_draws_stay():
    levels = [0.0, 0.5, 0.8, 0.95, 1.0]
    results = [rows(_velmara.bootstrap_metrics(*EXAMPLE, 60, n_bootstrap=300, conf_level=c))
               for c in levels]
    for metric in NAMES:
        lows = [r[metric]["ci_lo"] for r in results]
        highs = [r[metric]["ci_hi"] for r in results]
        assert lows == sorted(lows, reverse=True) and highs == sorted(highs), metric
        assert len({r[metric]["se"] for r in results}) == 1, metric


def test_single_round():
    for row in _velmara.bootstrap_metrics(*EXAMPLE, 100, n_bootstrap=1)["stats"]:
        assert math.isnan(row["se"])
        assert row["ci_lo"] == row["ci_hi"]


def test_population_rescaled_down_is_resampled_whole():
    # scale 0.5: 20, 5, 2, 22 after flooring, so n_sample is capped at 49.
    result = rows(_velmara.bootstrap_metrics(*EXAMPLE, 100, n_set=50))
    assert result["accuracy"]["ci_lo"] == result["accuracy"]["ci_hi"] == 42 / 49
    for row in result.values():
        assert row["ci_lo"] == row["ci_hi"]
        assert row["se"] < 1e-12


def test_population_rescaled_up_is_ceiled():
    # scale 100/3: 34, 34, 34, 0, a population of 102 items.
    whole = rows(_velmara.bootstrap_metrics(1, 1, 1, 0, 1000, n_set=100))["b1"]
    assert whole["ci_lo"] == whole["ci_hi"] == 68 / 102
    all_but_one = rows(_velmara.bootstrap_metrics(1, 1, 1, 0, 101, n_set=100))["b1"]
    assert (all_but_one["ci_lo"], all_but_one["ci_hi"]) == (67 / 101, 68 / 101)


def test_negative_n_set_draws_without_replacement_from_the_matrix():
    result = _velmara.bootstrap_metrics(*EXAMPLE, 100, n_set=-1)
    for row in result["stats"]:
        value = _velmara.calculate_metrics(*EXAMPLE)[
            {"b1": "baserate", "b2": "baserate2"}.get(row["metric"], row["metric"])]
        assert row["ci_lo"] == row["ci_hi"] == value


def test_large_matrix_with_a_small_population():
    result = rows(_velmara.bootstrap_metrics(4e9, 1e9, 5e8, 4.5e9, 100, n_set=100,
                                             n_bootstrap=5))
    assert result["accuracy"]["ci_lo"] == result["accuracy"]["ci_hi"] == 0.85


NAN = float("nan")
INF = float("inf")


@pytest.mark.parametrize("args, kwargs, message", [
    ((-1, 10, 5, 45, 100), {}, "bootstrap_metrics: invalid confusion matrix"),
    ((0, 0, 0, 0, 100), {}, "bootstrap_metrics: invalid confusion matrix"),
    ((40, 10, NAN, 45, 100), {}, "bootstrap_metrics: invalid confusion matrix"),
    ((-1, 10, 5, 45, 100), {"n_bootstrap": 0}, "bootstrap_metrics: invalid confusion matrix"),
    ((*EXAMPLE, 0), {}, "metrics_from_cm: confusion matrix is empty"),
    ((*EXAMPLE, 100), {"n_set": 1}, "metrics_from_cm: confusion matrix is empty"),
    ((*EXAMPLE, 100), {"n_bootstrap": 0}, "bootstrap_metrics: n_bootstrap must be positive"),
    ((*EXAMPLE, 100), {"n_bootstrap": -2**31}, "bootstrap_metrics: n_bootstrap must be positive"),
    ((*EXAMPLE, 100), {"conf_level": NAN}, "bootstrap_metrics: invalid confidence level"),
    ((*EXAMPLE, 100), {"conf_level": -1.0}, "bootstrap_metrics: invalid confidence level"),
    ((*EXAMPLE, 100), {"conf_level": -INF}, "bootstrap_metrics: invalid confidence level"),
    ((0.5, 0.4, 0, 0, 10), {}, "bootstrap_metrics: population has no items"),
    # A failing round comes before the checks of the level and of the items.
    ((*EXAMPLE, 0), {"conf_level": -1.0}, "metrics_from_cm: confusion matrix is empty"),
    ((0.5, 0.4, 0, 0, 0), {}, "metrics_from_cm: confusion matrix is empty"),
    ((*EXAMPLE, 101), {"n_set": -1}, "bootstrap_metrics: sample larger than the population"),
    ((*EXAMPLE, -1), {}, "cannot create std::vector larger than max_size()"),
    ((*EXAMPLE, -2**31), {"n_set": -1}, "cannot create std::vector larger than max_size()"),
    ((*EXAMPLE, -5), {"n_set": 400}, "cannot create std::vector larger than max_size()"),
    ((3e9, 1, 1, 1, 10), {}, "bootstrap_metrics: count does not fit a 32-bit integer"),
    ((INF, 1, 1, 1, 10), {"n_set": 10}, "bootstrap_metrics: count does not fit a 32-bit integer"),
])
def test_bootstrap_errors(args, kwargs, message):
    with pytest.raises(ValueError) as error:
        _velmara.bootstrap_metrics(*args, **kwargs)
    assert str(error.value) == message


def test_infinite_level_takes_the_extremes():
    assert (_velmara.bootstrap_metrics(*EXAMPLE, 100, conf_level=INF)
            == _velmara.bootstrap_metrics(*EXAMPLE, 100, conf_level=1.0))


def p_diff(first, second, n_sample, metric, **kwargs):
    return _velmara.p_diff(*first, *second, n_sample, metric, **kwargs)


@pytest.mark.parametrize("n_sample, metric, kwargs, expected", [
    (0, "accuracy", {}, 0.0770),
    (0, "precision", {}, 0.2527),
    (0, "accuracy", {"n_set": 400}, 0.0114),
])
def test_p_values(n_sample, metric, kwargs, expected):
    assert round(p_diff(EXAMPLE, OTHER, n_sample, metric, **kwargs), 4) == expected


def test_p_value_of_the_accuracy_example_uses_both_standard_errors():
    first = rows(_velmara.bootstrap_metrics(*EXAMPLE, 100))["accuracy"]["se"]
    second = rows(_velmara.bootstrap_metrics(*OTHER, 100))["accuracy"]["se"]
    assert round(first, 4) == 0.0365 and round(second, 4) == 0.0432
    z = abs((0.85 - 0.75) / math.sqrt(first * first + second * second))
    assert p_diff(EXAMPLE, OTHER, 0, "accuracy") == pytest.approx(math.erfc(z / math.sqrt(2)),
                                                                  rel=1e-12)


def test_small_n_sample_is_raised_to_the_matrix_sizes():
    assert p_diff(EXAMPLE, OTHER, 50, "accuracy") == p_diff(EXAMPLE, OTHER, 0, "accuracy")


@pytest.mark.parametrize("alpha", [0.01, 0.2, 0.5, 0.99, -3.0])
def test_alpha_does_not_change_the_p_value(alpha):
    assert (p_diff(EXAMPLE, OTHER, 0, "kappa", alpha=alpha)
            == p_diff(EXAMPLE, OTHER, 0, "kappa"))


@pytest.mark.parametrize("metric", NAMES + ["tp", "baserate"])
def test_identical_matrices_do_not_differ(metric):
    assert p_diff(EXAMPLE, EXAMPLE, 0, metric) == 1.0
    assert p_diff(EXAMPLE, EXAMPLE, 0, metric, n_bootstrap=1) == 1.0


def test_aliases_read_the_same_metric():
    assert p_diff(EXAMPLE, OTHER, 0, "baserate") == p_diff(EXAMPLE, OTHER, 0, "b1")


@pytest.mark.parametrize("first, second, metric, kwargs", [
    ((10, 0, 0, 0), (0, 0, 0, 10), "b1", {}),  # every resample has the same b1: se exactly 0
    (EXAMPLE, OTHER, "accuracy", {"n_set": 200}),  # each population of 100 resampled whole
])
def test_difference_without_spread_is_certain(first, second, metric, kwargs):
    assert p_diff(first, second, 0, metric, **kwargs) == 0.0


def test_single_round_gives_nan():
    assert math.isnan(p_diff(EXAMPLE, OTHER, 0, "accuracy", n_bootstrap=1))


@pytest.mark.parametrize("first, second, metric, kwargs, message", [
    (EXAMPLE, OTHER, "Kappa", {}, "get_metric: unknown metric 'Kappa'"),
    (EXAMPLE, OTHER, "", {}, "get_metric: unknown metric ''"),
    ((-1, 10, 5, 45), OTHER, "accuracy", {}, "bootstrap_metrics: invalid confusion matrix"),
    (EXAMPLE, (0, 0, 0, 0), "accuracy", {}, "bootstrap_metrics: invalid confusion matrix"),
    (EXAMPLE, (NAN, 1, 1, 1), "Kappa", {}, "bootstrap_metrics: invalid confusion matrix"),
    (EXAMPLE, OTHER, "accuracy", {"alpha": 2.0}, "bootstrap_metrics: invalid confidence level"),
    (EXAMPLE, OTHER, "accuracy", {"alpha": NAN}, "bootstrap_metrics: invalid confidence level"),
    (EXAMPLE, OTHER, "accuracy", {"n_bootstrap": 0},
     "bootstrap_metrics: n_bootstrap must be positive"),
    ((4e9, 1, 1, 1), OTHER, "accuracy", {}, "p_diff: count does not fit a 32-bit integer"),
    # The first bootstrap runs, and fails, before the second matrix is examined.
    (EXAMPLE, (-1, 0, 0, 0), "Kappa", {}, "get_metric: unknown metric 'Kappa'"),
    (EXAMPLE, (-1, 0, 0, 0), "accuracy", {"n_bootstrap": 0},
     "bootstrap_metrics: n_bootstrap must be positive"),
    ((0.5, 0, 0, 0), (-1, 0, 0, 0), "accuracy", {}, "bootstrap_metrics: population has no items"),
    (EXAMPLE, OTHER, "Kappa", {"alpha": 2.0}, "get_metric: unknown metric 'Kappa'"),
])
def test_p_diff_errors(first, second, metric, kwargs, message):
    with pytest.raises(ValueError) as error:
        p_diff(first, second, 0, metric, **kwargs)
    assert str(error.value) == message


def test_metric_must_be_a_str():
    with pytest.raises(TypeError):
        p_diff(EXAMPLE, OTHER, 0, b"accuracy")
    with pytest.raises(TypeError):
        _velmara.bootstrap_metrics(*EXAMPLE, 100.0)
