"""Evaluating a coding in several categories against a reference.

The k x k table is resampled in the core (`_resample_categories`):
each resample is one multinomial draw over its k * k cells, as for the
two-by-two table, scored by accuracy, kappa (plain and weighted), the macro
averages and each category's rows against the rest.
"""

from __future__ import annotations

import math
from collections.abc import Mapping, Sequence
from typing import Any

import numpy as np

from velmara import _checks, _intervals
from velmara._category_labels import (
    CategoryCodings,
    category_codings,
    coding_arrays,
    more_than_two_labels,
    shown_categories,
)
from velmara._category_result import PER_CATEGORY, CategoryEvaluation
from velmara._category_swap import swap_pvalue
from velmara._core import native
from velmara._evaluate_table import _check_settings, evaluate_table
from velmara._inference import hyper_range
from velmara._labels import ConfusionMatrix, _equal, _other_form, joint_counts, table_of
from velmara._population_ranges import population_ranges
from velmara.results import Comparison, Evaluation, MetricEstimate

WEIGHTS = ("linear", "quadratic")
_FEW_DISAGREEMENTS = 10  # below this many, kappa's interval is widened, as for two labels


def evaluate_labels(function: str, arrays: Mapping[str, np.ndarray], positive: object,
                    categories: Sequence[object] | None, weights: str | None,
                    settings: Mapping[str, Any], n_dropped: int
                    ) -> Evaluation | CategoryEvaluation | None:
    """The evaluation of codings (judged, then reference) of more than two labels or with
    categories given: every category's, or with ``positive`` one category's against the
    rest. None for codings that `evaluate` judges as two labels."""
    _check_weights(function, weights)
    if categories is None:
        if not more_than_two_labels(arrays):
            if weights is not None:
                raise ValueError(f"{function}: weights need ordered categories: give "
                                 "categories=[...] in their order")
            return None
        if positive is not None:
            return _one_against_the_rest(function, arrays, positive, settings, n_dropped)
    elif positive is not None:
        raise ValueError(f"{function}: give positive or categories, not both")
    codings = category_codings(function, arrays, categories)
    judged, reference = codings.codes
    return evaluate_categories(function, codings, reference, judged, weights=weights,
                               n_dropped=n_dropped, **settings)


def _check_weights(function: str, weights: object) -> None:
    if weights is not None and not isinstance(weights, str):
        raise TypeError(f"{function}: weights must be None, 'linear' or 'quadratic', got "
                        f"{type(weights).__name__} {weights!r}")
    if weights is not None and weights not in WEIGHTS:
        raise ValueError(f"{function}: weights must be None, 'linear' or 'quadratic', got "
                         f"{weights!r}")


def _one_against_the_rest(function: str, arrays: Mapping[str, np.ndarray], positive: object,
                          settings: Mapping[str, Any], n_dropped: int) -> Evaluation:
    """The two-label evaluation of the positive category against all others."""
    return evaluate_table(function, against_the_rest(function, arrays, positive),
                          settings["N"], settings["baserate"], settings["conf_level"],
                          settings["n_bootstrap"], settings["seed"], settings["interval"],
                          n_dropped, positive)


def against_the_rest(function: str, arrays: Mapping[str, np.ndarray],
                     positive: object) -> ConfusionMatrix:
    """The two-by-two table of the positive category against all others (its other form
    tried as for two labels: "2" for 2)."""
    label = _settled(function, arrays, positive)
    return table_of(function, {name: _equal(labels, label) for name, labels in arrays.items()},
                    True)


def _settled(function: str, arrays: Mapping[str, np.ndarray], positive: object) -> object:
    """The label of the positive category: itself or its other form ("2" for 2)."""
    label = positive if _held(arrays, positive) else _other_form(positive)
    if label is None or not _held(arrays, label):
        codings = category_codings(function, arrays)
        raise ValueError(f"{function}: no label is the positive label {positive!r}; the "
                         f"categories are {shown_categories(codings.categories)}")
    return label


