"""How often do the intervals of velmara.prevalence cover the population's share?

For each setting (population size N, checked items n, prevalence, accuracy
of the judged coding) one population is made: round(prevalence * N) items
have the code, and the judged coding gets each item's label right with
probability ``accuracy`` (so precision and the false omission rate follow
from the two). The population then stays fixed, as finite-population
inference assumes, and REPLICATIONS simple random samples of n items are
drawn from it without replacement. A sample's table of judged against
reference labels is all that the intervals use, so it is drawn directly
from the multivariate hypergeometric distribution of the four kinds of
item; velmara.prevalence then computes every interval from that table and
the population's judged counts.

Columns: ``regular`` is the share of samples in which each stratum (judged
positives, judged negatives) holds at least 10 checked items and both
reference labels; ``strat`` and ``diff`` the coverage of the two normal
intervals over all samples (the stratified one over the samples in which it
is defined: with checked items in both strata), ``strat|reg`` and
``diff|reg`` over the regular samples ("-" when fewer than 200 are
regular); ``exact`` and ``ref`` the coverage of the exact joint interval
and of the reference-only interval; the last four columns the mean widths
of the stratified, difference, exact and reference-only intervals.

    python benchmarks/prevalence_coverage.py [REPLICATIONS]
"""

from __future__ import annotations

import itertools
import sys

import numpy as np

import velmara

REPLICATIONS = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
SIZES, CHECKED = (500, 2000, 100_000), (50, 250, 1000)
PREVALENCES, ACCURACIES = (0.05, 0.3), (0.8, 0.95)
MIN_REGULAR = 200
rng = np.random.default_rng(2026)


def population(N: int, prevalence: float, accuracy: float) -> np.ndarray:
    """The counts of the population's items by kind: tp, fp, fn, tn."""
    reference = np.zeros(N, dtype=bool)
    reference[:round(prevalence * N)] = True
    right = rng.random(N) < accuracy
    judged = np.where(right, reference, ~reference)
    return np.array([np.sum(judged & reference), np.sum(judged & ~reference),
                     np.sum(~judged & reference), np.sum(~judged & ~reference)])


def regular(table: np.ndarray) -> bool:
    tp, fp, fn, tn = table
    return bool(min(tp + fp, fn + tn) >= 10 and min(tp, fp, fn, tn) > 0)


def row(N: int, n: int, prevalence: float, accuracy: float) -> list[str]:
    kinds = population(N, prevalence, accuracy)
    truth = (kinds[0] + kinds[2]) / N
    counts = (int(kinds[0] + kinds[1]), N)
    tables = rng.multivariate_hypergeometric(kinds, n, size=REPLICATIONS)
    hits: dict[str, list[bool]] = {key: [] for key in
                                   ("strat", "strat|reg", "diff", "diff|reg", "exact", "ref")}
    widths: dict[str, list[float]] = {"strat": [], "diff": [], "exact": [], "ref": []}
    for table in tables:
        reference = np.repeat([1, 0, 1, 0], table)
        judged = np.repeat([1, 1, 0, 0], table)
        is_regular = regular(table)
        difference = velmara.prevalence(reference, judged, population=counts,
                                        method="difference")
        covered = difference.ci_lo <= truth <= difference.ci_hi
        hits["diff"].append(covered)
        hits["exact"].append(difference.exact_lo <= truth <= difference.exact_hi)
        hits["ref"].append(difference.reference_lo <= truth <= difference.reference_hi)
        widths["diff"].append(difference.ci_hi - difference.ci_lo)
        widths["exact"].append(difference.exact_hi - difference.exact_lo)
        widths["ref"].append(difference.reference_hi - difference.reference_lo)
        if is_regular:
            hits["diff|reg"].append(covered)
        try:
            stratified = velmara.prevalence(reference, judged, population=counts)
        except ValueError:  # a stratum without checked items
            continue
        covered = stratified.ci_lo <= truth <= stratified.ci_hi
        hits["strat"].append(covered)
        widths["strat"].append(stratified.ci_hi - stratified.ci_lo)
        if is_regular:
            hits["strat|reg"].append(covered)
    n_regular = len(hits["diff|reg"])
    cells = [str(N), str(n), f"{prevalence:g}", f"{accuracy:g}",
             f"{n_regular / REPLICATIONS:.2f}"]
    for key, values in hits.items():
        enough = len(values) >= (MIN_REGULAR if key.endswith("|reg") else 1)
        cells.append(f"{np.mean(values):.3f}" if enough else "-")
    cells += [f"{np.mean(values):.3f}" if values else "-" for values in widths.values()]
    return cells


def main() -> None:
    header = ["N", "n", "prev", "acc", "regular", "strat", "strat|reg", "diff", "diff|reg",
              "exact", "ref", "w_strat", "w_diff", "w_exact", "w_ref"]
    rows = [row(N, n, prevalence, accuracy) for N, n, prevalence, accuracy
            in itertools.product(SIZES, CHECKED, PREVALENCES, ACCURACIES) if n < N]
    widths = [max(len(line[i]) for line in [header, *rows]) for i in range(len(header))]
    rule = "  ".join("=" * width for width in widths)
    print(f"{REPLICATIONS} samples per row, 95% intervals")
    print(rule)
    for line in [header, *rows]:
        print("  ".join(cell.rjust(width) for cell, width in zip(line, widths)))
        if line is header:
            print(rule)
    print(rule)


if __name__ == "__main__":
    main()
