"""How often do evaluate's population ranges cover the population's metrics, and how wide are they?

For each design (population size N, share of it checked, population table)
one population is fixed and every sample of n = round(share * N) items drawn
without replacement is weighed by its probability: exactly, by enumerating
every possible sample table (its multivariate hypergeometric probability;
tables below 1e-12 are left out and their mass is printed) for N <= 200, and
by DRAWS simple random samples above. The population's base rate of judged
positives is taken as known (a population file or ``baserate``).

For each of the six metrics with a population range the script prints the
coverage and the mean width of three ranges:

- ``new``: evaluate's population range (each stratum's exact interval within
  its own size at sqrt(0.95), the metrics that need both over the box);
- ``plain``: evaluate's interval ``ci_lo``-``ci_hi``, which ignores the
  population; the sample may leave it undefined (no judged positive checked,
  say), so its coverage and mean width are over the samples that define it,
  and ``undef`` is the share of samples that do not;
- ``old``: the core's `metrics_range` at the population's base rate, the
  population range of earlier versions.

``joint`` is the share of samples in which all six new ranges hold at once.
The summary gives, per metric and checked share, the least coverage over all
designs and the largest ratio of the new range's mean width to the plain
interval's, and whether the width goals hold (new no wider than plain for
precision, FDR, FOR and accuracy from half the population checked on, for
every metric from 80% on).

    python benchmarks/population_coverage.py [DRAWS] [PROCESSES]
"""

from __future__ import annotations

import itertools
import math
import sys
from multiprocessing import Pool

import numpy as np

from velmara import _velmara
from velmara._evaluate_table import evaluate_table
from velmara._labels import ConfusionMatrix
from velmara._population_ranges import RANGED

DRAWS = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
PROCESSES = int(sys.argv[2]) if len(sys.argv) > 2 else 4
LEVEL = 0.95
SIZES = (50, 200, 1000, 10_000, 100_000)
SHARES = (0.1, 0.25, 0.5, 0.8, 0.98)
EXACT_UP_TO = 200
NEGLIGIBLE = 1e-12
# Population tables as shares of N: tp, fp, fn, tn.
POPULATIONS = {
    "even": (0.45, 0.05, 0.05, 0.45),     # half judged positive, 90% right in each stratum
    "rare": (0.07, 0.03, 0.018, 0.882),  # 10% judged positive, precision 0.7, FOR 0.02
    "few": (0.02, 0.02, 0.02, 0.94),     # 1, 1, 1, 47 at N = 50
}
NARROW_FROM = {metric: 0.5 if metric in ("precision", "FDR", "FOR", "accuracy") else 0.8
               for metric in RANGED}


def population_table(shares: tuple[float, ...], N: int) -> tuple[int, int, int, int]:
    tp, fp, fn = (round(share * N) for share in shares[:3])
    return tp, fp, fn, N - tp - fp - fn


def truth(cells: tuple[int, int, int, int]) -> dict[str, float]:
    metrics = _velmara.calculate_metrics(*map(float, cells))
    return {metric: metrics[metric] for metric in RANGED}


def log_choose(a: int, b: int) -> float:
    return math.lgamma(a + 1) - math.lgamma(b + 1) - math.lgamma(a - b + 1)


def every_sample(cells: tuple[int, int, int, int], n: int):
    """Every sample table of n items with its probability, the negligible ones left out."""
    TP, FP, FN, TN = cells
    total = log_choose(sum(cells), n)
    for tp in range(min(TP, n) + 1):
        for fp in range(min(FP, n - tp) + 1):
            for fn in range(min(FN, n - tp - fp) + 1):
                tn = n - tp - fp - fn
                if tn > TN:
                    continue
                weight = math.exp(log_choose(TP, tp) + log_choose(FP, fp) + log_choose(FN, fn)
                                  + log_choose(TN, tn) - total)
                if weight >= NEGLIGIBLE:
                    yield (tp, fp, fn, tn), weight


def drawn_samples(cells: tuple[int, int, int, int], n: int, seed: int):
    """DRAWS random sample tables, each distinct table once with its share of the draws."""
    draws = np.random.default_rng(seed).multivariate_hypergeometric(list(cells), n, size=DRAWS)
    tables, counts = np.unique(draws, axis=0, return_counts=True)
    for table, count in zip(tables, counts):
        yield tuple(int(cell) for cell in table), count / DRAWS


def ranges_of(table: tuple[int, int, int, int], N: int, judged_positives: int,
              baserate: float) -> dict[str, dict[str, tuple[float, float]]]:
    matrix = ConfusionMatrix(*table)
    evaluation = evaluate_table("evaluate", matrix, N, baserate, LEVEL, 2000, 0, "auto")
    old = {row["metric"]: (row["lower"], row["upper"]) for row in _velmara.metrics_range(
        *map(float, table), N, baserate, 1.0 - LEVEL)}
    return {
        "new": {metric: (evaluation[metric].pop_lo, evaluation[metric].pop_hi)
                for metric in RANGED},
        "plain": {metric: (evaluation[metric].ci_lo, evaluation[metric].ci_hi)
                  for metric in RANGED},
        "old": old,
    }


