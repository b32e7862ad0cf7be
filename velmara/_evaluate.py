"""Evaluate a coding against a reference: every metric with its uncertainty."""

from __future__ import annotations

import warnings
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

import numpy as np

import velmara
from velmara import _checks
from velmara._labels import ConfusionMatrix, distinct_labels, present, table_of
from velmara._vocabulary import metric_key
from velmara.results import Evaluation, Evaluations, MetricEstimate


def evaluate(reference: Iterable[object], judged: Iterable[object], *, positive: object = 1,
             N: int | None = None, baserate: float | None = None, conf_level: float = 0.95,
             n_bootstrap: int = 1000, missing: str = "raise") -> Evaluation:
    """How well does my coding agree with the reference, and how sure is that?

    Builds the two-by-two table of the two codings and reports, for each of
    baserate, baserate2, precision, recall, accuracy, FDR, FOR and kappa,
    its value (`velmara.calculate_metrics`), its bootstrap standard error
    and percentile interval (`velmara.bootstrap_metrics`, resampling as many
    items as were coded) and, when the coded items are a sample of a
    population of ``N`` items, the metric's range in that population
    (`velmara.metrics_range`, for the six metrics other than the base rates).

    Parameters
    ----------
    reference : sequence
        Labels of the reference coding, one per item: a list, a tuple, a
        NumPy array or a pandas Series (see `velmara.confusion_matrix`).
    judged : sequence
        Labels of the coding being judged, in the same order.
    positive : default 1
        The label that counts as positive. When no label equals it and the
        labels are strings while ``positive`` is an int (or the reverse),
        its other form is tried once, so the labels ``"1"`` and ``"0"`` read
        from a file match ``positive=1``.
    N : int, optional
        Items in the coded population the items were drawn from, at least as
        many as were coded. Without it there are no population ranges.
    baserate : float, optional
        Share of the population that the judged coding marks positive, in
        [0, 1], for the population ranges. It defaults to the share among the
        items coded; the population's own share is better when it is known.
    conf_level : float, default 0.95
        Level of the bootstrap intervals and of the population ranges, in
        (0, 1).
    n_bootstrap : int, default 1000
        Number of bootstrap resamples, 1 or more (with 1, ``se`` is NaN).
    missing : {"raise", "drop"}, default "raise"
        What an item without a label in either coding does: raise a
        ValueError, or stay out of the evaluation, which counts the items
        left out in ``n_dropped``.

    Returns
    -------
    Evaluation
        The table, the settings, and one `MetricEstimate` per metric:
        ``ev["kappa"].ci_lo``, ``ev.to_frame()``, ``ev.to_dict()``, ``print(ev)``.

    Raises
    ------
    TypeError, ValueError
        For labels that `velmara.confusion_matrix` does not take (messages
        start with "evaluate:"), and for settings outside the ranges above.

    Examples
    --------
    >>> import velmara
    >>> ev = velmara.evaluate([1, 0, 0, 1, 0, 1], [1, 0, 1, 1, 0, 1], n_bootstrap=200)
    >>> ev.table
    ConfusionMatrix(tp=3, fp=1, fn=0, tn=2)
    >>> round(ev["kappa"].estimate, 4), ev["accuracy"].ci_lo, ev["accuracy"].ci_hi
    (0.6667, 0.5, 1.0)
    >>> ev = velmara.evaluate(["1", "0", "0", "1"] * 10, ["1", "0", "1", "1"] * 10, N=1000)
    >>> row = ev["precision"]
    >>> round(row.estimate, 4), round(row.pop_lo, 4), round(row.pop_hi, 4)
    (0.6667, 0.474, 0.827)
    """
    return _evaluate("evaluate", {"judged": judged, "reference": reference}, positive, N,
                     baserate, conf_level, n_bootstrap, missing)


def _evaluate(function: str, columns: Mapping[str, Iterable[object]], positive: object,
              N: int | None, baserate: float | None, conf_level: float,
              n_bootstrap: int, missing: str = "raise") -> Evaluation:
    """`evaluate` of two named codings, judged first; messages start with `function`."""
    labelled, n_dropped = present(function, columns, missing)
    table = table_of(function, labelled, positive, match_positive_form=True)
    return evaluate_table(function, table, N, baserate, conf_level, n_bootstrap, n_dropped)


