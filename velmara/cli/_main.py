"""Running one command: its output, and every failure as one line."""

from __future__ import annotations

import argparse
import json
import os
import select
import signal
import stat
import sys
import time
from collections.abc import Callable, Sequence
from types import FrameType
from typing import NoReturn

from velmara._progress import ProgressBar
from velmara.cli._common import Command, Render, strict_json
from velmara.cli._parser import build_parser


def run() -> NoReturn:
    """The process of ``python -m velmara`` and of ``velmara``: the command of sys.argv, then
    exit with its status. The first Ctrl-C stops the command and the later ones are ignored,
    so that however many presses come, the process says "interrupted" once and exits with
    130; once the command is done, Ctrl-C no longer changes the status."""
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:  # not started ignoring it
        signal.signal(signal.SIGINT, _interrupt_once)
    try:
        status = main()
    except KeyboardInterrupt:  # the one interrupt, landed outside main's own handlers
        status = _interrupted()
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    sys.exit(status)


def _interrupt_once(signum: int, frame: FrameType | None) -> None:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    raise KeyboardInterrupt


def main(argv: Sequence[str] | None = None) -> int:
    """Run one command; return the exit status (0; 1 when the output is lost; 2 after an
    error; 130 after Ctrl-C)."""
    if sys.stdout is None:  # started with standard output closed: nobody to answer
        return 1
    after: list[Callable[[], None]] = []
    try:
        output = _answer(argv, after)
    except KeyboardInterrupt:
        return _interrupted()
    except Exception as error:  # every failure ends as one line, never a traceback
        return _failed(str(error).splitlines()[0] if str(error) else type(error).__name__)
    try:
        sys.stdout.write(output + "\n")
        sys.stdout.flush()
        if not _taken(_fileno(sys.stdout)):
            raise BrokenPipeError
    except KeyboardInterrupt:
        return _interrupted()
    except BrokenPipeError:  # the reader has gone: nobody is left to tell
        _discard_stdout()
        return 1
    except (OSError, ValueError) as error:  # ValueError: stdout closed under us
        _discard_stdout()
        return _failed(f"cannot write the output: {getattr(error, 'strerror', None) or error}")
    try:  # what follows the output, such as a figure, once the output is out
        for step in after:
            step()
    except KeyboardInterrupt:
        return _interrupted()
    except Exception as error:
        return _failed(str(error).splitlines()[0] if str(error) else type(error).__name__)
    return 0


def _answer(argv: Sequence[str] | None, after: list[Callable[[], None]]) -> str:
    """The text that the command line asks for."""
    args = build_parser().parse_args(argv)
    args.after = after
    result, render = _run(args)
    if args.json:
        return json.dumps(strict_json(result), indent=2, allow_nan=False)
    return render(result)


# The commands whose work can take long enough to want a progress bar.
_LONG_COMMANDS = {"rho", "bootstrap", "compare", "report"}


def _run(args: argparse.Namespace) -> tuple[object, Render]:
    """Runs the command; a long one shows a progress bar when stderr is a terminal,
    unless the output is JSON for a machine."""
    run: Command = args.run
    if args.command not in _LONG_COMMANDS or args.json or not sys.stderr.isatty():
        return run(args)
    with ProgressBar(sys.stderr, args.command):
        return run(args)


# How long a pipe's reader has to take the output, or to leave, once it is written.
_GRACE_SECONDS = 0.5


def _taken(fd: int) -> bool:
    """Whether a pipe's reader took the output rather than leave before reading it all;
    a reader that neither reads it nor leaves within the grace time is trusted to read
    it later (it may be reading standard error first). True for anything but a pipe."""
    try:
        if not stat.S_ISFIFO(os.fstat(fd).st_mode):
            return True
        import array
        import fcntl
        import termios
    except (OSError, ImportError):
        return True
    poller = select.poll()
    poller.register(fd, 0)  # errors and hang-ups are always reported
    unread = array.array("i", [0])
    deadline = time.monotonic() + _GRACE_SECONDS
    while time.monotonic() < deadline:
        if poller.poll(0):
            return False
        fcntl.ioctl(fd, termios.FIONREAD, unread)
        if unread[0] == 0:
            return True
        time.sleep(0.005)
    return True


def _fileno(stream: object) -> int:
    """The file descriptor of a stream, or -1 for one without (such as a StringIO)."""
    try:
        return int(stream.fileno())  # type: ignore[attr-defined]
    except (AttributeError, OSError, ValueError):
        return -1


def _failed(message: str) -> int:
    print(f"error: {message}", file=sys.stderr)
    return 2


def _interrupted() -> int:
    print("interrupted", file=sys.stderr)
    return 130


def _discard_stdout() -> None:
    """Points stdout at the null device, so that the flush at exit has nothing to fail on."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError):
        pass
