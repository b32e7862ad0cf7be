"""Pictures of checks and evaluations. Needs matplotlib (``pip install 'velmara[plot]'``)."""

from __future__ import annotations

from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

import numpy as np

from velmara._category_result import CategoryEvaluation
from velmara._core import power_point
from velmara._inference import ps_proportion
from velmara._planning import power
from velmara._prevalence_result import Prevalence
from velmara._vocabulary import metric_key
from velmara.results import Evaluation, Evaluations

try:
    import matplotlib  # noqa: F401  (only to fail early with a helpful message)
except ImportError as missing:
    raise ImportError("velmara.plot needs matplotlib: pip install 'velmara[plot]'") from missing

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure, SubFigure
    from matplotlib.gridspec import SubplotSpec

_POINTS = 400


def operating_characteristic(x0: float, x1: float = 0.0, N: int = 0, allowed_errors: int = 0,
                             alpha: float = 0.05, ax: Axes | None = None) -> Axes:
    """How likely does my planned check pass, whatever the true proportion?

    Plans the acceptance check with `velmara.ps_proportion` and draws the
    probability that it passes against the population's true proportion of
    correct items (`velmara.power`), marking x0, the level alpha, and the
    power at x1.

    Parameters
    ----------
    x0 : float
        The proportion of correct items to be exceeded, in [0.5, 1).
    x1 : float, default 0.0
        The better proportion at which the power is marked, strictly
        between x0 and 1; 0 means (x0 + 1) / 2.
    N : int, default 0
        Population size; 0 means 1000000 items.
    allowed_errors : int, default 0
        Wrong items the check tolerates.
    alpha : float, default 0.05
        Highest probability of passing at x0, in [0.001, 0.1].
    ax : matplotlib Axes, optional
        Where to draw; by default a new figure of pyplot.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on.

    Raises
    ------
    TypeError, ValueError
        The errors of `velmara.ps_proportion`: for settings out of range,
        and when no acceptance check fits them.

    Examples
    --------
    >>> from matplotlib.figure import Figure
    >>> from velmara.plot import operating_characteristic
    >>> ax = operating_characteristic(0.9, ax=Figure().add_subplot())
    >>> ax.get_title()
    'Check 29 items, pass with at most 0 wrong'
    """
    plan = ps_proportion(x0, x1, N, allowed_errors, alpha)
    n = plan["n"]
    x1 = power_point(x0, x1)

    if ax is None:
        import matplotlib.pyplot as plt
        _, ax = plt.subplots()
    start = max(0.0, 2.0 * x0 - 1.0)
    proportions = [start + (1.0 - start) * i / _POINTS for i in range(_POINTS + 1)]
    ax.plot(proportions,
            [power(n, p, N=N, allowed_errors=allowed_errors) for p in proportions],
            color="C0", label="probability of passing")
    ax.axvline(x0, color="C3", linestyle="--", label=f"x0 = {x0:g}")
    ax.axhline(alpha, color="C3", linestyle=":", label=f"alpha = {alpha:g}")
    ax.plot([x1], [plan["power"]], "o", color="C2",
            label=f"power {plan['power']:.3f} at x1 = {x1:g}")
    ax.set_xlim(start, 1.0)
    ax.set_ylim(0.0, 1.02)
    ax.set_xlabel("true proportion of correct items in the population")
    ax.set_ylabel("probability that the check passes")
    ax.set_title(f"Check {n} items, pass with at most {allowed_errors} wrong")
    ax.legend(loc="upper left")
    return ax



_FOREST_METRICS = ("precision", "recall", "accuracy", "kappa")