def design(args: tuple[int, float, str]) -> list[dict[str, object]]:
    N, share, name = args
    cells = population_table(POPULATIONS[name], N)
    n = round(share * N)
    judged_positives = cells[0] + cells[1]
    baserate = judged_positives / N
    true = truth(cells)
    kinds = ("new", "plain", "old")
    covered = {(kind, metric): 0.0 for kind in kinds for metric in RANGED}
    width = {(kind, metric): 0.0 for kind in kinds for metric in RANGED}
    defined = {(kind, metric): 0.0 for kind in kinds for metric in RANGED}
    joint = mass = 0.0
    samples = (every_sample(cells, n) if N <= EXACT_UP_TO
               else drawn_samples(cells, n, seed=N + round(1000 * share)))
    for table, weight in samples:
        # The population's judged positives must hold the sample's: the design's population.
        ranges = ranges_of(table, N, judged_positives, baserate)
        mass += weight
        all_six = True
        for kind, metric in itertools.product(kinds, RANGED):
            low, high = ranges[kind][metric]
            if math.isnan(low) or math.isnan(high):
                holds = False
            else:
                holds = low - 1e-12 <= true[metric] <= high + 1e-12
                width[kind, metric] += weight * (high - low)
                defined[kind, metric] += weight
            covered[kind, metric] += weight * holds
            if kind == "new":
                all_six &= holds
        joint += weight * all_six
    rows = []
    for metric in RANGED:
        row: dict[str, object] = {"N": N, "share": share, "population": name, "n": n,
                                  "metric": metric, "mass": mass}
        for kind in kinds:
            # The plain interval's coverage among the samples that define it.
            share_of = defined[kind, metric] if kind == "plain" else mass
            row[f"cov_{kind}"] = covered[kind, metric] / share_of if share_of else math.nan
            row[f"width_{kind}"] = (width[kind, metric] / defined[kind, metric]
                                    if defined[kind, metric] else math.nan)
        row["undefined"] = 1.0 - defined["plain", metric] / mass
        row["joint"] = joint / mass
        rows.append(row)
    return rows


def designs() -> list[tuple[int, float, str]]:
    chosen = []
    for N, share, name in itertools.product(SIZES, SHARES, POPULATIONS):
        if name == "few" and N > 1000:
            continue  # the few-positives population is a small one
        chosen.append((N, share, name))
    return chosen


def main() -> None:
    with Pool(PROCESSES) as pool:
        rows = [row for block in pool.map(design, designs(), chunksize=1) for row in block]
    print("N, checked share, population, metric: coverage and mean width of the new range, "
          f"the plain interval and the old range ({LEVEL:.0%}); joint: all six new at once")
    print(f"{'N':>6} {'share':>5} {'pop':>4} {'metric':>9} {'mass':>6} {'new':>6} {'plain':>6} "
          f"{'old':>6} {'w_new':>6} {'w_plain':>7} {'w_old':>6} {'joint':>6} {'undef':>6}")
    for row in rows:
        print(f"{row['N']:>6} {row['share']:>5} {row['population']:>4} {row['metric']:>9} "
              f"{row['mass']:6.4f} {row['cov_new']:6.3f} {row['cov_plain']:6.3f} "
              f"{row['cov_old']:6.3f} {row['width_new']:6.3f} {row['width_plain']:7.3f} "
              f"{row['width_old']:6.3f} {row['joint']:6.3f} {row['undefined']:6.3f}")
    print()
    print("summary over all N and populations, per metric and checked share: least coverage "
          "(new, plain, old), least joint coverage, largest width ratio new / plain, largest "
          "share of samples without a plain interval, goal")
    print(f"{'metric':>9} {'share':>5} {'new':>6} {'plain':>6} {'old':>6} {'joint':>6} "
          f"{'ratio':>6} {'undef':>6} goal")
    for metric, share in itertools.product(RANGED, SHARES):
        block = [row for row in rows if row["metric"] == metric and row["share"] == share]
        ratio = max(row["width_new"] / row["width_plain"] for row in block)
        needed = share >= NARROW_FROM[metric]
        goal = ("width ok" if ratio <= 1.0 else "WIDER") if needed else "-"
        least = {kind: min((row[f"cov_{kind}"] for row in block
                            if not math.isnan(row[f"cov_{kind}"])), default=math.nan)
                 for kind in ("new", "plain", "old")}
        if least["new"] < LEVEL:
            goal += " COVERAGE"
        print(f"{metric:>9} {share:>5} {least['new']:6.3f} {least['plain']:6.3f} "
              f"{least['old']:6.3f} {min(row['joint'] for row in block):6.3f} {ratio:6.3f} "
              f"{max(row['undefined'] for row in block):6.3f} {goal}")


if __name__ == "__main__":
    main()
