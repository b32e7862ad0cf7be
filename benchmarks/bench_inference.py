import math

from run import Workload, wall_and_cpu

from velmara import _velmara as v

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
    """call with long sums limited to count threads (8 again afterwards)."""
    def run():
        v._set_num_threads(count)
        try:
            return call()
        finally:
            v._set_num_threads(8)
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


def midpoint_up(lo, hi):
    return (lo + hi + 1) // 2


def scipy_hyper_range(n_pos, n, N, alpha=0.05):
    """hyper_range's two bisections over the population's negatives, on SciPy's tails."""
    a2 = alpha / 2
    d, f = n - n_pos, N - n_pos
    if a2 > hypergeom.cdf(n_pos, N, N - d, n):
        g = f
        while g - d > 2:
            h = midpoint_up(d, g)
            if a2 > hypergeom.cdf(n_pos, N, N - h, n):
                d = h
            else:
                g = h
    if a2 > hypergeom.sf(n_pos, N, n_pos, n):
        g = d
        while f - g > 2:
            h = midpoint_up(g, f)
            if a2 > hypergeom.sf(n_pos - 1, N, N - h, n):
                f = h
            else:
                g = h
    return 1 - f / N, n_pos / n, 1 - d / N


if hypergeom is not None:
    WORKLOADS += [
        Workload(f"hyper_range{args} on 1 thread",
                 on_threads(1, lambda args=args: v.hyper_range(*args)),
                 peer=lambda args=args: scipy_hyper_range(*args),
                 peer_label="SciPy inversion of the tails")
        for args in [(3 * 10**7, 10**8, 10**9), (50000, 100000, 10**6)]
    ]


LARGEST = 2**31 - 1


def scipy_ps_proportion(x0, N, allowed_errors, alpha=0.05):
    """ps_proportion's search for the sample size on SciPy's tails: the smallest n whose
    check passes with probability at most alpha when N * x0 of the N items are correct."""
    correct = math.ceil(N * x0)
    lo, hi = allowed_errors, correct
    while hi - lo > 1:
        mid = midpoint_up(lo, hi)
        if hypergeom.sf(mid - allowed_errors - 1, N, correct, mid) > alpha:
            lo = mid
        else:
            hi = mid
    return hi


if hypergeom is not None:
    WORKLOADS += [
        Workload(f"ps_proportion({x0}, N={N}, allowed_errors={errors})",
                 lambda x0=x0, N=N, errors=errors: v.ps_proportion(x0, 0.0, N, errors),
                 peer=lambda x0=x0, N=N, errors=errors: scipy_ps_proportion(x0, N, errors),
                 peer_label="SciPy search on hypergeom.sf")
        for x0, N, errors in [(0.99, LARGEST, 1000), (0.9, 10**6, 2)]
    ]

# Each planner at the largest population beside the same call at N = 10^6.
PLANNERS = [
    ("ps_proportion(0.99, N={}, allowed_errors=1000)",
     lambda N: v.ps_proportion(0.99, 0.0, N, 1000)),
    ("ps_proportion(0.9, N={}, allowed_errors=2)", lambda N: v.ps_proportion(0.9, 0.0, N, 2)),
    ("ps_est_proportion(100000, N={}, allowed_errors=1000)",
     lambda N: v.ps_est_proportion(100000, N, 1000)),
    ("ps_est_proportion(1000, N={}, allowed_errors=5)", lambda N: v.ps_est_proportion(1000, N, 5)),
    ("ps_kappa(0.6, 0.2, N={}, allowed_errors=10)", lambda N: v.ps_kappa(0.6, 0.2, 0.0, N, 10)),
    ("ps_est_kappa(1000, 0.2, N={}, allowed_errors=5)", lambda N: v.ps_est_kappa(1000, 0.2, N, 5)),
]
WORKLOADS += [
    Workload(name.format("2**31-1"), lambda plan=plan: plan(LARGEST),
             peer=lambda plan=plan: plan(10**6), peer_label="N = 10**6")
    for name, plan in PLANNERS
]


def n_diff2_cpu(threads):
    """n_diff2 at N = 10^8 on `threads` threads: CPU seconds beside those on one thread."""
    def call():
        v.n_diff2(40, 10, 5, 45, 35, 15, 10, 40, "accuracy", 10**8)
    v._set_num_threads(threads)
    _, cpu = wall_and_cpu(call)
    v._set_num_threads(1)
    _, one = wall_and_cpu(call)
    v._set_num_threads(8)
    return cpu, "1 thread", one


# CPU time is of every thread of the process: a ratio near 1 means threads that
# do not spin.
ROWS = [(f"n_diff2(..., \"accuracy\", 10**8) on {_most} threads: CPU time",
         lambda: n_diff2_cpu(_most))]
