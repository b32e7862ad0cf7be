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
from velmara.plot import operating_characteristic  # noqa: E402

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
    (0.8, 0.85, 500, 1, 0.01, 0.85),
])
def test_marks_the_plan_power_at_x1(x0, x1, N, errors, alpha, marked_x1):
    plan = velmara.ps_proportion(x0, x1, N, errors, alpha)
    ax = operating_characteristic(x0, x1, N, errors, alpha, ax=Figure().add_subplot())
    curve, marker = ax.get_lines()[0], ax.get_lines()[-1]
    assert list(marker.get_xdata()) == [marked_x1]
    assert list(marker.get_ydata()) == [plan["power"]]
    assert velmara.power(plan["n"], marked_x1, N=N, allowed_errors=errors) == plan["power"]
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


@pytest.mark.parametrize("x0, x1, alpha, message", [
    (0.4, 0.0, 0.05, "ps_proportion: x0 must be in [0.5, 1), got 0.4"),
    (0.9, 0.0, 0.2, "ps_proportion: alpha must be in [0.001, 0.1], got 0.2"),
    (0.8, 0.7, 0.05, "ps_proportion: x1 (0.7) must be above x0 (0.8); use velmara.power for "
     "the chance of passing at any proportion"),
])
def test_rejects_a_plan_that_does_not_exist(x0, x1, alpha, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        operating_characteristic(x0, x1, alpha=alpha, ax=Figure().add_subplot())


def test_the_curve_is_the_chance_of_passing():
    ax = operating_characteristic(0.9, N=2000, allowed_errors=1, ax=Figure().add_subplot())
    curve = ax.get_lines()[0]
    n = velmara.ps_proportion(0.9, N=2000, allowed_errors=1)["n"]
    assert list(curve.get_ydata()) == [velmara.power(n, x, N=2000, allowed_errors=1)
                                       for x in curve.get_xdata()]


def test_command_line_draws_the_plan(tmp_path):
    ran = subprocess.run([sys.executable, "-m", "velmara", "plan", "proportion", "0.9",
                          "--N", "1000", "--plot", str(tmp_path / "plan.png")],
                         cwd=ROOT, capture_output=True, text=True)
    assert (ran.returncode, ran.stderr) == (0, "")
    assert ran.stdout.startswith("n      29\n")
    assert_non_empty_image(tmp_path / "plan.png")


def test_command_line_reports_an_unwritable_plot_in_one_line(tmp_path):
    target = tmp_path / "missing" / "plan.png"
    ran = subprocess.run([sys.executable, "-m", "velmara", "plan", "proportion", "0.9",
                          "--plot", str(target)], cwd=ROOT, capture_output=True, text=True)
    assert (ran.returncode, ran.stdout) == (2, "n      29\npower  0.225931\ncost   128.358\n")
    assert ran.stderr == f"error: cannot write {target}: No such file or directory\n"


# --- forest: the metrics of evaluated coders ------------------------------------

from velmara.plot import forest  # noqa: E402

CODINGS = {"a": [1, 0, 1, 1, 0, 1, 0, 0] * 10, "b": [1, 1, 1, 1, 0, 0, 0, 0] * 10,
           "gold": [1, 0, 0, 1, 0, 1, 0, 0] * 10}


def bars(ax):
    """(y, x_min, x_max, linewidth) of every horizontal bar, top to bottom."""
    found = []
    for collection in ax.collections:
        for segment, width in zip(collection.get_segments(), collection.get_linewidths()):
            (x0, y0), (x1, y1) = segment
            if y0 == y1:
                found.append((y0, x0, x1, width))
    return sorted(found)


def test_forest_draws_each_coder_interval_and_population_range_on_its_own_panel():
    result = velmara.evaluate_coders(CODINGS, "gold", N=2000, baserate={"a": 0.5, "b": 0.625},
                                     n_bootstrap=200)
    panels = forest(result, ax=Figure().add_subplot())
    metrics = ["precision", "recall", "accuracy", "kappa"]
    assert [panel.get_title(loc="left") for panel in panels] == metrics
    for panel, metric in zip(panels, metrics):
        assert [label.get_text() for label in panel.get_yticklabels()] == ["a", "b"]
        expected = []
        for coder in "ab":
            row = result[coder][metric]
            expected += [(row.ci_lo, row.ci_hi, 7.0), (row.pop_lo, row.pop_hi, 1.2)]
        assert [(x0, x1, width) for _, x0, x1, width in bars(panel)] == expected
        assert [line.get_xdata()[0] for line in panel.get_lines()] == [
            result[coder][metric].estimate for coder in "ab"]
        # Each panel's scale is its own: it spans the metric's marks and little more.
        low = min(min(row.ci_lo, row.pop_lo) for row in (result[c][metric] for c in "ab"))
        high = max(max(row.ci_hi, row.pop_hi) for row in (result[c][metric] for c in "ab"))
        left, right = panel.get_xlim()
        assert left < low and high < right and right - left < 1.5 * (high - low)
    assert [text.get_text() for text in panels[0].get_legend().get_texts()] == [
        "interval (95%)", "population range (95%)", "estimate"]


def test_forest_leaves_an_undefined_metric_out_with_a_note():
    codings = {"a": [0] * 6, "b": [1, 0, 1, 0, 1, 0], "gold": [1, 1, 0, 0, 1, 0]}
    result = velmara.evaluate_coders(codings, "gold", n_bootstrap=100)
    [panel] = forest(result, metrics=["precision"], ax=Figure().add_subplot())
    assert [line.get_xdata()[0] for line in panel.get_lines()] == [
        result["b"]["precision"].estimate]
    assert "precision undefined" in [text.get_text() for text in panel.texts]


@pytest.mark.parametrize("make", [
    lambda: velmara.evaluate(CODINGS["gold"], CODINGS["a"], n_bootstrap=100),
    lambda: velmara.evaluate_frame(CODINGS, "gold", n_bootstrap=100),
], ids=["Evaluation", "DataFrame"])
def test_forest_takes_an_evaluation_or_the_frame(make, tmp_path):
    result = make()
    panels = forest(result, metrics=["b1", "kappa"], ax=Figure().add_subplot())
    assert [panel.get_title(loc="left") for panel in panels] == ["baserate", "kappa"]
    assert {width for panel in panels for *_, width in bars(panel)} == {7.0}  # no ranges
    panels[0].figure.savefig(tmp_path / "forest.png")
    assert_non_empty_image(tmp_path / "forest.png")


@pytest.mark.parametrize("result, metrics, error, message", [
    (velmara.evaluate([1, 1], [1, 0], n_bootstrap=10), ["Kappa"], ValueError,
     "forest: metrics must be one of tp, fp, fn, tn, b1 (or baserate), b2 (or baserate2), "
         "precision, recall, accuracy, FDR, FOR, kappa; got 'Kappa'"),
    ({"kappa": 0.5}, None, TypeError, "forest: result must be an Evaluation, an Evaluations, "
     "a CategoryEvaluation, the DataFrame of evaluate_frame or its records, not dict"),
])
def test_forest_rejects(result, metrics, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        forest(result, metrics, ax=Figure().add_subplot())


def test_command_line_report_draws_the_forest_plot(tmp_path):
    ran = subprocess.run([sys.executable, "-m", "velmara", "report",
                          str(ROOT / "examples" / "codings.csv"), "--reference", "gold",
                          "--n-bootstrap", "100", "--plot", str(tmp_path / "forest.png")],
                         cwd=ROOT, capture_output=True, text=True)
    assert ran.returncode == 0 and ran.stdout.startswith("coder_a against gold\n")
    assert_non_empty_image(tmp_path / "forest.png")


def test_forest_of_a_codebook_has_a_row_per_code_and_coder(tmp_path):
    frame = velmara.evaluate_frame({"code": ["x"] * 40 + ["y"] * 40,
                                    "a": [1, 0, 1, 1, 0] * 16, "gold": [1, 0, 0, 1, 0] * 16},
                                   "gold", ["a"], by="code", n_bootstrap=20)
    [panel] = forest(frame, metrics=["kappa"], ax=Figure().add_subplot())
    assert [label.get_text() for label in panel.get_yticklabels()] == ["x: a", "y: a"]
    path = tmp_path / "codes.png"
    ran = subprocess.run([sys.executable, "-m", "velmara", "report", "examples/codebook.csv",
                          "--reference", "gold", "--by", "code", "--n-bootstrap", "20",
                          "--plot", str(path)], cwd=ROOT, capture_output=True, check=False)
    assert ran.returncode == 0 and path.stat().st_size > 0
