"""The operating characteristic of an acceptance check, drawn with Agg."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")

from matplotlib.figure import Figure  # noqa: E402
from matplotlib.image import imread  # noqa: E402

import velmara  # noqa: E402
from velmara.plot import operating_characteristic, pass_probability  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def assert_non_empty_image(path):
    assert path.read_bytes().startswith(PNG_SIGNATURE)
    pixels = imread(path)
    assert pixels.shape[0] > 100 and pixels.shape[1] > 100
    assert pixels.std() > 0  # not a blank canvas


def test_renders_to_a_png(tmp_path):
    ax = operating_characteristic(0.9, 0.97, N=1000, allowed_errors=2, ax=Figure().add_subplot())
    ax.figure.savefig(tmp_path / "oc.png")
    assert_non_empty_image(tmp_path / "oc.png")


@pytest.mark.parametrize("x0, x1, N, errors, alpha, marked_x1", [
    (0.9, 0.97, 1000, 2, 0.05, 0.97),
    (0.9, 0.0, 0, 0, 0.05, 0.95),     # default x1: halfway between x0 and 1
    (0.8, 0.7, 500, 1, 0.01, 0.9),    # x1 below x0 is replaced too
])
def test_marks_the_plan_power_at_x1(x0, x1, N, errors, alpha, marked_x1):
    plan = velmara.ps_proportion(x0, x1, N, errors, alpha)
    ax = operating_characteristic(x0, x1, N, errors, alpha, ax=Figure().add_subplot())
    curve, marker = ax.get_lines()[0], ax.get_lines()[-1]
    assert list(marker.get_xdata()) == [marked_x1]
    assert list(marker.get_ydata()) == [plan["power"]]
    assert pass_probability(marked_x1, plan["n"], N or 1_000_000, errors) == plan["power"]
    assert ax.get_title() == f"Check {plan['n']} items, pass with at most {errors} wrong"
    assert [text.get_text() for text in ax.get_legend().get_texts()] == [
        "probability of passing", f"x0 = {x0:g}", f"alpha = {alpha:g}",
        f"power {plan['power']:.3f} at x1 = {marked_x1:g}"]
    heights = list(curve.get_ydata())
    assert heights == sorted(heights) and heights[-1] == pytest.approx(1.0)


def test_draws_on_a_new_pyplot_figure_by_default():
    import matplotlib.pyplot as plt
    ax = operating_characteristic(0.9)
    assert ax.figure in map(plt.figure, plt.get_fignums())
    plt.close(ax.figure)


@pytest.mark.parametrize("x0, alpha, message", [
    (0.4, 0.05, "ps_proportion: x0 must be in [0.5, 1), got 0.4"),
    (0.9, 0.2, "ps_proportion: alpha must be in [0.001, 0.1], got 0.2"),
])
def test_rejects_a_plan_that_does_not_exist(x0, alpha, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        operating_characteristic(x0, alpha=alpha, ax=Figure().add_subplot())


def test_command_line_draws_the_plan(tmp_path):
    ran = subprocess.run([sys.executable, "-m", "velmara", "plan", "proportion", "0.9",
                          "--pop", "1000", "--plot", str(tmp_path / "plan.png")],
                         cwd=ROOT, capture_output=True, text=True)
    assert (ran.returncode, ran.stderr) == (0, "")
    assert ran.stdout.startswith("n      29\n")
    assert_non_empty_image(tmp_path / "plan.png")


def test_command_line_reports_an_unwritable_plot_in_one_line(tmp_path):
    target = tmp_path / "missing" / "plan.png"
    ran = subprocess.run([sys.executable, "-m", "velmara", "plan", "proportion", "0.9",
                          "--plot", str(target)], cwd=ROOT, capture_output=True, text=True)
    assert (ran.returncode, ran.stdout) == (2, "")
    assert ran.stderr == f"error: [Errno 2] No such file or directory: '{target}'\n"
