"""How many items of a population fall in each category: the judged categories of every
item, corrected by a checked sample, with the judged categories as strata."""

from __future__ import annotations

import math
from collections.abc import Mapping, Sequence
from dataclasses import asdict, dataclass
from typing import Any

import numpy as np

from velmara import _checks, _intervals
from velmara._category_labels import category_codings, coding_arrays, shown_categories
from velmara._inference import hyper_range
from velmara._prevalence_result import outward
from velmara._render import data_frame, format_fixed, make_plain, text_table

_FUNCTION = "prevalence"


@dataclass(frozen=True)
class CategoryShare:
    """One category's share of the population, and its count of items."""

    category: object
    judged_share: float  # the share the judged coding gives it in the population
    estimate: float
    se: float
    ci_lo: float
    ci_hi: float
    reference_lo: float  # the exact interval from the checked items' reference labels alone
    reference_hi: float
    count: int
    count_lo: int
    count_hi: int

    def __post_init__(self) -> None:
        make_plain(self)


@dataclass(frozen=True)
class CategoryPrevalence:
    """How many items of a population fall in each category; made by `velmara.prevalence`
    on codings of more than two labels.

    Attributes
    ----------
    N : int
        Items in the population.
    n_items : int
        Items checked.
    categories : tuple
        The categories, in order.
    judged_counts : tuple of int
        Items of the population the judged coding puts in each category.
    table : tuple of tuples of int
        The checked items' k x k table (rows: reference, columns: judged).
    shares : tuple of CategoryShare
        Each category's estimate: the post-stratified share, the judged
        categories being the strata, with its standard error and normal
        interval; the exact interval of the reference labels alone; and the
        estimate and interval ends as counts of items. The counts of the
        estimates add up to N.
    method : str
        "stratified".
    conf_level : float
        Level of every interval.
    """

    N: int
    n_items: int
    categories: tuple[object, ...]
    judged_counts: tuple[int, ...]
    table: tuple[tuple[int, ...], ...]
    shares: tuple[CategoryShare, ...]
    method: str
    conf_level: float

    def __post_init__(self) -> None:
        make_plain(self)

    def __getitem__(self, category: object) -> CategoryShare:
        for share in self.shares:
            if share.category == category:
                return share
        raise KeyError(f"CategoryPrevalence: no category {category!r}")

    def __str__(self) -> str:
        return category_prevalence_text(self.to_dict())

    def to_dict(self) -> dict[str, Any]:
        """The result as plain values; each category's record has its "category"."""
        return {"N": self.N, "n_items": self.n_items, "method": self.method,
                "conf_level": self.conf_level, "categories": list(self.categories),
                "judged_counts": list(self.judged_counts),
                "table": [list(row) for row in self.table],
                "shares": [asdict(share) for share in self.shares]}

    def to_frame(self) -> Any:
        """One row per category; needs pandas."""
        return data_frame([asdict(share) for share in self.shares],
                          list(CategoryShare.__dataclass_fields__))


def category_prevalence_text(result: Mapping[str, Any]) -> str:
    header = (f"{result['N']} items in the population, {result['n_items']} checked; "
              f"{result['conf_level'] * 100:g}% intervals of the stratified estimate (the "
              "judged categories as strata); reference: the checked items' labels alone")
    columns = ["category", "judged_share", "estimate", "se", "ci_lo", "ci_hi", "reference_lo",
               "reference_hi", "count", "count_lo", "count_hi"]
    return header + "\n" + text_table(result["shares"], columns, format_fixed)


