"""The results of the task functions, and how they become text, dicts and frames.

Every result is a frozen dataclass with a readable ``str()``, ``to_dict()``
(plain values, ready for JSON) and, where it is a table, ``to_frame()``
(needs pandas). The text is always rendered from ``to_dict()``, so the command
line, which prints the dict, and ``str()`` show the same thing. A result holds
plain Python numbers whatever numbers it was made from (NumPy scalars,
fractions), and nothing inside it can be changed.
"""

from __future__ import annotations

import html
import math
import textwrap
from collections.abc import Iterator, Mapping, Sequence
from dataclasses import asdict, dataclass, fields
from typing import Any, overload

from velmara._labels import ConfusionMatrix
from velmara._methods_text import comparison_methods, evaluation_methods, rho_methods
from velmara._prevalence_result import Prevalence as Prevalence
from velmara._render import (
    data_frame,
    field_rows,
    format_fixed,
    format_value,
    html_table,
    interval_text,
    make_plain,
    plain,
    plain_label,
    positive_text,
    text_table,
)
from velmara._vocabulary import metric_key

# Why a metric is undefined, in a sentence about the coding it belongs to.
UNDEFINED_BECAUSE = {
    "precision": "{coding} marks no item positive",
    "FDR": "{coding} marks no item positive",
    "recall": "the reference marks no item positive",
    "FOR": "{coding} marks no item negative",
    "kappa": "the expected agreement is 1: {coding} and the reference put every item in "
             "one class"}

# Resamples in which a metric may be undefined before the text warns, as a share.
_UNDEFINED_WARNING = 0.05
_BASE_RATES = ("baserate", "baserate2")

_METHOD_NAMES = {"wilson_cc": "continuity-corrected Wilson score",
                 "bca": "BCa bootstrap", "bca+score": "BCa bootstrap and score",
                 "bca+margins": "BCa bootstrap and margins box",
                 "bca+score+margins": "BCa bootstrap, score and margins box",
                 "percentile": "percentile bootstrap"}


# --- evaluating a coding ----------------------------------------------------------

@dataclass(frozen=True)
class MetricEstimate:
    """One metric of a coding: its value, its sampling uncertainty, its population range.

    Attributes
    ----------
    metric : str
        The metric's name, as a key of `velmara.calculate_metrics`.
    estimate : float
        Its value on the items coded; NaN where it is undefined (its divisor
        is 0 on the items coded).
    se : float
        The standard deviation of the metric over the resamples that define
        it; NaN with fewer than two.
    ci_lo, ci_hi : float
        The interval at the evaluation's level, by ``method``; NaN for an
        undefined metric.
    method : str
        How the interval was found: "wilson_cc" (Wilson's score interval
        of the metric's count and divisor, continuity-corrected), for kappa
        "bca" (the bias-corrected and accelerated bootstrap interval), with
        "+score" where it was widened on items with fewer than 10
        disagreements to the score interval of the agreement mapped onto
        kappa and "+margins" where fewer than 10 items in a class of either
        coding widened it to kappa's range over the margins box, or
        "percentile" (the percentile bootstrap interval).
    n_undefined : int
        Resamples in which the metric was undefined, left out of ``se`` and
        the bootstrap intervals.
    pop_lo, pop_hi : float or None
        The range of the metric in the whole coded population, None without
        a population, for the two base rates, and without the population's
        base rate for every metric but accuracy; the estimate itself when
        every item of the population was coded.
    pop_conf_level : float or None
        The level at which the range holds (each range, and all of them at
        once); None where there is no range.
    """

    metric: str
    estimate: float
    se: float
    ci_lo: float
    ci_hi: float
    method: str
    n_undefined: int
    pop_lo: float | None = None
    pop_hi: float | None = None
    pop_conf_level: float | None = None

    def __post_init__(self) -> None:
        make_plain(self)

    def __repr__(self) -> str:
        return (f"MetricEstimate({self.metric} "
                f"{interval_text(self.estimate, self.ci_lo, self.ci_hi)}, se "
                f"{format_fixed(plain(self.se))}, {self.method})")

    def to_dict(self) -> dict[str, Any]:
        """The row as plain values, NaN as None."""
        return {key: plain(value) for key, value in asdict(self).items()}


