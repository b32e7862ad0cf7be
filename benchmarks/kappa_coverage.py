"""Coverage of evaluate's interval of kappa, by simulation, down to rare codes.

For each design (items n, prevalence of the reference's positive label, the
judged coding's sensitivity and specificity) draws data sets, runs
`velmara.evaluate` and prints the share of 95% intervals that hold the
design's true kappa, the median width, the share of intervals of width 0 and
the share of rows whose method joined the margins box (see
velmara/_kappa_interval.py). Data sets on which kappa is undefined are left
out. A share near 0.95 from 1000 data sets has a Monte Carlo standard error
of about 0.007.

    python benchmarks/kappa_coverage.py                  # 1000 data sets per design
    python benchmarks/kappa_coverage.py --datasets 200 --processes 4
"""

from __future__ import annotations

import argparse
import math
from multiprocessing import Pool

import numpy as np

from velmara._evaluate_table import evaluate_table
from velmara._kappa_interval import kappa_of
from velmara._labels import ConfusionMatrix

SIZES = (30, 40, 80, 150, 400)
PREVALENCES = (0.02, 0.05, 0.1, 0.3, 0.5)
RATES = ((0.95, 0.6), (0.75, 0.9), (0.9, 0.95), (0.8, 0.9))  # (sensitivity, specificity)
N_BOOTSTRAP = 1000
LEVEL = 0.95


def design(args: tuple) -> tuple:
    n, prevalence, (sensitivity, specificity), datasets = args
    truth = kappa_of(prevalence, sensitivity, specificity)
    cells = [prevalence * sensitivity, (1 - prevalence) * (1 - specificity),
             prevalence * (1 - sensitivity), (1 - prevalence) * specificity]
    rng = np.random.default_rng([n, int(prevalence * 1000), int(sensitivity * 100),
                                 int(specificity * 100)])
    covered = defined = zero_width = margins = 0
    widths = []
    for i in range(datasets):
        table = ConfusionMatrix(*(int(c) for c in rng.multinomial(n, cells)))
        row = evaluate_table("evaluate", table, None, None, LEVEL, N_BOOTSTRAP, i, "auto")[
            "kappa"]
        if math.isnan(row.estimate):
            continue
        defined += 1
        covered += row.ci_lo <= truth <= row.ci_hi
        widths.append(row.ci_hi - row.ci_lo)
        zero_width += row.ci_hi - row.ci_lo == 0
        margins += "margins" in row.method
    return (n, prevalence, sensitivity, specificity, truth, covered / max(defined, 1),
            float(np.median(widths)) if widths else math.nan, zero_width / max(defined, 1),
            margins / max(defined, 1), defined)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--datasets", type=int, default=1000)
    parser.add_argument("--processes", type=int, default=4)
    options = parser.parse_args()
    designs = [(n, prevalence, rates, options.datasets)
               for prevalence in PREVALENCES for rates in RATES for n in SIZES]
    with Pool(options.processes) as pool:
        rows = pool.map(design, designs, chunksize=1)
    print(f"{options.datasets} data sets per design; 95% intervals of kappa")
    print(f"{'n':>5} {'prev':>5} {'tpr':>5} {'tnr':>5} {'kappa':>7} {'cover':>6} "
          f"{'width':>6} {'w=0':>5} {'margins':>7} {'defined':>7}")
    for n, prevalence, tpr, tnr, truth, cover, width, zero, margins, defined in rows:
        print(f"{n:>5} {prevalence:>5g} {tpr:>5g} {tnr:>5g} {truth:>7.3f} {cover:>6.3f} "
              f"{width:>6.3f} {zero:>5.3f} {margins:>7.3f} {defined:>7}")
    print(f"lowest coverage: {min(row[5] for row in rows):.3f}; intervals of width 0: "
          f"{sum(row[7] * row[9] for row in rows):.0f}")


if __name__ == "__main__":
    main()
