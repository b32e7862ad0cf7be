"""Label counting: the memory it takes beyond the labels themselves."""

import tracemalloc

import numpy as np

import velmara

ITEMS = 10_000_000

rng = np.random.default_rng(0)
CODINGS = {
    "bool": (rng.random(ITEMS) < 0.5, rng.random(ITEMS) < 0.5),
    "int8": (rng.integers(0, 2, ITEMS, dtype=np.int8), rng.integers(0, 2, ITEMS, dtype=np.int8)),
}


def peak_beyond_the_input(kind):
    """The peak of the memory NumPy allocates while counting, as a share of the labels'."""
    reference, judged = CODINGS[kind]
    tracemalloc.start()
    try:
        velmara.confusion_matrix(reference, judged)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    size = reference.nbytes + judged.nbytes
    return f"{peak / 2**20:8.1f} MiB above {size / 2**20:.1f} MiB of labels ({peak / size:.2f}x)"


WORKLOADS: list[object] = []
ROWS = [(f"confusion_matrix(2 x 1e7 {kind} labels): peak memory", lambda kind=kind:
         peak_beyond_the_input(kind)) for kind in CODINGS]
