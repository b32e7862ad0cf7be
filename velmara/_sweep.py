"""Many settings at once: one call per combination of a grid of parameter values."""

from __future__ import annotations

import dataclasses
import functools
import inspect
import itertools
import os
from collections.abc import Callable, Iterator, Mapping, Sequence
from concurrent.futures import Executor, Future, ThreadPoolExecutor
from contextlib import contextmanager
from typing import Any

import numpy

import _velmara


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
        process may use CPUs (the core releases the interpreter lock, so
        the threads run in parallel), each call's long sums sharing the
        threads of `set_num_threads` with the other calls instead of
        taking them all (one each once the pool is as wide). On a caller's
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
    _check_names(name, inspect.signature(function), values)
    combinations = [dict(zip(values, combination))
                    for combination in itertools.product(*values.values())]
    bar = _progress_bar(name, len(combinations)) if progress else None
    cancellation = _velmara._Cancellation()
    with _running_on(executor, len(combinations)) as (pool, threads):
        futures: list[Future[Any]] = []
        rows = []
        try:
            futures.extend(pool.submit(_task(function, settings, cancellation, threads))
                           for settings in combinations)
            for index, (settings, future) in enumerate(zip(combinations, futures)):
                rows.append(_row(settings, _outcome(future, name, settings, index,
                                                    len(combinations))))
                if bar is not None:
                    bar.update()
        finally:
            # Stops what still runs after Ctrl-C or an error; by now nothing else runs.
            cancellation.cancel()
            for future in futures:
                future.cancel()
            if bar is not None:
                bar.close()
    return rows


def _task(function: Callable[..., Any], settings: Mapping[str, object],
          cancellation: _velmara._Cancellation, threads: int | None) -> Callable[[], Any]:
    """The call of one combination; on threads of this process, run under the cancellation
    with at most `threads` threads for its long sums (0: as set)."""
    # The settings go in a partial, not as keywords of submit: an executor's own
    # parameter may share a name with one of them (Dask's fn, bootstrap_metrics's fn).
    call = functools.partial(function, **settings)
    if threads is None:
        return call
    return functools.partial(cancellation.run, threads, call)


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


@contextmanager
def _running_on(executor: Executor | None,
                calls: int) -> Iterator[tuple[Executor, int | None]]:
    """The caller's executor, or a pool of threads for the calls, shut down afterwards;
    with the threads each call's long sums may use, None where the calls do not run on
    threads of this process."""
    if executor is not None:
        yield executor, 0 if isinstance(executor, ThreadPoolExecutor) else None
        return
    width = max(1, min(calls, len(os.sched_getaffinity(0))))
    pool = ThreadPoolExecutor(width)
    try:
        yield pool, max(1, _velmara._get_num_threads() // width)
    finally:
        pool.shutdown(cancel_futures=True)


def _outcome(future: Future[Any], function: str, settings: Mapping[str, object],
             index: int, count: int) -> Any:
    try:
        return future.result()
    except Exception as error:
        arguments = ", ".join(f"{name}={value!r}" for name, value in settings.items())
        error.add_note(f"sweep: raised by {function}({arguments}), combination {index + 1} "
                       f"of {count}")
        raise


def _row(settings: Mapping[str, object], result: Any) -> dict[str, Any]:
    row = dict(settings)
    if dataclasses.is_dataclass(result) and hasattr(result, "to_dict"):
        result = result.to_dict()
    if not isinstance(result, Mapping):
        row["result"] = result
        return row
    for key, value in result.items():
        row["result_" + key if key in settings else key] = value
    return row