def evaluate_table(function: str, table: ConfusionMatrix, N: int | None,
                   baserate: float | None, conf_level: float, n_bootstrap: int,
                   n_dropped: int = 0) -> Evaluation:
    """`evaluate` of a coding's table, with the count of items left out for lacking a label."""
    n_items = sum(table)
    _check_settings(function, n_items, N, baserate, conf_level, n_bootstrap)
    estimates = velmara.calculate_metrics(*table)
    bootstrap = velmara.bootstrap_metrics(*table, n_sample=n_items, n_bootstrap=n_bootstrap,
                                          conf_level=conf_level)
    spread = {metric_key(function, "metric", stat["metric"]): stat for stat in bootstrap["stats"]}
    population: dict[str, Any] = {}
    if N is not None:
        if baserate is None:
            baserate = (table.tp + table.fp) / n_items
        population = {row["metric"]: row for row in velmara.metrics_range(
            *table, N=N, baserate=baserate, alpha=1.0 - conf_level)}
    rows = []
    for metric, stat in spread.items():  # in the core's order, the base rates first
        pop = population.get(metric)
        rows.append(MetricEstimate(metric, estimates[metric], stat["se"], stat["ci_lo"],
                                   stat["ci_hi"], pop["lower"] if pop else None,
                                   pop["upper"] if pop else None))
    return Evaluation(table, n_items, N, conf_level, n_bootstrap, baserate, tuple(rows),
                      n_dropped)


def _check_settings(function: str, n_items: int, N: object, baserate: object,
                    conf_level: object, n_bootstrap: object) -> None:
    if N is not None:
        if _checks.integer(function, "N", N) < n_items:
            raise ValueError(f"{function}: N must be at least the {n_items} items coded, got {N}")
    if baserate is not None:
        if N is None:
            raise ValueError(f"{function}: baserate describes a population; give N as well")
        _checks.share(function, "baserate", baserate)
    # Also the level of the population ranges, whose error level must lie in (0, 1).
    _checks.within(function, "conf_level", conf_level, 0.0, 1.0, low_open=True, high_open=True)
    _checks.integer(function, "n_bootstrap", n_bootstrap, 1)


def evaluate_coders(data: Any, reference: str, judged: Sequence[str] | None = None, *,
                    positive: object = 1, N: int | None = None,
                    baserate: float | Mapping[str, float] | None = None,
                    conf_level: float = 0.95, n_bootstrap: int = 1000,
                    missing: str = "raise") -> Evaluations:
    """How well does each of several codings agree with the reference?

    `evaluate` for each judged column of a table against its reference
    column; pandas is not needed.

    Parameters
    ----------
    data : pandas DataFrame or mapping
        The codings as columns: a DataFrame, or a mapping of column name to
        labels (as `evaluate` takes them), one label per item in each.
    reference : str
        Name of the reference column.
    judged : list of str, optional
        Names of the columns to evaluate. By default every other column
        that holds at most two distinct labels (missing labels aside); the
        columns skipped for holding more, such as an item id, are named in a
        warning.
    positive, N, conf_level, n_bootstrap, missing : optional
        As for `evaluate`, the same for every column; ``missing="drop"``
        leaves out, for each column, the items without a label in it or in
        the reference.
    baserate : float or mapping of str to float, optional
        As for `evaluate`; a mapping gives each judged column its own share
        of the population (`population_baserates` reads them from the
        population's labels).

    Returns
    -------
    Evaluations
        Each column's `Evaluation` by name: ``result["coder_a"]``; with
        ``records()``, ``to_dict()``, ``to_frame()`` and a printable text.

    Raises
    ------
    ValueError
        For an unknown column, a reference among the judged columns, no
        column to evaluate, and every error of `evaluate`.

    Examples
    --------
    >>> import velmara
    >>> codings = {"id": [1, 2, 3, 4, 5], "a": [1, 0, 1, 1, 0], "b": [1, 1, 1, 1, 0],
    ...            "gold": [1, 0, 0, 1, 0]}
    >>> result = velmara.evaluate_coders(codings, "gold", ["a", "b"], n_bootstrap=100)
    >>> [(coder, result[coder]["accuracy"].estimate) for coder in ("a", "b")]
    [('a', 0.8), ('b', 0.6)]
    """
    judged, skipped = select_coders("evaluate_coders", data, reference, judged)
    if skipped:
        warnings.warn("evaluate_coders: skipped the columns with more than two labels: "
                      + ", ".join(map(str, skipped)), stacklevel=2)
    return Evaluations(reference, {
        name: _evaluate("evaluate_coders", {name: data[name], reference: data[reference]},
                        positive, N, coder_baserate("evaluate_coders", baserate, name),
                        conf_level, n_bootstrap, missing)
        for name in judged})


