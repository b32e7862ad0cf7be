"""The rho test: its checks and failures, both methods, determinism and threads."""

import math
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

from velmara import _velmara

NAMES = ["x", "baserate", "test_set_length", "test_set_baserate_inflation", "ocs_length",
         "replicates", "scs_kappa_threshold", "scs_kappa_min", "scs_precision_min",
         "scs_precision_max", "method", "seed"]
BASE = dict(x=0.88, baserate=0.2, test_set_length=80, test_set_baserate_inflation=0.0,
            ocs_length=10000, replicates=50, scs_kappa_threshold=0.9, scs_kappa_min=0.4,
            scs_precision_min=0.6, scs_precision_max=1.0, method="standard", seed=1)
METHODS = ["standard", "fast"]

METHOD = 'method must be "standard" or "fast"'
CHECK1 = "x and OcSBaserate must be between 0 and 1."
CHECK2 = "OcSBaserate, ScSKappaThreshold, and ScSKappaMin must be positive."
CHECK3 = "ScSKappaThreshold must be greater than ScSKappaMin."
CHECK4 = "ScSPrecisionMin and ScSPrecisionMax must be between 0 and 1."
CHECK5 = "ScSPrecisionMax must be greater than ScSPrecisionMin."
CHECK6 = "OcSLength must be at least 1."
EMPTY_RANGE = "generate_kps: empty kappa or precision range"
NO_PAIR = "Could not generate a valid set given ranges of kappa and precision"
NO_POSITIVES = "Not enough positives in first rater to inflate to this level"
SAMPLE = "cannot take a sample larger than the population when 'replace = FALSE'"
RANDI = "randi(): incorrect distribution parameters; a must be less than b"
NO_ELEMENTS = "mean(): object has no elements"
NO_CODE_SET = "code_set_counts: the kappa and precision targets give no valid code set"


def rho(**changes):
    return _velmara.rho(**{**BASE, **changes})


def raises(kind, message, **changes):
    with pytest.raises(kind) as info:
        rho(**changes)
    assert type(info.value) is kind
    assert str(info.value) == message


def test_signature():
    assert _velmara.rho.__doc__.startswith(
        "rho(x: float, baserate: float, test_set_length: int, test_set_baserate_inflation: float, "
        "ocs_length: int, replicates: int, scs_kappa_threshold: float, scs_kappa_min: float, "
        "scs_precision_min: float, scs_precision_max: float, method: str, seed: int) -> float")


@pytest.mark.parametrize("method", ["Standard", "FAST", "Fast", "", " fast", "fast\0", "standard "])
def test_method_must_be_exact(method):
    raises(ValueError, METHOD, method=method)


def test_method_is_checked_before_the_settings():
    raises(ValueError, METHOD, method="slow", x=2.0, ocs_length=0)


# Each row breaks one check and every check after it, so the message shows
# that the earlier check runs first.
@pytest.mark.parametrize("message, changes", [
    (CHECK1, dict(x=-0.01, baserate=2, scs_kappa_min=-1, scs_precision_min=5, ocs_length=0)),
    (CHECK1, dict(x=1.01)),
    (CHECK1, dict(baserate=1.01, scs_kappa_threshold=-1)),
    (CHECK1, dict(baserate=-0.5)),
    (CHECK2, dict(scs_kappa_min=-0.1, scs_precision_max=2, ocs_length=-1)),
    (CHECK2, dict(scs_kappa_threshold=-0.1)),  # also below the minimum
    (CHECK3, dict(scs_kappa_min=0.95, scs_precision_min=-1, ocs_length=0)),
    (CHECK4, dict(scs_precision_min=-0.1, scs_precision_max=-0.2, ocs_length=0)),
    (CHECK4, dict(scs_precision_min=1.1)),
    (CHECK4, dict(scs_precision_max=1.1)),
    (CHECK4, dict(scs_precision_max=-0.1)),
    (CHECK5, dict(scs_precision_min=0.9, scs_precision_max=0.8, ocs_length=0)),
    (CHECK6, dict(ocs_length=0)),
    (CHECK6, dict(ocs_length=-2147483648)),
])
@pytest.mark.parametrize("method", METHODS)
def test_settings_checks_in_order(method, message, changes):
    raises(ValueError, message, method=method, **changes)


@pytest.mark.parametrize("changes", [
    dict(x=0.0), dict(x=1.0), dict(baserate=0.0), dict(scs_kappa_min=0.0),
    dict(scs_precision_min=0.0),
    dict(x=math.nan), dict(test_set_baserate_inflation=math.nan),
])
@pytest.mark.parametrize("method", METHODS)
def test_inclusive_bounds_and_nans_pass_the_checks(method, changes):
    assert 0.0 <= rho(method=method, **changes) <= 1.0


# A NaN range end passes the checks. The fast grid is then empty; the
# standard grid holds NaNs and the one finite end: NaN kappas never find a
# precision, while a precision grid with NaNs still offers its finite end.
@pytest.mark.parametrize("name, standard_runs", [
    ("scs_kappa_threshold", False), ("scs_kappa_min", False),
    ("scs_precision_min", True), ("scs_precision_max", True),
])
def test_nan_range_ends(name, standard_runs):
    raises(ValueError, EMPTY_RANGE, method="fast", **{name: math.nan})
    if standard_runs:
        assert 0.0 <= rho(method="standard", **{name: math.nan}) <= 1.0
    else:
        raises(_velmara._NoCodeSetError, NO_PAIR, method="standard", **{name: math.nan})


