"""Pictures of acceptance checks. Needs matplotlib (``pip install 'velmara[plot]'``)."""

from __future__ import annotations

from typing import TYPE_CHECKING

import velmara
from velmara._planning_rules import planned_population

try:
    import matplotlib  # noqa: F401  (only to fail early with a helpful message)
except ImportError as missing:
    raise ImportError("velmara.plot needs matplotlib: pip install 'velmara[plot]'") from missing

if TYPE_CHECKING:
    from matplotlib.axes import Axes

_POINTS = 400


def pass_probability(proportion: float, n: int, population: int, allowed_errors: int) -> float:
    """How likely does a check of n items pass when a given share is correct?

    The check passes when it finds at most ``allowed_errors`` wrong items;
    this is how `velmara.ps_proportion` computes its power.

    Parameters
    ----------
    proportion : float
        True share of correct items in the population, in [0, 1]; the count
        of correct items is truncated to a whole number.
    n : int
        Items checked, drawn without replacement.
    population : int
        Items in the population, at least n.
    allowed_errors : int
        Wrong items the check tolerates.

    Returns
    -------
    float
        The probability that the check passes.

    Examples
    --------
    >>> from velmara.plot import pass_probability
    >>> round(pass_probability(0.95, 29, 1_000_000, 0), 3)
    0.226
    """
    correct = int(proportion * population)
    return 1.0 - velmara.phyper(n - 1 - allowed_errors, correct, population - correct, n)


def operating_characteristic(x0: float, x1: float = 0.0, N: int = 0, allowed_errors: int = 0,
                             alpha: float = 0.05, ax: Axes | None = None) -> Axes:
    """How likely does my planned check pass, whatever the true proportion?

    Plans the acceptance check with `velmara.ps_proportion` and draws the
    probability that it passes against the population's true proportion of
    correct items, marking x0, the level alpha, and the power at x1.

    Parameters
    ----------
    x0 : float
        The proportion of correct items to be exceeded, 0.5 <= x0 < 1.
    x1 : float, default 0.0
        The better proportion at which the power is marked; any value not
        strictly between x0 and 1 means (x0 + 1) / 2.
    N : int, default 0
        Population size; 0 means 1000000 items.
    allowed_errors : int, default 0
        Wrong items the check tolerates.
    alpha : float, default 0.05
        Highest probability of passing at x0, 0.001 <= alpha <= 0.1.
    ax : matplotlib Axes, optional
        Where to draw; by default a new figure of pyplot.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on.

    Raises
    ------
    TypeError, ValueError
        The errors of `velmara.ps_proportion`: for settings out of range,
        and when no acceptance check fits them.

    Examples
    --------
    >>> from matplotlib.figure import Figure
    >>> from velmara.plot import operating_characteristic
    >>> ax = operating_characteristic(0.9, ax=Figure().add_subplot())
    >>> ax.get_title()
    'Check 29 items, pass with at most 0 wrong'
    """
    plan = velmara.ps_proportion(x0, x1, N, allowed_errors, alpha)
    n = plan["n"]
    if x0 >= x1 or x1 >= 1.0:  # the alternative ps_proportion uses in place of x1
        x1 = 0.5 * (x0 + 1.0)
    population = planned_population(N)

    if ax is None:
        import matplotlib.pyplot as plt
        _, ax = plt.subplots()
    start = max(0.0, 2.0 * x0 - 1.0)
    proportions = [start + (1.0 - start) * i / _POINTS for i in range(_POINTS + 1)]
    ax.plot(proportions,
            [pass_probability(p, n, population, allowed_errors) for p in proportions],
            color="C0", label="probability of passing")
    ax.axvline(x0, color="C3", linestyle="--", label=f"x0 = {x0:g}")
    ax.axhline(alpha, color="C3", linestyle=":", label=f"alpha = {alpha:g}")
    ax.plot([x1], [plan["power"]], "o", color="C2",
            label=f"power {plan['power']:.3f} at x1 = {x1:g}")
    ax.set_xlim(start, 1.0)
    ax.set_ylim(0.0, 1.02)
    ax.set_xlabel("true proportion of correct items in the population")
    ax.set_ylabel("probability that the check passes")
    ax.set_title(f"Check {n} items, pass with at most {allowed_errors} wrong")
    ax.legend(loc="upper left")
    return ax

