"""sweep: every combination of a grid, one plain row each, in grid order on any executor."""

import itertools
import json
import math
import os
import re
import signal
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import Executor, Future, ThreadPoolExecutor

import numpy
import pytest

import velmara
from velmara import _sweep

BOOTSTRAP_GRID = {"tp": [40, 30], "fp": 10, "fn": [5, 15], "tn": 45,
                  "n_sample": [50, 100, 200], "n_bootstrap": 200}


class ReversingExecutor(Executor):
    """Holds the calls until the last one arrives, then runs them last first."""

    def __init__(self, calls):
        self.calls = calls
        self.held = []

    def submit(self, fn, /, *args, **kwargs):
        future = Future()
        self.held.append((future, fn, args, kwargs))
        if len(self.held) == self.calls:
            for held, call, call_args, call_kwargs in reversed(self.held):
                try:
                    held.set_result(call(*call_args, **call_kwargs))
                except Exception as error:
                    held.set_exception(error)
        return future


def serial_rows(function, grid):
    """The rows by nested loops over the grid, without sweep."""
    rows = [{}]
    for name, values in grid.items():
        values = values if isinstance(values, list) else [values]
        rows = [{**row, name: value} for row in rows for value in values]
    return [{**row, **function(**row)} for row in rows]


@pytest.mark.parametrize("shape", [(1,), (3,), (2, 5), (4, 1, 3), (2, 3, 2, 5), ()])
def test_a_grid_makes_each_combination_in_the_order_of_the_product(shape):
    values = {f"p{i}": [f"{i}:{j}" for j in range(size)] for i, size in enumerate(shape)}
    grid = _sweep._Grid(values)
    expected = [dict(zip(values, combination))
                for combination in itertools.product(*values.values())]
    assert len(grid) == len(expected)
    assert [grid[index] for index in range(len(grid))] == expected == list(grid)


@pytest.mark.parametrize("call, message", [
    (lambda: velmara.sweep(velmara.phyper, {name: range(1000) for name in
                                            ("q", "K", "N_minus_K", "n")}),
     "sweep: a grid of 1000000000000 combinations needs at least 200000.0 GB for its rows, "),
    (lambda: velmara.plan_table([0.9] * 1000, [100] * 1000, [0] * 1000, alpha=[0.05] * 1000),
     "plan_table: a grid of 1000000000000 combinations needs at least 200000.0 GB for its "
     "rows, "),
])
def test_a_grid_whose_rows_the_memory_cannot_hold_is_refused_before_any_call(call, message):
    with pytest.raises(MemoryError) as raised:
        call()
    assert re.fullmatch(re.escape(message) + r"more than the \d+\.\d GB available",
                        str(raised.value))


def test_rows_follow_the_grid_with_the_last_parameter_fastest():
    rows = velmara.sweep(velmara.hyper_range, {"n_pos": [1, 2], "n": 10, "N": [100, 200, 300]})
    expected = []
    for n_pos in [1, 2]:
        for N in [100, 200, 300]:
            expected.append({"n_pos": n_pos, "n": 10, "N": N,
                             **velmara.hyper_range(n_pos, 10, N)})
    assert rows == expected
    assert list(rows[0]) == ["n_pos", "n", "N", "lower", "mean", "upper"]


EXECUTORS = {"default": lambda calls: None,
             "1 thread": lambda calls: ThreadPoolExecutor(1),
             "8 threads": lambda calls: ThreadPoolExecutor(8),
             "last first": ReversingExecutor}


@pytest.mark.parametrize("executor", EXECUTORS)
def test_every_executor_gives_the_serial_rows(executor):
    rows = velmara.sweep(velmara.bootstrap_metrics, BOOTSTRAP_GRID,
                         executor=EXECUTORS[executor](12))
    assert rows == serial_rows(velmara.bootstrap_metrics, BOOTSTRAP_GRID)


