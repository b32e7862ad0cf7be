"""evaluate on 10^3, 10^6 and 10^7 NumPy labels, beside a NumPy multinomial bootstrap.

The peer is what a user would write with NumPy alone: count the four cells
from the labels, draw every resample as one multinomial draw over them (the
same distribution as resampling the items with replacement), score the eight
metrics of every resample and take percentile intervals. Both count the
labels, so the ratio shows evaluate's cost against the least a bootstrap
of the same labels can do; both use the default 2000 resamples.
"""

import numpy as np
from bench_long_calls import interrupt_latency
from run import Workload

import velmara

RESAMPLES = 2000

rng = np.random.default_rng(0)
LABELS = {}
for size in (10**3, 10**6, 10**7):
    reference = rng.integers(0, 2, size)
    LABELS[size] = (reference, np.where(rng.random(size) < 0.9, reference, 1 - reference))


def numpy_bootstrap(reference, judged):
    """Percentile intervals of the eight metrics from multinomial resamples, in NumPy."""
    cells = np.bincount(2 * (judged != 1) + (reference != 1), minlength=4)  # tp fp fn tn
    n = cells.sum()
    draws = np.random.default_rng(0).multinomial(n, cells / n, size=RESAMPLES).T
    tp, fp, fn, tn = draws
    with np.errstate(invalid="ignore", divide="ignore"):
        positives, truth = tp + fp, tp + fn
        observed = (tp + tn) / n
        expected = (positives * truth + (n - positives) * (n - truth)) / n / n
        metrics = np.stack([positives / n, truth / n, tp / positives, tp / truth, observed,
                            fp / positives, fn / (fn + tn), (observed - expected) / (1 - expected)])
    return np.nanpercentile(metrics, [2.5, 97.5], axis=1), np.nanstd(metrics, axis=1, ddof=1)


WORKLOADS = [
    Workload(f"evaluate({size:.0e} NumPy labels, n_bootstrap={RESAMPLES})",
             lambda labels=labels: velmara.evaluate(*labels),
             peer=lambda labels=labels: numpy_bootstrap(*labels),
             peer_label="NumPy multinomial bootstrap")
    for size, labels in LABELS.items()
]

ROWS = [("Ctrl-C latency of evaluate's resampling, n_bootstrap=10^7", lambda: sorted(
    interrupt_latency("_resample_table('evaluate', (40, 10, 5, 45), 10**7, 0)")
    for _ in range(5))[2])]
