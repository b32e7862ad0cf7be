"""The progress bar of long calls: on a terminal's stderr only, never on stdout."""

import io
import os
import pty
import re
import signal
import subprocess
import sys
import time

import pytest

import velmara
from velmara import _velmara
from velmara._progress import ProgressBar

LONG_RHO = ["rho", "0.8", "0.2", "80", "--replicates", "1000000"]
FRAME = re.compile(r"\r(\w+) \[(#*)(-*)\] +(\d+)%")


def command(*args):
    return [sys.executable, "-m", "velmara", *args]


def run_on_terminal(args, presses_at_first_frame=0):
    """Runs the command with stderr on a pseudo-terminal, pressing Ctrl-C so many times
    2 ms apart once the bar shows; its stdout, the terminal's text, the exit status and
    the seconds it ran."""
    terminal, child_end = pty.openpty()
    started = time.monotonic()
    child = subprocess.Popen(command(*args), stdout=subprocess.PIPE, stderr=child_end)
    os.close(child_end)
    shown = b""
    try:
        while True:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the child has closed its end
                break
            if not chunk:
                break
            shown += chunk
            if presses_at_first_frame and b"%" in shown:
                for press in range(presses_at_first_frame):
                    time.sleep(0.002 if press else 0)
                    child.send_signal(signal.SIGINT)
                presses_at_first_frame = 0
        stdout, _ = child.communicate(timeout=120)
    finally:
        child.kill()
        os.close(terminal)
    return stdout.decode(), shown.decode(), child.returncode, time.monotonic() - started


def frames(text):
    return [(int(percent), len(done), len(done) + len(left))
            for _, done, left, percent in FRAME.findall(text)]


def test_a_long_call_on_a_terminal_shows_a_bar_that_is_wiped_at_the_end():
    stdout, shown, status, seconds = run_on_terminal(LONG_RHO)
    piped = subprocess.run(command(*LONG_RHO), capture_output=True, text=True, timeout=120)
    assert (status, stdout) == (0, piped.stdout)
    assert piped.stderr == ""
    drawn = frames(shown)
    assert drawn, shown
    assert FRAME.match(shown).group(1) == "rho"
    percents = [percent for percent, _, _ in drawn]
    # rho runs two long calls, rho and rho at the threshold: each one's share in turn.
    restarts = sum(later < earlier for earlier, later in zip(percents, percents[1:]))
    assert restarts <= 1 and 0 <= min(percents) and max(percents) <= 100
    assert all(width == 30 and 0 <= done <= 30 for _, done, width in drawn)
    # Redrawn at most ten times a second, never before the first second.
    assert len(drawn) <= 10 * (seconds - 1) + 1
    assert re.fullmatch(r"(\r[^\r]+)+\r +\r", shown)


@pytest.mark.parametrize("args", [
    [*LONG_RHO, "--json"],  # output for a machine
    LONG_RHO[:4],  # done within the first second
], ids=["json", "quick"])
def test_no_bar_for_json_or_quick_work(args):
    stdout, shown, status, _ = run_on_terminal(args)
    assert status == 0 and stdout
    assert shown == ""


@pytest.mark.parametrize("presses", [1, 2, 5])
def test_ctrl_c_wipes_the_bar_before_saying_interrupted(presses):
    """However many presses come, "interrupted" once and status 130, never a traceback."""
    stdout, shown, status, _ = run_on_terminal(
        [*LONG_RHO[:-1], "100000000"], presses_at_first_frame=presses)
    assert (status, stdout) == (130, "")
    # The terminal turns the newline into \r\n.
    assert re.fullmatch(r"(\r[^\r]+)+\r +\rinterrupted\r\n", shown)


@pytest.mark.parametrize("delay, interval, expected", [
    (0.0, 0.0, "many"),  # every report
    (0.0, 3600.0, "one"),  # the first report, then none within the hour
    (3600.0, 0.0, "none"),  # nothing within the first hour
])
def test_the_bar_draws_the_reports_of_a_long_call(delay, interval, expected):
    stream = io.StringIO()
    with ProgressBar(stream, "bootstrap", delay=delay, interval=interval):
        velmara.bootstrap_metrics(40, 10, 5, 45, n_sample=3 * 10**4)
    drawn = frames(stream.getvalue())
    assert {"many": len(drawn) > 2, "one": len(drawn) == 1, "none": not drawn}[expected]
    if drawn:
        percents = [percent for percent, _, _ in drawn]
        assert percents == sorted(percents)
        last = list(FRAME.finditer(stream.getvalue()))[-1].group(0)
        assert stream.getvalue().endswith(last + "\r" + " " * (len(last) - 1) + "\r")
    else:
        assert stream.getvalue() == ""


def test_the_previous_hook_is_restored_also_after_an_interrupt():
    def marker(share):
        pass

    previous = _velmara._set_progress_hook(marker)
    try:
        with pytest.raises(KeyboardInterrupt):
            with ProgressBar(io.StringIO(), "rho"):
                raise KeyboardInterrupt
    finally:
        assert _velmara._set_progress_hook(previous) is marker
