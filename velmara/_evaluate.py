"""Evaluate a coding against a reference: every metric with its uncertainty."""

from __future__ import annotations

import dataclasses
import math
import warnings
from collections.abc import Hashable, Iterable, Iterator, Mapping, Sequence
from typing import Any

import numpy as np

from velmara import _checks, _intervals
from velmara._category_labels import coding_arrays
from velmara._category_result import CategoryEvaluation
from velmara._core import native
from velmara._kappa_interval import kappa_interval
from velmara._labels import ConfusionMatrix, _check_positive, distinct_labels, present, table_of
from velmara._population_ranges import PopulationRange, population_ranges, strata_sizes
from velmara._vocabulary import RATES
from velmara.results import Evaluation, Evaluations, MetricEstimate

N_BOOTSTRAP = 2000  # the resamples of evaluate, compare and report alike
INTERVALS = ("auto", "percentile")
# The method each metric's interval takes with interval="auto".
_AUTO_METHOD = {metric: "bca" if metric == "kappa" else "wilson_cc" for metric in RATES}

def evaluate(reference: Iterable[object], judged: Iterable[object], *,
             positive: object = None, N: int | None = None, baserate: float | None = None,
             conf_level: float = 0.95, n_bootstrap: int = N_BOOTSTRAP, seed: int = 0,
             interval: str = "auto", missing: str = "raise",
             categories: Sequence[object] | None = None,
             weights: str | None = None) -> Evaluation | CategoryEvaluation:
    """How well does my coding agree with the reference, and how sure is that?

    Builds the two-by-two table of the two codings and reports, for each of
    baserate, baserate2, precision, recall, accuracy, FDR, FOR and kappa,
    its value (`velmara.calculate_metrics`), its bootstrap standard error,
    an interval and, when the coded items are a sample of a population of
    ``N`` items, the metric's range in that population (for the six
    metrics other than the base rates; the estimate itself when every item
    of the population was coded). Each range holds at ``conf_level``, and
    all six at once: the judged positives and judged negatives among the
    items coded are random samples of the population's, whose correct items
    get exact intervals within each stratum (see the statistical notes).

    The resamples draw as many items as were coded, with replacement; each
    is one multinomial draw over the table's four cells, which has the same
    distribution, so the cost does not grow with the items. A metric whose
    divisor is 0 is undefined: NaN, with ``n_undefined`` counting the
    resamples in which it was, which its standard error and interval leave
    out. On the items coded, precision and FDR are undefined when the judged
    coding marks no item positive, recall when the reference marks none,
    FOR when the judged coding marks no item negative, and kappa when the
    expected agreement is 1 (both codings put every item in one class).

    Parameters
    ----------
    reference : sequence
        Labels of the reference coding, one per item: a list, a tuple, a
        NumPy array or a pandas Series (see `velmara.confusion_matrix`).
    judged : sequence
        Labels of the coding being judged, in the same order.
    positive : optional
        The label that counts as positive, by default 1 on codings of two
        labels. When no label equals it and the labels are strings while
        ``positive`` is an int (or the reverse), its other form is tried
        once, so the labels ``"1"`` and ``"0"`` read from a file match
        ``positive=1``. On codings of more than two labels it picks the
        category evaluated against all the others; without it they get the
        evaluation of every category (see ``categories``).
    N : int, optional
        Items in the coded population the items were drawn from, at least as
        many as were coded. Without it there are no population ranges.
    baserate : float, optional
        Share of the population that the judged coding marks positive, in
        [0, 1]: ``round(baserate * N)`` items, at least the judged positives
        coded, and the other items at least the judged negatives coded.
        Without it only accuracy has a population range (the exact interval
        of the correct items among ``N``), unless every item was coded.
    conf_level : float, default 0.95
        Level of the intervals and of the population ranges, in (0, 1).
    n_bootstrap : int, default 2000
        Number of bootstrap resamples, 1 or more (with 1, ``se`` is NaN).
    seed : int, default 0
        Seed of the resamples (the 64-bit Mersenne Twister), 0 to
        2**64 - 1; the same seed gives the same result.
    interval : {"auto", "percentile"}, default "auto"
        "auto" takes, for each metric, a method whose coverage holds at
        small samples: for the seven shares ("wilson_cc") Wilson's score
        interval of the metric's count and divisor, with continuity
        correction; for kappa ("bca") the bias-corrected and accelerated
        bootstrap interval (BCa), widened on items with fewer than 10
        disagreements to the score interval of the agreement mapped onto
        kappa at the observed chance agreement ("bca+score"), and where a
        class of either coding holds fewer than 10 items to kappa's range
        over the Wilson intervals of the reference's share and the coding's
        sensitivity and specificity ("bca+margins"; both: "bca+score+margins").
        "percentile" takes the percentile bootstrap interval for every
        metric. Each row names the ``method`` that made it.
    missing : {"raise", "drop"}, default "raise"
        What an item without a label in either coding does: raise a
        ValueError, or stay out of the evaluation, which counts the items
        left out in ``n_dropped``.
    categories : list, optional
        The categories of codings in several categories, in their order
        (that of the table and of the weights); every label must be one of
        them, and a category may be unused. By default the labels held,
        sorted. Given, the result is a `CategoryEvaluation` even for two
        categories.
    weights : {None, "linear", "quadratic"}, default None
        For ordered categories, a weighted kappa beside the plain one, whose
        disagreement weights grow with the distance between the categories'
        places (squared for "quadratic"). Needs codings of more than two
        labels, or ``categories``.

    Returns
    -------
    Evaluation or CategoryEvaluation
        For two labels, the table, the settings, and one `MetricEstimate`
        per metric: ``ev["kappa"].ci_lo``, ``ev.to_frame()``,
        ``ev.to_dict()``, ``print(ev)``. For several categories, a
        `CategoryEvaluation`: the k x k table, accuracy, kappa and the macro
        averages, and each category's rows against the rest (see the guide
        "Codings with several categories").

    Raises
    ------
    TypeError, ValueError
        For labels that `velmara.confusion_matrix` does not take (messages
        start with "evaluate:"), and for settings outside the ranges above.

    Examples
    --------
    >>> import velmara
    >>> ev = velmara.evaluate([1, 0, 0, 1, 0, 1], [1, 0, 1, 1, 0, 1])
    >>> ev.table
    ConfusionMatrix(tp=3, fp=1, fn=0, tn=2)
    >>> row = ev["accuracy"]
    >>> round(row.estimate, 4), round(row.ci_lo, 4), round(row.ci_hi, 4), row.method
    (0.8333, 0.3648, 0.9912, 'wilson_cc')
    >>> ev = velmara.evaluate([0] * 10, [0] * 10)
    >>> ev["precision"].estimate, ev["precision"].n_undefined
    (nan, 2000)
    >>> ev = velmara.evaluate(["1", "0", "0", "1"] * 10, ["1", "0", "1", "1"] * 10, N=1000,
    ...                       baserate=0.7)
    >>> row = ev["precision"]
    >>> round(row.estimate, 4), round(row.pop_lo, 4), round(row.pop_hi, 4), row.pop_conf_level
    (0.6667, 0.4386, 0.85, 0.95)
    """
    from velmara._categories import evaluate_labels  # which imports evaluate_table from here

    function = "evaluate"
    labelled, n_dropped = present(function, {"judged": judged, "reference": reference}, missing)
    if positive is not None:
        _check_positive(function, positive)
    settings = {"N": N, "baserate": baserate, "conf_level": conf_level,
                "n_bootstrap": n_bootstrap, "seed": seed, "interval": interval}
    several = evaluate_labels(function, coding_arrays(function, labelled), positive, categories,
                              weights, settings, n_dropped)
    if several is not None:
        return several
    table = table_of(function, labelled, 1 if positive is None else positive,
                     match_positive_form=True)
    return evaluate_table(function, table, N, baserate, conf_level, n_bootstrap, seed, interval,
                          n_dropped)


