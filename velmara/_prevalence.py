"""How many items of a population have the code: the judged labels of every item,
corrected by a checked sample."""

from __future__ import annotations

import math
from collections.abc import Iterable, Mapping
from typing import TYPE_CHECKING, Any, NamedTuple

from velmara import _checks, _intervals
from velmara._inference import hyper_range
from velmara._labels import ConfusionMatrix, joint_counts, table_of, weighted_present
from velmara._prevalence_result import Prevalence, outward, prevalence_text

if TYPE_CHECKING:
    from velmara._category_prevalence import CategoryPrevalence

METHODS = ("stratified", "difference")
_FUNCTION = "prevalence"


class _Stratum(NamedTuple):
    """The items of the population that the judged coding marks one way."""

    name: str
    population: int  # items of the stratum in the population
    checked: int  # of them checked
    positive: int  # of the checked ones, reference positives


@_checks.public
def prevalence(reference: Iterable[object], judged: Iterable[object], *,
               population: Iterable[object] | tuple[int, int] | Mapping[object, int],
               positive: object = None, conf_level: float = 0.95,
               method: str = "stratified",
               counts: Iterable[int] | None = None) -> Prevalence | CategoryPrevalence:
    """How many items of my population have the code, with an interval?

    A coding (a language model, a classifier) labelled every item of a
    population, and a simple random sample of the items was checked against
    a reference. The judged coding's own share of positives is biased by
    its errors, and the sample's reference labels alone give a wide
    interval; this combines the two. The population's items are split by
    their judged label, and each part is corrected by the sample's share of
    reference positives in it (precision among the judged positives, the
    false omission rate among the judged negatives).

    Parameters
    ----------
    reference : sequence
        Reference labels of the checked items, one per item (see
        `velmara.confusion_matrix`).
    judged : sequence
        The judged coding's labels of the same items, in the same order.
    population : sequence or (int, int)
        The judged labels of every item of the population, the checked
        ones included; or the tuple ``(judged_positives, N)`` of their
        counts (a tuple of two items is always read as this pair; pass
        labels as a list or an array).
    positive : optional
        The label that counts as positive, in the sample and the
        population, by default 1; as in `velmara.evaluate`, its other form
        (``"1"`` for 1) is tried when no label equals it. Without it,
        checked codings of more than two labels give every category's share
        (a `CategoryPrevalence`): the stratified estimate with the judged
        categories as strata, an interval per category, and counts that add
        up to N; ``population`` is then the judged labels of every item, or
        a mapping of each judged category to its count of items.
    conf_level : float, default 0.95
        Level of every interval, in (0, 1).
    method : {"stratified", "difference"}
        ``"stratified"``: the post-stratified estimate, whose normal
        interval applies the finite-population correction within each
        stratum; it needs checked items in both strata (judged positives
        and judged negatives) that the population holds.
        ``"difference"``: the population's judged share plus the sample's
        mean of reference minus judged label, with a normal interval
        corrected by ``1 - n / N`` and an adjusted variance, clipped to
        [0, 1]. It has the estimate of prediction-powered inference; with
        a common code and a thousand checked items its interval lies within
        0.0003 of the classical prediction-powered one, but with a rare
        code or a few hundred checked items its ends can lie up to 0.22
        away (the notes give the table).
    counts : sequence of int, optional
        How many items each position of ``reference`` and ``judged`` stands
        for (whole counts, 0 or more), as the distinct rows of a file and
        their counts; by default one each. Such counted rows hold codings
        of two labels.

    Returns
    -------
    Prevalence
        The estimate with its interval, the exact conservative interval,
        the reference-only interval and the judged share, as shares and
        counts of items: ``print(result)``, ``result.to_dict()``,
        ``result.to_frame()``.

    Raises
    ------
    TypeError, ValueError
        For labels that `velmara.confusion_matrix` does not take, a
        population smaller than the sample or holding fewer judged
        positives (or negatives) than the sample, an unknown method, a
        conf_level outside (0, 1), and, for the stratified method, a
        stratum without checked items (the message names it and offers
        the difference method).

    Notes
    -----
    The standard errors take each share of the variance with one
    pseudo-item of each kind: ``(k + 1) / (n + 2)`` for the share of
    reference positives among a stratum's n checked items, and the same
    for the shares of the two kinds of disagreement in the difference
    method; the estimates themselves are the plain ones. The normal
    intervals and the estimate of the difference method are clamped to
    [0, 1]. The exact interval combines the exact
    finite-population intervals (`velmara.hyper_range`) of the share of
    reference positives in each stratum, each at the level
    ``conf_level ** (1 / m)`` for the m strata not checked completely;
    since the two strata's samples are independent given their sizes, both
    intervals hold together with probability at least ``conf_level``
    (see the statistical notes).

    Examples
    --------
    >>> import velmara
    >>> reference = [1] * 40 + [0] * 10 + [1] * 5 + [0] * 45
    >>> judged = [1] * 50 + [0] * 50
    >>> result = velmara.prevalence(reference, judged, population=(400, 1000))
    >>> round(result.judged_share, 3), round(result.estimate, 3)
    (0.4, 0.38)
    >>> round(result.ci_lo, 4), round(result.ci_hi, 4), result.count_lo, result.count_hi
    (0.3138, 0.4462, 313, 447)
    >>> result.exact_lo, result.exact_hi
    (0.278, 0.501)
    >>> velmara.prevalence(reference, judged, population=(400, 1000),
    ...                    method="difference").count
    350
    """
    return _prevalence(reference, judged, population, positive, conf_level, method, counts)


