"""Size, coverage and agreement of compare's test and interval, by simulation.

Designs: every metric; n = 20 to 400 items; a reference prevalence of 0.05
to 0.5; two coders whose errors are independent given the reference, or
correlated (with probability 0.5 an item gets one label for both coders,
drawn by coder A's rates). Three tables:

- size: two coders of the same rates (the null holds), the share of data
  sets with p <= 0.05, and Holm's family-wise error over the 6 pairs of 4
  such coders (share of families with any adjusted p <= 0.05);
- coverage: coder A (sensitivity 0.9, specificity 0.95) against coder B
  (0.75, 0.85), the share of 95% intervals holding the true difference, with
  each coder's expected divisor of the metric (the smaller one) beside it;
- agreement: on random paired tables, how often the interval excludes 0
  without p < 0.05 or the reverse (should be never).

A share near 0.05 from 1000 data sets has a Monte Carlo standard error of
0.0069; near 0.95 likewise.

    python benchmarks/compare_coverage.py                # 1000 data sets per design
    python benchmarks/compare_coverage.py --datasets 200 --processes 4
"""

from __future__ import annotations

import argparse
import itertools
import math
from multiprocessing import Pool

import numpy as np

import velmara
from velmara._compare import compare_joint, holm

METRICS = ("baserate", "precision", "recall", "accuracy", "FDR", "FOR", "kappa")
SIZES = (20, 50, 100, 200, 400)
PREVALENCES = (0.05, 0.1, 0.2, 0.5)
SAME = ((0.85, 0.9), (0.85, 0.9))  # (sensitivity, specificity) of coders A and B
DIFFERENT = ((0.9, 0.95), (0.75, 0.85))
SHARED_LABEL = 0.5  # correlated errors: the chance that an item gets one label for both
N_BOOTSTRAP = 1000
LEVEL = 0.95


def label_probabilities(rates: tuple[float, float], reference_positive: bool) -> float:
    """P(a coder labels the item positive) given the reference."""
    sensitivity, specificity = rates
    return sensitivity if reference_positive else 1 - specificity


def joint_probabilities(prevalence: float, coders: tuple, correlated: bool) -> np.ndarray:
    """Cell probabilities (a, b, reference), index 0 positive, as a 2 x 2 x 2 array."""
    cells = np.zeros((2, 2, 2))
    for r in (0, 1):
        p_ref = prevalence if r == 0 else 1 - prevalence
        pa, pb = (label_probabilities(rates, r == 0) for rates in coders)
        independent = np.outer([pa, 1 - pa], [pb, 1 - pb])
        if correlated:
            shared = np.diag([pa, 1 - pa])  # one label, by A's rates, for both
            # B's own labels are drawn so that B keeps its rates on the other items.
            share = SHARED_LABEL
            pb_rest = (pb - share * pa) / (1 - share)
            if not 0 <= pb_rest <= 1:
                raise ValueError("correlated design outside [0, 1]")
            independent = np.outer([pa, 1 - pa], [pb_rest, 1 - pb_rest])
            cells[:, :, r] = p_ref * (share * shared + (1 - share) * independent)
        else:
            cells[:, :, r] = p_ref * independent
    return cells


def true_difference(cells: np.ndarray, metric: str) -> float:
    a = cells.sum(axis=1).ravel()  # (a, reference): tp, fp, fn, tn
    b = cells.sum(axis=0).ravel()
    return velmara.calculate_metrics(*a)[metric] - velmara.calculate_metrics(*b)[metric]


def expected_divisor(cells: np.ndarray, metric: str, n: int) -> float:
    """The smaller of the two coders' expected divisors of the metric."""
    divisors = []
    for table in (cells.sum(axis=1), cells.sum(axis=0)):  # (label, reference)
        divisors.append({"precision": table[0].sum(), "FDR": table[0].sum(),
                         "FOR": table[1].sum(), "recall": table[:, 0].sum()}.get(metric, 1.0))
    return n * min(divisors)