def _evaluate(function: str, columns: Mapping[str, Iterable[object]], positive: object,
              N: int | None, baserate: float | None, conf_level: float, n_bootstrap: int,
              seed: int, interval: str, missing: str = "raise") -> Evaluation:
    """`evaluate` of two named codings, judged first; messages start with `function`."""
    labelled, n_dropped = present(function, columns, missing)
    table = table_of(function, labelled, positive, match_positive_form=True)
    return evaluate_table(function, table, N, baserate, conf_level, n_bootstrap, seed, interval,
                          n_dropped)


def evaluate_table(function: str, table: ConfusionMatrix, N: int | None,
                   baserate: float | None, conf_level: float, n_bootstrap: int, seed: int,
                   interval: str, n_dropped: int = 0) -> Evaluation:
    """`evaluate` of a coding's table, with the count of items left out for lacking a label."""
    n_items = sum(table)
    _check_settings(function, n_items, N, baserate, conf_level, n_bootstrap, seed, interval)
    core = native._resample_table(function, tuple(table), n_bootstrap, seed)
    population: dict[str, PopulationRange] = {}
    if N is not None:
        if baserate is None and n_items == N:  # every item coded: its base rate is known
            baserate = (table.tp + table.fp) / N
        judged_positives = (None if baserate is None
                            else strata_sizes(function, table, N, baserate)[0])
        population = population_ranges(table, N, judged_positives, conf_level)
    rows = []
    for index, metric in enumerate(RATES):  # in the core's order, the base rates first
        estimate = core["estimates"][index]
        values = core["resamples"][:, index]
        defined = _intervals.clean(values)
        method = _AUTO_METHOD[metric] if interval == "auto" else "percentile"
        ci_lo, ci_hi, method = _interval(method, index, core, defined, table, conf_level)
        pop_lo = pop_hi = pop_conf_level = None
        if metric in population:
            pop_lo, pop_hi = _population_range(estimate, population[metric], n_items == N)
            pop_conf_level = population[metric].conf_level
        rows.append(MetricEstimate(metric, estimate, _intervals.spread(defined), ci_lo, ci_hi,
                                   method, n_bootstrap - len(defined), pop_lo, pop_hi,
                                   pop_conf_level))
    return Evaluation(table, n_items, N, conf_level, n_bootstrap, seed,
                      baserate, tuple(rows), n_dropped)


