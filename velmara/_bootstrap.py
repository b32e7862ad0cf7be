"""Sampling uncertainty by a seeded bootstrap, and the test of two codings."""

from typing import cast

import _velmara

from velmara.types import BootstrapResult


def bootstrap_metrics(tp: float, fp: float, fn: float, tn: float, n_sample: int,
                      n_set: int = 0, n_bootstrap: int = 1000,
                      conf_level: float = 0.95) -> BootstrapResult:
    """How uncertain are the metrics of my table?

    Treats the table as a population of coded items, draws ``n_bootstrap``
    resamples of ``n_sample`` items and reports, per metric, the standard
    deviation over the resamples and a percentile interval. The draws are
    seeded inside the call, so equal arguments give equal results.

    Parameters
    ----------
    tp, fp, fn, tn : float
        The table, as counts of items, each 0 or more, not all 0.
    n_sample : int
        Items per resample, 1 or more.
    n_set : int, default 0
        0 resamples with replacement from the table itself. A positive value
        first rescales the table to a population of about ``n_set`` items
        and draws without replacement (``n_sample`` is capped at its size);
        a negative value draws without replacement from the table as it is.
    n_bootstrap : int, default 1000
        Number of resamples, 1 or more.
    conf_level : float, default 0.95
        Confidence level of the percentile intervals, usually in (0, 1];
        1 gives the smallest and the largest value.

    Returns
    -------
    BootstrapResult
        A dict with ``original``, the metrics of the table (as from
        `calculate_metrics`), and ``stats``, a list of dicts with the keys
        ``metric``, ``se``, ``ci_lo`` and ``ci_hi`` for ``b1``, ``b2``,
        ``precision``, ``recall``, ``accuracy``, ``FDR``, ``FOR`` and
        ``kappa`` in this order. With a single resample ``se`` is NaN.

    Raises
    ------
    ValueError
        "bootstrap_metrics: invalid confusion matrix" for a negative cell or
        a total of 0; "bootstrap_metrics: n_bootstrap must be positive";
        "bootstrap_metrics: invalid confidence level" for a level of -1 or
        less, or NaN; "bootstrap_metrics: population has no items" for a
        table of less than one item drawn with replacement;
        "bootstrap_metrics: sample larger than the population" when a
        negative ``n_set`` asks for more items than the table holds;
        "metrics_from_cm: confusion matrix is empty" when a resample holds
        no items (``n_sample`` 0).

    Examples
    --------
    >>> import velmara
    >>> result = velmara.bootstrap_metrics(40, 10, 5, 45, n_sample=100)
    >>> accuracy = result["stats"][4]
    >>> accuracy["metric"], accuracy["ci_lo"], accuracy["ci_hi"]
    ('accuracy', 0.77, 0.92)
    """
    return cast(BootstrapResult, _velmara.bootstrap_metrics(
        tp, fp, fn, tn, n_sample, n_set, n_bootstrap, conf_level))


def p_diff(tp1: float, fp1: float, fn1: float, tn1: float,
           tp2: float, fp2: float, fn2: float, tn2: float,
           n_sample: int, metric: str, n_set: int = 0, n_bootstrap: int = 1000,
           alpha: float = 0.05) -> float:
    """Are two coders different?

    Bootstraps each coding's table against the reference for one metric and
    returns the two-sided p-value of a normal test of the difference of the
    two observed values, with the bootstrap standard errors.

    Parameters
    ----------
    tp1, fp1, fn1, tn1 : float
        The first coding's table, as counts, each 0 or more, not all 0.
    tp2, fp2, fn2, tn2 : float
        The second coding's table.
    n_sample : int
        Items per resample of both tables together; 0 or less (or anything
        below the two totals) resamples each table at its own size.
    metric : str
        The metric compared, a name as for `derive` (``"accuracy"``,
        ``"precision"``, ``"kappa"``, ...).
    n_set : int, default 0
        0 resamples with replacement; a positive value is shared between the
        two tables in proportion to their totals as population sizes to
        draw from without replacement (see `bootstrap_metrics`).
    n_bootstrap : int, default 1000
        Number of resamples per table, 2 or more for a finite p-value.
    alpha : float, default 0.05
        Sets only the level of the bootstraps' intervals, which the test
        does not read; the p-value does not depend on it.

    Returns
    -------
    float
        The p-value: 1.0 when the two values differ by less than 1e-9, 0.0
        when they differ but neither has any spread.

    Raises
    ------
    ValueError
        "bootstrap_metrics: invalid confusion matrix" for a table with a
        negative cell or no items; the message of an unknown metric
        ("get_metric: unknown metric '...'"); the other errors of
        `bootstrap_metrics`, such as "bootstrap_metrics: n_bootstrap must be
        positive".

    Examples
    --------
    >>> import velmara
    >>> p = velmara.p_diff(40, 10, 5, 45, 35, 15, 10, 40, n_sample=0, metric="accuracy")
    >>> round(p, 3)
    0.077
    """
    return _velmara.p_diff(tp1, fp1, fn1, tn1, tp2, fp2, fn2, tn2,
                           n_sample, metric, n_set, n_bootstrap, alpha)
