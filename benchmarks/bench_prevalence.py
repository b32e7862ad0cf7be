"""prevalence on a population of a million judged labels and ten thousand checked items.

The peer is the arithmetic alone: the population's judged positives counted
by NumPy and the checked items' table (`confusion_matrix`), without the
intervals, so the ratio shows the share of the time spent on them.
"""

import numpy as np
from run import Workload

import velmara

POPULATION, CHECKED = 1_000_000, 10_000

rng = np.random.default_rng(0)
truth = rng.random(POPULATION) < 0.3
judged = np.where(rng.random(POPULATION) < 0.9, truth, ~truth).astype(int)
checked = rng.choice(POPULATION, CHECKED, replace=False)
reference, sample = truth[checked].astype(int), judged[checked]
counts = (int(judged.sum()), POPULATION)


def counting_alone():
    int(np.count_nonzero(judged == 1))
    velmara.confusion_matrix(reference, sample)


WORKLOADS = [
    Workload("prevalence(1e6 population labels, 1e4 checked items)",
             lambda: velmara.prevalence(reference, sample, population=judged),
             peer=counting_alone, peer_label="counting alone"),
    Workload("prevalence(population as counts, 1e4 checked items)",
             lambda: velmara.prevalence(reference, sample, population=counts)),
    Workload("prevalence(1e6 population labels, 1e4 checked, difference)",
             lambda: velmara.prevalence(reference, sample, population=judged,
                                        method="difference")),
]
