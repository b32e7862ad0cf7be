"""How far prevalence's difference interval lies from the prediction-powered interval.

For a population of N = 10**6 items whose judged coding has the given
accuracy on both classes, draws checked samples of n items without
replacement, and compares the ends of `velmara.prevalence(...,
method="difference")` with the classical prediction-powered interval
computed by hand: the mean of the judged labels over the unchecked items
plus the checked items' mean of reference minus judged label, with the
normal interval of the two sample variances (ddof 1) added. Prints the
median and the largest distance of either end per design.

    python benchmarks/ppi_distance.py [--samples 500]
"""

from __future__ import annotations

import argparse
import math
from statistics import NormalDist

import numpy as np

import velmara

N = 10**6
SIZES = (100, 200, 300, 1000)
PREVALENCES = (0.01, 0.02, 0.05, 0.3)
ACCURACIES = (0.85, 0.95)
Z = NormalDist().inv_cdf(0.975)


def by_hand(sample: np.ndarray, judged_positive: int) -> tuple[float, float]:
    """The prediction-powered interval from the checked cells (tp, fp, fn, tn)."""
    tp, fp, fn, tn = (int(c) for c in sample)
    n = tp + fp + fn + tn
    rest_positive, rest = judged_positive - tp - fp, N - n
    share_rest = rest_positive / rest
    differences = np.repeat([0, -1, 1, 0], [tp, fp, fn, tn])  # reference minus judged
    theta = share_rest + differences.mean()
    half = Z * math.sqrt(differences.var(ddof=1) / n
                         + share_rest * (1 - share_rest) * rest / (rest - 1) / rest)
    return theta - half, theta + half


def design(n: int, prevalence: float, accuracy: float, samples: int,
           rng: np.random.Generator) -> tuple[float, float]:
    cells = np.array([prevalence * accuracy, (1 - prevalence) * (1 - accuracy),
                      prevalence * (1 - accuracy), (1 - prevalence) * accuracy])
    population = np.round(cells * N).astype(int)
    population[3] = N - population[:3].sum()
    judged_positive = int(population[0] + population[1])
    distances = []
    for _ in range(samples):
        sample = rng.multivariate_hypergeometric(population, n)
        labels = {"reference": [1] * (sample[0] + sample[2]) + [0] * (sample[1] + sample[3]),
                  "judged": [1] * sample[0] + [0] * sample[2] + [1] * sample[1]
                  + [0] * sample[3]}
        result = velmara.prevalence(labels["reference"], labels["judged"],
                                    population=(judged_positive, N), method="difference")
        low, high = by_hand(sample, judged_positive)
        distances.append(max(abs(result.ci_lo - low), abs(result.ci_hi - high)))
    return float(np.median(distances)), float(np.max(distances))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=500)
    options = parser.parse_args()
    rng = np.random.default_rng(5)
    print(f"distance of the difference interval's ends from the prediction-powered ones, "
          f"N = {N}, {options.samples} samples per design: median / largest")
    print(f"{'n':>5} {'prev':>6} {'accuracy':>9}  {'median':>8} {'largest':>8}")
    for n in SIZES:
        for prevalence in PREVALENCES:
            for accuracy in ACCURACIES:
                median, largest = design(n, prevalence, accuracy, options.samples, rng)
                print(f"{n:>5} {prevalence:>6g} {accuracy:>9g}  {median:>8.4f} {largest:>8.4f}")


if __name__ == "__main__":
    main()
