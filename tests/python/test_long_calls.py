"""Long calls: Ctrl-C stops them, other threads run meanwhile, and requests
larger than the memory the process may take are refused before anything is allocated."""

import os
import re
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from velmara import _velmara

# Each runs for seconds unless interrupted.
LONG_CALLS = {
    "n_diff2": "n_diff2(40000, 10000, 5000, 45000, 39995, 10005, 5000, 45000, 'accuracy', "
               "N=2**31 - 1)",
    "bootstrap_metrics": "bootstrap_metrics(40, 10, 5, 45, n_sample=10**7)",
    "p_diff": "p_diff(40, 10, 5, 45, 35, 15, 10, 40, n_sample=0, metric='accuracy', n_set=10**8)",
    "rho standard": "rho(0.8, 0.2, 80, 0.0, 10000, 10**8, 0.65, 0.4, 0.6, 1.0, 'standard', 7)",
    "rho fast": "rho(0.8, 0.2, 80, 0.0, 10000, 10**7, 0.65, 0.4, 0.6, 1.0, 'fast', 7)",
    "paired swap test": "_paired_swap_test('compare', (9, 3, 5000, 5000, 5000, 5000, 4, 20), "
                        "'precision', 2**31 - 1, 3)",
    "paired resamples of 10 categories": "_resample_category_pair('compare', [5] * 1000, 10, "
                                         "[1.0] * 100, 1, 10**7, 0, 0.95)",
}

CHILD = textwrap.dedent("""
    import sys
    from velmara import _velmara
    print("started", flush=True)
    try:
        _velmara.{call}
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")


@pytest.mark.parametrize("name", LONG_CALLS)
def test_ctrl_c_stops_a_long_call(name):
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(call=LONG_CALLS[name])],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        # Far more than the latency the benchmarks measure, far less than the call.
        output, _ = child.communicate(timeout=5)
    finally:
        child.kill()
    assert output == "interrupted\n"
    assert child.returncode == 0


def _run_with_ticker(call):
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        started = time.perf_counter()
        call()
        finished = time.perf_counter()
    finally:
        stop.set()
        ticker.join()
    return [t for t in ticks if started < t < finished]


# From a few hundredths to a few tenths of a second each.
RELEASED_CALLS = {
    "phyper": lambda: [_velmara.phyper(10**9, 10**9, 10**9, 10**9) for _ in range(20)],
    "hyper_range": lambda: _velmara.hyper_range(5 * 10**8, 10**9, 2**31 - 1),
    # Wide spreads, whose last comparisons and power need long sums.
    "ps_proportion": lambda: _velmara.ps_proportion(0.5, 0.50001, 2**31 - 1, 10**8),
    "ps_est_proportion": lambda: _velmara.ps_est_proportion(5 * 10**8, 2**31 - 1, 25 * 10**7),
    "ps_kappa": lambda: _velmara.ps_kappa(0.8, 0.5, 0.90001, 2**31 - 1, 2 * 10**7),
    "ps_est_kappa": lambda: _velmara.ps_est_kappa(10**9, 0.5, 2**31 - 1, 10**8),
    "metrics_range": lambda: _velmara.metrics_range(4e7, 4e7, 5e7, 5e7, N=10**9, baserate=0.5),
    "n_diff2": lambda: _velmara.n_diff2(40, 10, 5, 45, 35, 15, 10, 40, "accuracy", N=10**9),
    "bootstrap_metrics": lambda: _velmara.bootstrap_metrics(40, 10, 5, 45, n_sample=10**5),
    "p_diff": lambda: _velmara.p_diff(40, 10, 5, 45, 35, 15, 10, 40, n_sample=10**5,
                                      metric="accuracy"),
    "rho": lambda: _velmara.rho(0.8, 0.2, 80, 0.0, 10000, 20000, 0.65, 0.4, 0.6, 1.0,
                                "standard", 7),
    "paired swap test": lambda: _velmara._paired_swap_test(
        "compare", (9, 3, 5000, 5000, 5000, 5000, 4, 20), "precision", 4 * 10**6, 3),
    "resamples of 10 categories": lambda: _velmara._resample_categories(
        "evaluate", [5] * 100, 10, [1.0] * 100, 200000, 0),
}


@pytest.mark.parametrize("name", RELEASED_CALLS)
def test_other_threads_run_during_a_long_call(name):
    ticks = _run_with_ticker(RELEASED_CALLS[name])
    assert len(ticks) >= 5


def test_calls_on_other_threads_stop_nothing_and_agree():
    """A call on a worker thread is never interrupted and gives the same result."""
    results = []
    threads = [threading.Thread(target=lambda: results.append(RELEASED_CALLS["p_diff"]()))
               for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [RELEASED_CALLS["p_diff"]()] * 4


SIZES = r"needs \d+\.\d GB, more than the \d+\.\d [GM]B available$"
MEMORY = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(MEMORY >= 8 * 8 * 10**9, reason="this machine holds the request")
@pytest.mark.parametrize("call, message", [
    (lambda: _velmara.bootstrap_metrics(40, 10, 5, 45, 100, 0, 10**9),
     "bootstrap_metrics: n_bootstrap of 1000000000 "),
    (lambda: _velmara.bootstrap_metrics(40, 10, 5, 45, 100, 0, 2**31 - 1),
     "bootstrap_metrics: n_bootstrap of 2147483647 "),
    (lambda: _velmara.rho(0.8, 0.2, 80, 0.0, 10000, 2**31 - 1, 0.65, 0.4, 0.6, 1.0,
                          "standard", 7),
     "rho: replicates of 2147483647 "),
    (lambda: _velmara.rho(0.8, 0.2, 2**31 - 1, 0.0, 2**31 - 1, 1, 0.65, 0.4, 0.6, 1.0,
                          "standard", 7),
     "rho: test_set_length of 2147483647 "),
    (lambda: _velmara._resample_categories("evaluate", [1] * 9, 3, [1.0] * 9, 2**31 - 1, 0),
     "evaluate: n_bootstrap of 2147483647 "),
])
def test_requests_larger_than_the_memory_are_refused_at_once(call, message):
    with pytest.raises(MemoryError, match="^" + message + SIZES):
        call()


# Under a 4 GB address-space limit, each of these would fill gigabytes before failing.
LIMITED = textwrap.dedent("""
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))
    import velmara
    labels = [1, 0, 0, 1] * 10
    try:
        velmara.{call}
    except MemoryError as error:
        print(error)
