"""Compare two codings of the same items against one reference: a paired test.

Two coders (or classifiers, or prompts) scored on the same items make paired
errors, so the unit of resampling is the item: a resample draws items with
replacement and scores both codings on the same draw. An item falls in one of
eight cells (each coding's label and the reference's), so a resample is one
multinomial draw of those cells, made, scored and summarised in the core
(the core's `_resample_pair`), and its cost does not grow with the items.
"""

from __future__ import annotations

import itertools
import math
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

import numpy as np

from velmara import _checks
from velmara._columns import read_columns, select_coders
from velmara._evaluate_table import N_BOOTSTRAP
from velmara._labels import _check_positive, joint_counts, weighted_present
from velmara._paired import paired_difference
from velmara._vocabulary import RATES, metric_key
from velmara.results import Comparison, Comparisons


@_checks.public
def compare(reference: Iterable[object], judged_a: Iterable[object],
            judged_b: Iterable[object], *, metric: str = "accuracy", positive: object = None,
            n_bootstrap: int = N_BOOTSTRAP, conf_level: float = 0.95, seed: int = 0,
            missing: str = "raise", counts: Iterable[int] | None = None) -> Comparison:
    """Is one coder better than another on the same items?

    Scores two codings of the same items against one reference and tests the
    difference of one metric, taking into account that the two codings'
    errors fall on the same items.

    The p-value is that of the paired permutation test: with no difference
    between the coders, the two labels of each item are exchangeable, so
    swapping them on any set of items is as likely as the labels observed.
    It keeps its level at any number of items:

    - accuracy, recall and the base rates, whose divisor both codings
      share: the exact McNemar test. Only the items that one coding gets
      "right" (for recall: positive, among the reference positives) and the
      other not say anything about the difference; under no difference each
      is as likely to favour either coding, so the p-value is the two-sided
      binomial test of their split at 1/2. The interval ("newcombe") is
      Newcombe's hybrid score interval of a paired difference of shares,
      with continuity correction.
    - precision, FDR, FOR and kappa: the permutation distribution of the
      difference, summed exactly over every number of swapped items when
      the items labelled differently are few ((m1 + 1)(m0 + 1) <= 2**20 for
      m1 of them among the reference positives and m0 among the negatives;
      "exact permutation"), otherwise drawn ``n_bootstrap`` times with the
      seed, p = (k + 1) / (B + 1) for k of the B draws that define the
      metric as far from 0 ("permutation, B draws"). The interval
      ("mover") is recovered from each coding's own interval (the
      continuity-corrected Wilson interval of its share; for kappa the
      interval of `velmara.evaluate`) and the correlation of the two
      codings' values over paired bootstrap resamples: each draws as many
      items as were coded, with replacement (one multinomial draw over the
      eight joint cells of the codings), and scores both codings on them
      as `velmara.calculate_metrics` does. Their standard deviation of the
      difference is ``se``.

    The interval and the p-value agree: the interval excludes 0 exactly
    when the p-value is below 1 - conf_level. Where the test keeps "no
    difference" and the interval alone would exclude 0, the interval is
    widened to 0; where the test rejects and the interval holds 0, the
    p-value is raised to the lowest level at which the interval excludes 0.
    Their coverage and size at 20 to 400 items are in the notes
    (benchmarks/compare_coverage.py).

    A metric is undefined where its divisor is 0: precision or FDR of a
    coding that marks no item positive, recall with no positive reference
    label, FOR of a coding that marks no item negative, kappa when the
    expected agreement is 1. Undefined on the items coded for either coding,
    the estimate is NaN and so are the difference, its interval and the
    p-value. A resample, or a swap, in which it is undefined for either
    coding is left out of the interval, the standard error and the test;
    the resamples left out are counted in ``n_undefined``.

    `velmara.p_diff` answers the same question for tables of different
    items, which it resamples independently; on the same items it
    overstates the uncertainty of the difference.

    Parameters
    ----------
    reference : sequence
        Labels of the reference coding, one per item: a list, a tuple, a
        NumPy array or a pandas Series (see `velmara.confusion_matrix`).
    judged_a, judged_b : sequence
        Labels of the two codings compared, of the same items in the same
        order.
    metric : str, default "accuracy"
        The metric compared: baserate, baserate2, precision, recall,
        accuracy, FDR, FOR or kappa (``"b1"`` and ``"b2"`` name the base
        rates).
    positive : optional
        The label that counts as positive, by default 1; as for
        `velmara.evaluate`, the labels ``"1"`` and ``"0"`` read from a file
        match ``positive=1``. On codings of more than two labels, the
        category compared against the rest; without it, such codings are
        compared in accuracy over every category (an item is coded right or
        wrong), by the exact McNemar test.
    n_bootstrap : int, default 2000
        Number of paired resamples, 2 or more; also the number of draws of
        a permutation test too large to sum exactly.
    conf_level : float, default 0.95
        Level of the interval of the difference, in (0, 1).
    seed : int, default 0
        Seed of the resamples (the 64-bit Mersenne Twister, as for
        `velmara.evaluate`), 0 to 2**64 - 1; the same seed gives the same
        result.
    missing : {"raise", "drop"}, default "raise"
        What an item without a label in any of the three codings does:
        raise a ValueError, or stay out of the comparison, which counts the
        items left out in ``n_dropped``.
    counts : sequence of int, optional
        How many items each position stands for (whole counts, 0 or more),
        as the distinct rows of a file and their counts; by default one each.

    Returns
    -------
    Comparison
        Both estimates, the difference (a - b) with its interval and
        standard error, the p-value and its method, the discordant counts;
        ``print(cmp)``, ``cmp.to_dict()``.

    Raises
    ------
    TypeError, ValueError
        For labels that `velmara.confusion_matrix` does not take or of
        different lengths (messages start with "compare:"), for settings
        outside the ranges above.
    MemoryError
        Before any resample is drawn, for more resamples than the memory
        the process may take holds ("compare: n_bootstrap of ... needs ... GB,
        more than the ... GB available").

    Examples
    --------
    On 100 items coder B errs on the 5 items coder A gets wrong and on 15
    more, so 15 items are discordant, all in A's favour:

    >>> import velmara
    >>> reference = [1] * 50 + [0] * 50
    >>> a = [1 - label for label in reference[:5]] + reference[5:]
    >>> b = [1 - label for label in reference[:20]] + reference[20:]
    >>> cmp = velmara.compare(reference, a, b)
    >>> cmp.estimate_a, cmp.estimate_b, cmp.discordant
    (0.95, 0.8, (15, 0))
    >>> cmp.pvalue == 2 * 0.5 ** 15
    True
    >>> print(cmp)
    accuracy of judged_a and judged_b against the reference, on 100 items, positive label 1
    judged_a    0.9500
    judged_b    0.8000
    difference  0.1500, 95% interval 0.0739 to 0.2366 (paired score interval)
    p-value     6.10352e-05 (exact McNemar: 15 items only judged_a got right, 0 only judged_b)
    """
    return _compare("compare", {"judged_a": judged_a, "judged_b": judged_b,
                                "reference": reference},
                    metric, positive, n_bootstrap, conf_level, seed, missing, counts)


