"""Long calls: how fast Ctrl-C stops them, and how threads scale now that
they release the interpreter lock."""

import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

from run import Workload

from velmara import _velmara as v

THREADS = 4
CALLS_PER_BATCH = 64

BATCHED = {
    "bootstrap_metrics(40,10,5,45,n_sample=100)":
        lambda: v.bootstrap_metrics(40, 10, 5, 45, n_sample=100),
    "n_diff2 README tables, N=10^5":
        lambda: v.n_diff2(40, 10, 5, 45, 35, 15, 10, 40, "accuracy", N=10**5),
}


def batch(call, threads):
    """A batch of calls on a pool of threads started once, as a server would keep it."""
    pool = ThreadPoolExecutor(threads)

    def run():
        for future in [pool.submit(call) for _ in range(CALLS_PER_BATCH)]:
            future.result()
    return run


WORKLOADS = [
    Workload(f"{CALLS_PER_BATCH} x {name} on {THREADS} threads", batch(call, THREADS),
             batch(call, 1), "1 thread")
    for name, call in BATCHED.items()
]

INTERRUPTED = {
    "bootstrap_metrics n_sample=10^6": "bootstrap_metrics(40,10,5,45,n_sample=10**6)",
    "p_diff n_set=10^7":
        "p_diff(40,10,5,45,35,15,10,40,n_sample=0,metric='accuracy',n_set=10**7)",
    "n_diff2 N=2^31-1":
        "n_diff2(40000,10000,5000,45000,39995,10005,5000,45000,'accuracy',N=2**31-1)",
    "rho replicates=10^7": "rho(0.8,0.2,80,0.0,10000,10**7,0.65,0.4,0.6,1.0,'standard',7)",
    "rho fast replicates=10^8": "rho(0.8,0.2,80,0.0,10000,10**8,0.65,0.4,0.6,1.0,'fast',7)",
}

CHILD = """
from velmara import _velmara
print("started", flush=True)
try:
    _velmara.{call}
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def interrupt_latency(call: str, after: float = 0.3) -> float:
    """Seconds from SIGINT to the child's report that the call stopped."""
    return sigint_latency(CHILD.format(call=call), call, after)


def sigint_latency(script: str, what: str, after: float) -> float:
    """Seconds from SIGINT, sent `after` seconds into the work of a child running
    `script` (which prints a line when its work starts and "interrupted" when it
    stops), to that report."""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                             text=True)
    child.stdout.readline()
    time.sleep(after)
    sent = time.perf_counter()
    child.send_signal(signal.SIGINT)
    line = child.stdout.readline()
    latency = time.perf_counter() - sent
    child.wait()
    if line != "interrupted\n":
        raise RuntimeError(f"{what} was not interrupted: {line!r}")
    return latency


def _median_latency(call: str) -> float:
    return sorted(interrupt_latency(call) for _ in range(5))[2]


# The median of five interrupt latencies per call.
ROWS = [(f"Ctrl-C latency of {name}", lambda call=call: _median_latency(call))
        for name, call in INTERRUPTED.items()]
