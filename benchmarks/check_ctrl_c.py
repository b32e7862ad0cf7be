"""Presses Ctrl-C during a long command, several times in quick succession, and counts
the runs that end as they must: "interrupted" alone on stderr, exit status 130.

    python benchmarks/check_ctrl_c.py [--runs 20] [--presses 2] [--gap 0.002]

The command is a long `python -m velmara rho`; the presses come once it has run for
--after seconds (past the imports, which end as Python ends them before the command
starts). Exits 1 unless every run ended cleanly.
"""

from __future__ import annotations

import argparse
import signal
import subprocess
import sys
import time

LONG_RHO = ["rho", "0.8", "0.2", "80", "--replicates", "100000000"]


def one_run(presses: int, gap: float, after: float) -> tuple[int, str]:
    """The exit status and stderr of one interrupted run."""
    child = subprocess.Popen([sys.executable, "-m", "velmara", *LONG_RHO],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        time.sleep(after)
        for press in range(presses):
            if press:
                time.sleep(gap)
            child.send_signal(signal.SIGINT)
        _, errors = child.communicate(timeout=30)
    finally:
        child.kill()
    return child.returncode, errors


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--presses", type=int, default=2)
    parser.add_argument("--gap", type=float, default=0.002, help="seconds between presses")
    parser.add_argument("--after", type=float, default=1.0,
                        help="seconds the command runs before the first press")
    args = parser.parse_args()
    clean = 0
    for run in range(args.runs):
        status, errors = one_run(args.presses, args.gap, args.after)
        if status == 130 and errors == "interrupted\n":
            clean += 1
        else:
            last = errors.strip().splitlines()[-1:] or [""]
            print(f"run {run + 1}: exit {status}, {len(errors.splitlines())} lines on stderr, "
                  f"the last {last[0]!r}")
    print(f"{clean} of {args.runs} runs clean ({args.presses} presses {args.gap * 1000:g} ms "
          f"apart)")
    return 0 if clean == args.runs else 1


if __name__ == "__main__":
    sys.exit(main())
