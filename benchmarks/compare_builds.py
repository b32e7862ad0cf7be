"""Checks that two builds of _velmara give the same results, bit for bit.

Draws random calls of the hypergeometric routines (phyper, hyper_range,
metrics_range, n_diff2 and the planners), many with populations up to
2^31 - 1, runs them in a subprocess for each build, and compares the
results with floats written in hex. The new build runs them at several
thread counts.

    python benchmarks/compare_builds.py OLD_PYTHONPATH [--seed S] [--calls N]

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
    if isinstance(value, list):
        return [encode(v) for v in value]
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
    N = rng.choice([0, 1000, log_uniform(rng, MAX)])
    alpha = rng.choice([0.05, 0.01, 0.1])
    errors = rng.randint(0, 5)
    kind = rng.randrange(4)
    if kind == 0:
        return "ps_proportion", [rng.uniform(0.5, 0.999), 0.0, N, errors, alpha]
    if kind == 1:
        return "ps_est_proportion", [rng.randint(1, 3000), N, errors, alpha]
    if kind == 2:
        return "ps_kappa", [rng.uniform(0.2, 0.9), rng.uniform(0.1, 0.9), 0.0, N, errors, alpha]
    return "ps_est_kappa", [rng.randint(1, 3000), rng.uniform(0.1, 0.9), N, errors, alpha]


def draw_calls(rng: random.Random, count: int) -> list:
    calls = []
    for _ in range(count):
        kind = rng.randrange(10)
        if kind < 5:
            calls.append(("phyper", draw_phyper(rng)))
        elif kind < 7:
            calls.append(("hyper_range", draw_interval(rng)))
        elif kind == 7:
            calls.append(("metrics_range", draw_metrics_range(rng)))
        elif kind == 8 and rng.random() < 0.2:
            calls.append(("n_diff2", draw_n_diff2(rng)))
        else:
            calls.append(draw_planner(rng))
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
    options = parser.parse_args()

    calls = draw_calls(random.Random(options.seed), options.calls)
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
