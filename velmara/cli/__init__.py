"""The command line: ``python -m velmara COMMAND ...`` or ``velmara COMMAND ...``.

Each command prints an aligned, human-readable answer, or with ``--json`` the
result as JSON (non-finite numbers as null). A bad value or a failure of the
core prints one line "error: <message>" to stderr and exits with status 2, as
does output that cannot be written; Ctrl-C prints "interrupted" and exits
with status 130; a reader that goes away (a closed pipe) ends it quietly with
status 1.
"""

from velmara.cli._main import main
from velmara.cli._parser import build_parser

__all__ = ["main", "build_parser"]
