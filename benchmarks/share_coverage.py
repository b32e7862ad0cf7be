"""Exact coverage of the shares' interval (continuity-corrected Wilson) over every true share.

For a count of n items, the coverage at a true share p is the binomial
probability of the counts whose interval holds p. The ends of the intervals
rise with the count, so the counts whose interval holds p are a run of
consecutive counts, and between two ends the coverage is the probability of
a fixed run of counts, which has no interior minimum in p. The infimum over
p is therefore the smallest one-sided limit at an end: just below each
lower end and just above each upper end. This script computes it exactly
(to the rounding of the binomial cdf) for every n from 1 to --max-n, and
checks it against a dense grid of shares for small n.

    python benchmarks/share_coverage.py              # n = 1 to 2000, level 0.95
    python benchmarks/share_coverage.py --level 0.9 --max-n 500
"""

from __future__ import annotations

import argparse

import numpy as np
from scipy.stats import binom

from velmara._intervals import wilson


def ends(n: int, level: float) -> tuple[np.ndarray, np.ndarray]:
    lows, highs = zip(*(wilson(k, n, level) for k in range(n + 1)))
    return np.array(lows), np.array(highs)


def infimum(n: int, level: float) -> tuple[float, float, int]:
    """(coverage infimum, share where it is approached, the count whose end it is)."""
    lows, highs = ends(n, level)
    assert np.all(np.diff(lows) >= 0) and np.all(np.diff(highs) >= 0)
    counts = np.arange(n + 1)
    # Just below a lower end: counts with lows < p and highs >= p hold it.
    below_last = np.searchsorted(lows, lows, side="left") - 1
    below_first = np.searchsorted(highs, lows, side="left")
    # Just above an upper end: counts with lows <= p and highs > p.
    above_last = np.searchsorted(lows, highs, side="right") - 1
    above_first = np.searchsorted(highs, highs, side="right")
    shares = np.concatenate([lows, highs])
    last = np.concatenate([below_last, above_last])
    first = np.concatenate([below_first, above_first])
    inside = (shares > 0) & (shares < 1)
    cover = np.where(last >= first,
                     binom.cdf(last, n, shares) - binom.cdf(first - 1, n, shares), 0.0)
    cover = np.where(inside, cover, 2.0)
    i = int(np.argmin(cover))
    return float(cover[i]), float(shares[i]), int(np.concatenate([counts, counts])[i])


def grid_minimum(n: int, level: float, points: int = 20001) -> float:
    lows, highs = ends(n, level)
    shares = np.linspace(1e-6, 1 - 1e-6, points)
    counts = np.arange(n + 1)
    pmf = binom.pmf(counts[None, :], n, shares[:, None])
    held = (lows[None, :] <= shares[:, None]) & (shares[:, None] <= highs[None, :])
    return float((pmf * held).sum(axis=1).min())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--level", type=float, default=0.95)
    parser.add_argument("--max-n", type=int, default=2000)
    options = parser.parse_args()
    for n in (1, 2, 5, 10, 30):
        exact, grid = infimum(n, options.level)[0], grid_minimum(n, options.level)
        assert exact <= grid + 1e-12, (n, exact, grid)
    rows = [(n, *infimum(n, options.level)) for n in range(1, options.max_n + 1)]
    print(f"exact infimum of the coverage of the {options.level:g} interval over true shares")
    print(f"{'n':>6} {'infimum':>9} {'near p':>10} {'count':>6}")
    shown = {1, 2, 3, 5, 10, 20, 30, 50, 100, 200, 500, 1000, 2000}
    for n, cover, p, k in rows:
        if n in shown:
            print(f"{n:>6} {cover:>9.5f} {p:>10.6f} {min(k, n - k):>6}")
    worst = min(rows, key=lambda row: row[1])
    print(f"smallest over n = 1 to {options.max_n}: {worst[1]:.5f} at n = {worst[0]} "
          f"(near p = {worst[2]:.6f}, the end of a count of {min(worst[3], worst[0] - worst[3])} "
          "or its mirror)")


if __name__ == "__main__":
    main()
