"""Text from a file made safe to show: no character in it acts on a terminal."""

from __future__ import annotations

import re

# What a terminal acts on rather than shows: the C0 controls, DEL and the C1 controls.
_CONTROLS = re.compile("[\x00-\x1f\x7f-\x9f]")
_CONTROLS_BUT_TAB_AND_NEWLINE = re.compile("[\x00-\x08\x0b-\x1f\x7f-\x9f]")


def printable(text: str, *, lines: bool = False) -> str:
    """The text with each control character written as its escape (such as ``\\x1b`` or
    ``\\n``), so that nothing read from a file acts on the terminal; with `lines`, tabs
    and newlines stay as they are."""
    controls = _CONTROLS_BUT_TAB_AND_NEWLINE if lines else _CONTROLS
    return controls.sub(lambda control: repr(control.group())[1:-1], text)