def coder_baserate(function: str, baserate: float | Mapping[str, float] | None,
                   coder: str) -> float | None:
    """One judged coder's population base rate: the same for all, or its own in a mapping."""
    if not isinstance(baserate, Mapping):
        return baserate
    if coder not in baserate:
        raise ValueError(f"{function}: baserate gives no base rate for {coder!r} (it names "
                         f"{', '.join(map(str, baserate)) or 'none'})")
    return baserate[coder]


def select_coders(function: str, data: Any, reference: str,
                  judged: Sequence[str] | None) -> tuple[list[Any], list[Any]]:
    """The judged columns, and the columns left out for holding more than two labels.

    Checks that every name given is a column of ``data``; without ``judged``,
    takes every column besides the reference that holds at most two labels.
    """
    if isinstance(judged, str):
        judged = [judged]
    columns = list(data)
    for name in [reference, *(judged or [])]:
        if name not in columns:
            raise ValueError(f"{function}: no column {name!r}; the columns are "
                             f"{', '.join(map(str, columns))}")
    if judged is not None:
        if reference in judged:
            raise ValueError(f"{function}: the reference column {reference!r} is also "
                             "among the judged columns")
        return list(judged), []
    coders: list[Any] = []
    skipped: list[Any] = []
    for name in columns:
        if name != reference:
            labels = distinct_labels(function, str(name), data[name])
            (coders if len(labels) <= 2 else skipped).append(name)
    if not coders:
        raise ValueError(f"{function}: no column besides {reference!r} holds at most "
                         "two labels")
    return coders, skipped


def evaluate_frame(data: Any, reference: str, judged: Sequence[str] | None = None, *,
                   positive: object = 1, N: int | None = None,
                   baserate: float | Mapping[str, float] | None = None,
                   conf_level: float = 0.95, n_bootstrap: int = 1000,
                   missing: str = "raise", by: str | None = None) -> Any:
    """How well does each coder of my table agree with the reference, as a DataFrame?

    `evaluate_coders`, returned as one tidy pandas DataFrame. Needs pandas
    (``pip install 'velmara[pandas]'``).

    Parameters
    ----------
    data : pandas DataFrame or mapping
        The codings as columns, one label per item in each.
    reference : str
        Name of the reference column.
    judged : list of str, optional
        Names of the columns to evaluate. By default every other column
        that holds at most two distinct labels; the columns skipped for
        holding more, such as an item id, are named in a warning.
    positive, N, baserate, conf_level, n_bootstrap, missing : optional
        As for `evaluate_coders`.
    by : str, optional
        For a codebook in long form (one row per item and code): the column
        naming the code. Each code's rows are evaluated on their own, and
        the frame gains a first column "code".

    Returns
    -------
    pandas.DataFrame
        One row per coder and metric (and code), with the columns "coder",
        "metric", "estimate", "se", "ci_lo", "ci_hi", "pop_lo" and "pop_hi".

    Examples
    --------
    >>> import pandas as pd
    >>> import velmara
    >>> codings = pd.DataFrame({"a": [1, 0, 1, 1, 0], "b": [1, 1, 1, 1, 0],
    ...                         "gold": [1, 0, 0, 1, 0]})
    >>> frame = velmara.evaluate_frame(codings, "gold", n_bootstrap=100)
    >>> frame[frame.metric == "kappa"][["coder", "estimate"]].round(4).to_string(index=False)
    'coder  estimate\\n    a    0.6154\\n    b    0.2857'
    """
    settings: dict[str, Any] = {"positive": positive, "N": N, "baserate": baserate,
                                "conf_level": conf_level, "n_bootstrap": n_bootstrap,
                                "missing": missing}
    if by is None:
        return evaluate_coders(data, reference, judged, **settings).to_frame()
    import pandas

    if by not in list(data):
        raise ValueError(f"evaluate_frame: no column {by!r}; the columns are "
                         f"{', '.join(map(str, data))}")
    codes = np.asarray(data[by])
    others = [name for name in data if name != by]
    frames = []
    for code in dict.fromkeys(codes.tolist()):
        rows = codes == code
        part = {name: np.asarray(data[name], dtype=object)[rows] for name in others}
        frame = evaluate_coders(part, reference, judged, **settings).to_frame()
        frame.insert(0, "code", code)
        frames.append(frame)
    return pandas.concat(frames, ignore_index=True)
