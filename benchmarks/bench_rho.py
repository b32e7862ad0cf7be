"""The rho test in both methods: time per call through run.py; run this file
directly for time per replicate and per test-set item, and peak memory."""

import functools
import os
import subprocess
import sys
import timeit

from velmara import _velmara as v

# x, baserate, test_set_length, inflation, ocs_length, replicates, the four
# scs_ bounds SCS (kappa threshold, kappa min, precision min, precision max),
# method, seed.
SCS = (0.9, 0.4, 0.6, 1.0)
CASES = [
    ("standard", (0.88, 0.2, 80, 0.0, 10000, 800, *SCS, "standard", 1)),
    ("fast", (0.88, 0.2, 80, 0.0, 10000, 800, *SCS, "fast", 1)),
    ("standard, ocs_length 10^6", (0.88, 0.2, 80, 0.0, 10**6, 800, *SCS, "standard", 1)),
    ("standard, ocs_length 10^8", (0.88, 0.2, 80, 0.0, 10**8, 800, *SCS, "standard", 1)),
    ("standard, inflation 0.3", (0.88, 0.2, 80, 0.3, 10000, 800, *SCS, "standard", 1)),
    ("fast, inflation 0.3", (0.88, 0.2, 80, 0.3, 10000, 800, *SCS, "fast", 1)),
    ("standard, test_set_length 8000", (0.88, 0.2, 8000, 0.0, 10**6, 800, *SCS, "standard", 1)),
    ("fast, test_set_length 8000", (0.88, 0.2, 8000, 0.0, 10**6, 800, *SCS, "fast", 1)),
]


def label(name, args):
    return f"rho {name} ({args[5]} x {args[2]} items)"


def workloads():
    from run import Workload
    return [Workload(label(name, args), (lambda a=args: v.rho(*a))) for name, args in CASES]


def peak_rss_kib(args):
    """Peak resident memory of a fresh interpreter that imports the module
    and, when args are given, makes one call."""
    code = ("import resource, sys\nfrom velmara import _velmara\n"
            f"args = {args!r}\n"
            "if args: _velmara.rho(*args)\n"
            "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)")
    output = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                            text=True, env=os.environ).stdout
    return int(output)


def main():
    baseline = peak_rss_kib(None)
    print(f"{'case':<56} {'per call':>10} {'per replicate':>14} {'per item':>9} {'peak +MiB':>9}")
    for name, args in CASES:
        timer = timeit.Timer(functools.partial(v.rho, *args))
        number, _ = timer.autorange()
        seconds = min(timer.repeat(repeat=5, number=number)) / number
        replicates, items = args[5], args[5] * args[2]
        extra = (peak_rss_kib(args) - baseline) / 1024
        print(f"{label(name, args):<56} {seconds * 1e3:8.3f} ms "
              f"{seconds / replicates * 1e6:11.3f} us {seconds / items * 1e9:6.1f} ns {extra:9.1f}")


if __name__ == "__main__":
    main()
else:
    WORKLOADS = workloads()