def category_prevalence(categories: Sequence[object], table: np.ndarray,
                        judged_counts: Sequence[int], conf_level: float,
                        method: str) -> CategoryPrevalence:
    """The prevalence of every category from the checked items' k x k table (rows:
    reference, columns: judged) and the population's count of each judged category."""
    level = _checks.within(_FUNCTION, "conf_level", conf_level, 0.0, 1.0, low_open=True,
                           high_open=True)
    if method != "stratified":
        raise ValueError(f"{_FUNCTION}: codings in more than two categories take "
                         f"method='stratified', got {method!r}")
    N = int(sum(judged_counts))
    n = int(table.sum())
    _check_strata(categories, table, judged_counts, n, N)
    weights = np.array(judged_counts, dtype=float) / N
    checked = table.sum(axis=0)
    z = _intervals.standard_normal().inv_cdf(0.5 + level / 2)
    estimates, rows = [], []
    for c in range(len(categories)):
        estimate = variance = 0.0
        for j, weight in enumerate(weights):
            if judged_counts[j] == 0:
                continue
            estimate += weight * table[c, j] / checked[j]
            share = (table[c, j] + 1) / (checked[j] + 2)  # one pseudo-item of each kind
            unchecked = 1.0 - checked[j] / judged_counts[j]
            variance += weight * weight * unchecked * share * (1.0 - share) / checked[j]
        se = math.sqrt(variance)
        estimates.append(estimate)
        whole = hyper_range(int(table[c].sum()), n, N, 1.0 - level)
        rows.append((estimate, se, _clamped(estimate - z * se), _clamped(estimate + z * se),
                     whole))
    counts = _counts_adding_up(estimates, N)
    shares = tuple(
        CategoryShare(category, judged_counts[c] / N, estimate, se, low, high, whole["lower"],
                      whole["upper"], counts[c], outward(low, N, up=False),
                      outward(high, N, up=True))
        for c, (category, (estimate, se, low, high, whole)) in enumerate(zip(categories, rows)))
    return CategoryPrevalence(N, n, tuple(categories), tuple(int(c) for c in judged_counts),
                              tuple(map(tuple, table.tolist())), shares, method, level)


def _check_strata(categories: Sequence[object], table: np.ndarray,
                  judged_counts: Sequence[int], n: int, N: int) -> None:
    if n > N:
        raise ValueError(f"{_FUNCTION}: population must hold every checked item, but its "
                         f"N = {N} is below the {n} items checked")
    checked = table.sum(axis=0)
    for category, held, seen in zip(categories, judged_counts, checked):
        if seen > held:
            raise ValueError(f"{_FUNCTION}: the checked items hold {seen} items judged "
                             f"{category!r} but the population only {held}; population must "
                             "hold the judged labels of every item, the checked ones included")
        if seen == 0 < held:
            raise ValueError(f"{_FUNCTION}: the checked items hold none of the {held} items "
                             f"judged {category!r}; the stratified estimate needs checked "
                             "items in every judged category the population holds")


def _counts_adding_up(estimates: Sequence[float], N: int) -> list[int]:
    """The estimates as counts of items that add up to N: each rounded down, then the
    items left over to the largest remainders (ties to the first)."""
    exact = [estimate * N for estimate in estimates]
    counts = [math.floor(value) for value in exact]
    left = N - sum(counts)
    order = sorted(range(len(exact)), key=lambda c: counts[c] - exact[c])
    for c in order[:max(0, left)]:
        counts[c] += 1
    return counts


def _clamped(share: float) -> float:
    return min(1.0, max(0.0, share))


def prevalence_of_labels(arrays: Mapping[str, np.ndarray], population: object,
                         conf_level: float, method: str) -> CategoryPrevalence:
    """`prevalence` of checked codings (judged, reference) in several categories and of the
    population's judged labels, or of its count of items per judged category."""
    codings = category_codings(_FUNCTION, arrays)
    categories = codings.categories
    if isinstance(population, Mapping):
        unknown = next((label for label in population
                        if not _checks.holds(categories, label)), None)
        if unknown is not None:
            raise ValueError(f"{_FUNCTION}: population counts {unknown!r}, which is not one of "
                             f"the categories ({shown_categories(categories)})")
        judged_counts = [_checks.integer(_FUNCTION, f"population[{category!r}]",
                                         population.get(category, 0), 0)
                         for category in categories]
    elif isinstance(population, tuple) and len(population) == 2:
        raise ValueError(f"{_FUNCTION}: codings in more than two categories need the "
                         "population's judged labels, or a mapping of each category to its "
                         "count of items, as population")
    else:
        labels = coding_arrays(_FUNCTION, {"population": population})  # type: ignore[dict-item]
        codes = category_codings(_FUNCTION, labels, categories).codes["population"]
        judged_counts = np.bincount(codes, minlength=len(categories)).tolist()
    judged, reference = codings.codes
    return category_prevalence(categories, codings.table(reference, judged), judged_counts,
                               conf_level, method)