def forest(result: Any, metrics: Sequence[str] | None = None,
           ax: Axes | None = None) -> list[Axes]:
    """How do my coders' metrics and their uncertainty compare, at a glance?

    Draws one panel per chosen metric, each on its own scale (fitted to its
    values, so that a metric with a narrow spread is not squashed by one
    with a wide one), with a row per coder: the estimate as a dot, its
    interval as a thick translucent bar and, when the result has a
    population, the range in the population as a thin dark line with end
    caps just below it. A metric undefined for a coder is left out, its row
    saying "undefined".

    Parameters
    ----------
    result : Evaluation, Evaluations, CategoryEvaluation, pandas DataFrame or list of dict
        What `velmara.evaluate`, `velmara.evaluate_coders` or
        `velmara.evaluate_frame` returns, or records as
        ``Evaluations.records()`` gives them. With a "code" column (as
        ``evaluate_frame(..., by=...)`` gives it) each row is one code and
        coder, labelled "code: coder". A `velmara.CategoryEvaluation` (or records
        with a "category", as ``velmara report --json`` gives them on
        several categories) has one row per category, labelled by it, and
        "all" for the rows of the whole coding.
    metrics : list of str, optional
        The metrics drawn, top to bottom; by default precision, recall,
        accuracy and kappa. ``"b1"`` and ``"b2"`` name the base rates.
    ax : matplotlib Axes, optional
        The area to draw in, split into the panels (it is removed from its
        figure); by default a new figure of pyplot.

    Returns
    -------
    list of matplotlib.axes.Axes
        One panel per metric, top to bottom; their y tick labels name the
        coders, their titles the metrics.

    Raises
    ------
    ValueError
        For a metric that the result does not hold.

    Examples
    --------
    >>> from matplotlib.figure import Figure
    >>> import velmara
    >>> from velmara.plot import forest
    >>> codings = {"a": [1, 0, 1, 1, 0] * 8, "b": [1, 1, 1, 1, 0] * 8,
    ...            "gold": [1, 0, 0, 1, 0] * 8}
    >>> result = velmara.evaluate_coders(codings, "gold", n_bootstrap=100)
    >>> panels = forest(result, metrics=["accuracy", "kappa"], ax=Figure().add_subplot())
    >>> [panel.get_title(loc="left") for panel in panels]
    ['accuracy', 'kappa']
    >>> [label.get_text() for label in panels[0].get_yticklabels()]
    ['a', 'b']
    """
    records = _forest_records(result)
    known = {record["metric"] for record in records}  # F1, weighted_kappa, ... of categories
    chosen = [name if name in known else metric_key("forest", "metrics", name)
              for name in (metrics or _FOREST_METRICS)]
    coders = list(dict.fromkeys(record["coder"] for record in records))
    by_key = {(record["coder"], record["metric"]): record for record in records}
    for metric in chosen:
        if not any((coder, metric) in by_key for coder in coders):
            raise ValueError(f"forest: the result holds no metric {metric!r}")
    panels = _panels(ax, [sum((coder, metric) in by_key for coder in coders) + 1
                          for metric in chosen])
    level = next((record["pop_conf_level"] for record in records
                  if _present(record.get("pop_conf_level"))), None)
    at_level = "" if level is None else f" ({level * 100:g}%)"
    labels = {"interval": "interval" + at_level, "range": "population range" + at_level,
              "estimate": "estimate"}
    legend: dict[str, Any] = {}
    for panel, metric in zip(panels, chosen):
        rows = [(coder, by_key[coder, metric]) for coder in coders if (coder, metric) in by_key]
        for y, (index, record) in enumerate(
                (coders.index(coder), record) for coder, record in rows):
            color = f"C{index % 10}"
            if not _present(record["estimate"]):
                panel.text(0.5, y, f"{metric} undefined", transform=panel.get_yaxis_transform(),
                           ha="center", va="center", fontstyle="italic", color="0.4")
                continue
            if _present(record["ci_lo"]):
                legend["interval"] = panel.hlines(y, record["ci_lo"], record["ci_hi"],
                                                  color=color, linewidth=7, alpha=0.4)
            if _present(record.get("pop_lo")):
                # Thin, dark and capped, a little below the interval: a different mark.
                below = y + 0.28
                legend["range"] = panel.hlines(below, record["pop_lo"], record["pop_hi"],
                                               color="0.15", linewidth=1.2)
                panel.vlines([record["pop_lo"], record["pop_hi"]], below - 0.1, below + 0.1,
                             color="0.15", linewidth=1.2)
            legend["estimate"], = panel.plot([record["estimate"]], [y], "o", color=color,
                                             markeredgecolor="black", zorder=3)
        panel.set_yticks(range(len(rows)), [str(coder) for coder, _ in rows])
        panel.set_ylim(len(rows) - 0.4, -0.6)  # first coder on top
        panel.set_title(metric, loc="left", fontweight="bold", fontsize="medium")
        panel.grid(axis="x", alpha=0.3)
        panel.margins(x=0.08)
    panels[-1].set_xlabel("value (each panel on its own scale)")
    shown = [kind for kind in ("interval", "range", "estimate") if kind in legend]
    panels[0].legend([legend[kind] for kind in shown], [labels[kind] for kind in shown],
                     loc="lower right", bbox_to_anchor=(1.0, 1.0), ncols=3, frameon=False,
                     fontsize="small", borderaxespad=0.1)
    return panels


def _panels(ax: Axes | None, heights: list[int]) -> list[Axes]:
    """Panels of these relative heights stacked in the area of `ax` (or of a new pyplot
    figure)."""
    if ax is None:
        import matplotlib.pyplot as plt

        figure: Figure | SubFigure = plt.figure()
        area: SubplotSpec | None = figure.add_gridspec(1, 1)[0]
    else:
        figure, area = ax.figure, ax.get_subplotspec()
        ax.remove()
    if area is None:
        raise ValueError("forest: ax must be an Axes of a grid (as add_subplot makes it)")
    grid = area.subgridspec(len(heights), 1, height_ratios=heights)
    return [figure.add_subplot(grid[index]) for index in range(len(heights))]


def _forest_records(result: Any) -> list[dict[str, Any]]:
    """One record per coder and metric, from any of the three result forms."""
    if isinstance(result, Evaluation):
        return [{"coder": "", **row.to_dict()} for row in result]
    if isinstance(result, Evaluations):
        return result.records()
    if isinstance(result, CategoryEvaluation):
        result = result.records()
    if hasattr(result, "to_dict") and hasattr(result, "columns"):  # a DataFrame
        records: list[dict[str, Any]] = result.to_dict("records")
    elif isinstance(result, list) and all(isinstance(record, dict) for record in result):
        records = result
    else:
        raise TypeError("forest: result must be an Evaluation, an Evaluations, a "
                        "CategoryEvaluation, the DataFrame of evaluate_frame or its records, "
                        f"not {type(result).__name__}")
    return [{**record, "coder": _row_label(record)} for record in records]


