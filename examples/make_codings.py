"""Writes examples/codings.csv: 300 items coded by two coders and a gold standard.

Labels are 0 and 1. coder_a errs on about 10% of the items; coder_b repeats
most of coder_a's errors and makes some of its own, so the two coders'
errors are paired, as when two versions of one classifier are compared.

    python examples/make_codings.py
"""

import csv
from pathlib import Path

import numpy as np

ITEMS = 300
rng = np.random.default_rng(20240611)

gold = (rng.random(ITEMS) < 0.4).astype(int)
a_wrong = rng.random(ITEMS) < 0.10
b_wrong = (a_wrong & (rng.random(ITEMS) < 0.8)) | (~a_wrong & (rng.random(ITEMS) < 0.06))
coder_a = np.where(a_wrong, 1 - gold, gold)
coder_b = np.where(b_wrong, 1 - gold, gold)

path = Path(__file__).with_name("codings.csv")
with path.open("w", newline="") as out:
    writer = csv.writer(out)
    writer.writerow(["item_id", "coder_a", "coder_b", "gold"])
    writer.writerows(zip(range(1, ITEMS + 1), coder_a.tolist(), coder_b.tolist(),
                         gold.tolist()))
print(f"wrote {path}")
