"""The rho test from labels: does the kappa of my test set generalise to the code set?"""

from __future__ import annotations

import dataclasses
import math
from collections.abc import Iterable

from velmara import _checks, _rho
from velmara._core import RHO_DEFAULTS, native
from velmara._labels import ConfusionMatrix, _check_positive, table_of, weighted_present
from velmara._metrics import kappa_from_counts
from velmara._prevalence import judged_counts
from velmara.results import RhoResult


@_checks.public
def rho_test(reference: Iterable[object], judged: Iterable[object], *,
             baserate: float | None = None, positive: object = None,
             population: Iterable[object] | tuple[int, int] | None = None,
             test_set_baserate_inflation: float = RHO_DEFAULTS.test_set_baserate_inflation,
             ocs_length: int | None = None, replicates: int = RHO_DEFAULTS.replicates,
             scs_kappa_threshold: float = RHO_DEFAULTS.scs_kappa_threshold,
             scs_kappa_min: float = RHO_DEFAULTS.scs_kappa_min,
             scs_precision_min: float = RHO_DEFAULTS.scs_precision_min,
             scs_precision_max: float = RHO_DEFAULTS.scs_precision_max,
             method: str = "standard",
             seed: int = 0, missing: str = "raise",
             counts: Iterable[int] | None = None) -> RhoResult:
    """My coding reaches some kappa on a checked test set: does it hold for the whole code set?

    The test set is the items labelled by both codings; its Cohen's kappa
    (`velmara.kappa_from_counts` of their table) is the observed kappa x
    and its items are the test set's length. `velmara.rho` then simulates
    ``replicates`` code sets of ``ocs_length`` items, their kappas spread
    evenly between ``scs_kappa_min`` and ``scs_kappa_threshold``, draws a
    test set of that length from each and scores it. rho is the share of
    those code sets whose test set reaches x, except that it is 1.0 when
    the simulated test sets' kappas average above x. A small rho says that
    code sets with kappas spread over that range rarely give a test set
    like yours; it is the method's average over the range, comparable with
    published rho values, but it passes a coder just below the threshold
    more often than its level suggests. ``rho_at_threshold`` runs the same
    simulation with every code set at the threshold: it tests "the code
    set's kappa is at most the threshold", and below a level such as 0.05
    passes a coder at or below the threshold with a chance of about that
    level or less (see the notes for the figures). Both are shares of
    random draws, with a Monte Carlo error that more replicates shrink.

    Parameters
    ----------
    reference : sequence
        The reference coding's labels of the test set's items, as
        `velmara.confusion_matrix` takes them.
    judged : sequence
        The judged coding's labels of the same items, in the same order.
    baserate : float, optional
        Share of the whole code set that the judged coding marks positive,
        in [0, 1]. By default the test set's own share; the code set's share
        is better when it is known, and needed when the test set was
        enriched with positives (see ``test_set_baserate_inflation``), whose
        share then overstates the code set's.
    positive : optional
        The label that counts as positive, by default 1; as in
        `velmara.evaluate`, a ``"1"`` read from a file matches
        ``positive=1``. The rho test is for two labels: on codings of more,
        give the category to test against the rest.
    population : sequence or (int, int), optional
        The code set itself: the judged coding's labels of every item in it
        (the test set's included), or the pair ``(judged_positives, N)``.
        Its size replaces ``ocs_length`` and its share of positives
        ``baserate``, so give neither with it.
    ocs_length : int, optional
        Items in each simulated code set; by default the population's size,
        without a population that of `velmara.rho` (10000).
    test_set_baserate_inflation, replicates, scs_kappa_threshold, \
    scs_kappa_min, scs_precision_min, scs_precision_max, method, seed : optional
        The settings of the simulation, with the defaults of `velmara.rho`,
        where they are described.
    missing : {"raise", "drop"}, default "raise"
        What an item without a label in either coding does: raise a
        ValueError, or stay out of the test set, which counts the items left
        out in ``n_dropped``.
    counts : sequence of int, optional
        How many items each position stands for (whole counts, 0 or more),
        as the distinct rows of a file and their counts; by default one each.

    Returns
    -------
    RhoResult
        rho and ``rho_at_threshold``, each with its Monte Carlo standard
        error (``se``, ``rho_at_threshold_se``) and whether the average rule
        gave it, with the observed kappa, the test set's length and the
        settings; ``print(result)`` states it in words.

    Raises
    ------
    TypeError, ValueError
        For labels that `velmara.confusion_matrix` does not take, a test
        set whose kappa is below 0 or undefined, and settings that `velmara.rho` does
        not take, and ranges and a base rate that admit no code set
        (messages start with "rho_test:"). (When only the threshold kappa
        admits none, ``rho_at_threshold`` is NaN.)

    Examples
    --------
    >>> import velmara
    >>> reference = [1] * 14 + [0] * 2 + [1] * 2 + [0] * 62
    >>> judged    = [1] * 14 + [1] * 2 + [0] * 2 + [0] * 62
    >>> result = velmara.rho_test(reference, judged, scs_kappa_threshold=0.65)
    >>> result.kappa, result.test_set_length, result.baserate
    (0.8437499999999998, 80, 0.2)
    >>> result.rho, round(result.se, 4), result.rho_at_threshold
    (0.0075, 0.0031, 0.02125)
    >>> print(result)
    rho = 0.0075 (Monte Carlo standard error 0.0031, 800 replicates)
    In 6 of 800 simulated code sets, with kappas spread evenly between 0.4 and 0.65, the
    test set of 80 items (positive label 1) reached the observed kappa 0.8437499999999998.
    rho at the threshold = 0.02125 (Monte Carlo standard error 0.0051, 800 replicates)
    In 17 of 800 simulated code sets, all with kappa 0.65, the test set of 80 items
    (positive label 1) reached the observed kappa 0.8437499999999998.
    Each simulated code set has 10000 items at the test set's base rate, 0.2; the population
    (--population FILE, population= in Python) gives its own.
    rho supports: the method's average over kappas from 0.4 to 0.65, comparable with
    published rho values.
    rho at the threshold supports: a test of "kappa <= 0.65", passing a coder at or below
    the threshold with a chance of about its level or less.
    """
    function = "rho_test"
    from velmara._categories import two_label_table

    labelled, n_dropped, item_counts = weighted_present(
        function, {"judged": judged, "reference": reference}, missing, counts)
    if positive is not None:
        _check_positive(function, positive)
    if item_counts is None:
        table = two_label_table(function, labelled, positive, "the rho test")
    else:  # counted rows hold codings of two labels
        table = table_of(function, labelled, 1 if positive is None else positive,
                         match_positive_form=True, weights=item_counts)
    positive = 1 if positive is None else positive
    code_set = None
    if population is not None:
        code_set = judged_counts(function, population, positive)
    result = rho_of_table(function, table, baserate, test_set_baserate_inflation, ocs_length,
                          replicates, scs_kappa_threshold, scs_kappa_min, scs_precision_min,
                          scs_precision_max, method, seed, code_set)
    return dataclasses.replace(result, n_dropped=n_dropped, positive=positive)