METRIC_COLUMNS = [field.name for field in fields(MetricEstimate)]
_REPR_METRICS = ("accuracy", "kappa")  # the metrics a short repr shows


@dataclass(frozen=True)
class Evaluation:
    """How well a coding agrees with a reference coding; made by `velmara.evaluate`.

    Attributes
    ----------
    table : ConfusionMatrix
        The two-by-two table of the coding against the reference.
    n_items : int
        Items coded.
    N : int or None
        Items in the coded population, when given.
    conf_level : float
        Level of the intervals and of the population ranges.
    n_bootstrap : int
        Number of bootstrap resamples.
    seed : int
        Seed of the resamples.
    population_baserate : float or None
        Share of the population the coding marks positive, as used for the
        population ranges; None without a population or without its base
        rate (the share coded when every item was coded).
    metrics : tuple of MetricEstimate
        One row per metric: baserate, baserate2, precision, recall,
        accuracy, FDR, FOR, kappa. ``evaluation["kappa"]`` picks one
        (``"b1"`` and ``"b2"`` name the base rates); iterating gives all.
    n_dropped : int
        Items left out for lacking a label (``missing="drop"``); 0 otherwise.
    positive : int, float, str, bool or None
        The label that counted as positive, as given; None for a result made
        from counts.
    """

    table: ConfusionMatrix
    n_items: int
    N: int | None
    conf_level: float
    n_bootstrap: int
    seed: int
    population_baserate: float | None
    metrics: tuple[MetricEstimate, ...]
    n_dropped: int = 0
    positive: object = None

    def __post_init__(self) -> None:
        make_plain(self)
        object.__setattr__(self, "positive", plain_label(self.positive))

    def __getitem__(self, metric: str) -> MetricEstimate:
        try:
            key = metric_key("Evaluation", "metric", metric, self._keys())
        except (TypeError, ValueError) as unknown:
            raise KeyError(str(unknown)) from None
        return next(row for row in self.metrics if row.metric == key)

    def _keys(self) -> tuple[str, ...]:
        return tuple(row.metric for row in self.metrics)

    def __contains__(self, item: object) -> bool:
        """Whether a metric name (in either spelling) or a row is among the metrics."""
        if isinstance(item, str):
            try:
                self[item]
            except KeyError:
                return False
            return True
        return item in self.metrics

    def __iter__(self) -> Iterator[MetricEstimate]:
        return iter(self.metrics)

    def __len__(self) -> int:
        return len(self.metrics)

    def __str__(self) -> str:
        return evaluation_text(self.to_dict())

    def __repr__(self) -> str:
        rows = ", ".join(f"{row.metric} {interval_text(row.estimate, row.ci_lo, row.ci_hi)}"
                         for row in self.metrics if row.metric in _REPR_METRICS)
        return (f"Evaluation({self.n_items} items{positive_text(self.positive)}, "
                f"{self.conf_level * 100:g}% intervals: {rows})")

    def _repr_html_(self) -> str:
        return evaluation_html(self.to_dict())

    def to_dict(self) -> dict[str, Any]:
        """The evaluation as plain values, NaN as None."""
        return {"n_items": self.n_items, "N": self.N, "conf_level": self.conf_level,
                "n_bootstrap": self.n_bootstrap, "seed": self.seed,
                "population_baserate": self.population_baserate,
                "table": self.table._asdict(),
                "metrics": [row.to_dict() for row in self.metrics],
                "n_dropped": self.n_dropped, "positive": self.positive}

    def to_frame(self) -> Any:
        """One row per metric, with the columns of `MetricEstimate` (NaN kept); needs pandas."""
        return data_frame([asdict(row) for row in self.metrics], METRIC_COLUMNS)

    def methods_text(self) -> str:
        """A methods paragraph for a report: the interval methods, the level, the resamples,
        the seed and the version of velmara that made this evaluation."""
        return evaluation_methods(self.to_dict())


def dropped_text(n_dropped: int) -> str:
    """What the text of a result adds when items were left out for lacking a label."""
    if not n_dropped:
        return ""
    return f" ({n_dropped} more left out for a missing label)"