def _prevalence(reference: Iterable[object], judged: Iterable[object],
                population: Iterable[object] | tuple[int, int] | Mapping[object, int],
                positive: object, conf_level: float, method: str,
                counts: Iterable[int] | None = None) -> Prevalence | CategoryPrevalence:
    """`prevalence` of labels: their table and the population's counts."""
    from velmara._category_labels import coding_arrays, more_than_two_labels
    from velmara._category_prevalence import prevalence_of_labels

    codings, _, item_counts = weighted_present(
        _FUNCTION, {"judged": judged, "reference": reference}, "raise", counts)
    if positive is None:
        if item_counts is None:
            arrays = coding_arrays(_FUNCTION, codings)
            if more_than_two_labels(arrays):
                return prevalence_of_labels(arrays, population, conf_level, method)
        positive = 1
    table = table_of(_FUNCTION, codings, positive, match_positive_form=True,
                     weights=item_counts)
    judged_positives, N = judged_counts(_FUNCTION, population, positive)
    return prevalence_of_table(table, judged_positives, N, conf_level, method,
                               positive=positive)


def prevalence_of_table(table: ConfusionMatrix, judged_positives: int, N: int,
                        conf_level: float, method: str, *, fall_back: bool = False,
                        positive: object = None) -> Prevalence:
    """`prevalence` of the checked items' table and the population's judged positives
    and size; with `fall_back`, the difference method where a stratum that the
    population holds has no checked item, instead of the refusal."""
    judged_positives, N = _checked_counts(_FUNCTION, judged_positives, N)
    level = _checks.conf_level(_FUNCTION, conf_level)
    # The error levels of the exact intervals, 1 - level and (two strata) 1 - sqrt(level).
    if not (1.0 - level < 1.0 and level ** 0.5 < 1.0):
        raise ValueError(f"{_FUNCTION}: conf_level = {level!r} leaves the exact intervals no "
                         "error level inside (0, 1) (1 - conf_level and 1 - sqrt(conf_level))")
    if not isinstance(method, str) or method not in METHODS:
        raise ValueError(f"{_FUNCTION}: method must be 'stratified' or 'difference', "
                         f"got {method!r}")
    strata = _strata(table, judged_positives, N)
    empty = [stratum for stratum in strata if stratum.checked == 0 < stratum.population]
    if method == "stratified" and empty:
        if not fall_back:
            raise ValueError(
                f"{_FUNCTION}: the checked items hold none of the {empty[0].population} "
                f"{empty[0].name}; the stratified method needs checked items in both strata "
                "(judged positives and judged negatives); method='difference' needs none")
        method = "difference"
    if method == "stratified":
        estimate, se = _stratified(strata, N)
    else:
        estimate, se = _difference(table, judged_positives, N)
    half = _intervals.standard_normal().inv_cdf(0.5 + level / 2) * se
    ci_lo, ci_hi = _clamped(estimate - half), _clamped(estimate + half)
    exact_lo, exact_hi = _exact(strata, N, level)
    n = sum(table)
    whole = hyper_range(table.tp + table.fn, n, N, 1.0 - level)
    return Prevalence(
        N=N, n_items=n, judged_positives=judged_positives, table=table,
        judged_share=judged_positives / N, estimate=estimate, se=se, ci_lo=ci_lo, ci_hi=ci_hi,
        exact_lo=exact_lo, exact_hi=exact_hi, reference_lo=whole["lower"],
        reference_hi=whole["upper"], method=method, conf_level=level,
        count=round(estimate * N), count_lo=outward(ci_lo, N, up=False),
        count_hi=outward(ci_hi, N, up=True), positive=positive)


