"""The shapes of the results, so that editors and type checkers know the keys.

Every function returns the plain dicts and lists of the native core; these
types only describe them.
"""

from typing import TypedDict


class MetricSet(TypedDict):
    """The twelve metrics of a two-by-two table, in this order.

    The four cells are proportions of the total, also when the table holds
    counts.
    """

    tp: float
    fp: float
    fn: float
    tn: float
    baserate: float
    baserate2: float
    precision: float
    recall: float
    accuracy: float
    FDR: float
    FOR: float
    kappa: float


class Bounds(TypedDict):
    """The lowest and the highest value a metric can take."""

    min: float
    max: float


class ProportionInterval(TypedDict):
    """An interval for the share of positives in a finite population."""

    lower: float
    mean: float
    upper: float


class SamplePlan(TypedDict):
    """An acceptance check: its sample size, its power and n / power."""

    n: int
    power: float
    cost: float


class MetricRange(TypedDict):
    """The interval of one metric of a whole population."""

    metric: str
    lower: float
    mean: float
    upper: float


class BootstrapStat(TypedDict):
    """The standard error and percentile interval of one metric."""

    metric: str
    se: float
    ci_lo: float
    ci_hi: float


class BootstrapResult(TypedDict):
    """The metrics of a table and their bootstrap uncertainty."""

    original: MetricSet
    stats: list[BootstrapStat]