def evaluation_text(evaluation: Mapping[str, Any]) -> str:
    """The text of an evaluation's dict: a header line, the table, the metrics, the notes."""
    rows = evaluation["metrics"]
    header = (f"{evaluation['n_items']} items{dropped_text(evaluation['n_dropped'])}, "
              f"{evaluation['conf_level'] * 100:g}% intervals "
              f"{_methods_text(rows)} ({evaluation['n_bootstrap']} bootstrap resamples, "
              f"seed {evaluation['seed']})")
    columns = METRIC_COLUMNS[:5]
    population_notes = []
    if evaluation["N"] is not None:
        baserate = evaluation["population_baserate"]
        header += (f", population {evaluation['N']} items "
                   + ("(base rate unknown)" if baserate is None
                      else f"at base rate {baserate:.4g}"))
        columns = [*columns, "pop_lo", "pop_hi"]
        population_notes = population_range_notes(rows)
    table = (", ".join(f"{cell} {count}" for cell, count in evaluation["table"].items())
             + positive_text(evaluation["positive"]))
    shown = [{**row, "estimate": "undefined"} if row["estimate"] is None else row
             for row in rows]
    return "\n".join([header, f"table: {table}", text_table(shown, columns, format_fixed),
                       *population_notes, *undefined_notes(rows, evaluation["n_bootstrap"])])


def population_range_notes(rows: Sequence[Mapping[str, Any]]) -> list[str]:
    """The level at which the population ranges hold, and which metrics lack one."""
    ranged = [row for row in rows if row["pop_conf_level"] is not None]
    levels = " and ".join(sorted({f"{row['pop_conf_level'] * 100:.4g}%" for row in ranged}))
    notes = [f"population ranges at {levels}, all {len(ranged)} at once" if len(ranged) > 1
             else f"population range of {ranged[0]['metric']} at {levels}"]
    unranged = [row["metric"] for row in rows
                if row["pop_conf_level"] is None and row["metric"] not in _BASE_RATES]
    if unranged:
        notes.append(f"no population range for {', '.join(unranged)} without the population's "
                     "base rate: pass --population FILE or --baserate (baserate= in Python)")
    return notes


def evaluation_html(evaluation: Mapping[str, Any]) -> str:
    """An evaluation's dict as an HTML table: the header lines as caption, a row per metric."""
    header, table, *_ = evaluation_text(evaluation).splitlines()
    columns = METRIC_COLUMNS[:5] + (["pop_lo", "pop_hi"] if evaluation["N"] is not None else [])
    return html_table(f"{header}\n{table}", evaluation["metrics"], [*columns, "method"])


def _methods_text(rows: Sequence[Mapping[str, Any]]) -> str:
    """The interval methods of the rows: the most common one, then the others by metric."""
    by_method: dict[str, list[str]] = {}
    for row in rows:
        by_method.setdefault(row["method"], []).append(row["metric"])
    main, *others = sorted(by_method, key=lambda method: -len(by_method[method]))
    text = _METHOD_NAMES[main]
    for method in others:
        text += f", {_METHOD_NAMES[method]} for {', '.join(by_method[method])}"
    return f"by {text}"


def undefined_notes(rows: Sequence[Mapping[str, Any]], n_bootstrap: int,
                    coding: str = "the judged coding") -> list[str]:
    """A note per metric undefined on the items, and per metric undefined in many resamples."""
    notes = []
    for row in rows:
        metric, undefined = row["metric"], row["n_undefined"]
        if row["estimate"] is None:
            notes.append(f"{metric} is undefined: "
                         + UNDEFINED_BECAUSE[metric].format(coding=coding))
        elif undefined > _UNDEFINED_WARNING * n_bootstrap:
            notes.append(f"note: {metric} is undefined in {undefined} of the {n_bootstrap} "
                         f"resamples ({undefined / n_bootstrap:.0%}); "
                         + left_out_text(row["method"]))
    return notes


def left_out_text(method: str) -> str:
    """What leaves out the resamples in which a metric is undefined: its se, and its
    interval where the interval is a bootstrap one."""
    if method == "wilson_cc":
        return "its se leaves them out (its score interval uses no resamples)"
    return "its se and interval leave them out"


