"""The adapter between the package and the core: the core's rules, read from it
rather than restated, and its marks of failure turned into the package's errors.

The core answers some invalid input with a mark instead of an exception (a plan
with n = -1, a range with min above max, a kappa of 1e300) and raises a few
failures of its own types, worded in its own routines' names. This module is the
one place that imports the core and knows those marks and types; every other
module asks it.
"""

from collections.abc import Mapping
from typing import NamedTuple

from velmara import _velmara

native = _velmara
"""The extension module, the core itself: the one name by which the package reaches it."""

PLAN_ALPHA_RANGE: tuple[float, float] = _velmara._PLAN_ALPHA_RANGE
"""The error levels a planner accepts, both ends included."""


class _RhoDefaults(NamedTuple):
    test_set_baserate_inflation: float
    ocs_length: int
    replicates: int
    scs_kappa_threshold: float
    scs_kappa_min: float
    scs_precision_min: float
    scs_precision_max: float


RHO_DEFAULTS = _RhoDefaults(**_velmara._RHO_DEFAULTS)
"""The settings of the rho simulation that a caller may leave out."""

# The core's two failures of a scan of tables between two values, in the caller's words.
_SCAN_FAILURES: dict[type[Exception], str] = {
    _velmara._NoRoomError: "no table has {} (the free cell has no room)",
    _velmara._CellOutsideError: "scanning the tables with {} met a cell outside [0, 1]",
}


def planned_population(N: int) -> int:
    """The population a planner works on when given the size N: 0 or less stands
    for the core's default population.

    Examples
    --------
    >>> from velmara._core import planned_population
    >>> planned_population(5000), planned_population(0), planned_population(-3)
    (5000, 1000000, 1000000)
    """
    return _velmara._planned_population(N)


def power_point(x0: float, x1: float) -> float:
    """The proportion at which a planner reports its power: x1, or (for x1 = 0,
    and any x1 outside (x0, 1)) the midpoint between x0 and 1.

    Examples
    --------
    >>> from velmara._core import power_point
    >>> power_point(0.9, 0.97), power_point(0.9, 0.0)
    (0.97, 0.95)
    """
    return _velmara._power_point(x0, x1)


def most_correct_failing(n: int, allowed_errors: int) -> int:
    """The most correct items in a sample of n with which a check that allows
    ``allowed_errors`` wrong items fails, clamped as the planners clamp it."""
    return _velmara._most_correct_failing(n, allowed_errors)


def code_set_positives(baserate: float, ocs_length: int, method: str) -> int:
    """The first coder's positives in every simulated code set: baserate * ocs_length
    rounded by the method, at least 1.

    Examples
    --------
    >>> from velmara._core import code_set_positives
    >>> code_set_positives(0.00025, 10000, "standard"), code_set_positives(0.00025, 10000, "fast")
    (2, 3)
    """
    return int(_velmara._code_set_positives(baserate, ocs_length, method))


def available_memory() -> float:
    """The bytes the process may still take: the memory the system has available, or less
    under a limit set on the process, as the core's refusals of large requests read it."""
    return float(_velmara._available_memory())


def no_plan(plan: Mapping[str, object]) -> bool:
    """Whether a planner answered with its mark of a plan that cannot be made."""
    return plan["n"] == _velmara._NO_PLAN


def too_narrow(value: float) -> bool:
    """Whether a bound (range's min, or the kappa of ps_est_kappa) is the core's mark
    of an interval too narrow to scan."""
    return value == _velmara._TOO_NARROW


def empty_table(error: Exception) -> bool:
    """Whether the core failed on a table that holds no items."""
    return isinstance(error, _velmara._EmptyTableError)


def outside_range(error: Exception) -> bool:
    """Whether derive found its third value outside the range the first two leave it."""
    return isinstance(error, _velmara._OutsideRangeError)


def no_code_set(error: Exception) -> bool:
    """Whether rho found no code set with a kappa and a precision in the ranges asked for."""
    return isinstance(error, _velmara._NoCodeSetError)


def scan_failure(function: str, subject: str, error: ValueError) -> ValueError:
    """The core's error of two values whose tables it cannot scan, said by `function`
    of the caller's subject; any other error as it is."""
    meaning = _SCAN_FAILURES.get(type(error))
    return error if meaning is None else ValueError(f"{function}: {meaning.format(subject)}")