def _interval(method: str, index: int, core: Mapping[str, Any], defined: np.ndarray,
              table: ConfusionMatrix, conf_level: float) -> tuple[float, float, str]:
    """The interval of metric `index` by its method, and the method that made it; NaN
    for a metric undefined on the items."""
    estimate = core["estimates"][index]
    if math.isnan(estimate):
        return math.nan, math.nan, method
    if method == "wilson_cc":
        low, high = _share_interval(estimate, core["divisors"][index], conf_level)
        return (*_intervals.ordered(low, estimate, high, contains=True), method)
    if method == "percentile":
        return (*_intervals.percentile(defined, conf_level), method)
    tp, fp, fn, tn = (int(cell) for cell in table)
    return kappa_interval((tp, fp, fn, tn), estimate, defined, core["leave_one_out"][:, index],
                          conf_level)


def _share_interval(estimate: float, divisor: float, conf_level: float) -> tuple[float, float]:
    """The continuity-corrected Wilson interval of a share, from its value and divisor."""
    total = round(divisor)
    return _intervals.wilson(round(estimate * total), total, conf_level)


def _population_range(estimate: float, row: PopulationRange,
                      whole: bool) -> tuple[float, float]:
    """The metric's range in the population: the estimate itself when every item was coded;
    the range alone for a metric undefined on the items but not in the population."""
    if whole:
        return estimate, estimate
    if math.isnan(estimate) or math.isnan(row.pop_lo):
        return row.pop_lo, row.pop_hi
    return _intervals.ordered(row.pop_lo, estimate, row.pop_hi, contains=True)


def _check_settings(function: str, n_items: int, N: object, baserate: object,
                    conf_level: object, n_bootstrap: object, seed: object,
                    interval: object) -> None:
    if N is not None:
        if _checks.integer(function, "N", N) < n_items:
            raise ValueError(f"{function}: N must be at least the {n_items} items coded, got {N}")
    if baserate is not None:
        if N is None:
            raise ValueError(f"{function}: baserate describes a population; give N as well")
        _checks.share(function, "baserate", baserate)
    # Also the level of the population ranges, whose error level must lie in (0, 1).
    conf_level = _checks.within(function, "conf_level", conf_level, 0.0, 1.0, low_open=True,
                                high_open=True)
    if N is not None and 1.0 - conf_level == 1.0:
        raise ValueError(f"{function}: conf_level = {conf_level!r} is too small for the "
                         "population ranges (their error level 1 - conf_level rounds to 1)")
    _checks.integer(function, "n_bootstrap", n_bootstrap, 1)
    _checks.integer(function, "seed", seed, 0, _checks.SEED_MAX)
    if not isinstance(interval, str):
        raise TypeError(f"{function}: interval must be a str, got {type(interval).__name__} "
                        f"{interval!r}")
    if interval not in INTERVALS:
        raise ValueError(f"{function}: interval must be 'auto' or 'percentile', got "
                         f"{interval!r}")