def _row_label(record: dict[str, Any]) -> str:
    """A row's label: its coder, with its code or category (all categories for None)."""
    label = str(record.get("coder", ""))
    if "code" in record:
        label = f"{record['code']}: {label}"
    if "category" in record:
        category = "all" if record["category"] is None else str(record["category"])
        label = f"{label}: {category}" if label else category
    return label


def _present(value: Any) -> bool:
    return value is not None and value == value  # a DataFrame holds NaN for None


def prevalence(result: Prevalence, ax: Axes | None = None) -> Axes:
    """How much did checking a sample change what the judged coding says?

    Draws the intervals of a `velmara.prevalence` result on one axis, a row
    each: the corrected estimate with its normal interval, the exact
    conservative interval, the interval from the checked items' reference
    labels alone, and the judged coding's own share as a point.

    Parameters
    ----------
    result : Prevalence
        What `velmara.prevalence` returns.
    ax : matplotlib Axes, optional
        Where to draw; by default a new figure of pyplot.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on; its y tick labels name the intervals.

    Examples
    --------
    >>> from matplotlib.figure import Figure
    >>> import velmara
    >>> from velmara.plot import prevalence
    >>> result = velmara.prevalence([1, 0, 0, 1] * 10, [1, 1, 0, 0] * 10,
    ...                             population=(500, 1000))
    >>> ax = prevalence(result, ax=Figure().add_subplot())
    >>> [label.get_text() for label in ax.get_yticklabels()]
    ['stratified estimate', 'exact', 'reference only', 'judged share']
    """
    if not isinstance(result, Prevalence):
        raise TypeError("prevalence: result must be a Prevalence, not "
                        f"{type(result).__name__}")
    if ax is None:
        import matplotlib.pyplot as plt
        _, ax = plt.subplots()
    records = result.intervals()
    for y, record in enumerate(records):
        color = f"C{y}"
        if record["ci_lo"] < record["ci_hi"]:
            ax.hlines(y, record["ci_lo"], record["ci_hi"], color=color, linewidth=6,
                      alpha=0.5)
        ax.plot([record["estimate"]], [y], "o", color=color, markeredgecolor="black")
    ax.set_yticks(range(len(records)), [record["interval"] for record in records])
    ax.set_ylim(len(records) - 0.5, -0.5)  # the corrected estimate on top
    ax.grid(axis="x", alpha=0.3)
    ax.set_xlabel(f"share of the {result.N} items that have the code "
                  f"({result.conf_level * 100:g}% intervals)")
    ax.set_title(f"{result.n_items} checked items of {result.N}")
    return ax


def confusion(result: CategoryEvaluation, ax: Axes | None = None) -> Axes:
    """Where do my coding's categories meet the reference's?

    Draws the k x k table of a `velmara.CategoryEvaluation` as a heat map: a row per
    category of the reference, a column per category of the judged coding,
    each cell shaded by its share of the reference's row (the row's recall
    on the diagonal) and labelled with its count of items.

    Parameters
    ----------
    result : CategoryEvaluation
        What `velmara.evaluate` returns on codings in several categories.
    ax : matplotlib Axes, optional
        Where to draw; by default a new figure of pyplot.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on; its tick labels name the categories.

    Examples
    --------
    >>> from matplotlib.figure import Figure
    >>> import velmara
    >>> from velmara.plot import confusion
    >>> ev = velmara.evaluate(["a", "b", "c", "a"] * 5, ["a", "b", "b", "c"] * 5,
    ...                       n_bootstrap=100)
    >>> ax = confusion(ev, ax=Figure().add_subplot())
    >>> [text.get_text() for text in ax.texts][:3]
    ['5', '0', '5']
    """
    if not isinstance(result, CategoryEvaluation):
        raise TypeError("confusion: result must be a CategoryEvaluation (evaluate of codings "
                        f"in several categories), not {type(result).__name__}")
    if ax is None:
        import matplotlib.pyplot as plt
        _, ax = plt.subplots()
    table = np.array(result.table, dtype=float)
    totals = table.sum(axis=1, keepdims=True)
    shares = np.divide(table, totals, out=np.zeros_like(table), where=totals > 0)
    image = ax.imshow(shares, cmap="Blues", vmin=0.0, vmax=1.0)
    for (row, column), count in np.ndenumerate(table):
        ax.text(column, row, f"{count:.0f}", ha="center", va="center",
                color="white" if shares[row, column] > 0.6 else "black")
    names = [str(category) for category in result.categories]
    ax.set_xticks(range(len(names)), names, rotation=30, ha="right")
    ax.set_yticks(range(len(names)), names)
    ax.set_xlabel("judged")
    ax.set_ylabel("reference")
    ax.figure.colorbar(image, ax=ax, label="share of the reference's category")
    return ax
