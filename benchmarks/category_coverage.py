"""Coverage of the kappa intervals of codings in several categories, by simulation.

For each design (k categories, n items, the reference's category shares
balanced or skewed, the judged coding's agreement) draws many data sets and
runs `velmara.evaluate` with weights="linear" and with weights="quadratic" on
each (interval="auto": BCa, widened by the score interval below 10
disagreements, each counted by its weight), and prints the share of data sets
whose interval holds the design's true kappa, plain and weighted. The judged
coding keeps an item's category with the design's agreement, else moves it to
another category with odds falling by half with each step of distance, so that
its errors are mostly near misses, as in ordered codings. Data sets on which
kappa is undefined are left out. With 1000 data sets per design a share near
0.95 has a Monte Carlo standard error of about 0.007.

    python benchmarks/category_coverage.py                # 1000 data sets per design
    python benchmarks/category_coverage.py --datasets 200 --processes 3
"""

from __future__ import annotations

import argparse
import itertools
import math
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import velmara
from velmara._categories import disagreement_weights

SHARES = {(3, "balanced"): (1 / 3, 1 / 3, 1 / 3), (3, "skewed"): (0.7, 0.2, 0.1),
          (5, "balanced"): (0.2,) * 5, (5, "skewed"): (0.5, 0.2, 0.15, 0.1, 0.05)}
SIZES = (30, 50, 100, 300, 1000)
AGREEMENTS = (0.75, 0.92)
LEVEL = 0.95
KAPPAS = ("kappa", "linear", "quadratic")


def judging(k: int, agreement: float) -> np.ndarray:
    """P(judged j | reference i): agreement on the diagonal, the rest by 2^-|i - j|."""
    distance = np.abs(np.subtract.outer(np.arange(k), np.arange(k)))
    off = np.where(distance > 0, 0.5 ** distance, 0.0)
    return np.eye(k) * agreement + off / off.sum(axis=1, keepdims=True) * (1 - agreement)


def true_kappas(shares: np.ndarray, given: np.ndarray) -> dict[str, float]:
    cells = shares[:, None] * given
    chance = np.outer(cells.sum(axis=1), cells.sum(axis=0))
    plain, linear = disagreement_weights(len(shares), "linear")
    quadratic = disagreement_weights(len(shares), "quadratic")[1]
    return {name: 1 - float(np.sum(w * cells)) / float(np.sum(w * chance))
            for name, w in (("kappa", plain), ("linear", linear), ("quadratic", quadratic))}


def coverage(design: tuple[int, str, int, float, int, int]) -> dict[str, float]:
    k, balance, n, agreement, datasets, seed = design
    shares = np.array(SHARES[k, balance])
    given = judging(k, agreement)
    truth = true_kappas(shares, given)
    generator = np.random.default_rng(seed)
    hits = dict.fromkeys(KAPPAS, 0)
    counted = dict.fromkeys(KAPPAS, 0)
    categories = list(range(k))
    for i in range(datasets):
        reference = generator.choice(k, size=n, p=shares)
        cumulative = given[reference].cumsum(axis=1)
        judged = (generator.random((n, 1)) > cumulative).sum(axis=1).clip(0, k - 1)
        for weights in ("linear", "quadratic"):
            ev = velmara.evaluate(reference, judged, categories=categories, weights=weights,
                                  seed=i)
            rows = {"kappa": ev["kappa"], weights: ev["weighted_kappa"]}
            for name, row in rows.items():
                if name == "kappa" and weights == "quadratic" or math.isnan(row.estimate):
                    continue
                counted[name] += 1
                hits[name] += row.ci_lo <= truth[name] <= row.ci_hi
    return {name: hits[name] / counted[name] if counted[name] else math.nan for name in KAPPAS}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--datasets", type=int, default=1000)
    parser.add_argument("--processes", type=int, default=3)
    args = parser.parse_args()
    designs = [(k, balance, n, agreement, args.datasets, seed) for seed, ((k, balance), n,
               agreement) in enumerate(itertools.product(SHARES, SIZES, AGREEMENTS))]
    print(f"coverage of the nominal {LEVEL:.0%} kappa intervals (auto), {args.datasets} data "
          "sets per design")
    print(f"{'k':>2} {'shares':>9} {'n':>5} {'agree':>6} {'kappa':>7} {'linear':>7} "
          f"{'quadr.':>7}   true kappa, linear, quadratic")
    with ProcessPoolExecutor(args.processes) as pool:
        for design, shares in zip(designs, pool.map(coverage, designs)):
            k, balance, n, agreement = design[:4]
            truth = true_kappas(np.array(SHARES[k, balance]), judging(k, agreement))
            print(f"{k:>2} {balance:>9} {n:>5} {agreement:>6} "
                  + " ".join(f"{shares[name]:>7.3f}" for name in KAPPAS)
                  + "   " + ", ".join(f"{truth[name]:.3f}" for name in KAPPAS), flush=True)


if __name__ == "__main__":
    main()
