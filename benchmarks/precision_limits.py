"""How far phyper, power and hyper_range are from exact arithmetic at large populations.

Three measurements against sums computed by mpmath at 40 digits:

1. phyper's full sum, 1 - phyper(min(K, n), K, N - K, n), which is 1 in
   exact arithmetic, for random K and n at N = 10^6, 10^9 and 2^31 - 1.
2. power for tiny pass probabilities, where its absolute error is that of
   phyper near 1.
3. hyper_range's ends against the exact inversion of its two tests, at
   N = 10^6 to 2^31 - 1: by how many counts an end lies inside it (the
   bisections report an end up to two counts outside it in exact
   arithmetic).

    python benchmarks/precision_limits.py [--cases 150] [--seed 1]
"""

from __future__ import annotations

import argparse
import math
import random

import mpmath  # type: ignore[import-untyped]

import velmara

mpmath.mp.dps = 40
POPULATIONS = (10**6, 10**9, 2**31 - 1)
INTERVAL_POPULATIONS = (10**6, 10**7, 10**8, 10**9, 2**31 - 1)
ALPHA = 0.05


def log_uniform(rng: random.Random, low: int, high: int) -> int:
    return min(high, max(low, int(math.exp(rng.uniform(math.log(low), math.log(high + 1))))))


def exact_tail(low: int, high: int, K: int, N: int, n: int) -> mpmath.mpf:
    """P(low <= X <= high) for X hypergeometric: K marked of N, n drawn; term by term."""
    low, high = max(low, 0, n - (N - K)), min(high, K, n)
    if low > high:
        return mpmath.mpf(0)
    term = mpmath.exp(mpmath.loggamma(K + 1) - mpmath.loggamma(low + 1)
                      - mpmath.loggamma(K - low + 1) + mpmath.loggamma(N - K + 1)
                      - mpmath.loggamma(n - low + 1) - mpmath.loggamma(N - K - n + low + 1)
                      - mpmath.loggamma(N + 1) + mpmath.loggamma(n + 1)
                      + mpmath.loggamma(N - n + 1))
    total = term
    for i in range(low, high):
        term *= mpmath.mpf((K - i) * (n - i)) / ((i + 1) * (N - K - n + i + 1))
        total += term
    return total


def full_sums(rng: random.Random, cases: int) -> None:
    print("1. phyper's full sum: largest shortfall from 1.0")
    for N in POPULATIONS:
        worst = 0.0
        for _ in range(cases * 10):
            K, n = log_uniform(rng, 1, N - 1), log_uniform(rng, 1, N)
            worst = max(worst, 1.0 - velmara.phyper(min(K, n), K, N - K, n))
        print(f"   N = {N:>10}: {worst:.2g}  ({cases * 10} random K and n)")


def tiny_powers() -> None:
    print("2. power of a check whose pass probability is tiny")
    for n, x, N, allowed in ((60, 0.5, 10**6, 2), (60, 0.7, 2 * 10**9, 2)):
        correct = int(x * N)
        exact = exact_tail(0, allowed, N - correct, N, n)  # at most `allowed` wrong items
        given = velmara.power(n, x, N=N, allowed_errors=allowed)
        print(f"   power({n}, {x}, N={N}, allowed_errors={allowed}) = {given:.2g}, "
              f"exact {float(exact):.2g}")


def exact_ends(n_pos: int, n: int, N: int) -> tuple[int, int]:
    """The exact inversion's negatives counts: the fewest h at which P(X <= n_pos) with N - h
    positives reaches alpha / 2, and the most at which P(X >= n_pos) still does."""
    half = mpmath.mpf(ALPHA) / 2
    lo, hi = n - n_pos - 1, N - n_pos  # P(X <= n_pos) is 1 at hi
    while hi - lo > 1:
        mid = (lo + hi) // 2
        lo, hi = (lo, mid) if exact_tail(0, n_pos, N - mid, N, n) >= half else (mid, hi)
    fewest = hi
    lo, hi = n - n_pos, N - n_pos + 1  # P(X >= n_pos) is 1 at lo
    while hi - lo > 1:
        mid = (lo + hi) // 2
        lo, hi = (mid, hi) if exact_tail(n_pos, n, N - mid, N, n) >= half else (lo, mid)
    return fewest, lo


def interval_ends(rng: random.Random, cases: int) -> None:
    print("3. hyper_range's ends inside the exact inversion (counts; 0: none inside)")
    for N in INTERVAL_POPULATIONS:
        inside = [0, 0]
        for _ in range(cases):
            n = log_uniform(rng, 1, 2000)
            n_pos = rng.randint(0, n)
            interval = velmara.hyper_range(n_pos, n, N, ALPHA)
            d = round((1.0 - interval["upper"]) * N)  # the negatives counts reported
            f = round((1.0 - interval["lower"]) * N)
            fewest, most = exact_ends(n_pos, n, N)
            inside = [max(inside[0], d - fewest), max(inside[1], most - f)]
        print(f"   N = {N:>10}: upper end up to {inside[0]}, lower end up to {inside[1]} "
              f"({cases} random samples of 1 to 2000 items)")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", type=int, default=150)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    full_sums(rng, args.cases)
    tiny_powers()
    interval_ends(rng, args.cases)


if __name__ == "__main__":
    main()