@dataclass(frozen=True)
class Evaluations(Mapping[str, Evaluation]):
    """Several codings evaluated against one reference; made by `velmara.evaluate_coders`.

    A read-only mapping of coder names to their evaluations: ``list(evaluations)``
    gives the coders, ``evaluations["coder_a"]`` one evaluation, and ``in``,
    ``len``, ``keys``, ``values`` and ``items`` work as on a dict.

    Attributes
    ----------
    reference : str
        Name of the reference coding.
    coders : dict of str to Evaluation
        Each judged coding's evaluation, by name (read-only).
    """

    reference: str
    coders: Mapping[str, Evaluation]

    def __post_init__(self) -> None:
        make_plain(self)

    def __getitem__(self, coder: str) -> Evaluation:
        return self.coders[coder]

    def __iter__(self) -> Iterator[str]:
        return iter(self.coders)

    def __len__(self) -> int:
        return len(self.coders)

    def __str__(self) -> str:
        return evaluations_text(self.to_dict())

    def __repr__(self) -> str:
        return f"Evaluations(reference {self.reference!r}, coders {list(self.coders)!r})"

    def _repr_html_(self) -> str:
        return "".join(f"<h4>{html.escape(f'{coder} against {self.reference}')}</h4>"
                       + evaluation_html(evaluation.to_dict())
                       for coder, evaluation in self.coders.items())

    def records(self) -> list[dict[str, Any]]:
        """One plain record per coder and metric: "coder", then the metric's fields."""
        return [{"coder": coder, **row.to_dict()}
                for coder, evaluation in self.coders.items() for row in evaluation]

    def to_dict(self) -> dict[str, Any]:
        """The reference, each coder's summary and table, and the metric records."""
        coders = []
        for coder, evaluation in self.coders.items():
            summary = evaluation.to_dict()
            del summary["metrics"]
            coders.append({"coder": coder, **summary})
        return {"reference": self.reference, "coders": coders, "metrics": self.records()}

    def to_frame(self) -> Any:
        """The tidy table of `records`, NaN kept; needs pandas."""
        return data_frame([{"coder": coder, **asdict(row)} for coder, evaluation
                           in self.coders.items() for row in evaluation],
                          ["coder"] + METRIC_COLUMNS)


def evaluations_text(evaluations: Mapping[str, Any]) -> str:
    """The text of an `Evaluations` dict: each coder's evaluation under a heading."""
    parts = []
    for summary in evaluations["coders"]:
        coder = summary["coder"]
        rows = [{key: value for key, value in record.items() if key != "coder"}
                for record in evaluations["metrics"]
                # the same name: itself (a NaN equals nothing), or one equal to it
                if record["coder"] is coder or record["coder"] == coder]
        parts.append(f"{coder} against {evaluations['reference']}\n"
                     + evaluation_text({**summary, "metrics": rows}))
    return "\n\n".join(parts)


# --- the rho test -----------------------------------------------------------------