# (function, grid, the first row)
RESULT_KINDS = {
    "a number under result": (
        velmara.phyper, {"q": 2, "K": 3, "N_minus_K": 4, "n": [3, 2]},
        {"q": 2, "K": 3, "N_minus_K": 4, "n": 3, "result": velmara.phyper(2, 3, 4, 3)}),
    "a list under result": (
        velmara.metrics_range, {"tp": 40, "fp": 10, "fn": 5, "tn": 45, "N": 1000,
                                "baserate": [0.4, 0.5]},
        {"tp": 40, "fp": 10, "fn": 5, "tn": 45, "N": 1000, "baserate": 0.4,
         "result": velmara.metrics_range(40, 10, 5, 45, 1000, 0.4)}),
    "a dict's keys, result_ before a parameter's name": (
        velmara.calculate_metrics, {"tp": [40, 1], "fp": 10, "fn": 5, "tn": 45},
        {"tp": 40, "fp": 10, "fn": 5, "tn": 45,
         **{("result_" + key if key in ("tp", "fp", "fn", "tn") else key): value
            for key, value in velmara.calculate_metrics(40, 10, 5, 45).items()}}),
    "a result dataclass's to_dict": (
        velmara.evaluate, {"judged": [[1, 1, 0, 0, 1]], "reference": [[1, 0, 0, 0, 1]],
                           "n_bootstrap": [10, 20]},
        {"judged": [1, 1, 0, 0, 1], "reference": [1, 0, 0, 0, 1], "n_bootstrap": 10,
         **{("result_" + key if key == "n_bootstrap" else key): value for key, value
            in velmara.evaluate([1, 0, 0, 0, 1], [1, 1, 0, 0, 1], n_bootstrap=10)
            .to_dict().items()}}),
}


@pytest.mark.parametrize("kind", RESULT_KINDS)
def test_the_row_of_each_kind_of_result(kind):
    function, grid, first = RESULT_KINDS[kind]
    rows = velmara.sweep(function, grid)
    assert len(rows) == 2
    assert rows[0] == first
    assert list(rows[0]) == list(first)


def test_a_str_is_one_value_and_an_array_is_many():
    rows = velmara.sweep(velmara.feasible_range,
                         {"name1": "precision", "val1": numpy.array([0.5, 0.6]),
                          "name2": "recall", "val2": 0.7, "target": ("accuracy", "kappa")})
    assert [(row["val1"], row["target"]) for row in rows] == [
        (0.5, "accuracy"), (0.5, "kappa"), (0.6, "accuracy"), (0.6, "kappa")]
    assert all(row["name1"] == "precision" for row in rows)
    assert type(rows[0]["val1"]) is float
    assert rows[3] == {"name1": "precision", "val1": 0.6, "name2": "recall", "val2": 0.7,
                       "target": "kappa", **velmara.feasible_range("precision", 0.6, "recall", 0.7,
                                                          "kappa")}


def test_a_function_of_keyword_arguments_takes_any_name():
    def total(**settings):
        return sum(settings.values())

    assert velmara.sweep(total, {"a": [1, 2], "b": range(10, 30, 10)}) == [
        {"a": 1, "b": 10, "result": 11}, {"a": 1, "b": 20, "result": 21},
        {"a": 2, "b": 10, "result": 12}, {"a": 2, "b": 20, "result": 22}]


def recording(calls):
    def phyper(q, K, N_minus_K, n):
        calls.append(q)
        return 0.0
    return phyper


@pytest.mark.parametrize("grid, error, message", [
    ({"q": [0, 1], "K": 3, "N_minus_K": 4, "n": 3, "alpha": 0.1}, ValueError,
     "sweep: phyper has no parameter 'alpha'; it takes q, K, N_minus_K, n"),
    ({"q": [0, 1], "K": 3, "n": 3}, ValueError,
     "sweep: grid gives no value of phyper's required parameter 'N_minus_K'"),
    ({"q": [0, 1], "K": [], "N_minus_K": 4, "n": 3}, ValueError,
     "sweep: grid gives no values of K"),
    ({"q": numpy.zeros((2, 2)), "K": 3, "N_minus_K": 4, "n": 3}, ValueError,
     "sweep: grid's array of q values must be 1-d, got 2 dimensions"),
    ([("q", 0)], TypeError,
     "sweep: grid must be a mapping of parameter names to values, got list"),
    ({1: 0}, TypeError, "sweep: grid's names must be str, got int 1"),
])
def test_a_bad_grid_is_refused_before_any_call(grid, error, message):
    calls = []
    with pytest.raises(error) as raised:
        velmara.sweep(recording(calls), grid)
    assert str(raised.value) == message
    assert calls == []


@pytest.mark.parametrize("function, executor, message", [
    ("phyper", None, "sweep: function must be callable, got str"),
    (velmara.phyper, 4, "sweep: executor must be a concurrent.futures.Executor, got int"),
])
def test_a_bad_function_or_executor_is_refused(function, executor, message):
    with pytest.raises(TypeError, match=f"^{message}$"):
        velmara.sweep(function, {"q": 0, "K": 3, "N_minus_K": 4, "n": 3}, executor=executor)


