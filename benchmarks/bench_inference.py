import _velmara as v
from run import Workload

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

if hypergeom is not None:
    WORKLOADS.append(Workload(
        f"phyper on {len(LARGE_TAILS)} large tails (max rel. diff. {largest_relative_difference():.1e})",
        lambda: [v.phyper(*args) for args in LARGE_TAILS],
        peer=lambda: [scipy_tail(*args) for args in LARGE_TAILS],
        peer_label="scipy hypergeom.cdf"))
