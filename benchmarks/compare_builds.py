"""Checks that two builds of _velmara give the same results, bit for bit.

Draws random calls of every function of the core: the hypergeometric
routines (phyper, hyper_range, metrics_range, n_diff2 and the planners),
many with populations up to 2^31 - 1; the metrics and formulas; the seeded
bootstrap, p_diff, the multinomial resamples and rho. Runs them in a
subprocess for each build and compares the results with floats written in
hex, and failures by their built-in type and message. The new build runs
them at several thread counts.

    python benchmarks/compare_builds.py OLD_PYTHONPATH [--seed S] [--calls N] [--planners]

The old build is imported with PYTHONPATH=OLD_PYTHONPATH by python3 from /tmp;
the new one by this interpreter.
"""

from __future__ import annotations

import argparse
import json
import math
import random
import subprocess
import sys
from collections import Counter

MAX = 2**31 - 1

# Evaluates the calls read from stdin (and sets the thread count given on the
# command line, if any) and writes one JSON list of results.
RUNNER = r"""
import json, sys
try:  # the extension inside the package, or (in older builds) beside it
    from velmara import _velmara
except ImportError:
    import _velmara

def encode(value):
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, dict):
        return {k: encode(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [encode(v) for v in value]
    if hasattr(value, "tolist"):  # an array of resamples
        return [str(value.dtype), list(value.shape), encode(value.tolist())]
    return value

if len(sys.argv) > 1:
    _velmara._set_num_threads(int(sys.argv[1]))
results = []
for name, args in json.load(sys.stdin):
    try:
        results.append(encode(getattr(_velmara, name)(*args)))
    except Exception as error:
        builtin = next(c for c in type(error).__mro__ if c.__module__ == "builtins")
        results.append(f"{builtin.__name__}: {error}")
print(json.dumps([_velmara.__file__, results]))
"""


def log_uniform(rng: random.Random, hi: int) -> int:
    """An int in [0, hi], uniform in log(x + 1)."""
    return min(hi, int(math.exp(rng.uniform(0, math.log(hi + 1.0)))) - 1)


def draw_phyper(rng: random.Random) -> list:
    shape = rng.randrange(4)
    if shape == 0:  # small, with arguments outside the domain
        K, N_minus_K = rng.randint(-2, 60), rng.randint(-2, 60)
        n = rng.randint(-2, max(K, 0) + max(N_minus_K, 0) + 2)
        return [rng.randint(-2, n + 2), K, N_minus_K, n]
    K = log_uniform(rng, MAX)
    N_minus_K = log_uniform(rng, MAX - K)
    if shape == 1:  # any sample
        n = rng.randint(0, K + N_minus_K)
    elif shape == 2:  # samples of a few tens of millions at most
        n = log_uniform(rng, min(K + N_minus_K, 50_000_000))
    else:  # the bound near the mean, long sums
        n = rng.randint(0, min(K + N_minus_K, 200_000_000))
    population = max(K + N_minus_K, 1)
    mean = n * K / population
    spread = math.sqrt(max(mean * N_minus_K / population, 0.0)) + 1
    q = int(min(max(mean + spread * rng.gauss(0, 6), -1), n))
    return [q if shape != 1 else rng.randint(-1, n), K, N_minus_K, n]


def draw_interval(rng: random.Random) -> list:
    N = log_uniform(rng, MAX) + 1
    n = log_uniform(rng, min(N, 300_000_000))
    return [rng.randint(0, n), n, N, rng.choice([0.05, 0.01, 0.1, rng.uniform(0.001, 0.5)])]


def draw_metrics_range(rng: random.Random) -> list:
    N = log_uniform(rng, MAX) + 1
    total = log_uniform(rng, min(N, 200_000_000))
    cells = [rng.random() for _ in range(4)]
    scale = total / sum(cells)
    return [c * scale for c in cells] + [N, rng.uniform(0.05, 0.95)]