def _compare(function: str, columns: Mapping[str, Iterable[object]], metric: str,
             positive: object, n_bootstrap: int, conf_level: float, seed: int,
             missing: str = "raise", counts: Iterable[int] | None = None) -> Comparison:
    """`compare` of three named codings, the two compared first; messages start with `function`."""
    from velmara._categories import (  # which import _evaluate
        category_kappa_pair,
        compare_kappa_of_categories,
        paired_joint,
    )

    labelled, n_dropped, item_counts = weighted_present(function, columns, missing, counts)
    if positive is not None:
        _check_positive(function, positive)
    key = metric_key(function, "metric", metric, RATES)
    name_a, name_b, _ = columns
    # Codings of several categories are compared item by item; counted rows hold two labels.
    by_item = item_counts is None
    several = (category_kappa_pair(function, labelled)
               if by_item and (key, positive) == ("kappa", None) else None)
    if several is not None:
        return compare_kappa_of_categories(function, *several, name_a, name_b, n_bootstrap,
                                           conf_level, seed, n_dropped)
    joint = paired_joint(function, labelled, positive, key) if by_item else None
    if joint is None:
        positive = 1 if positive is None else positive
        joint = joint_counts(function, labelled, positive, match_positive_form=True,
                             weights=item_counts)
    return compare_joint(function, joint, name_a, name_b, metric, n_bootstrap, conf_level,
                         seed, n_dropped, positive)


