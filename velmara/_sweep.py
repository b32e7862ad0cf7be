"""Many settings at once: one call per combination of a grid of parameter values."""

from __future__ import annotations

import dataclasses
import functools
import inspect
import itertools
import math
import os
import sys
import threading
import time
import weakref
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence
from concurrent.futures import Executor, Future, ThreadPoolExecutor, wait
from typing import Any

import numpy

from velmara import _checks, _core
from velmara._core import native


@_checks.public
def sweep(function: Callable[..., Any], grid: Mapping[str, Any], *,
          executor: Executor | None = None, progress: bool = False) -> list[dict[str, Any]]:
    """Call a function once for every combination of a grid of settings.

    Power curves, sample-size tables and simulation studies are many calls
    of one function over combinations of a few settings; `sweep` makes the
    calls, in parallel, and returns one plain row per combination.

    Parameters
    ----------
    function : callable
        A `velmara` function (or any function taking keyword arguments).
    grid : mapping of str to a value or a sequence of values
        Each parameter's value, or a list, tuple, range or 1-d NumPy array
        of its values; a str is one value. Parameters left out take their
        defaults. To vary a parameter whose value is itself a list (such as
        `evaluate`'s labels), give a list of such lists.
    executor : concurrent.futures.Executor, optional
        Where the calls run; by default a pool of as many threads as the
        process may use CPUs, kept for the next sweep (the core releases
        the interpreter lock, so the threads run in parallel), each call's
        long sums sharing the threads of `set_num_threads` with the other
        calls instead of taking them all (one each once the pool is as
        wide); each of its threads takes the next combination as it
        finishes one. The first calls run in the calling thread, as a loop
        would run them, until they have taken a few milliseconds: a sweep
        of short calls costs no more than a loop. On a caller's
        executor the calls use the threads as set. The executor of a Dask
        client (``client.get_executor()``) runs them on a cluster.
    progress : bool, default False
        Show a progress bar over the combinations (needs tqdm: ``pip
        install 'velmara[progress]'``).

    Returns
    -------
    list of dict
        One row per combination, in grid order: the combinations of the
        mapping's values in its order, the last parameter varying fastest,
        whatever order the executor runs them in. A row holds the grid's
        parameters, then the result: the keys of a dict result, or of the
        ``to_dict()`` of a result dataclass, each in its own column (a key
        that is also a parameter's name as ``"result_" + key``); any other
        result (a number, a list) under ``"result"``.

    Raises
    ------
    TypeError
        For a function that is not callable or a grid that is not a
        mapping of names.
    ValueError
        Before any call, for a name the function does not take, a required
        parameter the grid leaves out, or an empty sequence of values.
    MemoryError
        Before any call, for a grid of more combinations than the memory
        the process may take holds rows of.
    Exception
        The first error of a call in grid order, as the call raised it,
        with a note naming the combination; the calls not yet started are
        cancelled.
    KeyboardInterrupt
        On Ctrl-C, within a fraction of a second: the calls not yet started
        are cancelled, and the `velmara` calls running on threads (of the
        default pool or of a ``ThreadPoolExecutor``) stop.

    Examples
    --------
    >>> import velmara
    >>> rows = velmara.sweep(velmara.ps_proportion,
    ...                      {"x0": [0.9, 0.95], "allowed_errors": [0, 1]})
    >>> [(row["x0"], row["allowed_errors"], row["n"]) for row in rows]
    [(0.9, 0, 29), (0.9, 1, 46), (0.95, 0, 59), (0.95, 1, 93)]
    >>> rows = velmara.sweep(velmara.phyper, {"q": [0, 1], "K": 3, "N_minus_K": 4, "n": 3})
    >>> list(rows[0])
    ['q', 'K', 'N_minus_K', 'n', 'result']
    >>> [(row["q"], round(row["result"], 6)) for row in rows]
    [(0, 0.114286), (1, 0.628571)]
    """
    if not callable(function):
        raise TypeError(f"sweep: function must be callable, got {type(function).__name__}")
    if executor is not None and not isinstance(executor, Executor):
        raise TypeError(f"sweep: executor must be a concurrent.futures.Executor, got "
                        f"{type(executor).__name__}")
    name = getattr(function, "__name__", repr(function))
    values = _grid_values(grid)
    _check_names(name, _signature(function), values)
    combinations = _Grid(values)
    _check_room(combinations)
    bar = _progress_bar(name, len(combinations)) if progress else None
    cancellation = native._Cancellation()
    futures: list[Future[Any]] = []
    _watch_for_the_exit(cancellation)
    try:
        if executor is None:
            outcomes: Iterable[Outcome] = _on_default_pool(function, combinations,
                                                           cancellation, bar)
        else:
            threads = 0 if isinstance(executor, ThreadPoolExecutor) else None
            futures = [executor.submit(_task(function, settings, cancellation, threads))
                       for settings in combinations]
            outcomes = (_awaited(future, bar) for future in futures)
        return _rows(combinations, outcomes, name)
    except BaseException:
        if _exit_began and cancellation in _on_daemon_threads:  # the exit stopped it
            threading.Event().wait()  # for the end of the process, as a single call does
        raise
    finally:
        with _daemon_threads_lock:
            _on_daemon_threads.discard(cancellation)
        # Stops what still runs after Ctrl-C or an error; by now nothing else runs.
        cancellation.cancel()
        for future in futures:
            future.cancel()
        if bar is not None:
            bar.close()