@pytest.mark.parametrize("executor", EXECUTORS)
def test_the_first_failing_combination_raises_its_own_error_with_a_note(executor):
    grid = {"q": 0, "K": 3, "N_minus_K": 4, "n": [3, 9, 3, 3, 10, 3]}
    with pytest.raises(ValueError) as raised:
        velmara.sweep(velmara.phyper, grid, executor=EXECUTORS[executor](6))
    assert str(raised.value) == "phyper: n must be at most K + N_minus_K (7), got 9"
    assert raised.value.__notes__ == [
        "sweep: raised by phyper(q=0, K=3, N_minus_K=4, n=9), combination 2 of 6"]


def test_progress_shows_a_bar_over_the_combinations(capsys):
    rows = velmara.sweep(velmara.phyper, {"q": range(7), "K": 3, "N_minus_K": 4, "n": 3},
                         progress=True)
    assert math.isclose(rows[-1]["result"], 1.0)
    captured = capsys.readouterr()
    assert captured.out == ""
    assert "phyper: 100%" in captured.err and "7/7" in captured.err


def test_progress_without_tqdm_names_the_extra(monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    calls = []
    with pytest.raises(ImportError, match=r"pip install 'velmara\[progress\]'"):
        velmara.sweep(recording(calls), {"q": 0, "K": 3, "N_minus_K": 4, "n": 3},
                      progress=True)
    assert calls == []


DASK_CHILD = textwrap.dedent("""
    import json, sys
    from dask.distributed import Client, LocalCluster
    import velmara

    if __name__ == "__main__":
        grid = json.loads(sys.argv[1])
        with LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                          dashboard_address=None, timeout=60) as cluster:
            with Client(cluster, timeout=60) as client:
                rows = velmara.sweep(velmara.bootstrap_metrics, grid,
                                     executor=client.get_executor())
                workers = len(client.scheduler_info()["workers"])
        print(json.dumps({"workers": workers, "rows": rows}))
""")


def test_a_local_dask_cluster_of_processes_gives_the_serial_rows(tmp_path):
    script = tmp_path / "sweep_on_dask.py"
    script.write_text(DASK_CHILD)
    ran = subprocess.run([sys.executable, str(script), json.dumps(BOOTSTRAP_GRID)],
                         capture_output=True, text=True, timeout=240, cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr
    answer = json.loads(ran.stdout)
    assert answer["workers"] == 2
    assert answer["rows"] == serial_rows(velmara.bootstrap_metrics, BOOTSTRAP_GRID)


def test_calls_on_the_default_pool_share_the_threads():
    width = min(16, len(os.sched_getaffinity(0)))
    rows = velmara.sweep(lambda k: velmara.get_num_threads(), {"k": list(range(16))})
    assert [row["result"] for row in rows] == [max(1, velmara.get_num_threads() // width)] * 16
    with ThreadPoolExecutor(4) as pool:
        rows = velmara.sweep(lambda k: velmara.get_num_threads(), {"k": [1, 2]}, executor=pool)
    assert [row["result"] for row in rows] == [velmara.get_num_threads()] * 2


def test_the_default_pool_is_kept_and_a_sweep_within_a_call_gets_its_own():
    def thread_name(k):
        time.sleep(0.01)  # long enough that the calls after the first go to the pool
        return threading.current_thread().name

    names = {row["result"] for _ in range(3)
             for row in velmara.sweep(thread_name, {"k": list(range(40))})}
    names.discard(threading.current_thread().name)
    assert 0 < len(names) <= len(os.sched_getaffinity(0))
    assert all(name.startswith("velmara-sweep") for name in names)
    # Every thread of the pool runs a sweep of its own, which would wait forever
    # for threads of the same pool.
    rows = velmara.sweep(lambda k: len(velmara.sweep(thread_name, {"k": list(range(4))})),
                         {"k": list(range(2 * len(os.sched_getaffinity(0))))})
    assert {row["result"] for row in rows} == {4}


def test_short_calls_run_in_the_calling_thread_and_long_ones_on_the_pool():
    def where(k, seconds):
        time.sleep(seconds)
        return threading.current_thread().name

    here = threading.current_thread().name
    rows = velmara.sweep(where, {"k": list(range(32)), "seconds": 0})
    assert {row["result"] for row in rows} == {here}
    rows = velmara.sweep(where, {"k": list(range(32)), "seconds": 0.02})
    assert [row["result"] for row in rows][0] == here
    assert all(row["result"].startswith("velmara-sweep") for row in rows[1:])


def test_after_a_failure_the_first_failure_in_grid_order_is_raised():
    def fails_late_for_2(k):
        if k == 2:
            time.sleep(0.2)
            raise ValueError("two")
        if k == 5:
            raise ValueError("five")
        return k

    with pytest.raises(ValueError) as raised:
        velmara.sweep(fails_late_for_2, {"k": list(range(64))})
    assert raised.value.args == ("two",)
    assert raised.value.__notes__ == ["sweep: raised by fails_late_for_2(k=2), "
                                      "combination 3 of 64"]


FORK_CHILD = textwrap.dedent("""
    import os, velmara
    grid = {"q": [0, 1], "K": 3, "N_minus_K": 4, "n": 3}
    before = velmara.sweep(velmara.phyper, grid)
    child = os.fork()
    if child == 0:
        os._exit(0 if velmara.sweep(velmara.phyper, grid) == before else 1)
    print(os.waitpid(child, 0)[1])
""")


def test_a_forked_process_sweeps_on_threads_of_its_own():
    ran = subprocess.run([sys.executable, "-c", FORK_CHILD], capture_output=True, text=True,
                         timeout=60)
    assert (ran.stdout, ran.returncode) == ("0\n", 0), ran.stderr


CTRL_C_CHILD = textwrap.dedent("""
    import velmara
    print("started", flush=True)
    try:
        grid = {{"tp1": 40000, "fp1": 10000, "fn1": 5000, "tn1": 45000,
                 "tp2": [39995, 39994, 39993, 39992], "fp2": [10005, 10006], "fn2": 5000,
                 "tn2": 45000, "metric": "accuracy", "N": 2**31 - 1}}
        velmara.sweep(velmara.n_diff2, grid{executor})
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")


@pytest.mark.parametrize("executor", ["", ", executor=__import__('concurrent.futures').futures"
                                          ".ThreadPoolExecutor(8)"])
@pytest.mark.parametrize("signals", [1, 2])
def test_ctrl_c_stops_the_running_calls_and_never_aborts(executor, signals):
    """Each call runs for seconds; Ctrl-C stops them all at once, and a second one too."""
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD.format(executor=executor)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        if signals == 2:
            time.sleep(0.01)
            child.send_signal(signal.SIGINT)
        output, errors = child.communicate(timeout=5)
    finally:
        child.kill()
    assert "terminate" not in errors
    if signals == 1:
        assert (output, child.returncode) == ("interrupted\n", 0)
    else:
        assert child.returncode in (0, -signal.SIGINT)


DAEMON_CHILD = textwrap.dedent("""
    import threading, time, velmara
    grid = {{"tp1": 40000, "fp1": 10000, "fn1": 5000, "tn1": 45000,
             "tp2": list(range(39600, 39996)), "fp2": 10005, "fn2": 5000, "tn2": 45000,
             "metric": "accuracy", "N": 2**31 - 1}}
    threading.Thread(target=velmara.sweep, args=(velmara.n_diff2, grid), daemon=True,
                     kwargs={{{executor}}}).start()
    time.sleep(0.5)
    print("leaving", flush=True)
""")


@pytest.mark.parametrize("executor", ["", "'executor': __import__('concurrent.futures').futures"
                                          ".ThreadPoolExecutor(8)"])
def test_a_sweep_on_a_daemon_thread_stops_at_the_exit_like_a_single_call(executor):
    """Hundreds of calls of a second or more each: the exit stops them and says nothing."""
    child = subprocess.Popen([sys.executable, "-c", DAEMON_CHILD.format(executor=executor)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "leaving\n"
        # A tenth of what all the calls take on 15 threads; benchmarks/check_exit.py
        # times the exit.
        output, errors = child.communicate(timeout=10)
    finally:
        child.kill()
    assert (output, errors, child.returncode) == ("", "", 0)


def test_a_sweep_on_a_thread_that_the_exit_waits_for_runs_to_its_end():
    """Seconds of calls, still running when the main thread ends."""
    code = textwrap.dedent("""
        import threading, time, velmara
        grid = {"tp": 40, "fp": 10, "fn": 5, "tn": 45, "n_sample": 10**5,
                "n_bootstrap": list(range(1000, 1032))}
        threading.Thread(target=lambda: print(len(velmara.sweep(velmara.bootstrap_metrics,
                                                                 grid)))).start()
        time.sleep(0.5)
        print("leaving", flush=True)
    """)
    ran = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=60)
    assert (ran.stdout, ran.stderr, ran.returncode) == ("leaving\n32\n", "", 0)
