"""Writes examples/diagnoses.csv: 223 patients, each given one of four diagnoses by two
psychiatrists (rater1, rater2) and by a screening model (model); and
examples/diagnoses_population.csv: the model's diagnoses of all 2000 patients of
the clinic, of which the 223 are a simple random sample (numbered first).

The two raters' joint counts are fixed below (rows rater1, columns rater2); the
model agrees with rater1 on about 80% of the patients and otherwise names
another diagnosis at random. The rows are shuffled and numbered by patient. The
other 1777 patients' first diagnoses are drawn with the shares of rater1's, and
the model's from them.

    python examples/make_diagnoses.py
"""

import csv
from pathlib import Path

import numpy as np

DIAGNOSES = ("Depression", "Neurosis", "Personality", "Schizophrenia")
TABLE = ((58, 6, 3, 4),
         (7, 41, 5, 1),
         (2, 6, 33, 2),
         (3, 1, 4, 47))
POPULATION = 2000
rng = np.random.default_rng(20251218)

pairs = [(first, second) for first, row in enumerate(TABLE)
         for second, count in enumerate(row) for _ in range(count)]
rng.shuffle(pairs)
rows = []
for patient, (first, second) in enumerate(pairs, 1):
    model = first if rng.random() < 0.8 else rng.choice([d for d in range(4) if d != first])
    rows.append((patient, DIAGNOSES[first], DIAGNOSES[second], DIAGNOSES[model]))
with open(Path(__file__).with_name("diagnoses.csv"), "w", newline="") as file:
    writer = csv.writer(file)
    writer.writerow(("patient", "rater1", "rater2", "model"))
    writer.writerows(rows)
shares = np.array([sum(row) for row in TABLE]) / len(pairs)
population = [(patient, model) for patient, _, _, model in rows]
for patient in range(len(rows) + 1, POPULATION + 1):
    first = rng.choice(4, p=shares)
    model = first if rng.random() < 0.8 else rng.choice([d for d in range(4) if d != first])
    population.append((patient, DIAGNOSES[model]))
with open(Path(__file__).with_name("diagnoses_population.csv"), "w", newline="") as file:
    writer = csv.writer(file)
    writer.writerow(("patient", "model"))
    writer.writerows(population)
print(f"wrote {len(rows)} checked patients and {len(population)} in the population")
