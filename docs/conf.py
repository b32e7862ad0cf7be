"""Sphinx configuration of velmara's documentation.

The installed package is documented (nothing here puts the source tree on
``sys.path``). The API reference is written at start-up from
``velmara.__all__``, ``velmara.types`` and ``velmara.plot``, so that a name
added to the package appears without editing the documentation.
"""

import builtins
import importlib.metadata
import inspect
import typing
from pathlib import Path

from sphinx.util import logging

import velmara
import velmara.plot
import velmara.types

project = "velmara"
author = "the velmara developers"
copyright = "the velmara developers"
release = version = importlib.metadata.version("velmara")

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "sphinx.ext.doctest",
    "numpydoc",
]

exclude_patterns = ["_build"]
templates_path: list[str] = []
default_role = "py:obj"  # `name` in a docstring links to the object of that name
primary_domain = "py"

html_theme = "furo"
html_title = f"velmara {release}"
html_static_path: list[str] = []

autodoc_typehints = "none"  # the numpydoc sections give every type in words
autodoc_member_order = "bysource"
autosummary_generate = False  # the pages are written below
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False

# The examples read files such as examples/codings.csv from the project folder,
# as a reader who follows the guide from a checkout would.
_PROJECT_FOLDER = Path(__file__).resolve().parent.parent
doctest_global_setup = f"""
import os as _os
_previous_folder = _os.getcwd()
_os.chdir({str(_PROJECT_FOLDER)!r})
"""
doctest_global_cleanup = "_os.chdir(_previous_folder)"

_GENERATED = Path(__file__).resolve().parent / "generated"


def _summary_table(names: list[str]) -> list[str]:
    lines = [".. autosummary::", "   :nosignatures:", ""]
    return lines + [f"   {name}" for name in names] + [""]


def _field_list(word: str, record: type) -> str:
    """The keys of a TypedDict, or the fields of a NamedTuple, with their types."""
    def spelled(annotation: object) -> str:
        text = annotation.__name__ if isinstance(annotation, type) else str(annotation)
        return text.replace("velmara.types.", "")
    hints = typing.get_type_hints(record)
    return f"{word}: " + ", ".join(f"``{key}`` ({spelled(kind)})" for key, kind in hints.items())


def _page(name: str, directive: str, extra: str = "", members: bool = False) -> str:
    title = name.split(".", 1)[1]
    options = "   :members:\n" if members else ""
    text = f"{title}\n{'=' * len(title)}\n\n.. {directive}:: {name}\n{options}"
    return text + (f"\n{extra}\n" if extra else "")


def _public(module: object) -> list[str]:
    """The functions and classes that a module defines itself, in source order."""
    found = [(value.__code__.co_firstlineno if inspect.isfunction(value)
              else inspect.getsourcelines(value)[1], name)
             for name, value in vars(module).items()
             if not name.startswith("_") and (inspect.isfunction(value) or inspect.isclass(value))
             and value.__module__ == module.__name__]
    return [name for _, name in sorted(found)]


# The API page's sections, in the order of the guide's tasks: every name of
# velmara.__all__ in exactly one of them (the build stops on a name left out).
_TASKS = [
    ("Evaluating a coding", ":doc:`guide/evaluate`",
     ["evaluate", "evaluate_coders", "evaluate_frame", "Evaluation", "Evaluations",
      "MetricEstimate", "confusion_matrix", "ConfusionMatrix", "calculate_metrics",
      "kappa_from_counts", "derive_from_rates", "derive", "feasible_range",
      "bootstrap_metrics"]),
    ("Comparing codings", ":doc:`guide/compare`",
     ["compare", "compare_coders", "compare_frame", "Comparison", "Comparisons", "p_diff",
      "n_diff2"]),
    ("What a sample says of its population", ":doc:`guide/intervals`",
     ["metrics_range", "hyper_range", "phyper", "population_baserates", "Population"]),
    ("Planning a check", ":doc:`guide/planning`",
     ["ps_proportion", "ps_est_proportion", "ps_kappa", "ps_est_kappa", "power",
      "plan_table", "NoCheckFits"]),
    ("How many items have the code", ":doc:`guide/prevalence`",
     ["prevalence", "Prevalence"]),
    ("The rho test", ":doc:`guide/rho`", ["rho_test", "rho", "RhoResult", "NoCodeSet"]),
    ("Several categories", ":doc:`guide/categories`",
     ["CategoryEvaluation", "CategoryPrevalence"]),
    ("Scaling out", ":doc:`guide/scaling`",
     ["sweep", "set_num_threads", "get_num_threads"]),
]


