"""Writes examples/codings.csv: 300 items coded by two coders and a gold standard,
and examples/population.csv: the two coders' labels of all 5000 items.

Labels are 0 and 1. coder_a errs on about 10% of the items; coder_b repeats
most of coder_a's errors and makes some of its own, so the two coders'
errors are paired, as when two versions of one classifier are compared.

The 300 checked items are a simple random sample of the 5000: every item is
made the same way, and the items were numbered after the sample was drawn,
so the checked ones are items 1 to 300 of the population file. The gold
labels of the other 4700 items stay unknown to the files; the script prints
how many of all 5000 have the code.

    python examples/make_codings.py
"""

import csv
from pathlib import Path

import numpy as np

ITEMS, POPULATION = 300, 5000
rng = np.random.default_rng(20240611)


def coded(items: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The gold labels and the two coders' labels of this many new items."""
    gold = (rng.random(items) < 0.4).astype(int)
    a_wrong = rng.random(items) < 0.10
    b_wrong = (a_wrong & (rng.random(items) < 0.8)) | (~a_wrong & (rng.random(items) < 0.06))
    return gold, np.where(a_wrong, 1 - gold, gold), np.where(b_wrong, 1 - gold, gold)


gold, coder_a, coder_b = coded(ITEMS)

path = Path(__file__).with_name("codings.csv")
with path.open("w", newline="") as out:
    writer = csv.writer(out)
    writer.writerow(["item_id", "coder_a", "coder_b", "gold"])
    writer.writerows(zip(range(1, ITEMS + 1), coder_a.tolist(), coder_b.tolist(),
                         gold.tolist()))
print(f"wrote {path}")

rest = coded(POPULATION - ITEMS)
all_gold, all_a, all_b = (np.concatenate(pair) for pair in zip((gold, coder_a, coder_b), rest))
path = Path(__file__).with_name("population.csv")
with path.open("w", newline="") as out:
    writer = csv.writer(out)
    writer.writerow(["item_id", "coder_a", "coder_b"])
    writer.writerows(zip(range(1, POPULATION + 1), all_a.tolist(), all_b.tolist()))
print(f"wrote {path}; {int(all_gold.sum())} of its {POPULATION} items have the code")