def compare_joint(function: str, joint: np.ndarray, name_a: str, name_b: str, metric: str,
                  n_bootstrap: int, conf_level: float, seed: int,
                  n_dropped: int = 0, positive: object = None) -> Comparison:
    """`compare` of the joint counts of two codings and the reference (see `joint_counts`)."""
    key = metric_key(function, "metric", metric, RATES)
    n_bootstrap = _checks.integer(function, "n_bootstrap", n_bootstrap, 2)
    conf_level = _checks.conf_level(function, conf_level)
    seed = _checks.integer(function, "seed", seed, 0, _checks.SEED_MAX)
    n_items = int(joint.sum())
    paired = paired_difference(function, joint, key, n_bootstrap, conf_level, seed)
    # Axes of `joint`: judged_a, judged_b, reference; index 0 is positive, 1 negative.
    only_a_right = int(joint[0, 1, 0] + joint[1, 0, 1])
    only_b_right = int(joint[1, 0, 0] + joint[0, 1, 1])
    return Comparison(name_a, name_b, key, paired.estimate_a, paired.estimate_b,
                      paired.difference, paired.ci_lo, paired.ci_hi, paired.ci_method,
                      paired.pvalue, paired.method, n_items, (only_a_right, only_b_right),
                      paired.se, conf_level, n_bootstrap, paired.n_undefined, n_dropped,
                      positive, seed)


def holm(pvalues: Sequence[float]) -> list[float]:
    """Holm's step-down adjustment of p-values, in their order.

    The i-th smallest of the m p-values that are not NaN (i from 1) is
    multiplied by m - i + 1, capped at 1, and raised to the largest adjusted
    value before it; a NaN p-value (an undefined comparison) stays NaN.
    """
    tested = [index for index, pvalue in enumerate(pvalues) if not math.isnan(pvalue)]
    m = len(tested)
    adjusted = [math.nan] * len(pvalues)
    running = 0.0
    for rank, index in enumerate(sorted(tested, key=pvalues.__getitem__)):
        running = max(running, min(1.0, (m - rank) * pvalues[index]))
        adjusted[index] = running
    return adjusted


@_checks.public
def compare_coders(data: Any, reference: str, judged: Sequence[str] | None = None, *,
                   metric: str = "accuracy", positive: object = None,
                   n_bootstrap: int = N_BOOTSTRAP, conf_level: float = 0.95, seed: int = 0,
                   missing: str = "raise", counts: Iterable[int] | None = None) -> Comparisons:
    """Which of several coders of the same items differ from each other?

    `compare` for every pair of judged columns of a table, in column order,
    with Holm's adjustment of the p-values for the number of pairs; pandas
    is not needed. Every pair is resampled with the same seed.

    Parameters
    ----------
    data : pandas DataFrame or mapping
        The codings as columns: a DataFrame, or a mapping of column name to
        labels, one label per item in each.
    reference : str
        Name of the reference column.
    judged : list of str, optional
        Names of the columns to compare, two or more. By default every other
        column that holds at most two distinct labels (missing labels
        aside); the columns skipped for holding more, such as an item id,
        are named in a warning.
    metric, positive, n_bootstrap, conf_level, seed, missing, counts : optional
        As for `compare`, the same for every pair (``counts`` one count per
        row of ``data``); ``missing="drop"`` leaves out, for each pair, the
        items without a label in either column or in the reference.

    Returns
    -------
    Comparisons
        One `Comparison` per pair and the Holm-adjusted p-values;
        ``records()``, ``to_dict()``, ``to_frame()`` and a printable table.

    Raises
    ------
    ValueError
        For an unknown column, a reference among the judged columns, fewer
        than two columns to compare, and every error of `compare`.

    Examples
    --------
    >>> import velmara
    >>> codings = {"a": [1, 0, 1, 1, 0, 1], "b": [1, 1, 1, 0, 0, 1],
    ...            "c": [0, 1, 1, 0, 1, 1], "gold": [1, 0, 1, 1, 0, 1]}
    >>> result = velmara.compare_coders(codings, "gold", n_bootstrap=200)
    >>> [(row["a"], row["b"], row["pvalue"], row["pvalue_holm"]) for row in result.records()]
    [('a', 'b', 0.5, 1.0), ('a', 'c', 0.125, 0.375), ('b', 'c', 0.5, 1.0)]
    """
    return _compare_coders("compare_coders", data, reference, judged, metric=metric,
                           positive=positive, n_bootstrap=n_bootstrap, conf_level=conf_level,
                           seed=seed, missing=missing, counts=counts)


