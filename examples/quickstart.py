"""Two coders and a gold standard coded the same 300 items, checked out of 5000 that
both coders labelled. How good is each coder, how sure is that, what does it say
about all 5000 items, and is one coder better than the other? Prints the README's
first report, as `python -m velmara report` does."""

import csv
from pathlib import Path

import velmara


def columns(name, wanted):
    with open(Path(__file__).with_name(name), newline="") as file:
        rows = list(csv.DictReader(file))
    return {column: [int(row[column]) for row in rows] for column in wanted}


coders = ("coder_a", "coder_b")
codings = columns("codings.csv", (*coders, "gold"))
everything = columns("population.csv", coders)
population = velmara.population_baserates(everything)

print(velmara.evaluate_coders(codings, "gold", N=population.N, baserate=population.baserate))
print()
print(velmara.compare_coders(codings, "gold", metric="accuracy"))
for coder in coders:
    print()
    print(f"prevalence of the code by {coder}")
    print(velmara.prevalence(codings["gold"], codings[coder], population=everything[coder]))
