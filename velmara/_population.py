"""The coded population from its labels: its size, and each coder's share of positives."""

from __future__ import annotations

from collections.abc import Sequence
from typing import Any, NamedTuple

from velmara import _checks
from velmara._columns import judged_names, read_columns
from velmara._labels import (
    _check_shapes,
    _label_array,
    distinct_labels,
    label_columns,
    present,
)


class Population(NamedTuple):
    """The population a sample was checked from: ``N`` items, and each coder's base rate.

    Its fields are the ``N`` and ``baserate`` of `velmara.evaluate_coders`.
    """

    N: int
    baserate: dict[str, float]


@_checks.public
def population_baserates(data: Any, judged: Sequence[str] | None = None, *,
                         positive: object = 1, missing: str = "raise") -> Population:
    """My coders labelled every item of the population: what are N and their base rates?

    Counts the items of the population and, for each judged column, the
    share of them that it marks positive: the ``N`` and the ``baserate``
    mapping that `velmara.evaluate_coders` takes for the population ranges
    of a checked sample.

    Parameters
    ----------
    data : pandas DataFrame or mapping
        The judged codings of every item of the population, as columns.
    judged : list of str, optional
        The columns to count; by default every column that holds at most
        two distinct labels, as `velmara.evaluate_coders` chooses them.
    positive : default 1
        The label that counts as positive, as for `velmara.evaluate`.
    missing : {"raise", "drop"}, default "raise"
        What an item without a label does: raise a ValueError, or stay out
        of the share of the column that lacks it (N still counts it).

    Returns
    -------
    Population
        A named tuple ``(N, baserate)``, ``baserate`` a dict of column to
        share.

    Examples
    --------
    >>> import velmara
    >>> everything = {"a": [1, 0, 0, 1, 0, 0, 0, 1], "b": [1, 1, 0, 1, 0, 0, 0, 1]}
    >>> velmara.population_baserates(everything)
    Population(N=8, baserate={'a': 0.375, 'b': 0.5})
    """
    N, positives, labelled = population_tallies("population_baserates", data, judged, positive,
                                               missing)
    return Population(N, {name: positives[name] / labelled[name] for name in positives})


def population_tallies(function: str, data: Any, judged: Sequence[str] | None,
                      positive: object, missing: str) -> tuple[int, dict[Any, int], dict[Any, int]]:
    """The population's items and, per judged column, its positives and labelled items (see
    `population_baserates`); messages start with `function`."""
    data = read_columns(function, data)
    judged = judged_names(function, judged)
    names = list(data)
    if judged is None:
        judged = [name for name in names
                  if len(distinct_labels(function, str(name), data[name])) <= 2]
        if not judged:
            raise ValueError(f"{function}: no column holds at most two labels")
    for name in judged:
        if not _checks.holds(names, name):
            raise ValueError(f"{function}: no column {name!r}; the columns are "
                             f"{', '.join(map(str, names))}")
    columns = {name: data[name] for name in judged}
    arrays = {name: _label_array(function, name, labels) for name, labels in columns.items()}
    _check_shapes(function, columns, arrays)
    positives, labelled = {}, {}
    for name, labels in arrays.items():
        present_labels, _ = present(function, {name: labels}, missing)
        is_positive = label_columns(function, present_labels, positive,
                                    match_positive_form=True)
        positives[name] = int(is_positive[name].sum())
        labelled[name] = len(is_positive[name])
    return len(next(iter(arrays.values()))), positives, labelled