@dataclass(frozen=True)
class RhoResult:
    """Whether a kappa seen on a test set generalises; made by `velmara.rho_test`.

    Attributes
    ----------
    rho : float
        The share of simulated code sets, with kappas spread evenly between
        ``scs_kappa_min`` and ``scs_kappa_threshold``, whose test set
        reaches the observed kappa; 1.0 when their test sets' kappas
        average above it. The method's own figure, comparable with
        published rho values; see the notes for how often it passes a
        coder below the threshold.
    kappa : float
        The observed kappa: Cohen's kappa of the test set.
    test_set_length : int
        Items in the test set.
    baserate : float
        Share of the code set that the judged coding marks positive, as
        simulated.
    ocs_length : int
        Items in each simulated code set.
    baserate_source : str
        Where ``baserate`` and ``ocs_length`` came from: "population" (the
        code set given, its size and share), "given" (``baserate`` given,
        ``ocs_length`` as set) or "test set" (the test set's share, with
        ``ocs_length`` as set).
    scs_kappa_min, scs_kappa_threshold : float
        The range of the simulated code sets' kappas.
    replicates : int
        Number of simulated code sets.
    method : str
        ``"standard"`` or ``"fast"``.
    seed : int
        Seed of the simulation; the same seed gives the same rho.
    se : float
        Monte Carlo standard error of the share, sqrt(rho * (1 - rho) /
        replicates): a counted share would differ by about this much under
        another seed. More replicates shrink it. NaN when rho is 1.0 by the
        average rule, which counts no share; near the rule's switch another
        seed may give 1.0 instead, a jump that this error does not cover.
    average_exceeded : bool
        True when rho is 1.0, which the simulation reports when the test
        sets' kappas average above the observed kappa. (A counted share of
        1.0 needs every simulated kappa to reach the observed one, which
        puts their average above it too unless all of them equal it
        exactly.)
    rho_at_threshold : float
        The same simulation, same seed, with every code set at the threshold
        kappa (`velmara.rho` with ``scs_kappa_min = scs_kappa_threshold``,
        always by the standard method): the share whose test set reaches
        the observed kappa, or 1.0 by the average rule. It tests "the code
        set's kappa is at most the threshold". NaN when no precision in the
        range fits a code set at the threshold kappa.
    rho_at_threshold_se : float
        Its Monte Carlo standard error, as ``se``.
    rho_at_threshold_average_exceeded : bool
        True when ``rho_at_threshold`` is 1.0 by the average rule.
    n_dropped : int
        Items of the test set left out for lacking a label
        (``missing="drop"``); 0 otherwise.
    positive : int, float, str, bool or None
        The label that counted as positive; None when the test set was given
        by its kappa and length.
    """

    rho: float
    kappa: float
    test_set_length: int
    baserate: float
    ocs_length: int
    baserate_source: str
    scs_kappa_min: float
    scs_kappa_threshold: float
    replicates: int
    method: str
    seed: int
    se: float
    average_exceeded: bool
    rho_at_threshold: float
    rho_at_threshold_se: float
    rho_at_threshold_average_exceeded: bool
    n_dropped: int = 0
    positive: object = None

    def __post_init__(self) -> None:
        make_plain(self)
        object.__setattr__(self, "positive", plain_label(self.positive))

    def __str__(self) -> str:
        return rho_text(self.to_dict())

    def __repr__(self) -> str:
        return (f"RhoResult(rho={format_value(self.rho)}, se={format_value(self.se)}, "
                f"rho_at_threshold={format_value(self.rho_at_threshold)}, "
                f"kappa={format_value(self.kappa)}, test_set_length={self.test_set_length})")

    def _repr_html_(self) -> str:
        return html_table("the rho test", field_rows(self.to_dict()), ["field", "value"],
                          format_value)

    def to_dict(self) -> dict[str, Any]:
        """The fields as plain values, None for NaN."""
        return {key: None if isinstance(value, float) and math.isnan(value) else value
                for key, value in asdict(self).items()}

    def methods_text(self) -> str:
        """A methods paragraph for a report: the method, the simulated code sets, the
        replicates, the seed and the version of velmara that made this result."""
        return rho_methods(self.to_dict())


_TEXT_WIDTH = 88


def rho_text(result: Mapping[str, Any]) -> str:
    """The text of a `RhoResult` dict: rho and rho at the threshold, each with its Monte Carlo
    error and what it counts, then what each supports."""
    threshold = f"{result['scs_kappa_threshold']:g}"
    spread = (f"with kappas spread evenly between {result['scs_kappa_min']:g} and "
              f"{threshold}")
    paragraphs = [
        *_share_text("rho", result["rho"], result["se"], result["average_exceeded"], spread,
                     result),
        *_share_text("rho at the threshold", result["rho_at_threshold"],
                     result["rho_at_threshold_se"],
                     result["rho_at_threshold_average_exceeded"], f"all with kappa {threshold}",
                     result),
        _code_set_text(result),
        (f"rho supports: the method's average over kappas from {result['scs_kappa_min']:g} to "
         f"{threshold}, comparable with published rho values."),
        (f'rho at the threshold supports: a test of "kappa <= {threshold}", passing a coder at '
         "or below the threshold with a chance of about its level or less."),
    ]
    return "\n".join(textwrap.fill(paragraph, _TEXT_WIDTH) for paragraph in paragraphs)


def _code_set_text(result: Mapping[str, Any]) -> str:
    """Where the simulated code sets' size and base rate came from."""
    size, baserate = result["ocs_length"], repr(result["baserate"])
    if result["baserate_source"] == "population":
        return (f"The code set is the population given: {size} items, {baserate} of them "
                "marked positive by the judged coding.")
    if result["baserate_source"] == "given":
        return f"Each simulated code set has {size} items at the base rate given, {baserate}."
    return (f"Each simulated code set has {size} items at the test set's base rate, {baserate}; "
            "the population (--population FILE, population= in Python) gives its own.")


