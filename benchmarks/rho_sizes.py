"""How often the rho test passes a coder whose code set is not above the threshold.

A code set of 10000 items, 20% of them marked positive by the judged coding,
with a true kappa of 0.60, 0.64 or 0.65 and a precision of 0.6, 0.7, 0.85 or
1.0 (the range the simulation spans): from it many test sets of 80 items
are drawn without replacement, and for
each the rho test is run with threshold 0.65 at the known base rate 0.2, as
`velmara.rho_test` runs it. A test "passes" the coder when rho < 0.05. The
table gives, for each code set, the share of test sets that pass by rho
(kappas simulated over [0.4, 0.65], the default scs_kappa_min) and by rho at
the threshold (every simulated code set at 0.65), with the binomial standard
error of each share. Each test set's rho uses its own seed, as independent
users would.

A second table does the same for code sets right at the threshold over
thresholds 0.65 and 0.8, base rates 0.2 and 0.5 and test sets of 80 and 300
items: rho's chance of passing there is no fixed figure but grows with the
test set. A last part shows how the average rule makes rho jump between seeds near
its switch: rho of x = 0.52 under 200 seeds, against the standard error that
a single run reports.

    python benchmarks/rho_sizes.py [--test-sets 1000] [--seed 1]
"""

from __future__ import annotations

import argparse
import math
import statistics

import numpy as np

import velmara

OCS_LENGTH = 10000
BASERATE = 0.2
TEST_SET_LENGTH = 80
THRESHOLD = 0.65
KAPPA_MIN = 0.4
LEVEL = 0.05
KAPPAS = (0.60, 0.64, 0.65)
PRECISIONS = (0.6, 0.7, 0.85, 1.0)
DESIGN_PRECISION = 0.85  # of the code sets of the second table


def code_set(kappa: float, precision: float, b: float = BASERATE) -> list[int]:
    """Counts tp, fp, fn, tn of a code set with this kappa and precision at base rate b.

    With tp and fp fixed by the precision, kappa is
    2 (tp (1 - b) - fn b) / (b + tp - 2 b tp + fn (1 - 2 b)) in shares, b the
    judged coding's share of positives; solved for fn.
    """
    tp, fp = precision * b, (1.0 - precision) * b
    fn = (2 * tp * (1 - b) - kappa * (b + tp - 2 * b * tp)) / (kappa * (1 - 2 * b) + 2 * b)
    counts = [round(share * OCS_LENGTH) for share in (tp, fp, fn)]
    return [*counts, OCS_LENGTH - sum(counts)]


def rho_of(x: float, seed: int, scs_kappa_min: float, baserate: float = BASERATE,
           length: int = TEST_SET_LENGTH, threshold: float = THRESHOLD) -> float:
    return velmara.rho(x, baserate, length, 0.0, OCS_LENGTH, 800, threshold,
                       scs_kappa_min, 0.6, 1.0, "standard", seed)


def passing_shares(counts: list[int], test_sets: int, rng: np.random.Generator,
                   baserate: float = BASERATE, length: int = TEST_SET_LENGTH,
                   threshold: float = THRESHOLD) -> tuple[float, float]:
    """Shares of test sets with rho < LEVEL, and with rho at the threshold < LEVEL."""
    passed = [0, 0]
    for seed in range(test_sets):
        drawn = rng.multivariate_hypergeometric(counts, length)
        x = velmara.kappa_from_counts(*(int(cell) for cell in drawn))
        if not x >= 0:  # rho_test refuses a negative kappa: no pass
            continue
        passed[0] += rho_of(x, seed, KAPPA_MIN, baserate, length, threshold) < LEVEL
        passed[1] += rho_of(x, seed, threshold, baserate, length, threshold) < LEVEL
    return passed[0] / test_sets, passed[1] / test_sets


def share_text(share: float, test_sets: int) -> str:
    return f"{share:6.3f} +- {math.sqrt(share * (1 - share) / test_sets):.3f}"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--test-sets", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)

    print(f"share of test sets with rho < {LEVEL} (threshold {THRESHOLD}, base rate "
          f"{BASERATE}, test sets of {TEST_SET_LENGTH}, {args.test_sets} per code set)")
    print("true kappa  precision   rho (min 0.4)     rho at the threshold")
    for kappa in KAPPAS:
        for precision in PRECISIONS:
            counts = code_set(kappa, precision)
            true_kappa = velmara.kappa_from_counts(*counts)
            shares = passing_shares(counts, args.test_sets, rng)
            print(f"{true_kappa:10.4f}  {precision:9.2f}   "
                  f"{share_text(shares[0], args.test_sets)}   "
                  f"{share_text(shares[1], args.test_sets)}")

    print(f"\nthe same at code sets right at the threshold (precision {DESIGN_PRECISION}), "
          "over thresholds, base rates and test-set lengths")
    print("threshold  base rate  test set   rho (min 0.4)     rho at the threshold")
    for threshold in (0.65, 0.8):
        for baserate in (0.2, 0.5):
            for length in (80, 300):
                counts = code_set(threshold, DESIGN_PRECISION, baserate)
                shares = passing_shares(counts, args.test_sets, rng, baserate, length,
                                        threshold)
                print(f"{threshold:9.2f}  {baserate:9.2f}  {length:8d}   "
                      f"{share_text(shares[0], args.test_sets)}   "
                      f"{share_text(shares[1], args.test_sets)}")

    rhos = [rho_of(0.52, seed, KAPPA_MIN) for seed in range(200)]
    counted = [rho for rho in rhos if rho < 1.0]
    mean = statistics.fmean(counted)
    print(f"\nrho of x = 0.52 under 200 seeds: {rhos.count(1.0) / 200:.3f} of them 1.0 by the "
          f"average rule, the others averaging {mean:.3f}; spread over all seeds "
          f"{statistics.pstdev(rhos):.3f}, reported standard error of one run "
          f"{math.sqrt(mean * (1 - mean) / 800):.3f}")


if __name__ == "__main__":
    main()