def draw_n_diff2(rng: random.Random) -> list:
    tables = [[rng.randint(1, 60) for _ in range(4)] for _ in range(2)]
    N = rng.choice([10**4, 10**5, 10**6, 10**7, 10**8])
    metric = rng.choice(["accuracy", "precision", "recall", "kappa", "FOR"])
    return tables[0] + tables[1] + [metric, N, rng.choice([0.1, 0.3]), 0.05]


def draw_planner(rng: random.Random) -> tuple[str, list]:
    N = rng.choice([0, 1000, log_uniform(rng, MAX), MAX])
    alpha = rng.choice([0.05, 0.01, 0.1, rng.uniform(0.001, 0.1), math.nan])
    errors = rng.choice([rng.randint(0, 5), log_uniform(rng, 3000)])
    x0 = rng.choice([rng.uniform(0.5, 0.999), 1 - 10 ** rng.uniform(-4, -0.31)])
    x1 = rng.choice([0.0, rng.uniform(0.4, 1.05)])
    n = rng.choice([rng.randint(1, 3000), log_uniform(rng, 10**6) + 1])
    kind = rng.randrange(4)
    if kind == 0:
        return "ps_proportion", [x0, x1, N, errors, alpha]
    if kind == 1:
        return "ps_est_proportion", [n, N, errors, alpha]
    if kind == 2:
        return "ps_kappa", [rng.uniform(0.2, 0.9), rng.uniform(0.1, 0.9), x1, N, errors, alpha]
    return "ps_est_kappa", [n, rng.uniform(0.1, 0.9), N, errors, alpha]


NAMES = ["b1", "b2", "precision", "recall", "accuracy", "FDR", "FOR", "kappa", "tp", "fp",
         "fn", "tn"]
METRICS = ["accuracy", "precision", "recall", "kappa", "FDR", "FOR", "b1", "b2"]


def draw_cell(rng: random.Random) -> float:
    roll = rng.random()
    if roll < 0.02:
        return rng.choice([math.nan, math.inf, -1.0, -0.0, 3e9])
    if roll < 0.3:
        return rng.uniform(0, 200)
    return float(rng.randint(0, 200))


def draw_table(rng: random.Random) -> list:
    return [draw_cell(rng) for _ in range(4)]


def draw_whole_table(rng: random.Random) -> list:
    return [rng.randint(0, rng.choice([5, 60, 2000])) for _ in range(4)]


def draw_metrics(rng: random.Random) -> tuple[str, list]:
    kind = rng.randrange(3)
    if kind == 0:
        return "calculate_metrics", draw_table(rng)
    if kind == 1:
        return "kappa_from_counts", draw_table(rng)
    return "derive_from_rates", [rng.uniform(-0.1, 1.1) for _ in range(3)]


def table_metrics(rng: random.Random) -> dict[str, float]:
    """The metrics of a random table with every cell at least 1, so that each is defined."""
    tp, fp, fn, tn = (rng.randint(1, 100) for _ in range(4))
    n = tp + fp + fn + tn
    b1, b2, accuracy = (tp + fp) / n, (tp + fn) / n, (tp + tn) / n
    chance = b1 * b2 + (1 - b1) * (1 - b2)
    return {"b1": b1, "b2": b2, "precision": tp / (tp + fp), "recall": tp / (tp + fn),
            "accuracy": accuracy, "FDR": fp / (tp + fp), "FOR": fn / (fn + tn),
            "kappa": (accuracy - chance) / (1 - chance)}


def draw_formula(rng: random.Random) -> tuple[str, list]:
    names = rng.sample(NAMES[:8], 3)
    if rng.random() < 0.5:  # values that one table has
        metrics = table_metrics(rng)
        values = [metrics[name] for name in names]
    else:
        values = [rng.choice([rng.random(), rng.uniform(-0.2, 1.2), round(rng.random(), 2)])
                  for _ in range(3)]
    if rng.random() < 0.5:
        return "derive", [names[0], values[0], names[1], values[1], names[2], values[2]]
    return "range", [names[0], values[0], names[1], values[1], rng.choice(NAMES)]