def two_label_table(function: str, columns: Mapping[str, Any], positive: object,
                    what: str) -> ConfusionMatrix:
    """The two-by-two table of codings (judged, then reference) for a method of two labels
    (`what`): of the positive label, by default 1, or on codings of more labels of the
    positive category against the rest, which must then be given."""
    arrays = coding_arrays(function, columns)
    if not more_than_two_labels(arrays):
        return table_of(function, arrays, 1 if positive is None else positive,
                        match_positive_form=True)
    if positive is None:
        categories = category_codings(function, arrays).categories
        raise ValueError(f"{function}: {what} takes codings of two labels, and these hold "
                         f"{len(categories)} ({shown_categories(categories)}); pass "
                         "positive=LABEL to take one category against the rest")
    return against_the_rest(function, arrays, positive)


def _held(arrays: Mapping[str, np.ndarray], label: object) -> bool:
    return any(_equal(labels, label).any() for labels in arrays.values())


def disagreement_weights(k: int, weights: str | None) -> list[np.ndarray]:
    """The weight matrices of the kappas: 1 off the diagonal, then the weighted one's
    |i - j| / (k - 1), squared for "quadratic" (kappa does not depend on their scale)."""
    distance = np.abs(np.subtract.outer(np.arange(k), np.arange(k))) / (k - 1)
    matrices = [(distance > 0).astype(float)]
    if weights is not None:
        matrices.append(distance if weights == "linear" else distance ** 2)
    return matrices


def evaluate_categories(function: str, codings: CategoryCodings, reference: str, judged: str,
                        *, N: int | None, baserate: float | None, conf_level: float,
                        n_bootstrap: int, seed: int, interval: str, weights: str | None,
                        n_dropped: int = 0) -> CategoryEvaluation:
    """`evaluate` of a coding in several categories, from its codings as category numbers."""
    if baserate is not None:
        raise ValueError(f"{function}: baserate is one category's share; with several "
                         "categories, give positive= to evaluate one against the rest")
    return evaluate_category_table(function, codings.categories,
                                   codings.table(reference, judged), N, conf_level,
                                   n_bootstrap, seed, interval, weights, n_dropped)


def evaluate_category_table(function: str, categories: Sequence[object], table: np.ndarray,
                            N: int | None, conf_level: float, n_bootstrap: int, seed: int,
                            interval: str, weights: str | None,
                            n_dropped: int = 0) -> CategoryEvaluation:
    """`evaluate` of a k x k table (rows: reference, columns: judged)."""
    k = len(categories)
    n_items = int(table.sum())
    _check_settings(function, n_items, N, None, conf_level, n_bootstrap, seed, interval)
    matrices = disagreement_weights(k, weights)
    core = native._resample_categories(function, table.ravel().tolist(), k,
                                         np.concatenate([m.ravel() for m in matrices]).tolist(),
                                         n_bootstrap, seed)
    scores = _Scores(core, table, matrices, conf_level, interval, n_bootstrap)
    correct = int(np.trace(table))
    names = ["accuracy", "kappa", *(["weighted_kappa"] if weights else []),
             "macro_precision", "macro_recall", "macro_F1"]
    overall = []
    for column, name in enumerate(names):
        share = (correct, n_items) if name == "accuracy" else None
        row = scores.row(name, column, share)
        if name == "accuracy" and N is not None:
            row = _with_range(row, _accuracy_range(correct, n_items, N, conf_level))
        overall.append(row)
    rows, columns = table.sum(axis=1), table.sum(axis=0)
    by_category = []
    for c in range(k):
        first = len(names) + len(PER_CATEGORY) * c
        hits = int(table[c, c])
        counts = [(int(columns[c]), n_items), (int(rows[c]), n_items),
                  (hits, int(columns[c])), (hits, int(rows[c])), None]
        ranges = {} if N is None else _category_ranges(hits, int(columns[c]), int(rows[c]),
                                                       n_items, N, conf_level)
        by_category.append(tuple(
            _with_range(scores.row(name, first + i, counts[i]), ranges.get(name))
            for i, name in enumerate(PER_CATEGORY)))
    return CategoryEvaluation(tuple(categories), tuple(map(tuple, table.tolist())), n_items,
                              N, conf_level, n_bootstrap, seed, weights, tuple(overall),
                              tuple(by_category), n_dropped)


