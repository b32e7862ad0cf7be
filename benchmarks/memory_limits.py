"""Memory of the calls whose size follows from an argument: grids of a million
combinations, and requests beyond a process limit.

1. Peak resident memory of `sweep` (phyper) and `plan_table` over 10^6
   combinations, each in a process of its own, beside that of the bare
   interpreter with velmara imported; the rows themselves are the result.
2. Under a 4 GB address-space limit (RLIMIT_AS): how long `compare`,
   `p_diff` and `evaluate` take to refuse resample counts they could not
   hold, the peak memory meanwhile, and the message.

    python benchmarks/memory_limits.py
"""

from __future__ import annotations

import subprocess
import sys
import textwrap

MEASURED = textwrap.dedent("""
    import resource, time
    {limit}
    import velmara
    labels = [1, 0, 0, 1] * 10
    started = time.perf_counter()
    try:
        result = {call}
        outcome = f"{{len(result)}} rows"
    except MemoryError as error:
        outcome = str(error)
    seconds = time.perf_counter() - started
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{{seconds:8.2f}} s {{peak:8.0f}} MB  {{outcome}}")
""")
LIMIT = "resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))"

GRIDS = {
    "interpreter and velmara": "[]",
    "sweep, 10^6 phyper calls": (
        "velmara.sweep(velmara.phyper, {'q': list(range(10)), 'K': list(range(100, 200)), "
        "'N_minus_K': list(range(100, 200)), 'n': list(range(1, 11))})"),
    "plan_table, 10^6 plans": (
        "velmara.plan_table([0.9 + i * 1e-4 for i in range(100)], list(range(1000, 1100)), "
        "list(range(10)), alpha=[0.01 + i * 0.001 for i in range(10)])"),
}
REFUSED = {
    "compare, n_bootstrap = 2e8": "velmara.compare(labels, labels[::-1], labels, "
                                  "n_bootstrap=2 * 10**8)",
    "p_diff, n_bootstrap = 2^31 - 1": "velmara.p_diff(40, 10, 5, 45, 35, 15, 10, 40, 0, "
                                      "'accuracy', n_bootstrap=2**31 - 1)",
    "evaluate, n_bootstrap = 10^8": "velmara.evaluate(labels, labels, n_bootstrap=10**8)",
}


def run(title: str, call: str, limit: str = "") -> None:
    child = subprocess.run([sys.executable, "-c", MEASURED.format(call=call, limit=limit)],
                           capture_output=True, text=True, check=False)
    print(f"{title:32} {child.stdout.strip() or child.stderr.strip().splitlines()[-1]}",
          flush=True)


def main() -> None:
    print("Grids of 10^6 combinations (wall time, peak resident memory):")
    for title, call in GRIDS.items():
        run(title, call)
    print("\nUnder a 4 GB address-space limit:")
    for title, call in REFUSED.items():
        run(title, call, LIMIT)


if __name__ == "__main__":
    main()
