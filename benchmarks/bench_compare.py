"""compare on 10^5 items with 2000 paired resamples, beside p_diff on the same two tables.

After the joint table is built, a resample is one multinomial draw of its
eight cells, so the time does not grow with the items; the peer is p_diff,
the core's test of the two tables as independent samples, with as many
resamples per table.
"""

import numpy as np
from run import Workload

import velmara

ITEMS, RESAMPLES = 100_000, 2000

rng = np.random.default_rng(0)
reference = rng.integers(0, 2, ITEMS)
judged_a = np.where(rng.random(ITEMS) < 0.9, reference, 1 - reference)
judged_b = np.where(rng.random(ITEMS) < 0.95, judged_a, 1 - judged_a)
table_a = velmara.confusion_matrix(reference, judged_a)
table_b = velmara.confusion_matrix(reference, judged_b)
tenfold = [np.tile(coding, 10) for coding in (reference, judged_a, judged_b)]

WORKLOADS = [
    Workload(f"compare(1e5 NumPy labels, accuracy, n_bootstrap={RESAMPLES})",
             lambda: velmara.compare(reference, judged_a, judged_b, n_bootstrap=RESAMPLES),
             peer=lambda: velmara.p_diff(*table_a, *table_b, 0, "accuracy",
                                         n_bootstrap=RESAMPLES),
             peer_label="p_diff"),
    Workload(f"compare(1e5 NumPy labels, kappa, n_bootstrap={RESAMPLES})",
             lambda: velmara.compare(reference, judged_a, judged_b, metric="kappa",
                                     n_bootstrap=RESAMPLES)),
    Workload(f"compare(1e6 NumPy labels, accuracy, n_bootstrap={RESAMPLES})",
             lambda: velmara.compare(*tenfold, n_bootstrap=RESAMPLES)),
]