def _task_sections() -> list[tuple[str, str, str, list[str]]]:
    """The sections of velmara's names by task; every public name in one of them."""
    placed = [name for _, _, names in _TASKS for name in names]
    unplaced = sorted(set(velmara.__all__) - set(placed))
    unknown = sorted(set(placed) - set(velmara.__all__))
    if unplaced or unknown or len(placed) != len(set(placed)):
        raise RuntimeError(f"docs/conf.py _TASKS: place each public name once; missing "
                           f"{unplaced}, not public {unknown}")
    return [(title, "velmara", f"See {guide}.", [f"velmara.{name}" for name in names])
            for title, guide, names in _TASKS]


def write_api_pages(app: object, config: object) -> None:
    """Writes generated/api.inc (the tables of the API page) and one page per object."""
    _GENERATED.mkdir(exist_ok=True)
    for old in _GENERATED.glob("*.rst"):
        old.unlink()
    pages: dict[str, str] = {}
    functions = [f"velmara.{name}" for name in velmara.__all__
                 if not inspect.isclass(getattr(velmara, name))]
    classes = [f"velmara.{name}" for name in velmara.__all__
               if inspect.isclass(getattr(velmara, name))]
    shapes = [f"velmara.types.{name}" for name in _public(velmara.types)]
    plots = [f"velmara.plot.{name}" for name in _public(velmara.plot)]
    for name in functions + plots:
        pages[name] = _page(name, "autofunction")
    for name in classes:
        cls = getattr(velmara, name.rsplit(".", 1)[1])
        if hasattr(cls, "_fields"):  # a NamedTuple: its fields, not their generated docstrings
            pages[name] = _page(name, "autoclass", _field_list("Fields", cls))
        else:
            pages[name] = _page(name, "autoclass", members=True)
    for name in shapes:
        pages[name] = _page(name, "autoclass",
                            _field_list("Keys", getattr(velmara.types, name.rsplit(".", 1)[1])))
    sections = [
        *_task_sections(),
        ("Result shapes of the core functions", "velmara.types", "The dicts that the "
         "functions of the native core return: only descriptions, for editors and type "
         "checkers.", shapes),
        ("Plots", "velmara.plot", "Pictures of checks and evaluations; they need matplotlib "
         "(``pip install 'velmara[plot]'``).", plots),
    ]
    lines = []
    for title, module, intro, names in sections:
        declaration = [] if module == "velmara" else [f".. py:module:: {module}", ""]
        lines += [title, "-" * len(title), ""] + declaration + [intro, ""]
        lines += _summary_table([name.removeprefix(module + ".") for name in names])
    lines += [".. toctree::", "   :hidden:", ""] + [f"   generated/{name}" for name in pages]
    (_GENERATED / "api.inc").write_text("\n".join(lines) + "\n")
    for name, text in pages.items():
        (_GENERATED / f"{name}.rst").write_text(text)


# The built-ins a page may name as the type of a value. Any other built-in that a
# `reference` would fall back to (`range`, `round`, `sum`) is taken for a package name
# that no longer exists or was misspelt: Sphinx would print it unlinked, without a warning.
_VALUE_TYPES = {"bool", "bytes", "complex", "dict", "float", "frozenset", "int", "list",
                "None", "object", "set", "slice", "str", "tuple", "type"}
_logger = logging.getLogger(__name__)


def warn_of_builtin_references(app: object, env: object, node: typing.Any,
                               contnode: object) -> None:
    """Warns of a Python reference that only a built-in of that name would resolve."""
    target = node.get("reftarget", "")
    if (node.get("refdomain") == "py" and hasattr(builtins, target)
            and target not in _VALUE_TYPES):
        _logger.warning(f"`{target}` resolves only to Python's built-in {target}: name the "
                        f"velmara object meant, or write ``{target}`` for the built-in",
                        location=node)


def setup(app: object) -> None:
    app.connect("config-inited", write_api_pages)
    # Before the Python domain's own handler, which quietly accepts built-ins.
    app.connect("missing-reference", warn_of_builtin_references, priority=100)
