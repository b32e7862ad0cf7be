"""Planning acceptance checks: power, plan_table and the planners' x1 rule."""

import json
import random
import re
import subprocess
import sys
from fractions import Fraction
from math import ceil, comb
from pathlib import Path

import pytest

import velmara

ROOT = Path(__file__).resolve().parents[2]


def random_plans(seed, count):
    """(plan, x1, N, allowed_errors) of many sound ps_proportion calls."""
    rng = random.Random(seed)
    plans = []
    while len(plans) < count:
        x0 = rng.choice([rng.uniform(0.5, 0.999), rng.choice([0.5, 0.8, 0.9, 0.95, 0.99])])
        x1 = rng.choice([0.0, rng.uniform(x0, 1.0)])
        N = rng.choice([0, -3, rng.randint(2, 300), rng.randint(300, 200000), 2**31 - 1])
        errors = rng.choice([0, 0, 1, rng.randint(0, 40)])
        alpha = rng.choice([0.05, rng.uniform(0.001, 0.1)])
        if x1 in (x0, 1.0):
            continue
        try:
            plan = velmara.ps_proportion(x0, x1, N, errors, alpha)
        except ValueError as error:
            assert "no check fits" in str(error)
            continue
        plans.append((plan, x0, x1, N, errors))
    return plans


def test_power_is_the_plan_power_bit_for_bit():
    checked = 0
    for plan, x0, x1, N, errors in random_plans(1, 400):
        if plan["n"] == (N if N > 0 else 1_000_000):
            continue  # a check of the whole population: see the test below
        at = x1 if x1 else 0.5 * (x0 + 1.0)
        assert velmara.power(plan["n"], at, N=N, allowed_errors=errors) == plan["power"]
        checked += 1
    assert checked > 300


def test_power_is_the_kappa_plan_power_bit_for_bit():
    rng = random.Random(2)
    for _ in range(200):
        kappa0, baserate = rng.uniform(0.05, 0.95), rng.uniform(0.05, 0.95)
        N, errors = rng.choice([0, rng.randint(50, 100000)]), rng.choice([0, rng.randint(0, 5)])
        try:
            accuracy = velmara.feasible_range("baserate", baserate, "kappa", kappa0,
                                              "accuracy")["max"]
            kappa1 = rng.choice([0.0, rng.uniform(accuracy, 1.0)])
            plan = velmara.ps_kappa(kappa0, baserate, kappa1, N, errors)
        except ValueError as error:
            assert "no check fits" in str(error) or "must be" in str(error)
            continue
        if plan["n"] == (N or 1_000_000):
            continue
        at = kappa1 if kappa1 else 0.5 * (accuracy + 1.0)
        assert velmara.power(plan["n"], at, N=N, allowed_errors=errors) == plan["power"]


def test_the_planned_example():
    assert velmara.power(60, 0.97, N=1000, allowed_errors=2) == velmara.ps_proportion(
        0.9, 0.97, 1000, 2)["power"]
    assert round(velmara.power(29, 0.843, N=20000), 3) == 0.007


def exact_pass_chance(n, x, N, allowed_errors):
    """P(at most allowed_errors wrong among n drawn) as a fraction, from the definition."""
    correct = int(x * N)
    wrong = N - correct
    passing = sum(comb(wrong, k) * comb(correct, n - k) for k in range(min(allowed_errors, n) + 1))
    return Fraction(passing, comb(N, n))


@pytest.mark.parametrize("n, x, N, allowed_errors", [
    (29, 0.843, 20000, 0), (29, 0.95, 1000, 0), (60, 0.9, 1000, 2), (60, 0.97, 1000, 2),
    (5, 0.5, 12, 1), (10, 0.3, 40, 3), (200, 0.99, 5000, 4), (1, 0.0, 7, 0), (7, 1.0, 7, 0),
    (12, 0.75, 12, 3), (12, 0.75, 12, 2), (3, 0.5, 10, 5),
])
def test_power_agrees_with_a_brute_force_sum(n, x, N, allowed_errors):
    exact = exact_pass_chance(n, x, N, allowed_errors)
    # The core's tail adds exponentials of log-binomials: an absolute error near 1e-10.
    # A bound one item off, or a count of correct items rounded up, moves it far more.
    assert velmara.power(n, x, N=N, allowed_errors=allowed_errors) == pytest.approx(
        float(exact), rel=0, abs=1e-9)


