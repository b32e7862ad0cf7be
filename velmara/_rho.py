"""The rho test: does a kappa seen on a test set generalise?"""

import math

import _velmara

from velmara import _checks

_METHODS = ("standard", "fast")


def rho(x: float, baserate: float, test_set_length: int,
        test_set_baserate_inflation: float, ocs_length: int, replicates: int,
        scs_kappa_threshold: float, scs_kappa_min: float, scs_precision_min: float,
        scs_precision_max: float, method: str, seed: int) -> float:
    """Does my kappa on a test set generalise to the whole code set?

    Simulates ``replicates`` code sets of ``ocs_length`` items whose kappa
    lies between ``scs_kappa_min`` and ``scs_kappa_threshold``, draws a test
    set of ``test_set_length`` items from each and scores it. rho is 1.0
    when the simulated kappas average above x, and otherwise the share of
    them that reach x. A small rho (say below 0.05) says that a kappa of x
    on the test set is rarely reached when the code set's kappa is below
    the threshold, so the code set's kappa is above it. The draws come from
    a generator seeded with ``seed``: equal arguments give equal results.

    Parameters
    ----------
    x : float
        The kappa observed on the test set, in [0, 1].
    baserate : float
        Share of the code set that the first coder marks positive, in
        [0, 1].
    test_set_length : int
        Items in the test set, 1 to ``ocs_length``.
    test_set_baserate_inflation : float
        Share of each test set drawn from the first coder's positives
        before the rest is drawn at random, in [0, 1]; usually 0.0. The
        positives it asks for, ``ceil(share * test_set_length)``, must not
        outnumber the code set's, ``round(baserate * ocs_length)`` (at
        least 1).
    ocs_length : int
        Items in each simulated code set, 1 or more; usually 10000.
    replicates : int
        Number of simulated code sets, 1 or more; usually 800.
    scs_kappa_threshold : float
        The kappa the code set should exceed: upper end of the simulated
        kappas, in [``scs_kappa_min``, 1]; usually 0.9.
    scs_kappa_min : float
        Lower end of the simulated kappas, in [0, 1]; usually 0.4.
    scs_precision_min : float
        Lower end of the simulated precisions, in [0, 1]; usually 0.6.
    scs_precision_max : float
        Upper end of the simulated precisions, in [``scs_precision_min``,
        1]; usually 1.0.
    method : str
        ``"standard"`` simulates item by item; ``"fast"`` works on the
        counts alone and is much quicker for large code sets. Their results
        differ. The fast method needs a kappa range and a precision range of
        more than one value each.
    seed : int
        Seed of the random generator, 0 to 2**64 - 1.

    Returns
    -------
    float
        rho, in [0, 1]; a multiple of 1 / ``replicates`` unless it is 1.0.

    Raises
    ------
    TypeError
        For an argument of the wrong type (an int for the lengths, the
        replicates and the seed, a str for the method, a real number
        otherwise).
    ValueError
        For a setting that is not finite or outside the ranges above, such
        as "rho: x must be a finite number, got nan"; for an unknown method;
        for a test set longer than the code set or an inflation asking for
        more positives than a code set holds; with the fast method, for a
        kappa or precision range of one value.
    RuntimeError
        "Could not generate a valid set given ranges of kappa and precision"
        when the ranges and the base rate admit no code set.

    Examples
    --------
    >>> import velmara
    >>> velmara.rho(x=0.8, baserate=0.2, test_set_length=80,
    ...             test_set_baserate_inflation=0.0, ocs_length=10000, replicates=800,
    ...             scs_kappa_threshold=0.65, scs_kappa_min=0.4,
    ...             scs_precision_min=0.6, scs_precision_max=1.0,
    ...             method="standard", seed=7)
    0.01875
    """
    function = "rho"
    if not isinstance(method, str):
        raise TypeError(f"{function}: method must be a str, got {type(method).__name__}")
    if method not in _METHODS:
        raise ValueError(f'{function}: method must be "standard" or "fast", got {method!r}')
    x = _checks.share(function, "x", x)
    baserate = _checks.share(function, "baserate", baserate)
    ocs_length = _checks.integer(function, "ocs_length", ocs_length, 1)
    test_set_length = _checks.integer(function, "test_set_length", test_set_length, 1)
    _checks.at_most(function, "test_set_length", test_set_length, "ocs_length", ocs_length)
    inflation = _checks.share(function, "test_set_baserate_inflation",
                              test_set_baserate_inflation)
    replicates = _checks.integer(function, "replicates", replicates, 1)
    scs_kappa_min = _checks.share(function, "scs_kappa_min", scs_kappa_min)
    scs_kappa_threshold = _checks.within(function, "scs_kappa_threshold", scs_kappa_threshold,
                                         scs_kappa_min, 1.0)
    scs_precision_min = _checks.share(function, "scs_precision_min", scs_precision_min)
    scs_precision_max = _checks.within(function, "scs_precision_max", scs_precision_max,
                                       scs_precision_min, 1.0)
    seed = _checks.integer(function, "seed", seed, 0, _checks.SEED_MAX)
    if method == "fast" and (scs_kappa_min == scs_kappa_threshold
                             or scs_precision_min == scs_precision_max):
        raise ValueError(f"{function}: the fast method needs scs_kappa_min below "
                         "scs_kappa_threshold and scs_precision_min below scs_precision_max")
    positives = _code_set_positives(baserate, ocs_length, method)
    wanted = math.ceil(inflation * test_set_length)
    if wanted > positives:
        raise ValueError(f"{function}: test_set_baserate_inflation = {inflation:g} asks for "
                         f"{wanted} positives in each test set of {test_set_length}, but a "
                         f"code set of {ocs_length} items at baserate {baserate:g} holds "
                         f"only {positives}")
    return _velmara.rho(x, baserate, test_set_length, inflation, ocs_length, replicates,
                        scs_kappa_threshold, scs_kappa_min, scs_precision_min,
                        scs_precision_max, method, seed)


def _code_set_positives(baserate: float, ocs_length: int, method: str) -> int:
    """The first coder's positives in every simulated code set: baserate * ocs_length
    rounded, ties to even by the standard method and away from 0 by the fast one, at
    least 1."""
    share = baserate * ocs_length
    if method == "standard":
        return max(1, round(share))
    whole = math.floor(share)
    return max(1, whole + 1 if share - whole >= 0.5 else whole)
