"""Compare two codings of the same items against one reference: a paired test.

Two coders (or classifiers, or prompts) scored on the same items make paired
errors, so the unit of resampling is the item: a resample draws items with
replacement and scores both codings on the same draw. An item falls in one of
eight cells (each coding's label and the reference's), so a resample is one
multinomial draw of those cells, made, scored and summarised in the core
(the core's `_resample_pair`), and its cost does not grow with the items.
"""

from __future__ import annotations

import decimal
import itertools
import math
from collections.abc import Iterable, Mapping, Sequence
from decimal import Decimal
from fractions import Fraction
from typing import Any

import numpy as np

from velmara import _checks
from velmara._core import native
from velmara._evaluate import N_BOOTSTRAP, read_columns, select_coders
from velmara._labels import joint_counts, present
from velmara._vocabulary import RATES, core_name, metric_key
from velmara.results import Comparison, Comparisons


@_checks.public
def compare(reference: Iterable[object], judged_a: Iterable[object],
            judged_b: Iterable[object], *, metric: str = "accuracy", positive: object = 1,
            n_bootstrap: int = N_BOOTSTRAP, conf_level: float = 0.95, seed: int = 0,
            missing: str = "raise") -> Comparison:
    """Is one coder better than another on the same items?

    Scores two codings of the same items against one reference and tests the
    difference of one metric, taking into account that the two codings'
    errors fall on the same items.

    The interval is a percentile interval of the difference over paired
    bootstrap resamples: each draws as many items as were coded, with
    replacement (one multinomial draw over the eight joint cells of the
    codings, which has the same distribution), and scores both codings on
    them as `velmara.calculate_metrics` does. The p-value depends on the
    metric:

    - ``"accuracy"``: the exact McNemar test. Only the discordant items,
      which one coding got right and the other wrong, say anything about the
      difference; under no difference each is as likely to favour either
      coding, so the p-value is the two-sided binomial test of their split
      at 1/2. It is exact at any number of items: prefer it for accuracy.
    - any other metric: a two-sided normal test of the observed difference
      with the paired resamples' standard error of the difference,
      2 (1 - Phi(abs(d) / se)). It is an approximation that needs enough items
      for the difference to be near normal.

    A metric is undefined where its divisor is 0: precision or FDR of a
    coding that marks no item positive, recall with no positive reference
    label, FOR of a coding that marks no item negative, kappa when the
    expected agreement is 1. Undefined on the items coded for either coding,
    the estimate is NaN and so are the difference, its interval and the
    p-value. A resample in which it is undefined for either coding is left
    out of the interval and the standard error, and counted in
    ``n_undefined``.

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
    positive : default 1
        The label that counts as positive; as for `velmara.evaluate`, the
        labels ``"1"`` and ``"0"`` read from a file match ``positive=1``.
    n_bootstrap : int, default 2000
        Number of paired resamples, 2 or more.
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
    accuracy of judged_a and judged_b against the reference, on 100 items
    judged_a    0.9500
    judged_b    0.8000
    difference  0.1500, 95% interval 0.0800 to 0.2200 (2000 paired resamples)
    p-value     6.10352e-05 (exact McNemar: 15 items only judged_a got right, 0 only judged_b)
    """
    return _compare("compare", {"judged_a": judged_a, "judged_b": judged_b,
                                "reference": reference},
                    metric, positive, n_bootstrap, conf_level, seed, missing)


def _compare(function: str, columns: Mapping[str, Iterable[object]], metric: str,
             positive: object, n_bootstrap: int, conf_level: float, seed: int,
             missing: str = "raise") -> Comparison:
    """`compare` of three named codings, the two compared first; messages start with `function`."""
    labelled, n_dropped = present(function, columns, missing)
    joint = joint_counts(function, labelled, positive, match_positive_form=True)
    name_a, name_b, _ = columns
    return compare_joint(function, joint, name_a, name_b, metric, n_bootstrap, conf_level,
                         seed, n_dropped)


def compare_joint(function: str, joint: np.ndarray, name_a: str, name_b: str, metric: str,
                  n_bootstrap: int, conf_level: float, seed: int,
                  n_dropped: int = 0) -> Comparison:
    """`compare` of the joint counts of two codings and the reference (see `joint_counts`)."""
    key = metric_key(function, "metric", metric, RATES)
    n_bootstrap = _checks.integer(function, "n_bootstrap", n_bootstrap, 2)
    conf_level = _checks.within(function, "conf_level", conf_level, 0.0, 1.0, low_open=True,
                                high_open=True)
    seed = _checks.integer(function, "seed", seed, 0, _checks.SEED_MAX)
    n_items = int(joint.sum())

    # The differences are summarised in the core too, so that a call holds the
    # interpreter lock for little more than the labels.
    core = native._resample_pair(function, tuple(joint.ravel().tolist()), core_name(key),
                                 n_bootstrap, seed, conf_level)
    estimate_a, estimate_b = core["estimates"]
    n_undefined = n_bootstrap - core["n_defined"]
    se = core["se"]
    difference = estimate_a - estimate_b
    ci_lo, ci_hi = ((math.nan, math.nan) if math.isnan(difference)
                    else (core["ci_lo"], core["ci_hi"]))

    # Axes of `joint`: judged_a, judged_b, reference; index 0 is positive, 1 negative.
    only_a_right = int(joint[0, 1, 0] + joint[1, 0, 1])
    only_b_right = int(joint[1, 0, 0] + joint[0, 1, 1])
    difference = estimate_a - estimate_b
    if key == "accuracy":
        pvalue, method = mcnemar_exact(only_a_right, only_b_right), "exact McNemar"
    else:
        pvalue, method = _normal_pvalue(difference, se), "paired bootstrap"
    return Comparison(name_a, name_b, key, estimate_a, estimate_b, difference, ci_lo, ci_hi,
                      pvalue, method, n_items, (only_a_right, only_b_right), se, conf_level,
                      n_bootstrap, n_undefined, n_dropped)


