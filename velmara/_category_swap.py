"""The paired permutation test of two codings' kappas over several categories.

Under the null that the two codings are exchangeable on every item, each
item's two labels may be swapped with probability 1/2 independently. The
kappas depend on the items only through the k**3 joint counts (judged a,
judged b, reference), so a draw swaps a Binomial(count, 1/2) share of each
cell whose two labels differ into its mirror cell. The p-value follows the
(k + 1) / (B + 1) rule, which keeps the test's size at every n.
"""

from __future__ import annotations

import numpy as np

_CELLS_PER_CHUNK = 1 << 22  # joint cells drawn at once, to bound the memory of a chunk


def swap_pvalue(joint: np.ndarray, k: int, n_draws: int, seed: int) -> float:
    """Two-sided p-value of kappa_a = kappa_b from the k**3 joint counts (index
    (a * k + b) * k + reference), by ``n_draws`` seeded draws of the swaps."""
    cube = joint.reshape(k, k, k).astype(np.int64)
    observed = abs(float(np.diff(_kappas(cube[None]))[0, 0]))
    differ = np.where((~np.eye(k, dtype=bool))[:, :, None], cube, 0)
    generator = np.random.Generator(np.random.PCG64(seed))
    chunk = max(1, _CELLS_PER_CHUNK // k ** 3)
    extreme, done = 0, 0
    while done < n_draws:
        size = min(chunk, n_draws - done)
        swapped = generator.binomial(differ, 0.5, size=(size, k, k, k))
        cubes = cube - swapped + swapped.transpose(0, 2, 1, 3)
        differences = np.abs(np.diff(_kappas(cubes), axis=1)[:, 0])
        # A relative tolerance, so that a swap that only reorders the same sums counts as
        # extreme as the observed difference itself.
        extreme += int(np.sum(differences >= observed * (1 - 1e-9) - 1e-15))
        done += size
    return (extreme + 1) / (n_draws + 1)


def _kappas(cubes: np.ndarray) -> np.ndarray:
    """Cohen's kappa of coding a and of coding b against the reference, per joint cube
    (draw, a, b, reference): shape (draws, 2); NaN where the expected agreement is 1."""
    tables = np.stack([cubes.sum(axis=2), cubes.sum(axis=1)], axis=1)  # (draws, 2, judged, ref)
    n = tables.sum(axis=(2, 3)).astype(float)
    observed = np.trace(tables, axis1=2, axis2=3) / n
    expected = np.einsum("dcj,dcj->dc", tables.sum(axis=3), tables.sum(axis=2)) / n ** 2
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(expected == 1, np.nan, (observed - expected) / (1 - expected))