class _Scores:
    """The rows of the core's scores: estimate, standard error and interval of each."""

    def __init__(self, core: Mapping[str, Any], table: np.ndarray, matrices: list[np.ndarray],
                 conf_level: float, interval: str, n_bootstrap: int) -> None:
        self.core, self.table, self.matrices = core, table, matrices
        self.conf_level, self.interval, self.n_bootstrap = conf_level, interval, n_bootstrap
        self.cell_items = table.ravel().astype(float)

    def row(self, name: str, column: int, share: tuple[int, int] | None) -> MetricEstimate:
        estimate = self.core["estimates"][column]
        defined = _intervals.clean(self.core["resamples"][:, column])
        method = self._method(name, share)
        ci_lo, ci_hi = math.nan, math.nan
        if not math.isnan(estimate):
            ci_lo, ci_hi = self._interval(method, column, estimate, defined, share)
        return MetricEstimate(name, estimate, _intervals.spread(defined), ci_lo, ci_hi, method,
                              self.n_bootstrap - len(defined))

    def _method(self, name: str, share: tuple[int, int] | None) -> str:
        if self.interval == "percentile":
            return "percentile"
        if share is not None:
            return "wilson_cc"
        return "bca+score" if name in ("kappa", "weighted_kappa") else "bca"

    def _interval(self, method: str, column: int, estimate: float, defined: np.ndarray,
                  share: tuple[int, int] | None) -> tuple[float, float]:
        if method == "percentile":
            return _intervals.percentile(defined, self.conf_level)
        if method == "wilson_cc":
            assert share is not None
            low, high = _intervals.wilson(*share, self.conf_level)
            return _intervals.ordered(low, estimate, high, contains=True)
        low, high = _intervals.bca(defined, estimate, self.core["leave_one_out"][:, column],
                                   self.cell_items, self.conf_level)
        if method == "bca":
            return low, high
        weights = self.matrices[column - 1]
        weighted = float(np.sum(weights * self.table))  # disagreements, each by its weight
        if weighted >= _FEW_DISAGREEMENTS:
            return low, high
        score_low, score_high = self._score_interval(weights, weighted)
        return min(low, score_low), max(high, score_high)

    def _score_interval(self, weights: np.ndarray, weighted: float) -> tuple[float, float]:
        """Kappa 1 - D_o / D_e over the score interval of the observed disagreement D_o at
        the observed chance disagreement D_e. The weights lie in [0, 1], so the weighted
        disagreements, a sum of n such values, are bounded by a binomial count of that
        size: Wilson's interval of weighted / n holds D_o (for plain kappa, the share of
        disagreements, as for two labels)."""
        n = int(self.table.sum())
        shares = self.table / n
        expected = float(np.sum(weights * np.outer(shares.sum(axis=1), shares.sum(axis=0))))
        low, high = _intervals.wilson(weighted, n, self.conf_level)  # type: ignore[arg-type]
        return 1 - high / expected, min(1.0, 1 - low / expected)


def _with_range(row: MetricEstimate, bounds: tuple[float, float] | None) -> MetricEstimate:
    if bounds is None:
        return row
    low, high = bounds
    if math.isnan(row.estimate):
        low = high = math.nan
    return MetricEstimate(row.metric, row.estimate, row.se, row.ci_lo, row.ci_hi, row.method,
                          row.n_undefined, low, high)


def _accuracy_range(correct: int, n: int, N: int, conf_level: float) -> tuple[float, float]:
    """The exact (hypergeometric) range of the population's share of items coded right."""
    if n == N:
        return correct / n, correct / n
    bounds = hyper_range(correct, n, N, 1.0 - conf_level)
    return _intervals.ordered(bounds["lower"], correct / n, bounds["upper"], contains=True)


def _category_ranges(hits: int, judged: int, reference: int, n: int, N: int,
                     conf_level: float) -> dict[str, tuple[float, float]]:
    """Precision's and recall's ranges in the population of one category against the rest,
    as for two labels: without the population's count of the category they have none,
    but for a census."""
    tp, fp, fn = hits, judged - hits, reference - hits
    table = ConfusionMatrix(tp, fp, fn, n - tp - fp - fn)
    ranges = population_ranges(table, N, judged if n == N else None, conf_level)
    return {name: (ranges[name].pop_lo, ranges[name].pop_hi)
            for name in ("precision", "recall") if name in ranges}


