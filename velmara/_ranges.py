"""The ranges of the arguments that several functions share, each declared once.

The checks read them (``_checks.within(function, "x0", x0, *X0)``), and the
command line's help and the error messages print them; the docstrings quote
them, and a test holds every quotation to the declaration.
"""

from typing import NamedTuple

from velmara._core import PLAN_ALPHA_RANGE


class Range(NamedTuple):
    """An interval of numbers, each end closed unless open."""

    low: float
    high: float
    low_open: bool = False
    high_open: bool = False

    def __str__(self) -> str:
        return (f"{'(' if self.low_open else '['}{self.low:g}, {self.high:g}"
                f"{')' if self.high_open else ']'}")


def holds(interval: Range, value: float) -> bool:
    """Whether the value lies in the interval."""
    low, high, low_open, high_open = interval
    return (low < value if low_open else low <= value) and (
        value < high if high_open else value <= high)


X0 = Range(0.5, 1.0, high_open=True)
"""The proportions of correct items a check can show to be exceeded (the core's planners)."""

PLAN_ALPHA = Range(*PLAN_ALPHA_RANGE)
"""The error levels of an acceptance check, as the core's planners take them."""

LEVEL = Range(0.0, 1.0, low_open=True, high_open=True)
"""An error level of an interval or test, and a confidence level."""