def size_design(args: tuple) -> tuple:
    metric, n, prevalence, correlated, datasets = args
    cells = joint_probabilities(prevalence, SAME, correlated).ravel()
    rng = np.random.default_rng([n, int(prevalence * 1000), correlated, METRICS.index(metric)])
    rejected = tested = 0
    for i in range(datasets):
        joint = rng.multinomial(n, cells).reshape(2, 2, 2)
        result = compare_joint("compare", joint, "a", "b", metric, N_BOOTSTRAP, LEVEL, i)
        if not math.isnan(result.pvalue):
            tested += 1
            rejected += result.pvalue <= 0.05
    return metric, n, prevalence, correlated, rejected / max(tested, 1), tested


def coverage_design(args: tuple) -> tuple:
    metric, n, prevalence, correlated, datasets = args
    cells3 = joint_probabilities(prevalence, DIFFERENT, correlated)
    truth = true_difference(cells3, metric)
    rng = np.random.default_rng([7, n, int(prevalence * 1000), correlated, METRICS.index(metric)])
    covered = defined = 0
    for i in range(datasets):
        joint = rng.multinomial(n, cells3.ravel()).reshape(2, 2, 2)
        result = compare_joint("compare", joint, "a", "b", metric, N_BOOTSTRAP, LEVEL, i)
        if not math.isnan(result.difference):
            defined += 1
            covered += result.ci_lo <= truth <= result.ci_hi
    return (metric, n, prevalence, correlated, covered / max(defined, 1), defined,
            expected_divisor(cells3, metric, n))


def holm_design(args: tuple) -> tuple:
    """Family-wise error of Holm over the 6 pairs of 4 coders of the same rates."""
    metric, n, prevalence, correlated, datasets = args
    rng = np.random.default_rng([11, n, int(prevalence * 1000), correlated,
                                 METRICS.index(metric)])
    sensitivity, specificity = SAME[0]
    errors = 0
    for i in range(datasets):
        reference = rng.random(n) < prevalence
        chance = np.where(reference, sensitivity, 1 - specificity)
        own = rng.random((4, n)) < chance
        if correlated:  # with probability 0.5 an item's label is shared by all four
            common = rng.random(n) < chance
            shared = rng.random(n) < SHARED_LABEL
            own[:, shared] = common[shared]
        pvalues = []
        for x, y in itertools.combinations(range(4), 2):
            codes = 4 * ~own[x] + 2 * ~own[y] + ~reference
            joint = np.bincount(codes.astype(int), minlength=8).reshape(2, 2, 2)
            pvalues.append(compare_joint("compare", joint, "a", "b", metric, N_BOOTSTRAP,
                                         LEVEL, i).pvalue)
        errors += any(p <= 0.05 for p in holm(pvalues) if not math.isnan(p))
    return metric, n, prevalence, correlated, errors / datasets


