"""The checks every wrapper runs before it calls the core.

Each check takes the name of the calling function and of the argument, so
that its message reads like "rho: x must be a finite number, got nan", and
returns the value as the core takes it. A value of the wrong type raises
TypeError, a value out of range ValueError.
"""

import functools
import math
import numbers
import operator
import os
import sys
import types
import warnings
from collections.abc import Callable, Sequence
from typing import ParamSpec, SupportsIndex, TypeVar, cast

from velmara._ranges import LEVEL, PLAN_ALPHA
from velmara._vocabulary import CELLS

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
SEED_MAX = 2**64 - 1
_LARGEST_FLOAT = sys.float_info.max
P = ParamSpec("P")
R = TypeVar("R")
# The four cells of a two-by-two table.
Cells = tuple[float, float, float, float]


def number(function: str, argument: str, value: object) -> float:
    """A finite real number, as a float."""
    if type(value) is not float:
        value = _as_float(function, argument, value)
    if not math.isfinite(value):
        raise ValueError(f"{function}: {argument} must be a finite number, got {value!r}")
    return value


def _as_float(function: str, argument: str, value: object) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{function}: {argument} must be a real number, "
                        f"got {type(value).__name__} {value!r}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{function}: {argument} must be a finite number, "
                         f"got {value!r}") from None


def within(function: str, argument: str, value: object, low: float, high: float,
           low_open: bool = False, high_open: bool = False) -> float:
    """A finite number in the interval from low to high, each end closed unless open."""
    value = number(function, argument, value)
    if value < low or value > high or (low_open and value == low) or (
            high_open and value == high):
        interval = f"{'(' if low_open else '['}{low:g}, {high:g}{')' if high_open else ']'}"
        raise ValueError(f"{function}: {argument} must be in {interval}, got {value!r}")
    return value


def share(function: str, argument: str, value: object) -> float:
    """A share, rate, probability or metric value: within [0, 1]."""
    return within(function, argument, value, 0.0, 1.0)


def metric_value(function: str, argument: str, key: str, value: object) -> float:
    """The value of the metric with this key: kappa within [-1, 1], any other within [0, 1]."""
    return within(function, argument, value, -1.0 if key == "kappa" else 0.0, 1.0)


def alpha(function: str, value: object, argument: str = "alpha") -> float:
    """An error level, within (0, 1)."""
    return within(function, argument, value, *LEVEL)


def conf_level(function: str, value: object) -> float:
    """A confidence level, within (0, 1), whose upper tail point 0.5 + level / 2 is below 1
    in floating point (a level a rounding short of 1 leaves no normal quantile)."""
    level = within(function, "conf_level", value, *LEVEL)
    if 0.5 + 0.5 * level >= 1.0:
        raise ValueError(f"{function}: conf_level must be in {LEVEL}, got {level!r} (too close "
                         "to 1 to leave a tail)")
    return level


def planning_alpha(function: str, value: object) -> float:
    """The error level of an acceptance check, within the planners' range."""
    return within(function, "alpha", value, *PLAN_ALPHA)


def integer(function: str, argument: str, value: object, low: int = INT32_MIN,
            high: int = INT32_MAX) -> int:
    """A whole number from low to high (by default the 32-bit range), as an int."""
    if type(value) is not int:
        try:
            if isinstance(value, bool):
                raise TypeError
            value = operator.index(cast(SupportsIndex, value))
        except TypeError:  # no whole number; also a NumPy array, which has __index__
            raise TypeError(f"{function}: {argument} must be a whole number (int), "
                            f"got {type(value).__name__} {value!r}") from None
    if value < low:
        raise ValueError(f"{function}: {argument} must be at least {low}, got {value}")
    if value > high:
        raise ValueError(f"{function}: {argument} must be at most {high}, got {value}")
    return value


def at_most(function: str, argument: str, value: float, limit_name: str,
            limit: float) -> None:
    """Rejects a value above the value of another argument."""
    if value > limit:
        raise ValueError(f"{function}: {argument} must be at most {limit_name} ({limit}), "
                         f"got {value}")