@pytest.mark.parametrize("method", METHODS)
def test_nan_x_is_never_reached(method):
    assert rho(x=math.nan, method=method) == 0.0


@pytest.mark.parametrize("changes", [
    dict(scs_kappa_min=0.5, scs_kappa_threshold=0.5),
    dict(scs_precision_min=0.9, scs_precision_max=0.9),
])
def test_equal_range_ends(changes):
    assert 0.0 <= rho(method="standard", **changes) <= 1.0
    raises(ValueError, EMPTY_RANGE, method="fast", **changes)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("changes", [
    dict(baserate=0.5, scs_precision_min=0.5, scs_precision_max=0.6),
    dict(baserate=1.0),
])
def test_no_precision_above_the_floor(method, changes):
    raises(_velmara._NoCodeSetError, NO_PAIR, method=method, **changes)


@pytest.mark.parametrize("method, kind, message", [
    ("standard", ValueError, NO_POSITIVES), ("fast", RuntimeError, RANDI)])
def test_inflation_beyond_the_positives(method, kind, message):
    # 100 items at base rate 0.2 have 20 positives; half of 80 is 40.
    raises(kind, message, method=method, ocs_length=100, test_set_baserate_inflation=0.5)


@pytest.mark.parametrize("method, kind, message", [
    ("standard", ValueError, SAMPLE), ("fast", RuntimeError, RANDI)])
def test_test_set_larger_than_the_code_set(method, kind, message):
    raises(kind, message, method=method, ocs_length=100, test_set_length=101)
    assert 0.0 <= rho(method=method, ocs_length=100, test_set_length=100) <= 1.0


def test_inflated_share_above_one():
    changes = dict(test_set_length=20, test_set_baserate_inflation=1.5)
    raises(ValueError, SAMPLE, method="standard", **changes)
    assert 0.0 <= rho(method="fast", **changes) <= 1.0


def test_kappa_range_above_one_gives_no_code_set():
    raises(ValueError, NO_CODE_SET, scs_kappa_min=2.0, scs_kappa_threshold=2.0)


@pytest.mark.parametrize("replicates", [0, -5])
def test_no_replicates(replicates):
    assert math.isnan(rho(method="standard", replicates=replicates))
    raises(RuntimeError, NO_ELEMENTS, method="fast", replicates=replicates)


@pytest.mark.parametrize("method", METHODS)
def test_empty_test_sets(method):
    # Standard kappas of empty tables are 1.0, fast ones NaN.
    assert rho(method=method, x=0.99, test_set_length=0) == (1.0 if method == "standard" else 0.0)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("x", [0.5, 0.7, 0.88, 0.95])
def test_result_is_one_or_a_share_of_replicates(method, x):
    result = rho(method=method, x=x, replicates=40)
    assert type(result) is float
    assert result == 1.0 or (result * 40).is_integer()


@pytest.mark.parametrize("seed", [0, 2**64 - 1, True])
def test_seed_range(seed):
    assert 0.0 <= rho(seed=seed) <= 1.0


@pytest.mark.parametrize("seed", [-1, 2**64, 1.0, None])
def test_seed_out_of_range(seed):
    with pytest.raises(TypeError):
        rho(seed=seed)


def test_no_defaults():
    with pytest.raises(TypeError):
        _velmara.rho(*[BASE[name] for name in NAMES[:11]])


CASES = [dict(method=m, seed=s, test_set_baserate_inflation=i)
         for m in METHODS for s in (1, 7, 2**63) for i in (0.0, 0.3)]


def test_same_arguments_same_float():
    for case in CASES:
        assert rho(**case) == rho(**case) == _velmara.rho(*[{**BASE, **case}[n] for n in NAMES])


def test_threads_get_the_serial_floats():
    serial = [rho(x=0.8, **case) for case in CASES]
    with ThreadPoolExecutor(max_workers=8) as pool:
        for _ in range(3):
            parallel = list(pool.map(lambda case: rho(x=0.8, **case), CASES * 4))
            assert parallel == serial * 4


LONG_CALL = dict(BASE, test_set_length=8000, ocs_length=100000, replicates=2000)


def test_other_threads_run_during_a_call():
    # With a huge switch interval the interpreter never preempts this thread,
    # so the counter thread can only run while rho has released the lock.
    go = threading.Event()
    state = {"count": 0, "call_done": False, "seen_done": None}

    def count():
        go.wait()
        for _ in range(1000):
            state["count"] += 1
        state["seen_done"] = state["call_done"]

    interval = sys.getswitchinterval()
    counter = threading.Thread(target=count)
    counter.start()
    try:
        sys.setswitchinterval(100.0)
        go.set()
        _velmara.rho(**LONG_CALL)
        state["call_done"] = True
    finally:
        sys.setswitchinterval(interval)
    counter.join()
    assert state["count"] == 1000
    assert state["seen_done"] is False


def test_failures_cross_back_with_the_lock_held():
    with ThreadPoolExecutor(max_workers=4) as pool:
        futures = [pool.submit(rho, method="fast", replicates=0) for _ in range(8)]
        for future in futures:
            with pytest.raises(RuntimeError, match="^mean"):
                future.result()
