"""The methods paragraph of a result: what a paper's methods section says of how it was found.

Each function takes a result's dict (its ``to_dict()``) and names the methods, the
level, the resamples, the seed and the version of velmara that made the result,
so that a reader can repeat it.
"""

from __future__ import annotations

import textwrap
from collections.abc import Mapping, Sequence
from typing import Any

_WIDTH = 88

# The interval methods of a metric, in the words of a methods section.
_INTERVALS = {
    "wilson_cc": "the continuity-corrected Wilson score interval of its count and divisor",
    "bca": "the bias-corrected and accelerated (BCa) bootstrap interval",
    "percentile": "the percentile bootstrap interval",
}
_WIDENINGS = {
    "score": "widened to the score interval of the agreement mapped onto kappa "
             "(fewer than 10 disagreements)",
    "margins": "widened to kappa's range over the margins box "
               "(fewer than 10 items in a class of either coding)",
}
_PREVALENCE = {"stratified": "stratified estimate (by the judged coding's two classes)",
               "difference": "difference estimate"}


def _velmara() -> str:
    # Read here, not at import: importlib.metadata costs more to import than the package.
    from importlib.metadata import version

    return f"velmara {version('velmara')}"


def _level(conf_level: float) -> str:
    return f"{conf_level * 100:g}%"


def _wrapped(sentences: Sequence[str]) -> str:
    return textwrap.fill(" ".join(sentences), _WIDTH)


def _labels(result: Mapping[str, Any]) -> str:
    """The items and the positive label, as the opening sentence gives them."""
    text = f"{result['n_items']} items"
    if result.get("n_dropped"):
        text += f" ({result['n_dropped']} more left out for lacking a label)"
    if result.get("positive") is not None:
        text += f" (positive label {result['positive']})"
    return text


def interval_method_text(method: str) -> str:
    """One interval method of `MetricEstimate.method` in words."""
    base, *widenings = method.split("+")
    return ", ".join([_INTERVALS[base], *(_WIDENINGS[step] for step in widenings)])


def _intervals_by_metric(rows: Sequence[Mapping[str, Any]]) -> str:
    by_method: dict[str, list[str]] = {}
    for row in rows:
        metrics = by_method.setdefault(row["method"], [])
        if row["metric"] not in metrics:
            metrics.append(row["metric"])
    return "; ".join(f"for {', '.join(metrics)}, {interval_method_text(method)}"
                     for method, metrics in by_method.items())


def _resamples(n_bootstrap: int, seed: int, kind: str = "bootstrap resamples") -> str:
    return f"{n_bootstrap} {kind} (seed {seed})"


def evaluation_methods(result: Mapping[str, Any], coding: str = "the judged coding") -> str:
    """The methods paragraph of an `Evaluation` (or a `CategoryEvaluation`) dict."""
    rows = result["metrics"]
    sentences = [
        f"We scored {coding} against the reference coding on {_labels(result)}, using "
        f"{_velmara()}.",
        f"Intervals are at {_level(result['conf_level'])}: "
        f"{_intervals_by_metric(rows)}.",
        "Standard errors are the standard deviations of each metric over "
        f"{_resamples(result['n_bootstrap'], result['seed'])} of the items, leaving out the "
        "resamples in which the metric is undefined; the bootstrap intervals use the same "
        "resamples."]
    if result.get("weights") is not None:
        sentences.append(f"Kappa is weighted ({result['weights']} weights).")
    if result.get("N") is not None:
        levels = sorted({row["pop_conf_level"] for row in rows
                         if row.get("pop_conf_level") is not None})
        ranged = [row["metric"] for row in rows if row.get("pop_conf_level") is not None]
        baserate = result.get("population_baserate")
        where = (f"at the population's base rate {baserate!r}" if baserate is not None
                 else "without the population's base rate")
        if ranged:
            sentences.append(
                f"Ranges in the population of {result['N']} items ({where}) hold at "
                f"{' and '.join(_level(level) for level in levels)} for "
                f"{', '.join(ranged)}" + (", all at once." if len(ranged) > 1 else "."))
    return _wrapped(sentences)


def comparison_methods(result: Mapping[str, Any], holm_pairs: int = 0) -> str:
    """The methods paragraph of a `Comparison` dict; ``holm_pairs`` counts the pairs whose
    p-values were adjusted together."""
    metric, method = result["metric"], result["method"]
    ci_method = result["ci_method"]
    interval = ("the paired score interval" if ci_method.startswith("newcombe")
                else "the interval recovered from each coding's own interval and the codings' "
                     "correlation over the paired resamples")
    if ci_method.endswith("widened to 0"):
        interval += ", widened to hold 0 as the test keeps no difference"
    test = method.replace(", raised to the interval's",
                          ", its p-value raised to the interval's level")
    sentences = [
        f"We compared the {metric} of {result['a']} and {result['b']} against the reference "
        f"coding on the same {_labels(result)}, using {_velmara()}.",
        f"The difference's {_level(result['conf_level'])} interval is {interval}; its "
        f"two-sided p-value is from the {test} test.",
        "The standard error of the difference is its standard deviation over "
        f"{_resamples(result['n_bootstrap'], result['seed'], 'paired bootstrap resamples')}"
        + (", which also seed the permutation draws." if "permutation" in method else ".")]
    if holm_pairs > 1:
        sentences.append(f"The p-values of the {holm_pairs} pairs are adjusted by Holm's "
                         "method.")
    return _wrapped(sentences)


def prevalence_methods(result: Mapping[str, Any]) -> str:
    """The methods paragraph of a `Prevalence` dict."""
    level = _level(result["conf_level"])
    return _wrapped([
        f"We estimated the share of the {result['N']} items of the population that have the "
        f"code from {result['n_items']} items checked against the reference coding"
        + (f" (positive label {result['positive']})" if result.get("positive")
           is not None else "")
        + f", by the {_PREVALENCE[result['method']]}, using {_velmara()}.",
        f"Its {level} interval is the normal interval of its estimated standard error, "
        f"clamped to [0, 1]; the exact conservative {level} interval and the exact "
        f"hypergeometric {level} interval of the checked items' reference labels alone are "
        "given beside it.",
        "No resampling is involved: the result depends on no seed."])


def rho_methods(result: Mapping[str, Any]) -> str:
    """The methods paragraph of a `RhoResult` dict."""
    source = {"population": "the population's share, of its own size",
              "given": "as given", "test set": "the test set's share"}[result["baserate_source"]]
    return _wrapped([
        f"We ran the rho test ({result['method']} method) of {_velmara()} on a test set of "
        f"{result['test_set_length']} items"
        + (f" (positive label {result['positive']})"
           if result.get("positive") is not None else "")
        + f", whose observed kappa was {result['kappa']!r}.",
        f"It simulated {result['replicates']} code sets of {result['ocs_length']} items at the "
        f"base rate {result['baserate']!r} ({source}), with kappas spread evenly between "
        f"{result['scs_kappa_min']!r} and {result['scs_kappa_threshold']!r}, and, for rho at "
        "the threshold, the same number of code sets at the threshold kappa; seed "
        f"{result['seed']}.",
        "rho and rho at the threshold are the shares of those code sets whose test set "
        "reached the observed kappa (1.0 where their test sets average a kappa above it), "
        "each with its Monte Carlo standard error."])
