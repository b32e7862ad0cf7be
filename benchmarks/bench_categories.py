"""evaluate on 10^6 NumPy labels in 5 categories, beside a NumPy multinomial bootstrap.

The peer is what a user would write with NumPy alone: count the 25 cells of the
5 x 5 table from the labels, draw every resample as one multinomial draw over
them, score accuracy, kappa and each category's precision, recall and F1 (and
their macro averages) of every resample and take percentile intervals. Both
count the labels and use the default 2000 resamples.
"""

import numpy as np
from run import Workload

import velmara

RESAMPLES = 2000
K = 5

rng = np.random.default_rng(0)
REFERENCE = rng.integers(0, K, 10**6)
JUDGED = np.where(rng.random(10**6) < 0.8, REFERENCE, rng.integers(0, K, 10**6))


def numpy_bootstrap(reference, judged):
    """Percentile intervals of the scores of a k x k table from multinomial resamples."""
    cells = np.bincount(reference * K + judged, minlength=K * K)
    n = cells.sum()
    draws = np.random.default_rng(0).multinomial(n, cells / n, size=RESAMPLES)
    tables = draws.reshape(RESAMPLES, K, K)
    hits = np.einsum("bii->bi", tables)
    rows, columns = tables.sum(axis=2), tables.sum(axis=1)
    with np.errstate(invalid="ignore", divide="ignore"):
        accuracy = hits.sum(axis=1) / n
        expected = (rows * columns).sum(axis=1) / n / n
        kappa = (accuracy - expected) / (1 - expected)
        precision, recall = hits / columns, hits / rows
        f1 = 2 * hits / (rows + columns)
    scores = np.column_stack([accuracy, kappa, precision.mean(axis=1), recall.mean(axis=1),
                              f1.mean(axis=1), columns / n, rows / n, precision, recall, f1])
    return np.nanpercentile(scores, [2.5, 97.5], axis=0), np.nanstd(scores, axis=0, ddof=1)


WORKLOADS = [
    Workload(f"evaluate(1e+06 NumPy labels in {K} categories, n_bootstrap={RESAMPLES})",
             lambda: velmara.evaluate(REFERENCE, JUDGED),
             peer=lambda: numpy_bootstrap(REFERENCE, JUDGED),
             peer_label="NumPy multinomial bootstrap"),
]
