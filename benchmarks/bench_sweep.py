"""Sweeps: how the throughput of a grid of calls grows with the threads that run it."""

import os
from concurrent.futures import ThreadPoolExecutor

from bench_long_calls import sigint_latency
from run import Workload, wall_and_cpu

import velmara
from velmara import _velmara

WORKERS = [1, 2, 4, 8]
DEFAULT_THREADS = len(os.sched_getaffinity(0))

# 64 combinations each.
GRIDS = {
    "bootstrap_metrics": (velmara.bootstrap_metrics, {
        "tp": [40, 30, 20, 10], "fp": 10, "fn": [5, 15, 25, 35], "tn": 45,
        "n_sample": [100, 200, 300, 400]}),
    "n_diff2 N=10^5": (velmara.n_diff2, {
        "tp1": 40, "fp1": 10, "fn1": 5, "tn1": 45, "tp2": [30, 33, 36, 38],
        "fp2": [15, 12, 10, 8], "fn2": 10, "tn2": 40,
        "metric": ["accuracy", "kappa", "precision", "recall"], "N": 10**5}),
}


def on(threads, function, grid):
    """A sweep on a pool of threads started once, as a long session would keep it."""
    pool = ThreadPoolExecutor(threads)
    return lambda: velmara.sweep(function, grid, executor=pool)


WORKLOADS = [
    Workload(f"sweep of 64 x {name} on {threads} thread{'s' * (threads > 1)}",
             on(threads, function, grid),
             None if threads == 1 else on(1, function, grid), "1 thread")
    for name, (function, grid) in GRIDS.items() for threads in WORKERS
] + [
    Workload(f"sweep of 64 x {name} on the default pool ({DEFAULT_THREADS} threads)",
             lambda function=function, grid=grid: velmara.sweep(function, grid),
             on(1, function, grid), "1 thread")
    for name, (function, grid) in GRIDS.items()
]


# 32 short calls (microseconds each) and 32 long ones (tens of milliseconds each),
# swept on the default pool beside a plain loop of the same calls.
SHORT_AND_LONG = {
    "power": (velmara.power, {"n": [50 + 10 * k for k in range(32)], "x": 0.9, "N": 10**4}),
    "rho": (velmara.rho, {"x": 0.8, "baserate": 0.2, "test_set_length": 200,
                          "seed": list(range(32))}),
}


def loop_of(function, grid):
    def loop():
        return [function(**settings) for settings in velmara._sweep._Grid(
            velmara._sweep._grid_values(grid))]
    return loop


WORKLOADS += [
    Workload(f"sweep of 32 x {name}, default pool", lambda function=function, grid=grid:
             velmara.sweep(function, grid), loop_of(function, grid), "plain loop")
    for name, (function, grid) in SHORT_AND_LONG.items()
]


# 32 intervals of a population of a million: sums of a few thousand terms.
INTERVALS = {"n_pos": [40000 + 500 * k for k in range(32)], "n": 100000, "N": 10**6}


def one_by_one():
    for n_pos in INTERVALS["n_pos"]:
        velmara.hyper_range(n_pos, INTERVALS["n"], INTERVALS["N"])


def on_one_thread(call):
    """call with every long sum on one thread."""
    def run():
        _velmara._set_num_threads(1)
        try:
            return call()
        finally:
            _velmara._set_num_threads(8)
    return run


def sweep_of_intervals():
    return velmara.sweep(velmara.hyper_range, INTERVALS)


def cpu_beside_one_by_one():
    """The CPU time of the sweep on its default pool beside that of the calls one by one
    on one thread (ratio above 1 / 1.3: at most 1.3 times the CPU)."""
    return wall_and_cpu(sweep_of_intervals)[1], "one by one on 1 thread", \
        wall_and_cpu(on_one_thread(one_by_one))[1]


def wall_beside_one_thread():
    """The wall time of the sweep on its default pool beside that of the same sweep with
    set_num_threads(1)."""
    return wall_and_cpu(sweep_of_intervals)[0], "set_num_threads(1)", \
        wall_and_cpu(on_one_thread(sweep_of_intervals))[0]


# 64 evaluate calls of 10^5 labels and 10^6 resamples each, running for seconds in all.
CTRL_C_CHILD = """
import numpy, velmara
rng = numpy.random.default_rng(1)
reference = rng.integers(0, 2, 100000)
judged = numpy.where(rng.random(100000) < 0.9, reference, 1 - reference)
print("started", flush=True)
try:
    velmara.sweep(velmara.evaluate, {"reference": [reference], "judged": [judged],
                                     "n_bootstrap": [10**6 + k for k in range(64)]})
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def ctrl_c_latency(after=1.0):
    """Seconds from SIGINT, sent while the calls run, to the sweep's KeyboardInterrupt."""
    return sigint_latency(CTRL_C_CHILD, "the sweep", after)


ROWS = [
    ("sweep of 32 x hyper_range(N=10^6), default pool: CPU time", cpu_beside_one_by_one),
    ("sweep of 32 x hyper_range(N=10^6), default pool: wall time", wall_beside_one_thread),
    ("Ctrl-C latency of a sweep of 64 x evaluate (median of 5)",
     lambda: sorted(ctrl_c_latency() for _ in range(5))[2]),
]
