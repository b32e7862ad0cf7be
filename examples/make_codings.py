"""Writes examples/codings.csv: 300 items coded by two coders and a gold standard,
and examples/population.csv: the two coders' labels of all 5000 items.

Labels are 0 and 1. coder_a errs on about 10% of the items; coder_b repeats
most of coder_a's errors and makes some of its own, so the two coders'
errors are paired, as when two versions of one classifier are compared.

examples/export.csv is the first 80 checked items as a spreadsheet exports
them: semicolons, a byte order mark, labels "yes" and "no", a column without
a name, a mostly empty comment column, and a few labels missing from
llm_b; the guide page "Your own files" reads it. examples/codebook.csv is a
codebook in long form: 60 items, each with three codes (one row per item and
code), coded by two models and by hand.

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

# The spreadsheet export, from a generator of its own, so the files above stay as they were.
export_rng = np.random.default_rng(20240612)
EXPORTED = 80
words = np.array(["no", "yes"])
llm_b = words[coder_b[:EXPORTED]].astype(object)
llm_b[export_rng.choice(EXPORTED, size=4, replace=False)] = ""
comments = [""] * EXPORTED
comments[6], comments[41] = "ambiguous", "check again"
path = Path(__file__).with_name("export.csv")
with path.open("w", newline="", encoding="utf-8-sig") as out:
    writer = csv.writer(out, delimiter=";")
    writer.writerow(["item_id", "", "llm_a", "llm_b", "gold", "comment"])
    writer.writerows(zip(range(1, EXPORTED + 1), [""] * EXPORTED,
                         words[coder_a[:EXPORTED]].tolist(), llm_b.tolist(),
                         words[gold[:EXPORTED]].tolist(), comments))
print(f"wrote {path}")

# The codebook, from a generator of its own as well.
codebook_rng = np.random.default_rng(20240613)
path = Path(__file__).with_name("codebook.csv")
with path.open("w", newline="") as out:
    writer = csv.writer(out)
    writer.writerow(["item_id", "code", "llm_a", "llm_b", "gold"])
    for code, share, errors in (("anger", 0.2, 0.05), ("joy", 0.4, 0.1), ("fear", 0.3, 0.2)):
        truth = (codebook_rng.random(60) < share).astype(int)
        first = np.where(codebook_rng.random(60) < errors, 1 - truth, truth)
        second = np.where(codebook_rng.random(60) < 1.5 * errors, 1 - truth, truth)
        writer.writerows([item, code, a, b, g] for item, (a, b, g) in
                         enumerate(zip(first.tolist(), second.tolist(), truth.tolist()), 1))
print(f"wrote {path}")
