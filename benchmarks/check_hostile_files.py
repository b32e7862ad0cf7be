"""Runs `report` on files that must be refused up front, and checks that each ends as it
must: exit status 2 and one line on stderr, within 5 s and 100 MB of peak memory.

    python benchmarks/check_hostile_files.py

The files, written to a temporary directory: a quote left open in the fifth row of a
column that is not read (1000 rows, and 10^6 rows, where the open field passes the
field limit), 20 MB on one line, /dev/zero, and 20,000 columns of two labels (1.2 MB),
with a reference of two labels and of three.
Each command runs in a child process; its time is the wall time, its peak memory the
maximum resident set that /usr/bin/time reports. Exits 1 unless every run passed.
"""

from __future__ import annotations

import random
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

SECONDS = 5.0
MEGABYTES = 100.0


def open_quote(rows: int) -> Callable[[Path], None]:
    def write(path: Path) -> None:
        rng = random.Random(0)
        with path.open("w") as out:
            out.write("id,a,b,gold,note\n")
            for row in range(rows):
                gold = rng.randint(0, 1)
                note = '"oops' if row == 4 else "seen"
                out.write(f"{row},{gold},{gold ^ (rng.random() < 0.2)},{gold},{note}\n")
    return write


def one_line(path: Path) -> None:
    with path.open("w") as out:
        out.write("a,gold,")
        for _ in range(20):
            out.write("x" * 1_000_000)


def wide(categories: int) -> Callable[[Path], None]:
    def write(path: Path) -> None:
        rng = random.Random(0)
        with path.open("w") as out:
            out.write(",".join(["gold", *(f"c{column}" for column in range(20_000))]) + "\n")
            for row in range(27):
                out.write(",".join([str(row % categories),
                                    *(str(rng.randint(0, 1)) for _ in range(20_000))]) + "\n")
    return write


FILES: list[tuple[str, Callable[[Path], None] | None]] = [
    ("open quote in row 5, 1000 rows", open_quote(1000)),
    ("open quote in row 5, 10^6 rows", open_quote(1_000_000)),
    ("20 MB on one line", one_line),
    ("/dev/zero", None),
    ("20,000 columns", wide(2)),
    ("20,000 columns, a reference of 3 categories", wide(3)),
]


def run(path: str, folder: str) -> tuple[int, list[str], float, float]:
    """Exit status, stderr lines, seconds and peak megabytes of `report` on the file, run
    in `folder` (outside the source tree, so that the installed package runs)."""
    started = time.perf_counter()
    ran = subprocess.run(["/usr/bin/time", "-f", "peak %M", sys.executable, "-m", "velmara",
                          "report", path, "--reference", "gold"], cwd=folder,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                         errors="replace", check=False)
    seconds = time.perf_counter() - started
    *lines, peak = ran.stderr.splitlines()
    lines = [line for line in lines if not line.startswith("Command exited")]
    return ran.returncode, lines, seconds, int(peak.split()[-1]) / 1024


def main() -> int:
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, write in FILES:
            if write is None:
                path = name
                size = "endless"
            else:
                file = Path(folder) / "hostile.csv"
                write(file)
                path, size = str(file), f"{file.stat().st_size / 1e6:.2f} MB"
            status, lines, seconds, peak = run(path, folder)
            passed = (status == 2 and len(lines) == 1 and lines[0].startswith("error: ")
                      and seconds < SECONDS and peak < MEGABYTES)
            failures += not passed
            shown = lines[0].replace(folder, "...") if lines else "(nothing)"
            print(f"{'ok  ' if passed else 'FAIL'} {name} ({size}): exit {status}, "
                  f"{seconds:.2f} s, peak {peak:.0f} MB, {len(lines)} line: {shown[:110]}",
                  flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