def _normal_pvalue(difference: float, se: float) -> float:
    """Two-sided p-value of a normal test of the difference; the thresholds of `p_diff`.

    NaN for an undefined difference or standard error.
    """
    if math.isnan(difference) or math.isnan(se):
        return math.nan
    if abs(difference) < 1e-9:
        return 1.0
    if se < 1e-9:
        return 0.0
    return math.erfc(abs(difference) / se / math.sqrt(2))


_EXACT_BELOW = 1000  # discordant items, factorials: exact below, from series above
_FORTY_DIGITS = decimal.Context(prec=40)
with decimal.localcontext(_FORTY_DIGITS):
    _LOG_2 = Decimal(2).ln()
    _HALF_LOG_2_PI = (2 * Decimal("3.141592653589793238462643383279502884197")).ln() / 2


def mcnemar_exact(only_a: int, only_b: int) -> float:
    """Two-sided exact McNemar p-value of the discordant counts.

    min(1, 2 P(X <= min(only_a, only_b))) with X ~ Bin(only_a + only_b, 1/2);
    1.0 without discordant items.
    """
    n, k = only_a + only_b, min(only_a, only_b)
    if 2 * k >= n:  # P(X <= n / 2) is at least 1/2; also n == 0
        return 1.0
    if n < _EXACT_BELOW:  # the exact sum, rounded once
        return float(Fraction(2 * sum(math.comb(n, i) for i in range(k + 1)), 2 ** n))
    # P(X <= k) = C(n, k) 2**-n (1 + r_k + r_k r_(k-1) + ...), r_i = i / (n - i + 1) < 1.
    # The sum of ratios in floating point, stopped when the rest (at most term / (1 - r),
    # as the ratios fall) no longer shows; the leading term to 40 digits, and one rounding
    # of the product at the end.
    tail, term = 1.0, 1.0
    for i in range(k, 0, -1):
        ratio = i / (n - i + 1)
        term *= ratio
        tail += term
        if term < 2.0 ** -60 * tail * (1 - ratio):
            break
    with decimal.localcontext(_FORTY_DIGITS):
        log_leading = (_log_factorial(n) - _log_factorial(k) - _log_factorial(n - k)
                       - n * _LOG_2)
        return min(1.0, float(Decimal(2 * tail) * log_leading.exp()))


def _log_factorial(m: int) -> Decimal:
    """ln(m!) to 40 digits: exact below 1000, else Stirling's series to 1 / m**7.

    The first term left out, 1 / (1188 m**9), is below 1e-30 from m = 1000 on.
    """
    with decimal.localcontext(_FORTY_DIGITS):
        if m < _EXACT_BELOW:
            return Decimal(math.factorial(m)).ln()
        x = Decimal(m)
        inverse_square = 1 / (x * x)
        series = (1 / Decimal(12) - inverse_square * (1 / Decimal(360) - inverse_square * (
            1 / Decimal(1260) - inverse_square / 1680))) / x
        return (x + Decimal("0.5")) * x.ln() - x + _HALF_LOG_2_PI + series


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
                   metric: str = "accuracy", positive: object = 1, n_bootstrap: int = N_BOOTSTRAP,
                   conf_level: float = 0.95, seed: int = 0,
                   missing: str = "raise") -> Comparisons:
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
    metric, positive, n_bootstrap, conf_level, seed, missing : optional
        As for `compare`, the same for every pair; ``missing="drop"`` leaves
        out, for each pair, the items without a label in either column or
        in the reference.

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
                           seed=seed, missing=missing)


def _compare_coders(function: str, data: Any, reference: str, judged: Sequence[str] | None,
                    *, metric: str, positive: object, n_bootstrap: int, conf_level: float,
                    seed: int, missing: str) -> Comparisons:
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
                 positive, n_bootstrap, conf_level, seed, missing)
        for a, b in itertools.combinations(judged, 2)]
    return Comparisons(reference, tuple(comparisons),
                       tuple(holm([comparison.pvalue for comparison in comparisons])))


@_checks.public
def compare_frame(data: Any, reference: str, judged: Sequence[str] | None = None, *,
                  metric: str = "accuracy", positive: object = 1, n_bootstrap: int = N_BOOTSTRAP,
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
        "estimate_b", "difference", "ci_lo", "ci_hi", "pvalue",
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
