"""A one-line progress bar for the long calls of the core.

Long calls on the main thread report the share of their work done to a
hook every few milliseconds; `ProgressBar` installs a hook that draws the
share as a bar, and puts the previous hook back when it ends. A command
that makes several long calls in a row shows each call's share in turn.
"""

from __future__ import annotations

import time
from types import TracebackType
from typing import TextIO

from velmara._core import native

_BAR_WIDTH = 30


class ProgressBar:
    """Draws the share of the running long call as ``label [####------]  40%``.

    Nothing is drawn before ``delay`` seconds have passed, so quick work
    shows nothing; then the line is redrawn at most once per ``interval``
    seconds, and wiped at the end.
    """

    def __init__(self, stream: TextIO, label: str, delay: float = 1.0,
                 interval: float = 0.1) -> None:
        self._stream = stream
        self._label = label
        self._delay = delay
        self._interval = interval
        self._drawn = 0  # characters on the line now

    def __enter__(self) -> ProgressBar:
        self._started = time.monotonic()
        self._last_draw = -float("inf")
        self._previous = native._set_progress_hook(self._report)
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 traceback: TracebackType | None) -> None:
        native._set_progress_hook(self._previous)
        if self._drawn:
            self._stream.write("\r" + " " * self._drawn + "\r")
            self._stream.flush()

    def _report(self, share_done: float) -> None:
        now = time.monotonic()
        if now - self._started < self._delay or now - self._last_draw < self._interval:
            return
        self._last_draw = now
        share = min(max(share_done, 0.0), 1.0)
        filled = round(share * _BAR_WIDTH)
        line = f"{self._label} [{'#' * filled}{'-' * (_BAR_WIDTH - filled)}] {share:4.0%}"
        self._stream.write("\r" + line.ljust(self._drawn))
        self._stream.flush()
        self._drawn = max(self._drawn, len(line))