def _compare_coders(function: str, data: Any, reference: str, judged: Sequence[str] | None,
                    *, metric: str, positive: object, n_bootstrap: int, conf_level: float,
                    seed: int, missing: str, counts: Iterable[int] | None = None
                    ) -> Comparisons:
    """`compare_coders` with messages that start with `function`."""
    data = read_columns(function, data)
    judged, skipped = select_coders(function, data, reference, judged)
    if skipped:
        _checks.warn(f"{function}: skipped the columns with more than two labels: "
                     + ", ".join(map(str, skipped)))
    if len(judged) < 2:
        raise ValueError(f"{function}: comparing needs two or more judged columns, got "
                         + (", ".join(map(str, judged)) or "none"))
    comparisons = [
        _compare(function, {a: data[a], b: data[b], reference: data[reference]}, metric,
                 positive, n_bootstrap, conf_level, seed, missing, counts)
        for a, b in itertools.combinations(judged, 2)]
    return Comparisons(reference, tuple(comparisons),
                       tuple(holm([comparison.pvalue for comparison in comparisons])))


@_checks.public
def compare_frame(data: Any, reference: str, judged: Sequence[str] | None = None, *,
                  metric: str = "accuracy", positive: object = None, n_bootstrap: int = N_BOOTSTRAP,
                  conf_level: float = 0.95, seed: int = 0, missing: str = "raise",
                  by: str | None = None) -> Any:
    """Which coders of my table differ from each other, as a DataFrame?

    `compare_coders`, returned as a pandas DataFrame with one row per pair
    of judged columns. Needs pandas (``pip install 'velmara[pandas]'``).

    Parameters
    ----------
    data : pandas DataFrame or mapping
        The codings as columns, one label per item in each.
    reference : str
        Name of the reference column.
    judged : list of str, optional
        Names of the columns to compare, two or more; by default every other
        column with at most two distinct labels, as `velmara.evaluate_frame`
        chooses them.
    metric, positive, n_bootstrap, conf_level, seed, missing : optional
        As for `compare`, the same for every pair; ``missing="drop"`` leaves
        out, for each pair, the items without a label in either column or
        in the reference.
    by : str, optional
        For a codebook in long form (one row per item and code): the column
        naming the code. Each code's rows are compared on their own, the
        frame gains a first column "code", and "pvalue_holm" is adjusted
        across every code and pair, as the report of such a file adjusts.

    Returns
    -------
    pandas.DataFrame
        One row per pair (and code), with the columns "a", "b", "metric", "estimate_a",
        "estimate_b", "difference", "ci_lo", "ci_hi", "ci_method", "pvalue",
        "pvalue_holm" (Holm-adjusted for the number of pairs), "method",
        "n_items", "discordant", "se", "conf_level", "n_bootstrap" and
        "n_undefined".

    Examples
    --------
    >>> import pandas as pd
    >>> import velmara
    >>> codings = pd.DataFrame({"a": [1, 0, 1, 1, 0, 1], "b": [1, 1, 1, 0, 0, 1],
    ...                         "c": [0, 1, 1, 0, 1, 1], "gold": [1, 0, 1, 1, 0, 1]})
    >>> frame = velmara.compare_frame(codings, "gold", n_bootstrap=200)
    >>> print(frame[["a", "b", "difference", "pvalue_holm"]].round(4).to_string(index=False))
    a b  difference  pvalue_holm
    a b      0.3333        1.000
    a c      0.6667        0.375
    b c      0.3333        1.000
    """
    def compared(part: Any) -> Comparisons:
        return _compare_coders("compare_frame", part, reference, judged, metric=metric,
                               positive=positive, n_bootstrap=n_bootstrap,
                               conf_level=conf_level, seed=seed, missing=missing)

    if by is None:
        return compared(data).to_frame()
    from velmara._by_code import parts_by_code

    codes: list[Any] = []
    pairs: list[Comparison] = []
    for code, part in parts_by_code("compare_frame", read_columns("compare_frame", data), by,
                                    missing):
        comparisons = compared(part)
        codes += [code] * len(comparisons)
        pairs += comparisons
    every = Comparisons(reference, tuple(pairs), tuple(holm([pair.pvalue for pair in pairs])))
    frame = every.to_frame()
    frame.insert(0, "code", codes)
    return frame