def rho_of_table(function: str, table: ConfusionMatrix, baserate: float | None,
                 test_set_baserate_inflation: float, ocs_length: int | None, replicates: int,
                 scs_kappa_threshold: float, scs_kappa_min: float, scs_precision_min: float,
                 scs_precision_max: float, method: str, seed: int,
                 code_set: tuple[int, int] | None = None) -> RhoResult:
    """`rho_test` of the test set's table and, when known, the code set's judged positives
    and size; messages start with `function`."""
    test_set_length = sum(table)
    source = "test set" if baserate is None else "given"
    if code_set is not None:
        for name, value in (("baserate", baserate), ("ocs_length", ocs_length)):
            if value is not None:
                raise ValueError(f"{function}: the population gives the code set's base rate "
                                 f"and size; drop {name}")
        judged_positives, N = code_set
        if N < test_set_length:
            raise ValueError(f"{function}: the population must hold the test set, but its "
                             f"{N} items are fewer than the test set's {test_set_length}")
        baserate, ocs_length, source = judged_positives / N, N, "population"
    if ocs_length is None:
        ocs_length = RHO_DEFAULTS.ocs_length
    if math.isnan(native._defined_metrics(function, tuple(table))["estimates"][-1]):
        raise ValueError(f"{function}: the test set's kappa is undefined: the expected "
                         "agreement is 1, both codings put every item in one class")
    kappa = kappa_from_counts(*table)
    if kappa < 0:
        raise ValueError(f"{function}: the test set's kappa is {kappa:.4g}, below 0; the rho "
                         "test needs a kappa in [0, 1]")
    if baserate is None:
        baserate = (table.tp + table.fp) / test_set_length
    try:
        return rho_result(kappa, baserate, test_set_length, test_set_baserate_inflation,
                          ocs_length, replicates, scs_kappa_threshold, scs_kappa_min,
                          scs_precision_min, scs_precision_max, method, seed, source)
    except (TypeError, ValueError, MemoryError) as error:
        raise _checks.as_said_by(function, "rho", error) from None


def rho_result(x: float, baserate: float, test_set_length: int,
               test_set_baserate_inflation: float, ocs_length: int, replicates: int,
               scs_kappa_threshold: float, scs_kappa_min: float, scs_precision_min: float,
               scs_precision_max: float, method: str, seed: int,
               baserate_source: str = "given") -> RhoResult:
    """`velmara.rho` of these arguments, and of every code set at the threshold, with their
    Monte Carlo errors, as a `RhoResult`; `baserate_source` says where the code set's base
    rate and size came from."""
    settings = (x, baserate, test_set_length, test_set_baserate_inflation, ocs_length,
                replicates, scs_kappa_threshold)
    precisions = (scs_precision_min, scs_precision_max)
    rho = _rho.rho(*settings, scs_kappa_min, *precisions, method, seed)
    try:  # the fast method needs a range of kappas: one kappa takes the standard method
        at_threshold = _rho.rho(*settings, scs_kappa_threshold, *precisions, "standard", seed)
    except _rho.NoCodeSet:  # no precision in the range fits the threshold kappa
        at_threshold = math.nan
    # The arguments have passed rho's checks: plain numbers for the result.
    return RhoResult(rho=rho, kappa=float(x), test_set_length=int(test_set_length),
                     baserate=float(baserate), ocs_length=int(ocs_length),
                     baserate_source=baserate_source, scs_kappa_min=float(scs_kappa_min),
                     scs_kappa_threshold=float(scs_kappa_threshold),
                     replicates=int(replicates), method=method, seed=int(seed),
                     se=_share_se(rho, replicates), average_exceeded=rho == 1.0,
                     rho_at_threshold=at_threshold,
                     rho_at_threshold_se=_share_se(at_threshold, replicates),
                     rho_at_threshold_average_exceeded=at_threshold == 1.0)


def _share_se(rho: float, replicates: int) -> float:
    """The binomial standard error of a counted share; NaN for the 1.0 of the average rule
    (the core's mark of an average above x, see `RhoResult`), which counts no share."""
    return math.nan if rho == 1.0 else math.sqrt(rho * (1.0 - rho) / replicates)