def judged_counts(function: str, population: Iterable[object] | tuple[int, int],
                      positive: object) -> tuple[int, int]:
    """The population's judged positives and size, from its labels or from the pair;
    messages start with `function`."""
    if isinstance(population, tuple) and len(population) == 2:
        return _checked_counts(function, population[0], population[1])
    counts = joint_counts(function, {"population": population}, positive,
                          match_positive_form=True)
    N = int(counts.sum())
    _checks.items_fit(function, N)
    return int(counts[0]), N


def _checked_counts(function: str, judged_positives: object, N: object) -> tuple[int, int]:
    """The population's judged positives and size, given as counts."""
    N = _checks.integer(function, "population's N", N, 1)
    judged_positives = _checks.integer(function, "population's judged_positives",
                                       judged_positives, 0)
    _checks.at_most(function, "population's judged_positives", judged_positives, "N", N)
    return judged_positives, N


def _strata(table: ConfusionMatrix, judged_positives: int, N: int) -> tuple[_Stratum, _Stratum]:
    """The judged positives and the judged negatives, checked against the population."""
    n = sum(table)
    if n > N:
        raise ValueError(f"{_FUNCTION}: population must hold every checked item, but its "
                         f"N = {N} is below the {n} items checked")
    strata = (_Stratum("judged positives", judged_positives, table.tp + table.fp, table.tp),
              _Stratum("judged negatives", N - judged_positives, table.fn + table.tn,
                       table.fn))
    for stratum in strata:
        if stratum.checked > stratum.population:
            raise ValueError(
                f"{_FUNCTION}: the checked items hold {stratum.checked} {stratum.name} but "
                f"the population only {stratum.population}; population must hold the "
                "judged labels of every item, the checked ones included")
    return strata


def _stratified(strata: tuple[_Stratum, _Stratum], N: int) -> tuple[float, float]:
    """The post-stratified estimate and its standard error, corrected within each stratum."""
    estimate = variance = 0.0
    for stratum in strata:
        if stratum.population == 0:
            continue
        weight = stratum.population / N
        estimate += weight * stratum.positive / stratum.checked
        # The variance takes the share with one pseudo-item of each reference label, so
        # that a stratum whose checked items all agree still counts as uncertain.
        share = _adjusted(stratum.positive, stratum.checked)
        unchecked = 1.0 - stratum.checked / stratum.population
        variance += weight * weight * unchecked * share * (1.0 - share) / stratum.checked
    return estimate, math.sqrt(variance)


def _difference(table: ConfusionMatrix, judged_positives: int, N: int) -> tuple[float, float]:
    """The difference estimate and its standard error, corrected by 1 - n / N."""
    n = sum(table)
    mean = (table.fn - table.fp) / n  # reference minus judged: +1 for fn, -1 for fp
    # The variance of the paired difference takes each kind of disagreement with one
    # pseudo-item (the adjusted Wald interval of paired proportions).
    missed, extra = _adjusted(table.fn, n), _adjusted(table.fp, n)
    spread = missed + extra - (missed - extra) ** 2
    estimate = _clamped(judged_positives / N + mean)
    return estimate, math.sqrt((1.0 - n / N) * spread / (n + 2))


def _adjusted(count: int, items: int) -> float:
    return (count + 1) / (items + 2)


def _exact(strata: tuple[_Stratum, _Stratum], N: int, level: float) -> tuple[float, float]:
    """The joint exact interval: each uncertain stratum's `hyper_range` at the level
    ``level ** (1 / m)``, their ends added as whole counts of items."""
    uncertain = [s for s in strata if s.checked < s.population]
    alpha = 1.0 - level ** (1.0 / max(1, len(uncertain)))
    low = high = 0
    for stratum in strata:
        if stratum.population == 0:
            continue
        bounds = hyper_range(stratum.positive, stratum.checked, stratum.population, alpha)
        # hyper_range's ends are counts of the stratum divided by its size
        low += round(bounds["lower"] * stratum.population)
        high += round(bounds["upper"] * stratum.population)
    return low / N, high / N


def _clamped(share: float) -> float:
    return min(1.0, max(0.0, share))


def prevalence_section(coder: str, table: ConfusionMatrix, judged_positives: int, N: int,
                       *, conf_level: float = 0.95, positive: object = None) -> dict[str, Any]:
    """The prevalence section of a report for one judged coder: ``{"coder": coder}`` and
    the fields of `prevalence`'s dict, from the checked items' table and the population's
    counts. The stratified estimate, or the difference estimate where a stratum that the
    population holds has no checked item."""
    result = prevalence_of_table(table, judged_positives, N, conf_level, "stratified",
                                 fall_back=True, positive=positive)
    return {"coder": coder, **result.to_dict()}


def prevalence_section_text(section: dict[str, Any]) -> str:
    """The text of a section of `prevalence_section`: a heading, then the result's text."""
    return f"prevalence of the code by {section['coder']}\n" + prevalence_text(section)