def agreement(tables: int, seed: int) -> tuple[int, int]:
    """Random paired tables (random metric, n, level): (mismatches, tables tested)."""
    rng = np.random.default_rng(seed)
    mismatches = tested = 0
    for i in range(tables):
        n = int(rng.choice([5, 20, 50, 100, 400, 2000]))
        joint = rng.multinomial(n, rng.dirichlet(np.full(8, rng.choice([0.3, 1.0, 3.0]))))
        metric = METRICS[i % len(METRICS)]
        result = compare_joint("compare", joint.reshape(2, 2, 2), "a", "b", metric, 500,
                               LEVEL, i)
        if math.isnan(result.pvalue):
            continue
        tested += 1
        mismatches += (result.ci_lo > 0 or result.ci_hi < 0) != (result.pvalue < 1 - LEVEL)
    return mismatches, tested


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--datasets", type=int, default=1000)
    parser.add_argument("--holm-datasets", type=int, default=1000)
    parser.add_argument("--tables", type=int, default=10_000)
    parser.add_argument("--processes", type=int, default=4)
    options = parser.parse_args()
    designs = [(metric, n, prevalence, correlated, options.datasets)
               for metric in METRICS for n in SIZES for prevalence in PREVALENCES
               for correlated in (False, True)]
    se = math.sqrt(0.05 * 0.95 / options.datasets)
    with Pool(options.processes) as pool:
        sizes = pool.map(size_design, designs, chunksize=1)
        coverages = pool.map(coverage_design, designs, chunksize=1)
        holm_designs = [(metric, n, prevalence, correlated, options.holm_datasets)
                        for metric in ("recall", "precision", "kappa", "accuracy")
                        for n, prevalence in ((40, 0.5), (200, 0.05), (20, 0.2))
                        for correlated in (False, True)]
        holms = pool.map(holm_design, holm_designs, chunksize=1)
        chunks = pool.starmap(agreement, [(options.tables // options.processes, seed)
                                          for seed in range(options.processes)])

    print(f"Size: share of p <= 0.05 with two coders of the same rates, "
          f"{options.datasets} data sets per design (MC SE {se:.4f}); "
          "columns: prevalence / errors")
    columns = [(p, c) for p in PREVALENCES for c in (False, True)]
    header = " ".join(f"{p:>4g}/{'cor' if c else 'ind'}" for p, c in columns)
    print(f"{'metric':<10}{'n':>5}  {header}")
    table = {(m, n, p, c): value for m, n, p, c, value, _ in sizes}
    for metric in METRICS:
        for n in SIZES:
            print(f"{metric:<10}{n:>5}  "
                  + " ".join(f"{table[metric, n, p, c]:>8.3f}" for p, c in columns))
    worst = max(sizes, key=lambda row: row[4])
    print(f"largest size {worst[4]:.3f} ({worst[0]}, n = {worst[1]}, prevalence {worst[2]}, "
          f"{'correlated' if worst[3] else 'independent'}); bound 0.05 + 2 SE = "
          f"{0.05 + 2 * se:.4f}")

    print(f"\nHolm over 6 pairs of 4 coders of the same rates, {options.holm_datasets} "
          "families per design: family-wise error")
    for metric, n, prevalence, correlated, value in holms:
        print(f"{metric:<10}{n:>5}{prevalence:>6g}  {'cor' if correlated else 'ind'}  "
              f"{value:.3f}")

    print("\nCoverage of the 95% interval, coder A (0.9, 0.95) against B (0.75, 0.85); "
          "columns: prevalence / errors, with the smaller expected divisor")
    print(f"{'metric':<10}{'n':>5}  " + " ".join(f"{p:>9g}/{'cor' if c else 'ind'}"
                                                for p, c in columns))
    cover = {(m, n, p, c): (value, divisor) for m, n, p, c, value, _, divisor in coverages}
    for metric in METRICS:
        for n in SIZES:
            cells = []
            for p, c in columns:
                value, divisor = cover[metric, n, p, c]
                cells.append(f"{value:.3f}({min(divisor, 999):>3.0f})")
            print(f"{metric:<10}{n:>5}  " + " ".join(f"{cell:>13}" for cell in cells))
    held = [row for row in coverages if row[1] >= 50 and row[6] >= 10]
    low = min(held, key=lambda row: row[4])
    print(f"lowest coverage where n >= 50 and the expected divisor >= 10: {low[4]:.3f} "
          f"({low[0]}, n = {low[1]}, prevalence {low[2]}, "
          f"{'correlated' if low[3] else 'independent'}); over all designs "
          f"{min(row[4] for row in coverages):.3f}")

    mismatches = sum(chunk[0] for chunk in chunks)
    tested = sum(chunk[1] for chunk in chunks)
    print(f"\nAgreement: {tested} random paired tables with a defined difference; interval "
          f"and p < 0.05 disagree on {mismatches}")


if __name__ == "__main__":
    main()