def _test_set_text(result: Mapping[str, Any]) -> str:
    """What the text says of a test set read from labels: its positive label, and the items
    left out."""
    text = "" if result["positive"] is None else f" (positive label {result['positive']})"
    if result["n_dropped"]:
        text += f" ({result['n_dropped']} more left out for a missing label)"
    return text


def _share_text(name: str, rho: float | None, se: float | None, average_exceeded: bool,
                code_sets: str, result: Mapping[str, Any]) -> list[str]:
    """Two paragraphs: one share of the rho test with its error, and what it counts."""
    replicates = result["replicates"]
    simulated = f"{replicates} simulated code sets, {code_sets}"
    length = result["test_set_length"]
    observed = f"the observed kappa {result['kappa']!r}"
    if rho is None:
        return [f"{name}: undefined ({replicates} replicates)",
                ("No precision in the simulated range fits a code set of kappa "
                 f"{result['scs_kappa_threshold']:g} at the base rate {result['baserate']:g}.")]
    if average_exceeded:
        return [f"{name} = 1.0 by the average rule ({replicates} replicates)",
                (f"The test sets of {length} items{_test_set_text(result)} drawn from "
                 f"{simulated}, average a kappa "
                 f"above {observed}: {name} is then 1.0 and counts no share.")]
    reached = round(rho * replicates)
    counted = (f"In {reached} of {simulated}, the test set of {length} items"
               f"{_test_set_text(result)} reached {observed}.")
    if reached == 0:  # the standard error of a share of 0 is 0; say what 0 still allows
        counted += (f" A true share of 3/{replicates} = {3 / replicates:.2g} would still give "
                    "none in about 1 run in 20.")
    share = f"{format_value(rho)} (Monte Carlo standard error {se:.2g}, {replicates} replicates)"
    return [f"{name} = {share}", counted]


# --- comparing two codings of the same items ------------------------------------

@dataclass(frozen=True)
class Comparison:
    """Two codings of the same items compared in one metric; made by `velmara.compare`.

    Attributes
    ----------
    a, b : str
        Names of the two codings ("judged_a" and "judged_b" from `compare`,
        the column names from `velmara.compare_coders`).
    metric : str
        The metric compared, as a key of `velmara.calculate_metrics`.
    estimate_a, estimate_b : float
        Its value for each coding on the items coded; NaN where it is
        undefined.
    difference : float
        ``estimate_a - estimate_b``; NaN when either is undefined.
    ci_lo, ci_hi : float
        Interval of the difference at ``conf_level``; it excludes 0 exactly
        when ``pvalue`` is below 1 - conf_level.
    ci_method : str
        How the interval was found: "newcombe" (the paired score interval,
        for accuracy, recall and the base rates) or "mover" (for precision,
        FDR, FOR and kappa: recovered from each coding's own interval and
        the codings' correlation over the paired resamples), with ", widened
        to 0" where the test keeps no difference and the method alone would
        have excluded 0.
    pvalue : float
        Two-sided p-value of no difference; NaN when the difference is
        undefined.
    method : str
        The test: "exact McNemar" (accuracy, recall, the base rates),
        "exact permutation" or "permutation, B draws" (precision, FDR, FOR,
        kappa), with ", raised to the interval's" where the test alone would
        have rejected while the interval holds 0.
    n_items : int
        Items coded.
    discordant : tuple of int
        Items only coding a got right, and items only coding b got right.
    se : float
        Standard deviation of the difference over the paired resamples.
    conf_level : float
        Level of the interval.
    n_bootstrap : int
        Number of paired resamples drawn.
    n_undefined : int
        Resamples left out because the metric was undefined for a coding.
    n_dropped : int
        Items left out for lacking a label (``missing="drop"``); 0 otherwise.
    positive : int, float, str, bool or None
        The label that counted as positive, as given.
    seed : int
        Seed of the paired resamples (and of the permutation draws).
    """

    a: str
    b: str
    metric: str
    estimate_a: float
    estimate_b: float
    difference: float
    ci_lo: float
    ci_hi: float
    ci_method: str
    pvalue: float
    method: str
    n_items: int
    discordant: tuple[int, int]
    se: float
    conf_level: float
    n_bootstrap: int
    n_undefined: int
    n_dropped: int = 0
    positive: object = None
    seed: int = 0

    def __post_init__(self) -> None:
        make_plain(self)
        object.__setattr__(self, "positive", plain_label(self.positive))

    def __str__(self) -> str:
        return comparison_text(self.to_dict())

    def methods_text(self) -> str:
        """A methods paragraph for a report: the interval, the test, the resamples, the
        seed and the version of velmara that made this comparison."""
        return comparison_methods(self.to_dict())

    def __repr__(self) -> str:
        return (f"Comparison({self.metric} of {self.a!r} - {self.b!r} = "
                f"{interval_text(self.difference, self.ci_lo, self.ci_hi)}, pvalue "
                f"{format_value(plain(self.pvalue))}{positive_text(self.positive)})")

    def _repr_html_(self) -> str:
        record = self.to_dict()
        return html_table(comparison_text(record).splitlines()[0], field_rows(record),
                          ["field", "value"], format_value)

    def to_dict(self) -> dict[str, Any]:
        """The comparison as plain values, NaN as None; ``discordant`` as a list of two counts."""
        return {**{key: plain(value) for key, value in asdict(self).items()},
                "discordant": list(self.discordant)}