def evaluate_coders(data: Any, reference: str, judged: Sequence[str] | None = None, *,
                    positive: object = 1, N: int | None = None,
                    baserate: float | Mapping[str, float] | None = None,
                    conf_level: float = 0.95, n_bootstrap: int = N_BOOTSTRAP, seed: int = 0,
                    interval: str = "auto", missing: str = "raise") -> Evaluations:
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
    positive, N, conf_level, n_bootstrap, seed, interval, missing : optional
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
    data = read_columns("evaluate_coders", data)
    judged, skipped = select_coders("evaluate_coders", data, reference, judged)
    if skipped:
        warnings.warn("evaluate_coders: skipped the columns with more than two labels: "
                      + ", ".join(map(str, skipped)), stacklevel=2)
    return Evaluations(reference, {
        name: _evaluate("evaluate_coders", {name: data[name], reference: data[reference]},
                        positive, N, coder_baserate("evaluate_coders", baserate, name),
                        conf_level, n_bootstrap, seed, interval, missing)
        for name in judged})


def read_columns(function: str, data: object) -> Any:
    """The codings of a table: a DataFrame as it is, a mapping of column names to codings
    with every iterator (a generator, say) read once into a list."""
    if hasattr(data, "columns") and hasattr(data, "iloc"):  # a DataFrame
        return data
    if not isinstance(data, Mapping):
        raise TypeError(f"{function}: data must be a mapping of column names to codings or a "
                        f"DataFrame, got {type(data).__name__}")
    return {name: list(column) if isinstance(column, Iterator) else column
            for name, column in data.items()}


def coder_baserate(function: str, baserate: float | Mapping[str, float] | None,
                   coder: str) -> float | None:
    """One judged coder's population base rate: the same for all, or its own in a mapping."""
    if not isinstance(baserate, Mapping):
        return baserate
    if coder not in baserate:
        raise ValueError(f"{function}: baserate gives no base rate for {coder!r} (it names "
                         f"{', '.join(map(str, baserate)) or 'none'})")
    return baserate[coder]


def judged_names(function: str, judged: object) -> list[Any] | None:
    """The judged column names as a list (one str as a list of one), at least one, each a
    hashable name and none twice; None stays None."""
    if judged is None:
        return None
    if isinstance(judged, str):
        judged = [judged]
    if not isinstance(judged, (list, tuple)):
        raise TypeError(f"{function}: judged must be a list of column names, got "
                        f"{type(judged).__name__}")
    if not judged:
        raise ValueError(f"{function}: judged names no column")
    for name in judged:
        _check_name(function, "judged", name)
    twice = next((name for i, name in enumerate(judged) if name in judged[:i]), None)
    if twice is not None:
        raise ValueError(f"{function}: judged names {twice!r} twice")
    return list(judged)


def _check_name(function: str, argument: str, name: object) -> None:
    if not isinstance(name, Hashable):
        raise TypeError(f"{function}: {argument} must name a column (a str or another "
                        f"hashable value), got {type(name).__name__}")


def check_columns(function: str, columns: Sequence[Any], reference: Any,
                  judged: Sequence[Any] | None, *others: Any) -> None:
    """Every column named (the reference, the judged ones, any others) is one of
    `columns`, and the reference is not among the judged columns."""
    for name in [reference, *(judged or []), *others]:
        if name not in columns:
            raise ValueError(f"{function}: no column {name!r}; the columns are "
                             f"{', '.join(map(str, columns))}")
    if judged is not None and reference in judged:
        raise ValueError(f"{function}: the reference column {reference!r} is also "
                         "among the judged columns")