Outcome = Callable[[], Any]  # returns a call's result or raises its error

# The cancellations of the sweeps running on daemon threads, which the exit does not
# wait for (it waits for other threads, and so for the sweeps on them).
_on_daemon_threads: set[native._Cancellation] = set()
_daemon_threads_lock = threading.Lock()
_exit_began = False


def _watch_for_the_exit(cancellation: native._Cancellation) -> None:
    """Has the interpreter's exit stop the sweep of `cancellation` if it runs on a daemon
    thread."""
    if not threading.current_thread().daemon:
        return
    with _daemon_threads_lock:
        _on_daemon_threads.add(cancellation)
        if _exit_began:
            cancellation.cancel()


def _stop_the_sweeps_on_daemon_threads() -> None:
    """At the interpreter's exit, before the threads of the pools are joined: the sweeps
    on daemon threads stop their calls, as a single call on such a thread stops, instead
    of holding the exit until every combination has run."""
    global _exit_began
    with _daemon_threads_lock:
        _exit_began = True
        for cancellation in _on_daemon_threads:
            cancellation.cancel()


# Run at the start of the exit, before the pools' own handler joins their threads.
threading._register_atexit(_stop_the_sweeps_on_daemon_threads)  # type: ignore[attr-defined]


def _awaited(future: Future[Any], bar: Any) -> Outcome:
    future.exception()  # waits for the call
    if bar is not None:
        bar.update()
    return future.result