COMPARISON_COLUMNS = [field.name for field in fields(Comparison)]
COMPARISON_COLUMNS.insert(COMPARISON_COLUMNS.index("pvalue") + 1, "pvalue_holm")


def comparison_text(comparison: Mapping[str, Any]) -> str:
    """The text of a comparison's dict: both estimates, the difference, the p-value."""
    a, b, metric = comparison["a"], comparison["b"], comparison["metric"]
    resamples = f"{comparison['n_bootstrap']} paired resamples"
    if comparison["n_undefined"]:
        resamples += f", {comparison['n_undefined']} left out with {metric} undefined"
    ci_method = comparison["ci_method"]
    made_by = ("paired score interval" if ci_method.startswith("newcombe")
               else f"each coding's interval, correlated over {resamples}")
    if ci_method.endswith("widened to 0"):
        made_by += ", widened to 0 as the test keeps no difference"
    undefined = [f"{metric} of {coding} is undefined: "
                 + UNDEFINED_BECAUSE[metric].format(coding=coding)
                 for coding, key in ((a, "estimate_a"), (b, "estimate_b"))
                 if comparison[key] is None]
    only_a, only_b = comparison["discordant"]
    how = comparison["method"]
    if how == "exact McNemar" and metric == "accuracy":
        how = f"exact McNemar: {only_a} items only {a} got right, {only_b} only {b}"
    width = max(len(a), len(b), len("difference"))
    lines = [f"{metric} of {a} and {b} against the reference, on {comparison['n_items']} items"
             + dropped_text(comparison["n_dropped"]) + positive_text(comparison["positive"]),
             f"{a:<{width}}  {_fixed_or_undefined(comparison['estimate_a'])}",
             f"{b:<{width}}  {_fixed_or_undefined(comparison['estimate_b'])}"]
    if undefined:
        return "\n".join([*lines, f"{'difference':<{width}}  undefined", *undefined])
    pvalue = comparison["pvalue"]
    return "\n".join([
        *lines,
        (f"{'difference':<{width}}  {format_fixed(comparison['difference'])}, "
         f"{comparison['conf_level'] * 100:g}% interval {format_fixed(comparison['ci_lo'])} "
         f"to {format_fixed(comparison['ci_hi'])} ({made_by})"),
        f"{'p-value':<{width}}  {format_value(pvalue)} ({how})"])


def _fixed_or_undefined(value: object) -> str:
    """A metric as a report shows it, or 'undefined'."""
    return "undefined" if value is None else format_fixed(value)


