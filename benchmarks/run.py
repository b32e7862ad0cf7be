"""Prints the median time per call of every workload.

Python workloads come from the modules benchmarks/bench_*.py, each with a
WORKLOADS list; a module may also define ROWS, a list of (name, measure)
pairs whose measure() returns seconds, (seconds, label, other seconds) for
a figure beside its peer's, or the text of a figure that is not a time (such
as a peak of memory), for figures that are not the median time of a call
(such as an interrupt latency or a CPU time). Native workloads (fast
forms beside their plain forms, which Python cannot reach) come from the
programs benchmarks/native/bench_*.cpp, built here with CMake; each prints
lines "name<TAB>seconds" or "name<TAB>seconds<TAB>label<TAB>seconds".

A row beside a peer ends with the ratio peer / own: above 1, the own call
is the faster (or, for a CPU time, the thriftier).
"""

from __future__ import annotations

import argparse
import importlib.util
import os
import pathlib
import subprocess
import sys
import time
import timeit
from collections.abc import Callable
from dataclasses import dataclass
from types import ModuleType

ROOT = pathlib.Path(__file__).resolve().parent.parent


@dataclass
class Workload:
    name: str
    call: Callable[[], object]
    peer: Callable[[], object] | None = None  # what a user would otherwise write
    peer_label: str = "peer"


def median_seconds(call: Callable[[], object], target: float = 0.2, repeats: int = 7) -> float:
    timer = timeit.Timer(call)
    number, _ = timer.autorange()
    number = max(1, int(number * target / 0.2))
    runs = sorted(timer.repeat(repeat=repeats, number=number))
    return runs[len(runs) // 2] / number


def median_pair(call: Callable[[], object], peer: Callable[[], object],
                repeats: int = 9) -> tuple[float, float]:
    """The median seconds per call of a call and of its peer, timed in turns, so that
    a machine whose speed drifts (other work, clock changes) slows both alike."""
    timers = [timeit.Timer(call), timeit.Timer(peer)]
    numbers = [timer.autorange()[0] for timer in timers]
    runs: list[list[float]] = [[], []]
    for _ in range(repeats):
        for timer, number, times in zip(timers, numbers, runs):
            times.append(timer.timeit(number) / number)
    own, other = (sorted(times)[repeats // 2] for times in runs)
    return own, other


def wall_and_cpu(call: Callable[[], object], repeats: int = 5) -> tuple[float, float]:
    """The median wall-clock seconds and the median CPU seconds (of every thread of the
    process) of a call."""
    walls, cpus = [], []
    for _ in range(repeats):
        wall, cpu = time.perf_counter(), time.process_time()
        call()
        walls.append(time.perf_counter() - wall)
        cpus.append(time.process_time() - cpu)
    return sorted(walls)[repeats // 2], sorted(cpus)[repeats // 2]


def format_seconds(seconds: float) -> str:
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:8.3f} {unit}"
    return f"{seconds / 1e-9:8.1f} ns"


def print_row(name: str, seconds: float, label: str = "", other: float | None = None) -> None:
    row = f"{name:<62} {format_seconds(seconds)}"
    if other is not None:
        row += f"   {label}: {format_seconds(other)}   ratio {other / seconds:7.2f}x"
    print(row, flush=True)


def python_modules() -> list[ModuleType]:
    modules = []
    for path in sorted((ROOT / "benchmarks").glob("bench_*.py")):
        module_spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(module_spec)
        sys.modules[path.stem] = module
        module_spec.loader.exec_module(module)
        modules.append(module)
    return modules


def native_rows(pattern: str) -> None:
    build = ROOT / "build" / "benchmarks"
    subprocess.run(
        ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
         "-DVELMARA_BUILD_MODULE=OFF", "-DVELMARA_BUILD_BENCHMARKS=ON"],
        check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j", str(os.cpu_count() or 2)],
                   check=True, stdout=subprocess.DEVNULL)
    for program in sorted(build.glob("bench_*")):
        if not (program.is_file() and os.access(program, os.X_OK)):
            continue
        output = subprocess.run([str(program), pattern], check=True, capture_output=True,
                                text=True).stdout
        for line in output.splitlines():
            fields = line.split("\t")
            if pattern not in fields[0]:
                continue
            if len(fields) == 4:
                print_row(fields[0], float(fields[1]), fields[2], float(fields[3]))
            else:
                print_row(fields[0], float(fields[1]))


def arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Print the median time of every benchmark workload whose name contains "
                    "PATTERN, beside its peer's where it has one. Run from the project root "
                    "after installing the package; the native workloads are built with CMake "
                    "in build/benchmarks first.",
        epilog="examples: python benchmarks/run.py (everything); python benchmarks/run.py "
               "bootstrap (the workloads named with bootstrap); python benchmarks/run.py "
               "--python-only sweep")
    parser.add_argument("pattern", nargs="?", default="",
                        help="run only the workloads whose name contains this text")
    parser.add_argument("--python-only", action="store_true",
                        help="skip the native workloads (and their build)")
    return parser.parse_args()


def main() -> None:
    options = arguments()
    pattern = options.pattern
    for module in python_modules():
        for w in module.WORKLOADS:
            if pattern in w.name:
                if w.peer is None:
                    print_row(w.name, median_seconds(w.call))
                else:
                    own, other = median_pair(w.call, w.peer)
                    print_row(w.name, own, w.peer_label, other)
        for name, measure in getattr(module, "ROWS", []):
            if pattern in name:
                figure = measure()
                if isinstance(figure, tuple):
                    print_row(name, figure[0], figure[1], figure[2])
                elif isinstance(figure, str):
                    print(f"{name:<62} {figure}", flush=True)
                else:
                    print_row(name, figure)
    if not options.python_only:
        native_rows(pattern)


if __name__ == "__main__":
    main()
