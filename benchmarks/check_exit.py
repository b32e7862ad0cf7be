"""Times the interpreter's exit while a daemon thread is still at work: a `sweep` of
hundreds of calls of a second or more each, on the default pool or on a
ThreadPoolExecutor, beside a single long call, and checks that every exit is silent.

    python benchmarks/check_exit.py [--runs 5]

Prints, for each kind of work, the slowest of the runs' seconds from the main thread's
last line to the end of the process; exits 1 if a run said anything on stderr, ended
with a status other than 0 or took 2 s or more.
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import textwrap
import time

GRID = ('{"tp1": 40000, "fp1": 10000, "fn1": 5000, "tn1": 45000, '
        '"tp2": list(range(39600, 39996)), "fp2": 10005, "fn2": 5000, "tn2": 45000, '
        '"metric": "accuracy", "N": 2**31 - 1}')
WORK = {
    "sweep, default pool": f"lambda: velmara.sweep(velmara.n_diff2, {GRID})",
    "sweep, ThreadPoolExecutor(8)": f"lambda: velmara.sweep(velmara.n_diff2, {GRID}, "
                                    "executor=ThreadPoolExecutor(8))",
    "single call": "lambda: velmara.n_diff2(40000, 10000, 5000, 45000, 39950, 10005, 5000, "
                   "45000, 'accuracy', N=2**31 - 1)",
}
CHILD = textwrap.dedent("""
    import threading, time, velmara
    from concurrent.futures import ThreadPoolExecutor
    threading.Thread(target={work}, daemon=True).start()
    time.sleep(0.5)
    print("leaving", flush=True)
""")
LIMIT_SECONDS = 2.0


def one_exit(work: str) -> tuple[float, int, str]:
    """The seconds from "leaving" to the end, the exit status and stderr of one run."""
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(work=work)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout is not None
        child.stdout.readline()
        left = time.monotonic()
        _, errors = child.communicate(timeout=120)
        return time.monotonic() - left, child.returncode, errors
    finally:
        child.kill()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    failed = False
    for name, work in WORK.items():
        slowest = 0.0
        for _ in range(args.runs):
            seconds, status, errors = one_exit(work)
            slowest = max(slowest, seconds)
            if status != 0 or errors or seconds >= LIMIT_SECONDS:
                failed = True
                print(f"{name}: exit {status} after {seconds:.2f} s, stderr {errors[-300:]!r}")
        print(f"{name}: slowest exit of {args.runs} runs {slowest:.2f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