@dataclass(frozen=True)
class Comparisons(Sequence[Comparison]):
    """Every pair of several codings compared; made by `velmara.compare_coders`.

    A read-only sequence of the comparisons: ``comparisons[0]`` is the first
    pair, and iteration, ``len`` and ``in`` work as on a tuple.

    Attributes
    ----------
    reference : str
        Name of the reference coding.
    comparisons : tuple of Comparison
        One per pair of judged codings, in column order.
    pvalue_holm : tuple of float
        Each comparison's p-value after Holm's adjustment for the number of
        pairs.
    """

    reference: str
    comparisons: tuple[Comparison, ...]
    pvalue_holm: tuple[float, ...]

    def __post_init__(self) -> None:
        make_plain(self)

    @overload
    def __getitem__(self, index: int) -> Comparison: ...

    @overload
    def __getitem__(self, index: slice) -> tuple[Comparison, ...]: ...

    def __getitem__(self, index: int | slice) -> Comparison | tuple[Comparison, ...]:
        return self.comparisons[index]

    def __iter__(self) -> Iterator[Comparison]:
        return iter(self.comparisons)

    def __len__(self) -> int:
        return len(self.comparisons)

    def __str__(self) -> str:
        return comparisons_text(self.to_dict())

    def __repr__(self) -> str:
        metric = self.comparisons[0].metric if self.comparisons else "no metric"
        pairs = f"{len(self.comparisons)} pair{'' if len(self.comparisons) == 1 else 's'}"
        return f"Comparisons({pairs} in {metric} against {self.reference!r})"

    def _repr_html_(self) -> str:
        text = comparisons_text(self.to_dict())
        columns = ["a", "b", "estimate_a", "estimate_b", "difference", "ci_lo", "ci_hi",
                   "pvalue", "pvalue_holm", "method"]
        pvalues = ("pvalue", "pvalue_holm")
        rows = [{column: (format_value if column in pvalues and record[column] is not None
                          else format_fixed)(record[column]) for column in columns}
                for record in self.records()]
        return html_table(text.splitlines()[0], rows, columns, str)

    def records(self) -> list[dict[str, Any]]:
        """One plain record per pair: the comparison's fields and "pvalue_holm"."""
        records = []
        for comparison, holm in zip(self.comparisons, self.pvalue_holm):
            record = {**comparison.to_dict(), "pvalue_holm": holm}
            records.append({column: record[column] for column in COMPARISON_COLUMNS})
        return records

    def to_dict(self) -> dict[str, Any]:
        """The reference and the records."""
        return {"reference": self.reference, "comparisons": self.records()}

    def to_frame(self) -> Any:
        """The table of `records`, one row per pair; needs pandas."""
        return data_frame(self.records(), COMPARISON_COLUMNS)

    def methods_text(self) -> str:
        """A methods paragraph for a report, as `Comparison.methods_text` gives it for
        each pair, with the adjustment of the p-values for the number of pairs."""
        pairs = len(self.comparisons)
        return "\n\n".join(comparison_methods(comparison.to_dict(), holm_pairs=pairs)
                             for comparison in self.comparisons)


def comparisons_text(comparisons: Mapping[str, Any]) -> str:
    """The text of a `Comparisons` dict: a header line, then one line per pair."""
    records = comparisons["comparisons"]
    first = records[0]
    header = (f"pairs compared in {first['metric']} against {comparisons['reference']}, "
              f"{first['n_items']} items, {first['conf_level'] * 100:g}% intervals "
              + ("(paired score intervals)" if first["ci_method"].startswith("newcombe")
                 else f"(each coding's, correlated over {first['n_bootstrap']} paired "
                      "resamples)")
              + f"{positive_text(first['positive'])}, p-values also Holm-adjusted")
    columns = ["estimate_a", "estimate_b", "difference", "ci_lo", "ci_hi", "pvalue",
               "pvalue_holm", "method"]
    if any(record["n_undefined"] for record in records):
        columns.append("n_undefined")
    if any(record["n_dropped"] for record in records):  # items differ from pair to pair
        columns += ["n_items", "n_dropped"]
    pvalues = ("pvalue", "pvalue_holm")
    rows = [{"pair": f"{record['a']} vs {record['b']}",
             **{column: (format_value if column in pvalues and record[column] is not None
                         else format_fixed)(record[column])
                for column in columns}} for record in records]
    notes = [f"{record['metric']} of {record[side]} is undefined: "
             + UNDEFINED_BECAUSE[record["metric"]].format(coding=record[side])
             for record in records for side in ("a", "b")
             if record[f"estimate_{side}"] is None]
    return "\n".join([header, text_table(rows, ["pair", *columns], str),
                      *dict.fromkeys(notes)])
