"""Plan acceptance checks: the chance that a check passes, and tables of plans."""

from __future__ import annotations

from collections.abc import Iterable
from typing import Any

from velmara import _checks, _core
from velmara._inference import NoCheckFits, phyper, ps_proportion
from velmara._sweep import sweep


@_checks.public
def power(n: int, x: float, *, N: int = 0, allowed_errors: int = 0) -> float:
    """What is the chance that my check of n items passes if x of the items are correct?

    A check draws n items without replacement from a population of N and
    passes when at most ``allowed_errors`` of them are wrong. This is the
    probability that it passes when the population holds ``trunc(x * N)``
    correct items, computed exactly as `velmara.ps_proportion` computes its
    power, so ``power(plan["n"], x1, N=N, allowed_errors=e)`` equals that
    plan's ``power`` bit for bit. At x0 of a plan it is at most the plan's
    alpha; at any x it answers "how likely does my check pass?".

    Parameters
    ----------
    n : int
        Items checked, 0 to N.
    x : float
        The population's true share of correct items, in [0, 1].
    N : int, default 0
        Population size; 0 or less means 1000000 items, as in the planners.
    allowed_errors : int, default 0
        Wrong items the check tolerates, 0 or more.

    Returns
    -------
    float
        The probability that the check passes.

    Raises
    ------
    TypeError
        For an argument of the wrong type (an int for n, N and
        allowed_errors, a real number for x).
    ValueError
        For a value outside the ranges above.

    Notes
    -----
    A plan of the whole population for an x0 that leaves no wrong item
    (``ceil(x0 * N) = N``, no error allowed) reads power 1.0 by
    convention: such a check decides with certainty. Any other plan of
    n = N reports its power at x1, which is 1.0 or 0.0 depending on whether
    the population at x1 holds more wrong items than are allowed; `power`
    gives that chance for the whole-population plan too.

    Examples
    --------
    >>> import velmara
    >>> plan = velmara.ps_proportion(0.9, 0.97, N=1000, allowed_errors=2)
    >>> velmara.power(plan["n"], 0.97, N=1000, allowed_errors=2) == plan["power"]
    True
    >>> round(velmara.power(29, 0.843, N=20000), 3)  # a coder below x0 = 0.9 rarely passes
    0.007
    """
    function = "power"
    N = _checks.integer(function, "N", N)
    population = _core.planned_population(N)
    n = _checks.integer(function, "n", n, 0)
    _checks.at_most(function, "n", n, "N", population)
    x = _checks.share(function, "x", x)
    allowed_errors = _checks.integer(function, "allowed_errors", allowed_errors, 0)
    correct = int(x * population)  # truncated, as the planners count the correct items
    failing = _core.most_correct_failing(n, allowed_errors)
    return 1.0 - phyper(failing, correct, population - correct, n)


@_checks.public
def plan_table(x0: float | Iterable[float], N: int | Iterable[int],
               allowed_errors: int | Iterable[int], *,
               alpha: float | Iterable[float] = 0.05) -> list[dict[str, Any]]:
    """How many items must I check, for each of several targets, populations and tolerances?

    The table of acceptance checks that auditors and content analysts plan
    from: `velmara.ps_proportion` for every combination of the values given,
    with its power at the default x1, halfway between x0 and 1.

    Parameters
    ----------
    x0 : float or sequence of float
        Proportions of correct items to be exceeded, each in [0.5, 1).
    N : int or sequence of int
        Population sizes; 0 or less means 1000000 items.
    allowed_errors : int or sequence of int
        Wrong items each check tolerates, 0 or more.
    alpha : float or sequence of float, default 0.05
        Error levels, each in [0.001, 0.1].

    Returns
    -------
    list of dict
        One row per combination, in the order of the arguments with the last
        varying fastest (x0, then N, then allowed_errors, then alpha). Each
        row holds the combination (``x0``, ``N``, ``allowed_errors``,
        ``alpha``), the plan's ``n``, ``power`` and ``cost``, and ``reason``:
        None, or for a combination that no check fits (more errors allowed
        than x0 expects), the reason, with ``n``, ``power`` and ``cost`` None.

    Raises
    ------
    TypeError, ValueError
        For a value that `velmara.ps_proportion` does not take (the message
        starts with "plan_table:"), and for an empty sequence.
    MemoryError
        For more combinations than the memory the process may take holds
        rows of, before any plan is made.

    Examples
    --------
    >>> import velmara
    >>> rows = velmara.plan_table(0.95, [1000, 1_000_000], [0, 1])
    >>> [(row["N"], row["allowed_errors"], row["n"]) for row in rows]
    [(1000, 0, 57), (1000, 1, 90), (1000000, 0, 59), (1000000, 1, 93)]
    >>> velmara.plan_table(0.99, 100, 5)[0]["reason"]
    'no check fits: at x0 = 0.99 no more wrong items are expected than allowed_errors = 5 allows'
    """
    function = "plan_table"
    grid = {"x0": _values(function, "x0", x0), "N": _values(function, "N", N),
            "allowed_errors": _values(function, "allowed_errors", allowed_errors),
            "alpha": _values(function, "alpha", alpha)}
    try:
        rows = sweep(_plan_cell, grid)
    except (TypeError, ValueError) as error:  # already in plan_table's words, without sweep's note
        raise type(error)(*error.args) from None
    except MemoryError as error:  # a table of more rows than the memory holds
        raise _checks.as_said_by(function, "sweep", error) from None
    # The values have passed ps_proportion's checks: plain floats and ints for the rows,
    # set in place (a copy of a million rows would double the memory they take).
    for row in rows:
        row.update(x0=float(row["x0"]), N=int(row["N"]),
                   allowed_errors=int(row["allowed_errors"]), alpha=float(row["alpha"]))
    return rows


def _values(function: str, argument: str, value: object) -> list[Any]:
    """A number as a list of one value, a sequence as the list of its values."""
    if isinstance(value, (str, bytes)) or not isinstance(value, Iterable) or getattr(
            value, "ndim", 1) == 0:
        return [value]
    values = list(value)
    if not values:
        raise ValueError(f"{function}: {argument} is an empty sequence")
    return values


def _plan_cell(x0: float, N: int, allowed_errors: int, alpha: float) -> dict[str, Any]:
    """The plan of one cell of `plan_table`, or the reason why no check fits it."""
    try:
        plan = ps_proportion(x0, 0.0, N, allowed_errors, alpha)
    except NoCheckFits as error:
        return {"n": None, "power": None, "cost": None,
                "reason": str(error).removeprefix("ps_proportion: ")}
    except (TypeError, ValueError) as error:
        raise _checks.as_said_by("plan_table", "ps_proportion", error) from None
    return {**plan, "reason": None}
