"""Metrics of a two-by-two table, from its cells or from three rates."""

from typing import cast

from velmara import _checks
from velmara._core import native
from velmara.types import MetricSet


@_checks.public
def calculate_metrics(tp: float, fp: float, fn: float, tn: float) -> MetricSet:
    """How well does a coding agree with the reference, in every metric?

    The coding being judged and the reference coding of the same items form
    a two-by-two table; this computes its twelve metrics.

    Parameters
    ----------
    tp : float
        Items both codings mark positive.
    fp : float
        Items the judged coding marks positive and the reference negative.
    fn : float
        Items the judged coding marks negative and the reference positive.
    tn : float
        Items both codings mark negative.

        The cells may be counts or proportions, each finite and 0 or more,
        not all 0.

    Returns
    -------
    MetricSet
        A dict with the keys, in this order: ``tp``, ``fp``, ``fn``, ``tn``
        (each divided by the total), ``baserate`` (share the judged coding
        marks positive), ``baserate2`` (share the reference marks positive),
        ``precision``, ``recall``, ``accuracy``, ``FDR`` (false discovery
        rate), ``FOR`` (false omission rate) and ``kappa`` (Cohen's kappa).
        A ratio whose denominator is 0 is 0.

    Raises
    ------
    TypeError
        For a cell that is not a real number (a bool or a str, say).
    ValueError
        For a cell that is not finite or below 0, and for a table whose
        cells are all 0 ("calculate_metrics: the table is empty ...").

    Examples
    --------
    >>> import velmara
    >>> m = velmara.calculate_metrics(40, 10, 5, 45)
    >>> m["precision"], m["accuracy"], m["kappa"]
    (0.8, 0.85, 0.7)
    >>> round(m["recall"], 4)
    0.8889
    """
    return cast(MetricSet, native.calculate_metrics(
        *_checks.filled_table("calculate_metrics", (tp, fp, fn, tn))))


@_checks.public
def kappa_from_counts(tp: float, fp: float, fn: float, tn: float) -> float:
    """What is Cohen's kappa of a two-by-two table?

    Parameters
    ----------
    tp, fp, fn, tn : float
        The cells of the table, as in `calculate_metrics`: counts or
        proportions, each finite and 0 or more.

    Returns
    -------
    float
        Cohen's kappa, (observed - expected agreement) / (1 - expected
        agreement). A table whose items all fall in ``tp`` or all in ``tn``,
        and the empty table, give 1.0; a table whose expected agreement is 1
        gives 0.0.

    Raises
    ------
    TypeError
        For a cell that is not a real number.
    ValueError
        For a cell that is not finite or below 0.

    Examples
    --------
    >>> import velmara
    >>> velmara.kappa_from_counts(40, 10, 5, 45)
    0.7
    >>> velmara.kappa_from_counts(0, 0, 0, 0)
    1.0
    """
    return native.kappa_from_counts(*_checks.table("kappa_from_counts", (tp, fp, fn, tn)))


@_checks.public
def derive_from_rates(baserate: float, fdr: float, for_rate: float) -> MetricSet:
    """Which metrics follow from a base rate and the two error rates?

    Builds the table of proportions whose judged coding marks ``baserate``
    of the items positive, with false discovery rate ``fdr`` among them and
    false omission rate ``for_rate`` among the rest.

    Parameters
    ----------
    baserate : float
        Share of items the judged coding marks positive, in [0, 1].
    fdr : float
        Share of the positive codes that the reference calls negative, in
        [0, 1].
    for_rate : float
        Share of the negative codes that the reference calls positive, in
        [0, 1].

    Returns
    -------
    MetricSet
        The twelve metrics of that table, keys as in `calculate_metrics`.

    Raises
    ------
    TypeError
        For a rate that is not a real number.
    ValueError
        For a rate that is not finite or outside [0, 1].

    Examples
    --------
    >>> import velmara
    >>> m = velmara.derive_from_rates(0.3, 0.2, 0.1)
    >>> m["precision"], m["accuracy"]
    (0.8, 0.87)
    >>> round(m["recall"], 4), round(m["kappa"], 4)
    (0.7742, 0.6934)
    """
    function = "derive_from_rates"
    return cast(MetricSet, native.derive_from_rates(
        _checks.share(function, "baserate", baserate), _checks.share(function, "fdr", fdr),
        _checks.share(function, "for_rate", for_rate)))