def _on_default_pool(function: Callable[..., Any], combinations: _Grid,
                     cancellation: native._Cancellation, bar: Any) -> list[Outcome]:
    """The outcomes of the calls in grid order, up to the first that failed.

    The calls run under the cancellation, first in the calling thread for as long as
    they take less than `_SHORT_CALLS` seconds in all: a handoff to a thread of the
    pool costs more than a short call, so that a sweep of short calls costs what a
    loop costs. The rest run on the default pool, by a worker per thread that takes
    the next combination in grid order until none is left, a call has failed or the
    cancellation is set: a future per call would cost a handoff per call.
    """
    width = max(1, min(len(combinations), len(os.sched_getaffinity(0))))
    threads = max(1, native._get_num_threads() // width)
    outcomes: list[Outcome | None] = [None] * len(combinations)
    failed = threading.Event()

    def run(index: int) -> None:
        try:
            result = _task(function, combinations[index], cancellation, threads)()
        except Exception as error:
            outcomes[index] = functools.partial(_reraise, error)
            failed.set()
        else:
            outcomes[index] = functools.partial(_identity, result)

    count = len(combinations)

    def goes_on(index: int) -> bool:
        return index < count and not failed.is_set() and not cancellation.cancelled

    start = _in_this_thread(function, combinations, cancellation, threads, outcomes, bar)
    if start is not None and goes_on(start):
        _on_the_pool(run, goes_on, itertools.count(start), width, outcomes, bar, start)
    # The combinations claimed before a failure ran to their end; those after it
    # did not run.
    ran: list[Outcome] = []
    for outcome in outcomes:
        if outcome is None:
            break
        ran.append(outcome)
    return ran


def _in_this_thread(function: Callable[..., Any], combinations: _Grid,
                    cancellation: native._Cancellation, threads: int,
                    outcomes: list[Outcome | None], bar: Any) -> int | None:
    """Runs the first combinations in the calling thread until they have taken
    `_SHORT_CALLS` seconds; returns the index of the next, or None once one has failed."""
    began = time.perf_counter()
    for index, settings in enumerate(combinations):
        if time.perf_counter() - began >= _SHORT_CALLS:
            return index
        try:
            result = cancellation.run(threads, functools.partial(function, **settings))
        except Exception as error:
            outcomes[index] = functools.partial(_reraise, error)
            return None
        outcomes[index] = functools.partial(_identity, result)
        if bar is not None:
            bar.update()
    return len(combinations)


# Seconds of calls that a sweep runs in the calling thread before it hands the rest to
# the pool: at most this much of the pool's time is lost on a sweep of long calls.
_SHORT_CALLS = 0.005


def _on_the_pool(run: Callable[[int], None], goes_on: Callable[[int], bool],
                 claims: Iterator[int], width: int, outcomes: list[Outcome | None], bar: Any,
                 shown: int) -> None:
    """Runs the claimed combinations on `width` workers of the default pool."""
    def work() -> None:
        for index in claims:
            if not goes_on(index):
                return
            run(index)

    # A sweep within a call of a sweep must not wait for threads that the calls
    # around it hold: it gets a pool of its own.
    nested = getattr(_in_default_pool, "flag", False)
    pool = ThreadPoolExecutor(width) if nested else _default_pool()
    try:
        try:
            workers = [pool.submit(work) for _ in range(width)]
        except RuntimeError:  # the interpreter's exit has begun, and no pool takes new work
            work()
            return
        while wait(workers, timeout=None if bar is None else 0.1).not_done:
            shown = _show_progress(bar, outcomes, shown)
        _show_progress(bar, outcomes, shown)
        for worker in workers:
            worker.result()  # raises what a worker raised outside its calls
    finally:
        if nested:
            pool.shutdown(cancel_futures=True)


def _show_progress(bar: Any, outcomes: list[Outcome | None], shown: int) -> int:
    """Moves the bar (if any) on to the calls done; returns their number."""
    if bar is None:
        return shown
    done = sum(outcome is not None for outcome in outcomes)
    bar.update(done - shown)
    return done


def _identity(value: Any) -> Any:
    return value


def _reraise(error: Exception) -> Any:
    raise error


_in_default_pool = threading.local()
_default_pools: dict[int, ThreadPoolExecutor] = {}  # by process id: threads do not survive fork
_default_pool_lock = threading.Lock()


def _default_pool() -> ThreadPoolExecutor:
    """The pool of the sweeps without an executor: as many threads as the process may use
    CPUs, started as calls need them and kept for the next sweep (starting and ending a
    pool costs about as much CPU as a short sweep)."""
    with _default_pool_lock:
        pool = _default_pools.get(os.getpid())
        if pool is None:
            _default_pools.clear()
            pool = _default_pools[os.getpid()] = ThreadPoolExecutor(
                len(os.sched_getaffinity(0)), thread_name_prefix="velmara-sweep",
                initializer=setattr, initargs=(_in_default_pool, "flag", True))
        return pool


def _task(function: Callable[..., Any], settings: Mapping[str, object],
          cancellation: native._Cancellation, threads: int | None) -> Callable[[], Any]:
    """The call of one combination; on threads of this process, run under the cancellation
    with at most `threads` threads for its long sums (0: as set)."""
    # The settings go in a partial, not as keywords of submit: an executor's own
    # parameter may share a name with one of them (Dask's fn, bootstrap_metrics's fn).
    call = functools.partial(function, **settings)
    if threads is None:
        return call
    return functools.partial(cancellation.run, threads, call)


class _Grid:
    """The combinations of the parameters' values in grid order, the last parameter varying
    fastest, each made when it is asked for: a grid holds its values, not its combinations.

    Examples
    --------
    >>> from velmara._sweep import _Grid
    >>> grid = _Grid({"a": [1, 2], "b": ["x", "y", "z"]})
    >>> len(grid), grid[4], list(grid) == [grid[index] for index in range(6)]
    (6, {'a': 2, 'b': 'y'}, True)
    """

    def __init__(self, values: Mapping[str, list[Any]]) -> None:
        self._values = dict(values)
        self.count = math.prod(map(len, self._values.values()))  # may exceed what len() takes

    def __len__(self) -> int:
        return self.count

    def names(self) -> list[str]:
        return list(self._values)

    def __getitem__(self, index: int) -> dict[str, Any]:
        positions = []
        for options in reversed(self._values.values()):
            index, position = divmod(index, len(options))
            positions.append(position)
        return {name: options[position] for (name, options), position in
                zip(self._values.items(), reversed(positions))}

    def __iter__(self) -> Iterator[dict[str, Any]]:
        for combination in itertools.product(*self._values.values()):
            yield dict(zip(self._values, combination))


# Bytes of rows that a sweep holds without asking how much memory the process may
# take: the question costs more than a sweep of a few short calls.
_ROOM_UNCHECKED = 1 << 20


def _check_room(grid: _Grid) -> None:
    """Refuses a grid whose rows could not all be held: each takes at least a dict of the
    parameters and a result, and a place in two lists."""
    row_bytes = sys.getsizeof(dict.fromkeys([*grid.names(), "result"])) + 16
    needed = grid.count * row_bytes
    if needed <= _ROOM_UNCHECKED:
        return
    available = _core.available_memory()
    if needed > available:
        raise MemoryError(f"sweep: a grid of {grid.count} combinations needs at least "
                          f"{needed / 1e9:.1f} GB for its rows, more than the "
                          f"{available / 1e9:.1f} GB available")


def _rows(combinations: _Grid, outcomes: Iterable[Outcome], function: str) -> list[dict[str, Any]]:
    """The row of each outcome in grid order; an outcome (and its result) is let go once its
    row holds the result."""
    if isinstance(outcomes, list):
        outcomes.reverse()
        outcomes = _popped(outcomes)
    count = len(combinations)
    return [_row(settings, _outcome(get, function, settings, index, count))
            for index, (settings, get) in enumerate(zip(combinations, outcomes))]


def _popped(items: list[Outcome]) -> Iterator[Outcome]:
    """The items of a reversed list, last first, each taken off the list as it is yielded."""
    while items:
        yield items.pop()


def _grid_values(grid: object) -> dict[str, list[Any]]:
    """Each parameter's list of values."""
    if not isinstance(grid, Mapping):
        raise TypeError(f"sweep: grid must be a mapping of parameter names to values, "
                        f"got {type(grid).__name__}")
    values = {}
    for name, value in grid.items():
        if not isinstance(name, str):
            raise TypeError(f"sweep: grid's names must be str, got {type(name).__name__} "
                            f"{name!r}")
        values[name] = _values_of(name, value)
    return values


def _values_of(name: str, value: object) -> list[Any]:
    if isinstance(value, numpy.ndarray):
        if value.ndim != 1:
            raise ValueError(f"sweep: grid's array of {name} values must be 1-d, got "
                             f"{value.ndim} dimensions")
        values: list[Any] = value.tolist()
    elif isinstance(value, (str, bytes)) or not isinstance(value, Sequence):
        return [value]
    else:
        values = list(value)
    if not values:
        raise ValueError(f"sweep: grid gives no values of {name}")
    return values


# The signatures of the functions swept, kept while the functions live: reading one
# costs more than a few short calls.
_signatures: weakref.WeakKeyDictionary[Callable[..., Any], inspect.Signature] = \
    weakref.WeakKeyDictionary()


def _signature(function: Callable[..., Any]) -> inspect.Signature:
    try:
        return _signatures[function]
    except (KeyError, TypeError):  # not yet read, or a function no weak reference takes
        signature = inspect.signature(function)
    try:
        _signatures[function] = signature
    except TypeError:
        pass
    return signature


def _check_names(function: str, signature: inspect.Signature,
                 values: Mapping[str, object]) -> None:
    parameters = signature.parameters.values()
    by_keyword = [parameter.name for parameter in parameters if parameter.kind in (
        parameter.POSITIONAL_OR_KEYWORD, parameter.KEYWORD_ONLY)]
    takes_any = any(parameter.kind is parameter.VAR_KEYWORD for parameter in parameters)
    for name in values:
        if name not in by_keyword and not takes_any:
            raise ValueError(f"sweep: {function} has no parameter {name!r}; it takes "
                             f"{', '.join(by_keyword)}")
    for parameter in parameters:
        if (parameter.name in by_keyword and parameter.default is parameter.empty
                and parameter.name not in values):
            raise ValueError(f"sweep: grid gives no value of {function}'s required "
                             f"parameter {parameter.name!r}")


def _progress_bar(function: str, total: int) -> Any:
    try:
        from tqdm.auto import tqdm
    except ImportError as missing:
        raise ImportError("sweep(progress=True) needs tqdm: pip install "
                          "'velmara[progress]'") from missing
    return tqdm(total=total, desc=function, unit="call")


def _outcome(get: Outcome, function: str, settings: Mapping[str, object],
             index: int, count: int) -> Any:
    try:
        return get()
    except Exception as error:
        arguments = ", ".join(f"{name}={value!r}" for name, value in settings.items())
        error.add_note(f"sweep: raised by {function}({arguments}), combination {index + 1} "
                       f"of {count}")
        raise


def _row(settings: dict[str, object], result: Any) -> dict[str, Any]:
    """The row of a result; `settings` is a dict of the row's own, which it may become."""
    if dataclasses.is_dataclass(result) and hasattr(result, "to_dict"):
        result = result.to_dict()
    if not isinstance(result, Mapping):
        settings["result"] = result
        return settings
    row = dict(settings)
    for key, value in result.items():
        row["result_" + key if key in settings else key] = value
    return row