def paired_joint(function: str, columns: Mapping[str, Any], positive: object,
                 metric: str) -> np.ndarray | None:
    """The joint counts (judged a, judged b, reference) that `compare` tests, for codings
    of more than two labels; None for codings of two. With ``positive``, of that category
    against the rest; without it, of each item coded right or wrong, for accuracy."""
    arrays = coding_arrays(function, columns)
    if not more_than_two_labels(arrays):
        return None
    if positive is not None:
        label = _settled(function, arrays, positive)
        marked = {name: _equal(labels, label) for name, labels in arrays.items()}
    elif metric == "accuracy":
        codes = category_codings(function, arrays).codes
        *judged, reference = codes
        marked = {name: codes[name] == codes[reference] for name in judged}
        marked[reference] = np.ones(len(codes[reference]), dtype=bool)
    else:
        raise ValueError(f"{function}: {metric} of codings in more than two categories is "
                         "one category's against the rest: pass positive=LABEL (accuracy "
                         "and kappa compare the codings over every category)")
    return joint_counts(function, marked, True)


_MOST_PAIRED_CATEGORIES = 256  # k**3 joint cells of two codings at most 2**24


def category_kappa_pair(function: str, columns: Mapping[str, Any]
                        ) -> tuple[Sequence[object], np.ndarray] | None:
    """The categories and k**3 joint counts (index (a * k + b) * k + reference) of two
    codings and a reference in more than two categories, for their paired kappa; None for
    codings of two labels."""
    arrays = coding_arrays(function, columns)
    if not more_than_two_labels(arrays):
        return None
    codings = category_codings(function, arrays)
    k = len(codings.categories)
    if k > _MOST_PAIRED_CATEGORIES:
        raise ValueError(f"{function}: kappa of two codings in {k} categories needs k**3 "
                         f"joint cells; at most {_MOST_PAIRED_CATEGORIES} categories")
    a, b, reference = codings.codes.values()
    cells = (np.multiply(a, k, dtype=np.intp) + b) * k + reference
    return codings.categories, np.bincount(cells, minlength=k ** 3).astype(np.int64)


def compare_kappa_of_categories(function: str, categories: Sequence[object], joint: np.ndarray,
                                name_a: str, name_b: str, n_bootstrap: int, conf_level: float,
                                seed: int, n_dropped: int = 0) -> Comparison:
    """`compare` in kappa of two codings in k categories, from their k**3 joint counts
    (index (a * k + b) * k + reference): the paired bootstrap over those cells, and the
    p-value of compare's normal test of the difference."""
    n_bootstrap = _checks.integer(function, "n_bootstrap", n_bootstrap, 2)
    conf_level = _checks.within(function, "conf_level", conf_level, 0.0, 1.0, low_open=True,
                                high_open=True)
    seed = _checks.integer(function, "seed", seed, 0, _checks.SEED_MAX)
    k = len(categories)
    plain = (1.0 - np.eye(k)).ravel().tolist()
    core = native._resample_category_pair(function, joint.tolist(), k, plain, 1, n_bootstrap,
                                            seed, conf_level)
    estimate_a, estimate_b = core["estimates"]
    difference = estimate_a - estimate_b
    ci_lo, ci_hi = ((math.nan, math.nan) if math.isnan(difference)
                    else (core["ci_lo"], core["ci_hi"]))
    cube = joint.reshape(k, k, k)  # judged a, judged b, reference
    right_a = np.einsum("aba->ab", cube).sum()  # items a codes as the reference does
    right_b = np.einsum("abb->ab", cube).sum()
    both = np.einsum("aaa->a", cube).sum()
    discordant = (int(right_a - both), int(right_b - both))
    method, ci_method = f"permutation, {n_bootstrap} draws", "paired bootstrap"
    pvalue = math.nan
    if not math.isnan(difference):
        pvalue = swap_pvalue(joint, k, n_bootstrap, seed)
        # The interval and the test agree: it holds 0 exactly when the test keeps it.
        alpha = 1 - conf_level
        if pvalue >= alpha and (ci_lo > 0 or ci_hi < 0):
            ci_lo, ci_hi = min(ci_lo, 0.0), max(ci_hi, 0.0)
            ci_method += ", widened to 0"
        elif pvalue < alpha and ci_lo <= 0 <= ci_hi:
            pvalue = alpha
            method += ", raised to the interval's"
    return Comparison(name_a, name_b, "kappa", estimate_a, estimate_b, difference, ci_lo, ci_hi,
                      ci_method, pvalue, method,
                      int(joint.sum()), discordant, core["se"], conf_level, n_bootstrap,
                      n_bootstrap - core["n_defined"], n_dropped, seed=seed)
