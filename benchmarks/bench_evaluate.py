"""evaluate on a million NumPy labels, beside the core calls it makes on the same table.

The peer is the core alone (calculate_metrics, bootstrap_metrics and
metrics_range on the finished table), so the ratio shows the share of
evaluate's time spent outside the core: 1 - ratio. The bootstrap resamples a
million items each round, so a smaller number of rounds keeps the run short;
the label handling does not depend on it.
"""

import numpy as np
from run import Workload

import _velmara as v
import velmara

ITEMS, POPULATION, ROUNDS = 1_000_000, 10_000_000, 50

rng = np.random.default_rng(0)
reference = rng.integers(0, 2, ITEMS)
judged = np.where(rng.random(ITEMS) < 0.9, reference, 1 - reference)
table = velmara.confusion_matrix(reference, judged)
share = (table.tp + table.fp) / ITEMS
judged_10x, reference_10x = np.tile(judged, 10), np.tile(reference, 10)


def core_alone():
    v.calculate_metrics(*table)
    v.bootstrap_metrics(*table, ITEMS, 0, ROUNDS, 0.95)
    v.metrics_range(*table, POPULATION, share, 0.05)


WORKLOADS = [
    Workload(f"evaluate(1e6 NumPy labels, N=1e7, n_bootstrap={ROUNDS})",
             lambda: velmara.evaluate(reference, judged, N=POPULATION, n_bootstrap=ROUNDS),
             peer=core_alone, peer_label="core calls alone"),
    Workload("confusion_matrix(1e6 NumPy labels)",
             lambda: velmara.confusion_matrix(reference, judged)),
    Workload("confusion_matrix(1e7 NumPy labels)",
             lambda: velmara.confusion_matrix(reference_10x, judged_10x)),
]