def table(function: str, cells: tuple[object, object, object, object],
          names: tuple[str, ...] = CELLS) -> Cells:
    """The cells of a table: finite numbers, each 0 or more."""
    for cell in cells:  # the common case first: it is checked in hot loops
        if (type(cell) is not float and type(cell) is not int) or not 0 <= cell <= _LARGEST_FLOAT:
            break
    else:
        return cast(Cells, cells)
    checked = cast(Cells, tuple(number(function, name, cell) for name, cell in zip(names, cells)))
    for name, cell in zip(names, checked):
        if cell < 0:
            raise ValueError(f"{function}: {name} must be 0 or more, got {cell!r}")
    return checked


def filled_table(function: str, cells: tuple[object, object, object, object],
                 names: tuple[str, ...] = CELLS) -> Cells:
    """The cells of a table that holds something: not all 0."""
    checked = table(function, cells, names)
    if not any(checked):
        raise ValueError(f"{function}: the table is empty ({_listed(names)} are all 0)")
    return checked


def count_table(function: str, cells: tuple[object, object, object, object],
                names: tuple[str, ...] = CELLS) -> Cells:
    """The cells of a table of items: whole counts, not all 0, at most INT32_MAX together."""
    tp, fp, fn, tn = filled_table(function, cells, names)
    checked = (float(tp), float(fp), float(fn), float(tn))
    for name, cell in zip(names, checked):
        if not cell.is_integer():
            proportions = " (the table holds proportions; pass counts)" if sum(
                checked) <= 1 else ""
            raise ValueError(f"{function}: {name} must be a whole count of items, "
                             f"got {cell!r}{proportions}")
    items_fit(function, sum(checked))
    return checked


def items_fit(function: str, items: float) -> None:
    """Rejects more items than a 32-bit count holds."""
    if items > INT32_MAX:
        raise ValueError(f"{function}: at most {INT32_MAX} items fit a 32-bit count, "
                         f"got {items:.0f}")


def _listed(names: tuple[str, ...]) -> str:
    return ", ".join(names[:-1]) + " and " + names[-1]


def as_said_by(function: str, called: str, error: Exception) -> Exception:
    """The error of a check made by the function `called` (a TypeError, ValueError or
    MemoryError), reworded as said by `function` (a task function that handed its
    arguments on); any other error as it is."""
    prefix = f"{called}: "
    message = str(error)
    if not isinstance(error, (TypeError, ValueError, MemoryError)) or not message.startswith(
            prefix):
        return error
    return type(error)(f"{function}: {message.removeprefix(prefix)}")


def holds(names: Sequence[object], name: object) -> bool:
    """Whether the names (of columns, of categories) hold the name; a name that compares
    without a truth value (pandas NA, a NumPy scalar against a tuple) is held only as
    itself."""
    try:
        return name in names
    except (TypeError, ValueError):
        return any(name is other for other in names)


_PACKAGE = os.path.dirname(__file__) + os.sep


def warn(message: str) -> None:
    """A UserWarning shown at the line that called into the package, however deep in it
    the warning is raised."""
    frame: types.FrameType | None = sys._getframe()
    level = 1
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE):
        frame, level = frame.f_back, level + 1
    warnings.warn(message, stacklevel=level)


def public(function: Callable[P, R]) -> Callable[P, R]:
    """A public function whose every MemoryError begins with its name: an allocation that
    fails in the core reads "std::bad_alloc" and one of the interpreter reads nothing, so
    either is said as "<name>: out of memory (...)"; the refusals that already name the
    function stay as they are."""
    prefix = f"{function.__name__}: "

    @functools.wraps(function)
    def call(*args: P.args, **kwargs: P.kwargs) -> R:
        try:
            return function(*args, **kwargs)
        except MemoryError as error:
            if str(error).startswith(prefix):
                raise
            raise MemoryError(f"{prefix}out of memory ({error or 'no detail'})") from error

    return call