def test_power_of_a_check_that_cannot_fail_and_of_one_that_cannot_pass():
    assert velmara.power(0, 0.2, N=100) == 1.0
    assert velmara.power(3, 0.0, N=100, allowed_errors=3) == 1.0
    assert velmara.power(5, 0.0, N=100) == 0.0
    assert velmara.power(29, 0.95) == velmara.power(29, 0.95, N=1_000_000)


def test_a_plan_of_the_whole_population_reads_power_1_while_power_tells_the_chance():
    plan = velmara.ps_proportion(0.999, N=500)
    assert plan == {"n": 500, "power": 1.0, "cost": 1.0}
    assert velmara.power(500, 0.9995, N=500) == 0.0  # 499 correct: one error, none allowed
    assert velmara.power(500, 0.9995, N=500, allowed_errors=1) == 1.0


@pytest.mark.parametrize("args, kwargs, error, message", [
    ((30, 0.9), {"N": 20}, ValueError, "power: n must be at most N (20), got 30"),
    ((-1, 0.9), {}, ValueError, "power: n must be at least 0, got -1"),
    ((29.0, 0.9), {}, TypeError, "power: n must be a whole number (int), got float 29.0"),
    ((29, 1.5), {}, ValueError, "power: x must be in [0, 1], got 1.5"),
    ((29, float("nan")), {}, ValueError, "power: x must be a finite number, got nan"),
    ((29, 0.9), {"allowed_errors": -1}, ValueError,
     "power: allowed_errors must be at least 0, got -1"),
    ((29, 0.9), {"N": 2**31}, ValueError, "power: N must be at most 2147483647, got 2147483648"),
])
def test_power_rejects(args, kwargs, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        velmara.power(*args, **kwargs)


@pytest.mark.parametrize("call, message", [
    (lambda: velmara.ps_proportion(0.9, x1=0.843, N=20000),
     "ps_proportion: x1 (0.843) must be above x0 (0.9); use velmara.power for the chance of "
     "passing at any proportion"),
    (lambda: velmara.ps_proportion(0.9, 0.9),
     "ps_proportion: x1 (0.9) must be above x0 (0.9); use velmara.power for the chance of "
     "passing at any proportion"),
    (lambda: velmara.ps_proportion(0.9, -0.5),
     "ps_proportion: x1 (-0.5) must be above x0 (0.9); use velmara.power for the chance of "
     "passing at any proportion"),
    (lambda: velmara.ps_proportion(0.9, 1.0),
     "ps_proportion: x1 (1.0) must be below 1; use velmara.power for the chance of passing "
     "at any proportion"),
    (lambda: velmara.ps_kappa(0.7, 0.5, 0.8),
     "ps_kappa: accuracy1 (0.8) must be above the accuracy of kappa0 = 0.7 at baserate = 0.5 "
     "(0.85); use velmara.power for the chance of passing at any accuracy"),
    (lambda: velmara.ps_kappa(0.7, 0.5, 1.5),
     "ps_kappa: accuracy1 (1.5) must be below 1; use velmara.power for the chance of passing at "
     "any accuracy"),
])
def test_planners_refuse_an_x1_they_would_replace(call, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        call()


def test_x1_of_0_is_the_midpoint():
    assert velmara.ps_proportion(0.9, 0.0, 1000, 1) == velmara.ps_proportion(0.9, 0.95, 1000, 1)
    accuracy = velmara.feasible_range("baserate", 0.5, "kappa", 0.7, "accuracy")["max"]
    assert velmara.ps_kappa(0.7, 0.5, 0.0, 1000) == velmara.ps_kappa(
        0.7, 0.5, 0.5 * (accuracy + 1.0), 1000)


def test_plan_table_is_each_cell_planned_alone():
    x0s, populations, errors, alphas = [0.9, 0.95, 0.99], [100, 1000, 0], [0, 1, 3], [0.05, 0.01]
    rows = velmara.plan_table(x0s, populations, errors, alpha=alphas)
    combinations = [(x0, N, e, a) for x0 in x0s for N in populations for e in errors
                    for a in alphas]
    assert [(r["x0"], r["N"], r["allowed_errors"], r["alpha"]) for r in rows] == combinations
    for row, (x0, N, e, a) in zip(rows, combinations):
        try:
            plan = velmara.ps_proportion(x0, 0.0, N, e, a)
        except ValueError as error:
            assert row == {"x0": x0, "N": N, "allowed_errors": e, "alpha": a, "n": None,
                           "power": None, "cost": None,
                           "reason": str(error).removeprefix("ps_proportion: ")}
            assert row["reason"].startswith("no check fits: ")
        else:
            assert row == {"x0": x0, "N": N, "allowed_errors": e, "alpha": a, **plan,
                           "reason": None}
    assert any(row["n"] is None for row in rows)


def test_plan_table_takes_numbers_or_sequences_of_any_kind():
    numpy = pytest.importorskip("numpy")
    rows = velmara.plan_table(numpy.array([0.9, 0.95]), range(1000, 1001), (0, 1),
                              alpha=numpy.float64(0.05))
    assert rows == velmara.plan_table([0.9, 0.95], 1000, [0, 1])
    assert json.loads(json.dumps(rows)) == rows  # plain values
    assert velmara.plan_table(0.9, 1000, 2) == [{
        "x0": 0.9, "N": 1000, "allowed_errors": 2, "alpha": 0.05,
        **velmara.ps_proportion(0.9, 0.0, 1000, 2), "reason": None}]


@pytest.mark.parametrize("args, kwargs, error, message", [
    (([0.9, 0.4], 1000, 0), {}, ValueError, "plan_table: x0 must be in [0.5, 1), got 0.4"),
    ((0.9, [1000, 10.5], 0), {}, TypeError,
     "plan_table: N must be a whole number (int), got float 10.5"),
    ((0.9, 1000, 0), {"alpha": [0.05, 0.5]}, ValueError,
     "plan_table: alpha must be in [0.001, 0.1], got 0.5"),
    ((0.9, [], 0), {}, ValueError, "plan_table: N is an empty sequence"),
    (("0.9", 1000, 0), {}, TypeError, "plan_table: x0 must be a real number, got str '0.9'"),
])
def test_plan_table_rejects(args, kwargs, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        velmara.plan_table(*args, **kwargs)


def run(*args):
    return subprocess.run([sys.executable, "-m", "velmara", *args], cwd=ROOT,
                          capture_output=True, text=True)


def test_the_command_line_prints_the_table_as_a_grid():
    ran = run("plan", "table", "--x0", "0.95", "--N", "1000000", "--allowed-errors", "0", "1")
    assert (ran.returncode, ran.stderr) == (0, "")
    assert ran.stdout == (
        "x0 0.95, alpha 0.05: items to check by population N (rows) and allowed errors "
        "(columns)\n"
        "N         0   1\n"
        "1000000  59  93\n")


def test_the_grid_has_a_block_per_x0_and_a_dash_where_no_check_fits():
    ran = run("plan", "table", "--x0", "0.9", "0.99", "--N", "100", "1000", "--allowed-errors",
              "0", "2", "--alpha", "0.01")
    assert ran.returncode == 0
    blocks = ran.stdout.rstrip("\n").split("\n\n")
    assert [block.splitlines()[0].split(":")[0] for block in blocks] == [
        "x0 0.9, alpha 0.01", "x0 0.99, alpha 0.01"]
    rows = velmara.plan_table([0.9, 0.99], [100, 1000], [0, 2], alpha=0.01)
    cells = [line.split()[1:] for block in blocks for line in block.splitlines()[2:]]
    assert cells == [[str(row["n"]) if row["n"] else "-" for row in rows[i:i + 2]]
                     for i in range(0, 8, 2)]
    assert "-" in cells[2]  # x0 0.99 of 100 items: two errors allowed is too many


def test_the_command_line_json_is_the_table():
    ran = run("plan", "table", "--x0", "0.9", "0.95", "--N", "500", "1000", "10000",
              "--allowed-errors", "0", "1", "2", "--json")
    assert ran.returncode == 0
    assert json.loads(ran.stdout) == velmara.plan_table([0.9, 0.95], [500, 1000, 10000],
                                                        [0, 1, 2])


def test_the_command_line_reports_a_bad_cell_in_one_line():
    ran = run("plan", "table", "--x0", "0.9", "1.2")
    assert (ran.returncode, ran.stdout) == (2, "")
    assert ran.stderr == "error: plan_table: x0 must be in [0.5, 1), got 1.2\n"


TIE = 1e-12


def exact_pass(n, correct, N, allowed_errors):
    """The exact chance that a check of n of N items, `correct` of them correct, passes."""
    wrong = N - correct
    return Fraction(sum(comb(wrong, j) * comb(correct, n - j) for j in range(allowed_errors + 1)),
                    comb(N, n))


def test_every_plan_of_a_small_population_is_the_smallest_check_that_fits():
    for N in range(20, 201):
        for x0 in (0.8, 0.9, 0.95):
            K0 = ceil(Fraction(str(x0)) * N)  # the decimal x0 exactly, as a user means it
            for errors in range(6):
                for alpha in (0.05, 0.1):
                    if N - K0 <= errors:  # every sample passes
                        with pytest.raises(velmara.NoCheckFits):
                            velmara.ps_proportion(x0, 0.0, N, errors, alpha)
                        continue
                    n = velmara.ps_proportion(x0, 0.0, N, errors, alpha)["n"]
                    # Within rounding of alpha (N = 20, x0 = 0.9, one error: exactly 1/10
                    # at 19 items) the computed probability decides.
                    assert exact_pass(n, K0, N, errors) <= alpha + TIE
                    assert exact_pass(n - 1, K0, N, errors) > alpha - TIE


def test_a_passed_check_shows_the_largest_count_that_passes_at_most_alpha():
    rng = random.Random(20)
    for _ in range(400):
        N = rng.randint(3, 300)
        n = rng.randint(1, N - 1)
        errors = rng.randint(0, min(n - 1, 8))
        alpha = rng.choice([0.05, rng.uniform(0.001, 0.1)])
        shown = velmara.ps_est_proportion(n, N, errors, alpha)
        K = round(shown * N)
        assert shown == K / N
        assert exact_pass(n, K, N, errors) <= alpha + TIE
        assert exact_pass(n, K + 1, N, errors) > alpha - TIE


@pytest.mark.parametrize("args", [["--N", "50", "--allowed-errors", "3"], ["--N", "100"]])
def test_the_plan_command_searches_past_the_correct_items(args):
    x0 = "0.9" if "50" in args else "0.99"
    ran = subprocess.run([sys.executable, "-m", "velmara", "plan", "proportion", x0, *args,
                          "--json"], cwd=ROOT, capture_output=True, text=True, check=False)
    assert (ran.returncode, json.loads(ran.stdout)["n"]) == (0, 46 if x0 == "0.9" else 95)


def test_a_planned_kappa_check_shows_kappa0():
    # Up to the 1e-6 to which range finds the accuracy of a kappa.
    rng = random.Random(3)
    for _ in range(200):
        kappa0, baserate = rng.uniform(0.3, 0.9), rng.uniform(0.2, 0.6)
        N, errors = rng.choice([0, rng.randint(200, 20000)]), rng.randint(0, 4)
        n = velmara.ps_kappa(kappa0, baserate, 0.0, N, errors)["n"]
        assert velmara.ps_est_kappa(n, baserate, N, errors) >= kappa0 - 1e-6


@pytest.mark.parametrize("plan", [
    lambda: velmara.ps_proportion(0.99, N=50, allowed_errors=2),
    lambda: velmara.ps_kappa(0.99, 0.5, N=50, allowed_errors=1),
])
def test_a_census_that_tolerates_errors_is_no_check(plan):
    with pytest.raises(velmara.NoCheckFits, match="no check fits"):
        plan()


def test_a_share_of_a_whole_count_plans_for_that_count():
    plan = velmara.ps_proportion(0.55, N=100)
    assert plan["n"] == 5
    assert exact_pass(5, 55, 100, 0) <= 0.05 < exact_pass(4, 55, 100, 0)


def test_ps_kappa_takes_its_old_name_kappa1_for_the_accuracy_with_a_warning():
    with pytest.warns(DeprecationWarning, match="^ps_kappa: kappa1 is deprecated"):
        old = velmara.ps_kappa(0.7, 0.5, kappa1=0.95, N=5000)
    assert old == velmara.ps_kappa(0.7, 0.5, accuracy1=0.95, N=5000)
    with pytest.warns(DeprecationWarning), pytest.raises(TypeError, match="not both"):
        velmara.ps_kappa(0.7, 0.5, 0.95, kappa1=0.95)
