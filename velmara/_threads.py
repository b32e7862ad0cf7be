"""How many threads a long hypergeometric sum may use."""

import numbers

from velmara import _checks
from velmara._core import native


@_checks.public
def set_num_threads(n: int) -> None:
    """Let long hypergeometric sums use at most n threads.

    Sums of many terms in `phyper`, `hyper_range`, `metrics_range`,
    `n_diff2` and the planners compute their terms on several threads and
    add them in a fixed order, so their results are the same for every
    thread count. By default they use up to 8 threads, no more than the CPUs
    this process may run on; ``set_num_threads(1)`` makes every sum serial.
    The setting holds for the whole process; the calls of a `sweep` on its
    default pool each take a share of it. The threads are one pool shared
    by all calls and asleep between sums.

    Parameters
    ----------
    n : int
        The most threads, 1 or more; counts above 8 or above the CPUs
        available give the largest number available.

    Raises
    ------
    TypeError
        If n is not an int.
    ValueError
        If n is below 1.

    Examples
    --------
    >>> import velmara
    >>> before = velmara.get_num_threads()
    >>> velmara.set_num_threads(1)
    >>> velmara.get_num_threads()
    1
    >>> velmara.set_num_threads(before)
    """
    if isinstance(n, bool) or not isinstance(n, numbers.Integral):
        raise TypeError(f"set_num_threads: n must be an int, not {type(n).__name__}")
    if n < 1:
        raise ValueError(f"set_num_threads: n must be at least 1, got {n}")
    native._set_num_threads(min(int(n), 2**31 - 1))


@_checks.public
def get_num_threads() -> int:
    """How many threads may a long hypergeometric sum use now?

    Returns
    -------
    int
        The limit of `set_num_threads` (8 at first), lowered to the CPUs
        this process may run on and to 8.

    Examples
    --------
    >>> import velmara
    >>> 1 <= velmara.get_num_threads() <= 8
    True
    """
    return int(native._get_num_threads())
