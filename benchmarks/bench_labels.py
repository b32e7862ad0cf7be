"""Label counting: its time beside a NumPy pass over the labels, and the memory it takes
beyond the labels themselves."""

import tracemalloc

import numpy as np
from run import Workload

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


def read_both(kind):
    """A NumPy pass that reads both codings once."""
    reference, judged = CODINGS[kind]
    return lambda: (np.count_nonzero(reference), np.count_nonzero(judged))


# Labels as Python lists of strings, each its own object as a file's reader makes them.
WORDS = {kind: [("yes" if flag else "no").encode().decode() for flag in labels.tolist()]
         for kind, labels in zip(("reference", "judged"), CODINGS["bool"])}


def compare_object_arrays():
    """NumPy's comparison of the two columns as object arrays."""
    return np.array(WORDS["reference"], dtype=object) == np.array(WORDS["judged"], dtype=object)


POPULATION = CODINGS["bool"][1]
CHECKED = (CODINGS["int8"][0][:1000], CODINGS["int8"][1][:1000])

WORKLOADS = [
    Workload(f"{name}(2 x 1e7 {kind} labels)",
             lambda function=function, kind=kind: function(*CODINGS[kind]),
             read_both(kind), "count_nonzero of each")
    for kind in CODINGS for name, function in (("confusion_matrix", velmara.confusion_matrix),
                                               ("evaluate", velmara.evaluate))
] + [Workload("evaluate(2 x 1e7 string labels in lists)",
              lambda: velmara.evaluate(WORDS["reference"], WORDS["judged"], positive="yes"),
              compare_object_arrays, "object arrays compared")
     ] + [Workload("prevalence(1e3 checked, a population of 1e7 bool labels)",
              lambda: velmara.prevalence(*CHECKED, population=POPULATION),
              lambda: np.count_nonzero(POPULATION), "count_nonzero of the population")]
ROWS = [(f"confusion_matrix(2 x 1e7 {kind} labels): peak memory", lambda kind=kind:
         peak_beyond_the_input(kind)) for kind in CODINGS]
