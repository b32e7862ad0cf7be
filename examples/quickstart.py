"""Two coders and a gold standard coded the same 300 items, a sample of 5000.
How good is each coder, how sure is that, and is one better than the other?
Prints the README's first report, as `python -m velmara report` does."""

import csv
from pathlib import Path

import velmara

with open(Path(__file__).with_name("codings.csv"), newline="") as file:
    rows = list(csv.DictReader(file))
codings = {name: [int(row[name]) for row in rows] for name in ("coder_a", "coder_b", "gold")}

print(velmara.evaluate_coders(codings, "gold", N=5000))
print()
print(velmara.compare_coders(codings, "gold", metric="accuracy"))
