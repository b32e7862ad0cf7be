"""The fuzz of the public functions at scale: many seeded hostile calls of each.

Each call is a valid call with one or two arguments (or one label of a
coding) replaced by a hostile value (tests/python/test_errors.py; needs
the test extra: pytest and pandas). It must
answer, or fail with a TypeError, ValueError or MemoryError whose message
begins with the function's name; a call still running after the time limit
is stopped and counted apart. Prints, per function, the calls and how they
ended, then every wrong failure (the first of each kind).

    python benchmarks/fuzz_api.py [--calls 2000] [--seed 1]
"""

from __future__ import annotations

import argparse
import collections
import random
import re
import sys
import time
import warnings
from pathlib import Path

# The fuzz lives beside its test, which runs a few thousand of its calls.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))

import test_errors as fuzzing  # noqa: E402


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=2000, help="calls per function")
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    warnings.simplefilter("ignore")
    wrong: dict[str, str] = {}
    totals: collections.Counter[str] = collections.Counter()
    started = time.perf_counter()
    print(f"{'function':22} {'calls':>6} {'answered':>8} {'refused':>8} {'stopped':>8} "
          f"{'wrong':>6}")
    for name in sorted(fuzzing.CALLS):
        rng = random.Random(f"{name} {options.seed}")
        outcomes: collections.Counter[str] = collections.Counter()
        for call_args, call_kwargs in fuzzing.hostile_calls(name, rng, options.calls):
            outcome, failure = fuzzing.outcome(name, call_args, call_kwargs)
            outcomes[outcome] += 1
            if failure is not None:
                kind = re.sub(r"0x[0-9a-f]+|\d+", "#", failure.split(" raised ")[-1])[:80]
                wrong.setdefault(f"{name}: {kind}", failure[:600])
        totals.update(outcomes)
        print(f"{name:22} {options.calls:6} {outcomes['answered']:8} {outcomes['refused']:8} "
              f"{outcomes['stopped']:8} {outcomes['wrong']:6}", flush=True)
    calls = sum(totals.values())
    print(f"{'all':22} {calls:6} {totals['answered']:8} {totals['refused']:8} "
          f"{totals['stopped']:8} {totals['wrong']:6}   ({time.perf_counter() - started:.0f} s)")
    for failure in wrong.values():
        print("\n" + failure)


if __name__ == "__main__":
    main()
