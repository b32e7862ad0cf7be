"""The rho test: does a kappa seen on a test set generalise?"""

import math

from velmara import _checks, _core
from velmara._core import RHO_DEFAULTS, native

_METHODS = ("standard", "fast")


class NoCodeSet(ValueError):
    """The ranges of kappa and precision and the base rate admit no code set."""


@_checks.public
def rho(x: float, baserate: float, test_set_length: int,
        test_set_baserate_inflation: float = RHO_DEFAULTS.test_set_baserate_inflation,
        ocs_length: int = RHO_DEFAULTS.ocs_length, replicates: int = RHO_DEFAULTS.replicates,
        scs_kappa_threshold: float = RHO_DEFAULTS.scs_kappa_threshold,
        scs_kappa_min: float = RHO_DEFAULTS.scs_kappa_min,
        scs_precision_min: float = RHO_DEFAULTS.scs_precision_min,
        scs_precision_max: float = RHO_DEFAULTS.scs_precision_max,
        method: str = "standard", seed: int = 0) -> float:
    """Does my kappa on a test set generalise to the whole code set?

    Simulates ``replicates`` code sets of ``ocs_length`` items and draws a
    test set of ``test_set_length`` items from each. rho is the share of
    simulated code sets, with kappas spread evenly between
    ``scs_kappa_min`` and the threshold ``scs_kappa_threshold``, whose test
    set reaches the observed kappa x. One rule comes first: when the
    simulated test sets' kappas average above x, rho is 1.0, whatever that
    share. A small rho says that code sets with a kappa in that range (and a
    precision in its range) rarely give a test set whose kappa reaches x; it
    speaks of the simulated code sets only. rho is a share of random draws:
    its Monte Carlo standard error is sqrt(rho * (1 - rho) / replicates),
    which more replicates shrink (`velmara.rho_test` reports it). The draws
    come from a generator seeded with ``seed``: equal arguments give equal
    results.

    Parameters
    ----------
    x : float
        The kappa observed on the test set, in [0, 1].
    baserate : float
        Share of the code set that the first coder marks positive, in
        [0, 1].
    test_set_length : int
        Items in the test set, 1 to ``ocs_length``.
    test_set_baserate_inflation : float, default 0.0
        Share of each test set drawn from the first coder's positives
        before the rest is drawn at random, in [0, 1]. The
        positives it asks for, ``ceil(share * test_set_length)``, must not
        outnumber the code set's, ``round(baserate * ocs_length)`` (at
        least 1).
    ocs_length : int, default 10000
        Items in each simulated code set, 1 or more.
    replicates : int, default 800
        Number of simulated code sets, 1 or more.
    scs_kappa_threshold : float, default 0.9
        The kappa the code set should exceed: upper end of the simulated
        kappas, in [``scs_kappa_min``, 1].
    scs_kappa_min : float, default 0.4
        Lower end of the simulated kappas, in [0, 1].
    scs_precision_min : float, default 0.6
        Lower end of the simulated precisions, in [0, 1].
    scs_precision_max : float, default 1.0
        Upper end of the simulated precisions, in [``scs_precision_min``,
        1].
    method : str, default "standard"
        ``"standard"`` simulates item by item; ``"fast"`` works on the
        counts alone and is much quicker for large code sets. Their results
        differ. The fast method needs a kappa range and a precision range of
        more than one value each.
    seed : int, default 0
        Seed of the random generator, 0 to 2**64 - 1.

    Returns
    -------
    float
        rho, in [0, 1]; a multiple of 1 / ``replicates``. A 1.0 comes from
        the average rule (a counted share of 1.0 needs every simulated kappa
        to reach x, which puts their average above x too unless all equal x).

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
        kappa or precision range of one value; and "rho: no code set at
        baserate ... has a kappa in ... and a precision in ..." when the
        ranges and the base rate admit no code set.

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
    positives = _core.code_set_positives(baserate, ocs_length, method)
    wanted = math.ceil(inflation * test_set_length)
    if wanted > positives:
        raise ValueError(f"{function}: test_set_baserate_inflation = {inflation:g} asks for "
                         f"{wanted} positives in each test set of {test_set_length}, but a "
                         f"code set of {ocs_length} items at baserate {baserate:g} holds "
                         f"only {positives}")
    try:
        return native.rho(x, baserate, test_set_length, inflation, ocs_length, replicates,
                          scs_kappa_threshold, scs_kappa_min, scs_precision_min,
                          scs_precision_max, method, seed)
    except RuntimeError as error:
        if not _core.no_code_set(error):
            raise
        raise NoCodeSet(f"{function}: no code set at baserate {baserate:g} has a kappa in "
                         f"[{scs_kappa_min:g}, {scs_kappa_threshold:g}] and a precision in "
                         f"[{scs_precision_min:g}, {scs_precision_max:g}]") from None