""")


@pytest.mark.parametrize("call, message", [
    ("compare(labels, labels[::-1], labels, n_bootstrap=2 * 10**8)",
     "compare: n_bootstrap of 200000000 needs 4.8 GB, "),
    ("p_diff(40, 10, 5, 45, 35, 15, 10, 40, 0, 'accuracy', n_bootstrap=2**31 - 1)",
     "p_diff: n_bootstrap of 2147483647 needs 17.2 GB, "),
    ("evaluate(labels, labels, n_bootstrap=10**8)",
     "evaluate: n_bootstrap of 100000000 needs 19.2 GB, "),
])
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's shadow memory does not fit an address-space limit")
def test_requests_beyond_a_process_limit_are_refused_at_once(call, message):
    child = subprocess.run([sys.executable, "-c", LIMITED.format(call=call)],
                           capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    assert re.fullmatch(re.escape(message) + r"more than the \d\.\d GB available\n",
                        child.stdout), child.stdout


def test_long_calls_report_their_progress_to_the_hook():
    shares = []
    previous = _velmara._set_progress_hook(shares.append)
    try:
        result = _velmara.p_diff(40, 10, 5, 45, 35, 15, 10, 40, n_sample=10**5, metric="accuracy")
    finally:
        _velmara._set_progress_hook(previous)
    assert result == RELEASED_CALLS["p_diff"]()
    assert len(shares) >= 10
    assert shares == sorted(shares) and 0.0 <= shares[0] and shares[-1] <= 1.0
    assert shares[0] < 0.5 < shares[-1]  # both bootstraps of the test report


def test_an_exception_of_the_hook_stops_the_call():
    def refuse(share):
        raise RuntimeError(f"stopped at {share}")

    previous = _velmara._set_progress_hook(refuse)
    try:
        with pytest.raises(RuntimeError, match="^stopped at 0"):
            _velmara.bootstrap_metrics(40, 10, 5, 45, n_sample=10**5)
    finally:
        _velmara._set_progress_hook(previous)


EXIT_CHILD = textwrap.dedent("""
    import threading, time
    from velmara import _velmara

    def calls():
        while True:
            _velmara.{call}

    for _ in range(4):
        threading.Thread(target=calls, daemon=True).start()
    time.sleep(0.3)
    {end}
""")


@pytest.mark.parametrize("call", ["hyper_range(5 * 10**6, 10**7, 10**8)",
                                  "bootstrap_metrics(40, 10, 5, 45, n_sample=10**4)"])
@pytest.mark.parametrize("end", ["", "raise KeyboardInterrupt"])
def test_the_interpreter_exits_while_daemon_threads_run_long_calls(call, end):
    """Threads still in a call when the interpreter exits wait for the end, never abort
    nor touch what the exit has freed: nothing on stderr but the main thread's own
    traceback, also from the extension built with the sanitizers."""
    said = (r'Traceback \(most recent call last\):\n  File "<string>", line \d+, in <module>\n'
            r"KeyboardInterrupt\n" if end else "")
    for _ in range(3):
        child = subprocess.run([sys.executable, "-c", EXIT_CHILD.format(call=call, end=end)],
                               capture_output=True, text=True, timeout=30)
        assert child.returncode == (-signal.SIGINT if end else 0), child.stderr
        assert re.fullmatch(said, child.stderr), child.stderr


def test_other_threads_run_while_the_core_counts_a_file(tmp_path):
    path = tmp_path / "long.csv"
    path.write_bytes(b"gold,a\n" + b"1,0\n0,0\n1,1\n" * 1_000_000)
    found = []
    ticks = _run_with_ticker(lambda: found.append(_velmara._tally_file(  # on this thread alone
        str(path), ",", '"', True, False, 2, [0, 1], [0, 0], 0)))
    assert found[0][4] == [(("1", "0"), 1_000_000), (("0", "0"), 1_000_000),
                           (("1", "1"), 1_000_000)]
    assert len(ticks) >= 3
