"""Running one command: its output, and every failure as one line."""

from __future__ import annotations

import argparse
import json
import os
import sys
from collections.abc import Sequence

from velmara._progress import ProgressBar
from velmara.cli._common import Command, Render, strict_json
from velmara.cli._parser import build_parser


def main(argv: Sequence[str] | None = None) -> int:
    """Run one command; return the exit status (0; 2 after an error; 130 after Ctrl-C)."""
    try:
        output = _answer(argv)
    except KeyboardInterrupt:
        return _interrupted()
    except Exception as error:  # every failure ends as one line, never a traceback
        return _failed(str(error).splitlines()[0] if str(error) else type(error).__name__)
    try:
        sys.stdout.write(output + "\n")
        sys.stdout.flush()
    except KeyboardInterrupt:
        return _interrupted()
    except BrokenPipeError:  # the reader has gone: nobody is left to tell
        _discard_stdout()
        return 1
    except OSError as error:
        _discard_stdout()
        return _failed(f"cannot write the output: {error.strerror or error}")
    return 0


def _answer(argv: Sequence[str] | None) -> str:
    """The text that the command line asks for."""
    args = build_parser().parse_args(argv)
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


def _failed(message: str) -> int:
    print(f"error: {message}", file=sys.stderr)
    return 2


def _interrupted() -> int:
    print("interrupted", file=sys.stderr)
    return 130


def _discard_stdout() -> None:
    """Points stdout at the null device, so that the flush at exit has nothing to fail on."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)
