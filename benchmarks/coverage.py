"""Coverage of evaluate's 95% intervals, by simulation.

For each design (items n, prevalence of the reference's positive label, the
judged coding's sensitivity and specificity) draws many data sets, runs
`velmara.evaluate` with interval="auto" (Wilson for the shares, BCa for kappa)
and interval="percentile" on each, and prints the share of data sets whose
interval holds the design's true value; then the exact coverage of the
shares' interval for a binomial count of 10 to 1000 items. Data sets on which a metric is
undefined are left out of its share. With the default 1000 data sets per
design, a share near 0.95 has a Monte Carlo standard error of about 0.007.

    python benchmarks/coverage.py               # 1000 data sets per design
    python benchmarks/coverage.py --datasets 200
"""

from __future__ import annotations

import argparse
import itertools
import math

import numpy as np

import velmara
from velmara._intervals import wilson

METRICS = ("baserate", "baserate2", "precision", "recall", "accuracy", "FDR", "FOR", "kappa")
SIZES = (50, 200, 1000)
PREVALENCES = (0.05, 0.3, 0.5)
ACCURACIES = ((0.8, 0.9), (0.95, 0.97))  # (sensitivity, specificity)
LEVEL = 0.95


def truth(prevalence: float, sensitivity: float, specificity: float) -> dict[str, float]:
    """The metrics of the design's population, from its cell probabilities."""
    tp, fn = prevalence * sensitivity, prevalence * (1 - sensitivity)
    tn, fp = (1 - prevalence) * specificity, (1 - prevalence) * (1 - specificity)
    positives = tp + fp
    expected = positives * prevalence + (1 - positives) * (1 - prevalence)
    return {"baserate": positives, "baserate2": prevalence, "precision": tp / positives,
            "recall": sensitivity, "accuracy": tp + tn, "FDR": fp / positives,
            "FOR": fn / (fn + tn), "kappa": (tp + tn - expected) / (1 - expected)}


def divisors(n: int, prevalence: float, sensitivity: float,
             specificity: float) -> dict[str, float]:
    """Each share's expected divisor; for kappa the smaller expected reference class."""
    positives = n * (prevalence * sensitivity + (1 - prevalence) * (1 - specificity))
    return {"baserate": n, "baserate2": n, "precision": positives, "recall": n * prevalence,
            "accuracy": n, "FDR": positives, "FOR": n - positives,
            "kappa": n * min(prevalence, 1 - prevalence)}


def coverage(n: int, prevalence: float, sensitivity: float, specificity: float,
             datasets: int, seed: int) -> dict[str, dict[str, float]]:
    """Share of data sets covered, per interval choice and metric."""
    generator = np.random.default_rng(seed)
    true = truth(prevalence, sensitivity, specificity)
    covered = {choice: dict.fromkeys(METRICS, 0) for choice in ("auto", "percentile")}
    counted = dict.fromkeys(METRICS, 0)
    for i in range(datasets):
        reference = (generator.random(n) < prevalence).astype(int)
        chance = np.where(reference == 1, sensitivity, 1 - specificity)
        judged = (generator.random(n) < chance).astype(int)
        for choice, hits in covered.items():
            ev = velmara.evaluate(reference, judged, seed=i, interval=choice)
            for row in ev:
                if math.isnan(row.estimate):
                    continue
                counted[row.metric] += choice == "auto"
                hits[row.metric] += row.ci_lo <= true[row.metric] <= row.ci_hi
    return {choice: {metric: hits[metric] / counted[metric] if counted[metric] else math.nan
                     for metric in METRICS} for choice, hits in covered.items()}


def exact_coverage(n: int, share: float) -> float:
    """Exact coverage of the shares' interval for a count ~ Binomial(n, share)."""
    counts = np.arange(n + 1)
    log_pmf = np.array([math.lgamma(n + 1) - math.lgamma(k + 1) - math.lgamma(n - k + 1)
                        for k in counts]) + counts * math.log(share) + (
        n - counts) * math.log1p(-share)
    ends = np.array([wilson(int(k), n, LEVEL) for k in counts])
    return float(np.exp(log_pmf)[(ends[:, 0] <= share) & (share <= ends[:, 1])].sum())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--datasets", type=int, default=1000)
    args = parser.parse_args()
    print(f"coverage of the nominal {LEVEL:.0%} intervals, {args.datasets} data sets per "
          "design; auto / percentile; * marks a divisor expected below 10 (kappa: fewer "
          "than 10 expected items in a reference class)")
    print(f"{'n':>5} {'prev':>5} {'tpr':>5} {'tnr':>5}  "
          + "  ".join(f"{metric:>11}" for metric in METRICS))
    designs = itertools.product(SIZES, PREVALENCES, ACCURACIES)
    for seed, (n, prevalence, (sensitivity, specificity)) in enumerate(designs):
        shares = coverage(n, prevalence, sensitivity, specificity, args.datasets, seed)
        small = divisors(n, prevalence, sensitivity, specificity)
        cells = [f"{shares['auto'][m]:.3f}/{shares['percentile'][m]:.3f}"
                 + ("*" if small[m] < 10 else " ") for m in METRICS]
        print(f"{n:>5} {prevalence:>5} {sensitivity:>5} {specificity:>5}  " + " ".join(cells),
              flush=True)
    shares = np.linspace(0.0005, 0.5, 1000)
    print("\nexact coverage of the shares' interval (wilson_cc) for a binomial count, over "
          "1000 true shares from 0.0005 to 0.5: smallest and mean")
    for n in (10, 20, 50, 100, 200, 1000):
        exact = [exact_coverage(n, share) for share in shares]
        print(f"{n:>5}  {min(exact):.3f}  {sum(exact) / len(exact):.3f}", flush=True)


if __name__ == "__main__":
    main()
