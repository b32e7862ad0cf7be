from run import Workload

import _velmara as v

try:
    from scipy.stats import hypergeom
except ImportError:  # the comparison with scipy is skipped
    hypergeom = None

# (q, K, N_minus_K, n): tails of populations from one million to one hundred million.
LARGE_TAILS = [
    (49500, 500000, 500000, 100000),
    (50000, 500000, 500000, 100000),
    (450000, 900000, 100000, 500000),
    (25000000, 50000000, 50000000, 50000000),
]


def scipy_tail(q, K, N_minus_K, n):
    return hypergeom.cdf(q, K + N_minus_K, K, n)


def largest_relative_difference():
    return max(abs(v.phyper(*args) - scipy_tail(*args)) / scipy_tail(*args) for args in LARGE_TAILS)


WORKLOADS = [
    Workload("ps_proportion(0.9)", lambda: v.ps_proportion(0.9)),
    Workload("ps_kappa(0.6, 0.2)", lambda: v.ps_kappa(0.6, 0.2)),
    Workload("hyper_range(50000, 100000, 1000000)", lambda: v.hyper_range(50000, 100000, 1000000)),
    Workload("n_diff2(40, 10, 5, 45, 35, 15, 10, 40, \"accuracy\", 1000000)",
             lambda: v.n_diff2(40, 10, 5, 45, 35, 15, 10, 40, "accuracy", 1000000)),
]



def on_threads(count, call):
    """call with long sums limited to count threads."""
    def run():
        v._set_num_threads(count)
        return call()
    return run


def threads_used(count):
    v._set_num_threads(count)
    return v._get_num_threads()


# Large populations: the thread count used beside one thread.
LARGE_POPULATIONS = [
    ("hyper_range(5*10**7, 10**8, 10**9)", lambda: v.hyper_range(5 * 10**7, 10**8, 10**9)),
    ("n_diff2(40, 10, 5, 45, 35, 15, 10, 40, \"accuracy\", 10**8)",
     lambda: v.n_diff2(40, 10, 5, 45, 35, 15, 10, 40, "accuracy", 10**8)),
    ("metrics_range(4e8, 4e8, 5e8, 5e8, 2**31-1, 0.5)",
     lambda: v.metrics_range(4e8, 4e8, 5e8, 5e8, N=2**31 - 1, baserate=0.5)),
]
_most = threads_used(8)
WORKLOADS += [
    Workload(f"{name} on {_most} threads", on_threads(_most, call), peer=on_threads(1, call),
             peer_label="1 thread")
    for name, call in LARGE_POPULATIONS
]
v._set_num_threads(8)

if hypergeom is not None:
    WORKLOADS.append(Workload(
        f"phyper on {len(LARGE_TAILS)} large tails "
        f"(max rel. diff. {largest_relative_difference():.1e})",
        lambda: [v.phyper(*args) for args in LARGE_TAILS],
        peer=lambda: [scipy_tail(*args) for args in LARGE_TAILS],
        peer_label="scipy hypergeom.cdf"))
