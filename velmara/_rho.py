"""The rho test: does a kappa seen on a test set generalise?"""

import _velmara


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
        Items in the test set, 0 to ``ocs_length``.
    test_set_baserate_inflation : float
        Share of each test set drawn from the first coder's positives
        before the rest is drawn at random, in [0, 1]; usually 0.0.
    ocs_length : int
        Items in each simulated code set, 1 or more; usually 10000.
    replicates : int
        Number of simulated code sets, 1 or more; usually 800.
    scs_kappa_threshold : float
        The kappa the code set should exceed: upper end of the simulated
        kappas, at least ``scs_kappa_min``; usually 0.9.
    scs_kappa_min : float
        Lower end of the simulated kappas, 0 or more; usually 0.4.
    scs_precision_min : float
        Lower end of the simulated precisions, in [0, 1]; usually 0.6.
    scs_precision_max : float
        Upper end of the simulated precisions, in [``scs_precision_min``,
        1]; usually 1.0.
    method : str
        ``"standard"`` simulates item by item; ``"fast"`` works on the
        counts alone and is much quicker for large code sets. Their results
        differ.
    seed : int
        Seed of the random generator, 0 to 2**64 - 1.

    Returns
    -------
    float
        rho, in [0, 1]; a multiple of 1 / ``replicates`` unless it is 1.0.

    Raises
    ------
    ValueError
        For settings out of range, with one of the messages "x and
        OcSBaserate must be between 0 and 1.", "OcSBaserate,
        ScSKappaThreshold, and ScSKappaMin must be positive.",
        "ScSKappaThreshold must be greater than ScSKappaMin.",
        "ScSPrecisionMin and ScSPrecisionMax must be between 0 and 1.",
        "ScSPrecisionMax must be greater than ScSPrecisionMin.",
        'method must be "standard" or "fast"', "OcSLength must be at least
        1."; for test sets that cannot be
        drawn, "Not enough positives in first rater to inflate to this
        level" or "cannot take a sample larger than the population when
        'replace = FALSE'"; with the fast method, "generate_kps: empty kappa
        or precision range" for a kappa or precision range of one value.
    RuntimeError
        "Could not generate a valid set given ranges of kappa and precision"
        when the ranges and the base rate admit no code set; with the fast
        method, "randi(): incorrect distribution parameters; a must be less
        than b" for test sets that cannot be drawn and "mean(): object has
        no elements" without replicates.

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
    return _velmara.rho(x, baserate, test_set_length, test_set_baserate_inflation,
                        ocs_length, replicates, scs_kappa_threshold, scs_kappa_min,
                        scs_precision_min, scs_precision_max, method, seed)
