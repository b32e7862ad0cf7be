"""compare on 10 and 10^6 NumPy labels, beside a NumPy paired multinomial bootstrap.

The peer is what a user would write with NumPy alone: count the eight joint
cells of the two codings and the reference, draw every paired resample as
one multinomial draw over them, score the metric of both codings and take a
percentile interval of the difference. Both count the labels and use 2000
resamples. Further rows: compare on 4 threads against 1 (the resampling
releases the interpreter lock), and how fast Ctrl-C stops 10^7 resamples.
"""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
from bench_long_calls import interrupt_latency
from run import Workload

import velmara

RESAMPLES, THREADS, CALLS_PER_BATCH = 2000, 4, 64

rng = np.random.default_rng(0)
LABELS = {}
for size in (10, 10**6):
    reference = rng.integers(0, 2, size)
    judged_a = np.where(rng.random(size) < 0.9, reference, 1 - reference)
    LABELS[size] = (reference, judged_a, np.where(rng.random(size) < 0.95, judged_a,
                                                  1 - judged_a))


def numpy_paired_bootstrap(reference, judged_a, judged_b):
    """The accuracy difference's interval from paired multinomial resamples, in NumPy."""
    codes = 4 * (judged_a != 1) + 2 * (judged_b != 1) + (reference != 1)
    joint = np.bincount(codes, minlength=8)
    n = joint.sum()
    draws = np.random.default_rng(0).multinomial(n, joint / n, size=RESAMPLES)
    # Only A right: cells a+ b- r+ (2) and a- b+ r- (5); only B right: 4 and 3.
    differences = (draws[:, 2] + draws[:, 5] - draws[:, 4] - draws[:, 3]) / n
    return np.percentile(differences, [2.5, 97.5]), np.std(differences, ddof=1)


def batch(labels, threads, n_bootstrap=RESAMPLES):
    """A batch of compare calls on a pool of threads started once."""
    pool = ThreadPoolExecutor(threads)

    def run():
        for future in [pool.submit(velmara.compare, *labels, n_bootstrap=n_bootstrap)
                       for _ in range(CALLS_PER_BATCH)]:
            future.result()
    return run


WORKLOADS = [
    Workload(f"compare({size:.0e} NumPy labels, accuracy, n_bootstrap={RESAMPLES})",
             lambda labels=labels: velmara.compare(*labels),
             peer=lambda labels=labels: numpy_paired_bootstrap(*labels),
             peer_label="NumPy paired multinomial bootstrap")
    for size, labels in LABELS.items()
] + [
    Workload(f"{CALLS_PER_BATCH} x compare(10 labels) on {THREADS} threads",
             batch(LABELS[10], THREADS), batch(LABELS[10], 1), "1 thread"),
    Workload(f"{CALLS_PER_BATCH} x compare(10 labels, n_bootstrap=20000) on {THREADS} threads",
             batch(LABELS[10], THREADS, 20_000), batch(LABELS[10], 1, 20_000), "1 thread"),
    Workload(f"compare(1e6 NumPy labels, kappa, n_bootstrap={RESAMPLES})",
             lambda: velmara.compare(*LABELS[10**6], metric="kappa")),
]

ROWS = [("Ctrl-C latency of compare's resampling, n_bootstrap=10^7", lambda: sorted(
    interrupt_latency("_resample_pair('compare', (40, 3, 5, 2, 4, 6, 1, 39), 'accuracy', "
                      "10**7, 0, 0.95)") for _ in range(5))[2])]
