"""Sweeps: how the throughput of a grid of calls grows with the threads that run it."""

import os
from concurrent.futures import ThreadPoolExecutor

from run import Workload

import velmara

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
