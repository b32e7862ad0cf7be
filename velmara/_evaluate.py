"""Evaluate a coding against a reference: every metric with its uncertainty."""

from __future__ import annotations

import dataclasses
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

from velmara import _checks
from velmara._category_labels import coding_arrays
from velmara._category_result import CategoryEvaluation
from velmara._columns import check_columns, judged_names, read_columns, select_coders
from velmara._evaluate_table import N_BOOTSTRAP, evaluate_table
from velmara._labels import (
    _check_positive,
    table_of,
    two_label_table,
    weighted_present,
)
from velmara.results import Evaluation, Evaluations


@_checks.public
def evaluate(reference: Iterable[object], judged: Iterable[object], *,
             positive: object = None, N: int | None = None, baserate: float | None = None,
             conf_level: float = 0.95, n_bootstrap: int = N_BOOTSTRAP, seed: int = 0,
             interval: str = "auto", missing: str = "raise",
             categories: Sequence[object] | None = None,
             weights: str | None = None,
             counts: Iterable[int] | None = None) -> Evaluation | CategoryEvaluation:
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
    counts : sequence of int, optional
        How many items each position stands for (whole counts, 0 or more),
        as the distinct rows of a file and their counts; by default one each.
        Such counted rows hold codings of two labels.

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
    MemoryError
        Before any resample is drawn, for more resamples than the memory
        the process may take holds ("evaluate: n_bootstrap of ... needs ... GB,
        more than the ... GB available").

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
    labelled, n_dropped, item_counts = weighted_present(
        function, {"judged": judged, "reference": reference}, missing, counts)
    if positive is not None:
        _check_positive(function, positive)
    # Python labels of two kinds are counted in one pass, without the arrays that the
    # codings of several categories need.
    table = None
    if item_counts is None and categories is None and weights is None:
        table = two_label_table(labelled, 1 if positive is None else positive)
    if item_counts is None and table is None:
        settings = {"N": N, "baserate": baserate, "conf_level": conf_level,
                    "n_bootstrap": n_bootstrap, "seed": seed, "interval": interval}
        several = evaluate_labels(function, coding_arrays(function, labelled), positive,
                                  categories, weights, settings, n_dropped)
        if several is not None:
            return several
    positive = 1 if positive is None else positive
    if table is None:
        table = table_of(function, labelled, positive, match_positive_form=True,
                         weights=item_counts)
    return evaluate_table(function, table, N, baserate, conf_level, n_bootstrap, seed, interval,
                          n_dropped, positive)


def _evaluate(function: str, columns: Mapping[str, Iterable[object]], positive: object,
              N: int | None, baserate: float | None, conf_level: float, n_bootstrap: int,
              seed: int, interval: str, missing: str = "raise",
              counts: Iterable[int] | None = None) -> Evaluation:
    """`evaluate` of two named codings, judged first; messages start with `function`."""
    labelled, n_dropped, item_counts = weighted_present(function, columns, missing, counts)
    table = table_of(function, labelled, positive, match_positive_form=True,
                     weights=item_counts)
    return evaluate_table(function, table, N, baserate, conf_level, n_bootstrap, seed, interval,
                          n_dropped, positive)


@_checks.public
def evaluate_coders(data: Any, reference: str, judged: Sequence[str] | None = None, *,
                    positive: object = 1, N: int | None = None,
                    baserate: float | Mapping[str, float] | None = None,
                    conf_level: float = 0.95, n_bootstrap: int = N_BOOTSTRAP, seed: int = 0,
                    interval: str = "auto", missing: str = "raise",
                    counts: Iterable[int] | None = None) -> Evaluations:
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
    positive, N, conf_level, n_bootstrap, seed, interval, missing, counts : optional
        As for `evaluate`, the same for every column (``counts`` one count
        per row of ``data``); ``missing="drop"`` leaves out, for each
        column, the items without a label in it or in the reference.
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
    return _evaluate_coders("evaluate_coders", read_columns("evaluate_coders", data), reference,
                            judged, positive=positive, N=N, baserate=baserate,
                            conf_level=conf_level, n_bootstrap=n_bootstrap, seed=seed,
                            interval=interval, missing=missing, counts=counts)


def _evaluate_coders(function: str, data: Any, reference: str, judged: Sequence[str] | None,
                     *, positive: object, N: int | None,
                     baserate: float | Mapping[str, float] | None, conf_level: float,
                     n_bootstrap: int, seed: int, interval: str, missing: str,
                     counts: Iterable[int] | None = None) -> Evaluations:
    """`evaluate_coders` of columns read by `read_columns`; messages start with `function`."""
    judged, skipped = select_coders(function, data, reference, judged)
    if skipped:
        _checks.warn(f"{function}: skipped the columns with more than two labels: "
                     + ", ".join(map(str, skipped)))
    return Evaluations(reference, {
        name: _evaluate(function, {name: data[name], reference: data[reference]},
                        positive, N, coder_baserate(function, baserate, name),
                        conf_level, n_bootstrap, seed, interval, missing, counts)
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


@_checks.public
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
        the frame gains a first column "code". A row without a code (None,
        NaN, pandas NA) raises a ValueError, or with ``missing="drop"``
        stays out.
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
    data = read_columns(function, data)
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
        populations = dict(parts_by_code(function, population, by, missing, "population"))
    parts = parts_by_code(function, data, by, missing)
    others = [name for name in data if not _checks.holds([by], name)]
    check_columns(function, others, reference, judged_names(function, judged))
    frames = []
    for code, part in parts:
        if population is not None and code not in populations:
            raise ValueError(f"{function}: population has no row of code {code!r} in "
                             f"column {by!r}")
        frame = _coders_frame(part, reference, judged, settings, populations.get(code))
        frame.insert(0, "code", pandas.Series([code] * len(frame), dtype=object))
        frames.append(frame)
    return pandas.concat(frames, ignore_index=True)


def _coders_frame(data: Any, reference: str, judged: Sequence[str] | None,
                  settings: dict[str, Any], population: Any) -> Any:
    """The frame of `evaluate_coders`; with the population's labels, its N and base rates,
    and each coder's prevalence row."""
    function = "evaluate_frame"
    data = read_columns(function, data)
    if population is None:
        return _evaluate_coders(function, data, reference, judged, **settings).to_frame()
    from velmara._population import population_tallies
    from velmara._prevalence import prevalence_section
    from velmara._render import data_frame
    from velmara.results import METRIC_COLUMNS

    coders, _ = select_coders(function, data, reference, judged)
    N, positives, labelled = population_tallies(function, population, coders,
                                               settings["positive"], settings["missing"])
    baserates = {coder: positives[coder] / labelled[coder] for coder in coders}
    result = _evaluate_coders(function, data, reference, coders,
                              **{**settings, "N": N, "baserate": baserates})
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
