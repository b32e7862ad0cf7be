"""Size of `compare` in kappa over every category of two codings, by simulation.

Two coders of the same skill code each item independently (so swapping their
labels changes nothing: the null holds), against a reference in k categories
with balanced or skewed shares. Prints, per design, the share of data sets
whose p-value is at most 0.05, and its Monte Carlo standard error.

    python benchmarks/category_compare_size.py               # 1000 data sets per design
    python benchmarks/category_compare_size.py --datasets 300
"""

import argparse
import math

import numpy as np

import velmara

DESIGNS = [(k, n, shares) for k in (3, 5) for n in (30, 100, 300)
           for shares in ("balanced", "skewed")]


def coding(rng, reference, k, agreement):
    wrong = rng.random(len(reference)) >= agreement
    return np.where(wrong, (reference + rng.integers(1, k, len(reference))) % k, reference)


def size(k, n, shares, datasets, seed):
    rng = np.random.default_rng(seed)
    p = np.ones(k) / k if shares == "balanced" else np.array([0.6] + [0.4 / (k - 1)] * (k - 1))
    rejected = done = 0
    while done < datasets:
        reference = rng.choice(k, n, p=p)
        a, b = coding(rng, reference, k, 0.75), coding(rng, reference, k, 0.75)
        result = velmara.compare(reference, a, b, metric="kappa", n_bootstrap=400,
                                 seed=int(rng.integers(2**31)))
        if math.isnan(result.pvalue):
            continue
        rejected += result.pvalue <= 0.05
        done += 1
    return rejected / datasets


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--datasets", type=int, default=1000)
    args = parser.parse_args()
    print(f"{'k':>2} {'n':>4} {'shares':>9} {'P(p <= 0.05)':>13} {'MC se':>6}")
    for i, (k, n, shares) in enumerate(DESIGNS):
        share = size(k, n, shares, args.datasets, seed=i)
        se = math.sqrt(0.05 * 0.95 / args.datasets)
        print(f"{k:>2} {n:>4} {shares:>9} {share:>13.3f} {se:>6.3f}")


if __name__ == "__main__":
    main()
