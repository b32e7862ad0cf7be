"""Reading a file of codings: ten million rows, and a file of 2 GB; the report of a
file beside polars.

The file (item_id, coder_a, coder_b, gold) is written to the temporary
directory and deleted afterwards. Each command runs in a child process, whose
peak memory (its maximum resident set) is printed beside its time. The peer
is pandas.read_csv of the three columns the report reads (all at once, as a
user would load them); the report's time is its count of the file (one pass,
streaming) and, separately, the whole command with two bootstrap
resamples, so that the resampling's own cost stays out of the figure.
"""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROWS_BIG = 10_000_000
GIGABYTES = 2.0
BLOCK = 1_000_000  # rows written at a time: one random block, repeated

COUNT = ("from velmara.cli._files import read_codings; "
         "c = read_codings('report', 'evaluate_coders', {path!r}, 'gold', None); "
         "print(c.table('coder_a'))")
PANDAS = ("import pandas; pandas.read_csv({path!r}, usecols=['coder_a', 'coder_b', 'gold'])")
POLARS = ("import polars; polars.scan_csv({path!r}).group_by(['coder_a', 'coder_b', 'gold'])"
          ".len().collect()")
ROUNDS = 5  # of the report and its peer, in turns


def _write(path: Path, rows: int | None = None, size: float | None = None) -> None:
    """A file of this many rows, or of about this many bytes, written by a child process
    (whose memory would otherwise count in the peak of the children after it)."""
    code = (f"import sys; sys.path.insert(0, {str(Path(__file__).parent)!r}); "
            f"import bench_files; bench_files.write_file({str(path)!r}, {rows!r}, {size!r})")
    subprocess.run([sys.executable, "-c", code], check=True)


def write_file(name: str, rows: int | None, size: float | None) -> None:
    path = Path(name)
    rng = np.random.default_rng(0)
    gold = rng.integers(0, 2, BLOCK)
    a = np.where(rng.random(BLOCK) < 0.1, 1 - gold, gold)
    b = np.where(rng.random(BLOCK) < 0.2, 1 - gold, gold)
    tail = "".join(f",{x},{y},{z}\n" for x, y, z in zip(a.tolist(), b.tolist(), gold.tolist()))
    lines = tail.splitlines(keepends=True)
    with path.open("w") as out:
        out.write("item_id,coder_a,coder_b,gold\n")
        written = 0
        while (rows is None or written < rows) and (size is None or out.tell() < size):
            count = BLOCK if rows is None else min(BLOCK, rows - written)
            out.write("".join(f"{written + i + 1}{line}" for i, line in enumerate(lines[:count])))
            written += count


def _child(code: str, *args: str) -> tuple[float, float]:
    """Seconds and peak megabytes of a child running this code (or, with args, python
    with these arguments), the peak as /usr/bin/time measures it (a child's own count
    would start from this process's size)."""
    started = time.perf_counter()
    command = [sys.executable, *args] if args else [sys.executable, "-c", code]
    ran = subprocess.run(["/usr/bin/time", "-f", "peak %M", *command], capture_output=True,
                         text=True, check=False, cwd=tempfile.gettempdir())
    seconds = time.perf_counter() - started
    if ran.returncode != 0:
        raise RuntimeError(ran.stderr)
    return seconds, int(ran.stderr.split()[-1]) / 1024


def _command(*args: str) -> str:
    return ("import sys; from velmara.cli import main; "
            f"sys.exit(main({list(args)!r}))")


def _measure(label: str, path: Path) -> float:
    mb = path.stat().st_size / 1e6
    count, count_peak = _child(COUNT.format(path=str(path)))
    report, report_peak = _child(_command("report", str(path), "--reference", "gold",
                                          "--n-bootstrap", "2", "--json"))
    print(f"  {label} ({mb:.0f} MB): count {count:.2f} s, peak {count_peak:.0f} MB; "
          f"report --n-bootstrap 2 {report:.2f} s, peak {report_peak:.0f} MB", flush=True)
    return count


def ten_million_rows() -> float:
    """The count of 10^7 rows, beside pandas.read_csv of the same columns."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "codings.csv"
        _write(path, rows=ROWS_BIG)
        seconds = _measure("10^7 rows", path)
        peer, peer_peak = _child(PANDAS.format(path=str(path)))
        print(f"  pandas.read_csv of the 3 columns: {peer:.2f} s, peak {peer_peak:.0f} MB; "
              f"count / read_csv = {seconds / peer:.2f}", flush=True)
    return seconds


def two_gigabytes() -> float:
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "codings.csv"
        _write(path, size=GIGABYTES * 1e9)
        try:
            return _measure("2 GB", path)
        finally:
            os.unlink(path)


def _report_beside_polars(rows: int) -> tuple[float, str, float]:
    """`velmara report FILE` (the whole command, in a child process) and polars'
    scan_csv + group_by().len() of the same file, in turns; medians, and the peaks."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "codings.csv"
        _write(path, rows=rows)
        own: list[tuple[float, float]] = []
        peer: list[tuple[float, float]] = []
        for _ in range(ROUNDS):
            own.append(_child("", "-m", "velmara", "report", str(path), "--reference", "gold"))
            peer.append(_child(POLARS.format(path=str(path))))
    (seconds, peak), (peer_seconds, peer_peak) = (
        (sorted(runs)[ROUNDS // 2][0], max(run[1] for run in runs)) for runs in (own, peer))
    print(f"  report peak {peak:.0f} MB, polars peak {peer_peak:.0f} MB", flush=True)
    return seconds, "polars", peer_seconds


WORKLOADS: list[object] = []
ROWS = [
    ("files: count of a 10^7-row CSV file (child process)", ten_million_rows),
    ("files: count of a 2 GB CSV file (child process)", two_gigabytes),
    ("files: report FILE, 10^6 rows (child process)", lambda: _report_beside_polars(10**6)),
    ("files: report FILE, 10^7 rows (child process)", lambda: _report_beside_polars(10**7)),
]
