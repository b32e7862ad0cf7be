"""The limits the acceptance-check planners put on their arguments.

The native planners apply the same rules; these are for the Python code that
works with a planner's inputs, such as the pictures in `velmara.plot`.
"""

from __future__ import annotations

ALPHA_RANGE = (0.001, 0.1)
"""The error levels a planner accepts, both ends included."""

DEFAULT_POPULATION = 1_000_000
"""What a population size of 0 or less stands for."""


def planned_population(N: int) -> int:
    """The population a planner works on when given the size N.

    Examples
    --------
    >>> from velmara._planning_rules import planned_population
    >>> planned_population(5000), planned_population(0), planned_population(-3)
    (5000, 1000000, 1000000)
    """
    return N if N > 0 else DEFAULT_POPULATION


def alternative(x0: float, x1: float) -> float:
    """The proportion at which a planner computes its power: x1, or for x1 = 0 the
    midpoint between x0 and 1.

    Examples
    --------
    >>> from velmara._planning_rules import alternative
    >>> alternative(0.9, 0.97), alternative(0.9, 0.0)
    (0.97, 0.95)
    """
    return 0.5 * (x0 + 1.0) if x1 == 0.0 else x1