def draw_resampling(rng: random.Random) -> tuple[str, list]:
    kind = rng.randrange(6)
    n_bootstrap = rng.randint(1, 120)
    if kind == 0:
        n_set = rng.choice([0, 0, -1, rng.randint(1, 1000)])
        return "bootstrap_metrics", draw_table(rng) + [rng.randint(1, 300), n_set, n_bootstrap,
                                                       rng.choice([0.95, 0.9, rng.random()])]
    if kind == 1:
        return "p_diff", (draw_table(rng) + draw_table(rng)
                          + [rng.randint(1, 300), rng.choice(METRICS[:6]),
                             rng.choice([0, 0, -1, rng.randint(1, 1000)]),
                             rng.randint(2, 120), 0.05])
    if kind == 2:
        return "_resample_table", ["compare", draw_whole_table(rng), n_bootstrap,
                                   rng.randrange(2**64)]
    if kind == 3:
        joint = [rng.randint(0, rng.choice([3, 40, 500])) for _ in range(8)]
        return "_resample_pair", ["compare", joint, rng.choice(METRICS), n_bootstrap,
                                  rng.randrange(2**64), rng.choice([0.95, rng.random()])]
    if kind == 4:
        return "_defined_metrics", ["compare", draw_whole_table(rng)]
    return "_order_positions", [rng.randint(1, 5000), rng.random() * 0.5, 0.5 + rng.random() * 0.5]


def draw_rho(rng: random.Random) -> list:
    threshold = rng.uniform(0.3, 0.95)
    kappa_min = rng.uniform(0.0, threshold)
    precision_min = rng.uniform(0.3, 0.9)
    return [rng.uniform(0.2, 1.0), rng.uniform(0.01, 0.6), rng.randint(10, 300),
            rng.choice([0.0, 0.0, rng.uniform(0, 1)]), rng.choice([1000, 10000]),
            rng.randint(0, 60), threshold, kappa_min, precision_min,
            rng.uniform(precision_min, 1.0), rng.choice(["standard", "fast"]),
            rng.randrange(2**64)]


def draw_calls(rng: random.Random, count: int, planners_only: bool) -> list:
    if planners_only:
        return [draw_planner(rng) for _ in range(count)]
    calls = []
    for _ in range(count):
        kind = rng.randrange(20)
        if kind < 5:
            calls.append(("phyper", draw_phyper(rng)))
        elif kind < 7:
            calls.append(("hyper_range", draw_interval(rng)))
        elif kind == 7:
            calls.append(("metrics_range", draw_metrics_range(rng)))
        elif kind == 8 and rng.random() < 0.2:
            calls.append(("n_diff2", draw_n_diff2(rng)))
        elif kind < 10:
            calls.append(draw_planner(rng))
        elif kind < 12:
            calls.append(draw_metrics(rng))
        elif kind < 14:
            calls.append(draw_formula(rng))
        elif kind < 18:
            calls.append(draw_resampling(rng))
        else:
            calls.append(("rho", draw_rho(rng)))
    return calls


def run(command: list[str], calls: list, env: dict | None = None) -> tuple[str, list]:
    output = subprocess.run(command, input=json.dumps(calls), capture_output=True, text=True,
                            check=True, cwd="/tmp", env=env).stdout
    module, results = json.loads(output)
    return module, results


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old_pythonpath")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--planners", action="store_true", help="draw planner calls only")
    options = parser.parse_args()

    calls = draw_calls(random.Random(options.seed), options.calls, options.planners)
    old_module, old = run(["python3", "-c", RUNNER], calls,
                          env={"PYTHONPATH": options.old_pythonpath, "PATH": "/usr/bin:/bin"})
    print(f"old: {old_module}")
    differences = 0
    for threads in (1, 2, 8):
        new_module, new = run([sys.executable, "-c", RUNNER, str(threads)], calls)
        for call, a, b in zip(calls, old, new):
            if a != b:
                differences += 1
                print(f"DIFFERENT with {threads} threads: {call}: {a} != {b}")
        print(f"new ({threads} threads): {new_module}: {len(calls)} calls compared")
    print(f"calls: {dict(Counter(name for name, _ in calls))}; differences: {differences}")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