def select_coders(function: str, data: Any, reference: str,
                  judged: Sequence[str] | None) -> tuple[list[Any], list[Any]]:
    """The judged columns, and the columns left out for holding more than two labels.

    Checks that every name given is a column of ``data``; without ``judged``,
    takes every column besides the reference that holds at most two labels.
    """
    judged = judged_names(function, judged)
    _check_name(function, "reference", reference)
    columns = list(data)
    check_columns(function, columns, reference, judged)
    if judged is not None:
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
                   conf_level: float = 0.95, n_bootstrap: int = N_BOOTSTRAP, seed: int = 0,
                   interval: str = "auto", missing: str = "raise",
                   by: str | None = None, population: Any = None) -> Any:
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
    positive, N, baserate, conf_level, n_bootstrap, seed, interval, missing : optional
        As for `evaluate_coders`.
    by : str, optional
        For a codebook in long form (one row per item and code): the column
        naming the code. Each code's rows are evaluated on their own, and
        the frame gains a first column "code".
    population : pandas DataFrame or mapping, optional
        The judged columns' labels of every item of the population the rows
        of ``data`` were checked from (with the ``by`` column, per code).
        Its items are ``N`` and each judged column's share of positives
        there its ``baserate`` (`population_baserates`), so give neither
        with it; each coder also gains a row "prevalence": the share of the
        population that has the code, by `velmara.prevalence` (the
        stratified estimate, the difference estimate where a stratum that
        the population holds has no checked item), its interval in "ci_lo"
        and "ci_hi".

    Returns
    -------
    pandas.DataFrame
        One row per coder and metric (and code), with the columns "coder", "metric",
        "estimate", "se", "ci_lo", "ci_hi", "method", "n_undefined", "pop_lo",
        "pop_hi" and "pop_conf_level".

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
    function = "evaluate_frame"
    settings: dict[str, Any] = {"positive": positive, "N": N, "baserate": baserate,
                                "conf_level": conf_level, "n_bootstrap": n_bootstrap,
                                "seed": seed, "interval": interval, "missing": missing}
    if population is not None:
        given = [name for name, value in (("N", N), ("baserate", baserate)) if value is not None]
        if given:
            raise ValueError(f"{function}: population gives N and the base rates; drop "
                             + " and ".join(given))
        population = read_columns(function, population)
    if by is None:
        return _coders_frame(data, reference, judged, settings, population)
    import pandas

    from velmara._by_code import parts_by_code

    populations: dict[Any, Any] = {}
    if population is not None:
        populations = dict(parts_by_code(function, population, by, "population"))
    frames = []
    for code, part in parts_by_code(function, data, by):
        if population is not None and code not in populations:
            raise ValueError(f"{function}: population has no row of code {code!r} in "
                             f"column {by!r}")
        frame = _coders_frame(part, reference, judged, settings, populations.get(code))
        frame.insert(0, "code", code)
        frames.append(frame)
    return pandas.concat(frames, ignore_index=True)


def _coders_frame(data: Any, reference: str, judged: Sequence[str] | None,
                  settings: dict[str, Any], population: Any) -> Any:
    """The frame of `evaluate_coders`; with the population's labels, its N and base rates,
    and each coder's prevalence row."""
    if population is None:
        return evaluate_coders(data, reference, judged, **settings).to_frame()
    from velmara._population import population_tallies
    from velmara._prevalence import prevalence_section
    from velmara.results import METRIC_COLUMNS, data_frame

    function = "evaluate_frame"
    coders, _ = select_coders(function, read_columns(function, data), reference, judged)
    N, positives, labelled = population_tallies(function, population, coders,
                                               settings["positive"], settings["missing"])
    baserates = {coder: positives[coder] / labelled[coder] for coder in coders}
    result = evaluate_coders(data, reference, coders, **{**settings, "N": N,
                                                         "baserate": baserates})
    records = []
    for coder, evaluation in result.items():
        records += [{"coder": coder, **dataclasses.asdict(row)} for row in evaluation]
        prevalence = prevalence_section(coder, evaluation.table, positives[coder], N,
                                        conf_level=settings["conf_level"])
        records.append({"coder": coder, "metric": "prevalence",
                        **{key: prevalence[key] for key in ("estimate", "se", "ci_lo",
                                                            "ci_hi", "method")},
                        "n_undefined": 0})
    return data_frame(records, ["coder"] + METRIC_COLUMNS)
