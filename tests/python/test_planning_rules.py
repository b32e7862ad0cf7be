"""The planners' limits as the Python side states them agree with the core."""

import math

import pytest

import _velmara
from velmara._planning_rules import ALPHA_RANGE, DEFAULT_POPULATION, planned_population

LOWEST, HIGHEST = ALPHA_RANGE


@pytest.mark.parametrize("alpha, accepted", [
    (LOWEST, True), (HIGHEST, True), (math.nextafter(LOWEST, 0.0), False),
    (math.nextafter(HIGHEST, 1.0), False),
])
def test_alpha_range_is_the_planners_range(alpha, accepted):
    assert (_velmara.ps_proportion(0.9, 0.0, 1000, 0, alpha)["n"] > 0) is accepted
    assert (_velmara.ps_est_proportion(29, 1000, 0, alpha) > 0) is accepted
    assert (_velmara.ps_kappa(0.6, 0.3, 0.0, 1000, 0, alpha)["n"] > 0) is accepted


@pytest.mark.parametrize("N", [0, -1, -2**31, 5000])
def test_planned_population_is_the_one_the_planners_use(N):
    population = planned_population(N)
    assert population == (N if N > 0 else DEFAULT_POPULATION)
    assert _velmara.ps_proportion(0.95, 0.0, N) == _velmara.ps_proportion(0.95, 0.0, population)
    assert _velmara.ps_est_proportion(40, N) == _velmara.ps_est_proportion(40, population)
