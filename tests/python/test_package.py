"""The velmara package: the same functions as _velmara, documented and typed,
confusion_matrix, and the README's examples."""

import ast
import builtins
import doctest
import importlib.metadata
import inspect
import os
import re
import shlex
import shutil
import subprocess
import sys
import typing
from pathlib import Path

import pytest

import velmara
from velmara import _velmara

ROOT = Path(__file__).resolve().parents[2]
REGISTRY = [
    "calculate_metrics", "kappa_from_counts", "derive_from_rates", "derive", "feasible_range",
    "phyper", "hyper_range", "ps_proportion", "ps_est_proportion", "metrics_range",
    "ps_kappa", "ps_est_kappa", "bootstrap_metrics", "p_diff", "n_diff2", "rho",
]


TASKS = ["evaluate", "evaluate_coders", "evaluate_frame"]
PLANNING_AND_RHO_TASKS = ["power", "plan_table", "rho_test"]
COMPARE = ["compare", "compare_coders", "compare_frame", "Comparison", "Comparisons"]


def test_exports_the_sixteen_functions_first_then_what_is_built_on_them():
    assert velmara.__all__[:len(REGISTRY)] == REGISTRY
    assert {"confusion_matrix", "ConfusionMatrix", "set_num_threads", "get_num_threads",
            *TASKS, *PLANNING_AND_RHO_TASKS, "RhoResult", "sweep", *COMPARE} <= set(velmara.__all__)
    assert len(set(velmara.__all__)) == len(velmara.__all__)
    assert all(callable(getattr(velmara, name)) for name in velmara.__all__)


# The package's name of a core function where it differs (no export shadows a builtin).
CORE_NAMES = {"feasible_range": "range"}


def native_signature(name):
    """Parameter names, types and defaults as the extension renders them."""
    core_name = CORE_NAMES.get(name, name)
    header = getattr(_velmara, core_name).__doc__.splitlines()[0]
    params, result = re.fullmatch(rf"{core_name}\((.*)\) -> (\w+)", header).groups()
    parsed = [re.fullmatch(r"(\w+): (\w+)(?: = (.+))?", p).groups() for p in params.split(", ")]
    return [(n, t, None if d is None else eval(d)) for n, t, d in parsed], result


def kind(annotation):
    if typing.is_typeddict(annotation):
        return "dict"
    return (typing.get_origin(annotation) or annotation).__name__


# Settings the extension requires and the wrapper gives the core's own defaults (src/rho).
WRAPPER_DEFAULTS = {"rho": {
    "test_set_baserate_inflation": 0.0, "ocs_length": 10000, "replicates": 800,
    "scs_kappa_threshold": 0.9, "scs_kappa_min": 0.4, "scs_precision_min": 0.6,
    "scs_precision_max": 1.0, "method": "standard", "seed": 0}}


# Arguments the package names for what they are, and the core's name they still take for
# a release (keyword only, with a DeprecationWarning).
WRAPPER_NAMES = {"ps_kappa": {"kappa1": "accuracy1"}}


@pytest.mark.parametrize("name", REGISTRY)
def test_signature_matches_the_extension(name):
    params, result = native_signature(name)
    defaults = WRAPPER_DEFAULTS.get(name, {})
    names = WRAPPER_NAMES.get(name, {})
    params = [(names.get(n, n), t, defaults.get(n, d)) for n, t, d in params]
    signature = inspect.signature(getattr(velmara, name))
    positional = [p for p in signature.parameters.values() if p.kind is not p.KEYWORD_ONLY]
    assert [(p.name, kind(p.annotation), None if p.default is p.empty else p.default)
            for p in positional] == params
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in positional)
    assert [p.name for p in signature.parameters.values() if p.kind is p.KEYWORD_ONLY] == list(
        names)
    assert kind(signature.return_annotation) == result


@pytest.mark.parametrize("name", REGISTRY + ["confusion_matrix"] + TASKS
                         + PLANNING_AND_RHO_TASKS)
def test_docstring_documents_every_parameter(name):
    doc = inspect.getdoc(getattr(velmara, name))
    for section in ["Parameters\n----------", "Returns\n-------", "Examples\n--------"]:
        assert section in doc
    parameters = doc.split("Parameters\n----------\n")[1].split("\n\n    ")[0]
    documented = parameters.split("Returns\n-------")[0]
    names = {n.strip() for line in documented.splitlines()
             if not line.startswith(" ") and " : " in line
             for n in line.split(" : ")[0].split(",")}
    assert names == set(inspect.signature(getattr(velmara, name)).parameters)


def docstring_calls():
    """Every call of a core function in the examples of the docstrings, as source text."""
    calls = []
    for name in REGISTRY:
        for example in doctest.DocTestParser().get_examples(getattr(velmara, name).__doc__):
            calls += [ast.unparse(node) for node in ast.walk(ast.parse(example.source))
                      if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
                      and ast.unparse(node.func.value) == "velmara"
                      and node.func.attr in REGISTRY]
    return calls


def test_every_core_function_has_a_docstring_example():
    assert {call.split("(")[0] for call in docstring_calls()} == {
        f"velmara.{name}" for name in REGISTRY}


@pytest.mark.parametrize("call", docstring_calls())
def test_results_equal_the_extension_on_the_docstring_examples(call):
    core_call = "_" + call.replace("velmara.feasible_range(", "velmara.range(")
    assert eval(call) == eval(core_call)


RHO_ARGS = (0.8, 0.2, 80, 0.0, 10000, 800, 0.65, 0.4, 0.6, 1.0, "standard", 7)


@pytest.mark.parametrize("call, error, message", [
    (lambda: velmara.derive("b1", 0.5, "b2", 0.45, "precision", 0.95), ValueError,
     "derive: val3 must be within [2e-10, 0.9], the values precision can take with b1 = 0.5 "
     "and b2 = 0.45; got 0.95"),
    (lambda: velmara.derive("kappa", 0.7, "b1", 0.5, "precision", 0.65), ValueError,
     "derive: val3 must be within [0.7, 1], the values precision can take with kappa = 0.7 "
     "and b1 = 0.5; got 0.65"),
    (lambda: velmara.derive("b1", 5e-7, "b2", 0.4, "precision", 0.5), ValueError,
     "derive: val3 = 0.5 is reached by no table with b1 = 5e-07 and b2 = 0.4"),
    (lambda: velmara.rho(*RHO_ARGS[:1], 1.0, *RHO_ARGS[2:]), ValueError,
     "rho: no code set at baserate 1 has a kappa in [0.4, 0.65] and a precision in [0.6, 1]"),
])
def test_errors_the_checks_cannot_see_come_from_the_core_named_after_the_function(call, error,
                                                                                  message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        call()


def test_wrapper_keeps_rejecting_floats_for_counts():
    with pytest.raises(TypeError):
        velmara.phyper(1.0, 3, 4, 3)


def test_importing_velmara_loads_numpy_but_no_optional_library():
    # importlib.metadata and statistics cost more to import than the package: both are
    # imported where they are used.
    loaded = subprocess.run(
        [sys.executable, "-c", "import sys, velmara; print(sorted(m for m in "
         "('importlib.metadata', 'matplotlib', 'numpy', 'pandas', 'statistics') "
         "if m in sys.modules))"],
        cwd=ROOT, capture_output=True, text=True, check=True)
    assert loaded.stdout == "['numpy']\n"


def test_typing_marker_is_shipped():
    assert (Path(velmara.__file__).parent / "py.typed").is_file()


def readme_examples():
    """(language, code, expected output) of each README code block followed by its output."""
    readme = (ROOT / "README.md").read_text()
    blocks = re.findall(r"```(\w+)\n(.*?)```", readme, flags=re.S)
    examples = []
    for (language, code), (output_language, output) in zip(blocks, blocks[1:]):
        if language in ("python", "sh") and output_language == "text":
            examples.append(pytest.param(language, code, output, id=code.splitlines()[-1]))
    return examples


@pytest.mark.parametrize("language, code, output", readme_examples())
def test_readme_examples_run_as_shown(language, code, output, tmp_path):
    if language == "python":
        command = [sys.executable, "-c", code]
    else:
        assert code.startswith("python -m velmara ") and code.count("\n") == 1
        command = [sys.executable] + shlex.split(code)[1:]
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    shutil.copytree(ROOT / "examples", tmp_path / "examples")  # the data the examples read
    ran = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, env=env,
                         check=True)
    assert ran.stdout == output


def test_readme_shows_the_report_and_its_plot():
    assert [example.values[1] for example in readme_examples()] == [
        "python -m velmara report examples/codings.csv --reference gold --population "
        "examples/population.csv --plot forest.png\n"]
    readme = (ROOT / "README.md").read_text()
    pictures = re.findall(r"!\[[^\]]*\]\((docs/[\w.]+\.png)\)", readme)
    assert pictures == ["docs/forest.png"]
    for picture in pictures:
        assert (ROOT / picture).read_bytes().startswith(b"\x89PNG\r\n\x1a\n")


def test_the_quickstart_prints_the_readme_report():
    report = readme_examples()[0].values[2]
    ran = subprocess.run([sys.executable, str(ROOT / "examples" / "quickstart.py")],
                         capture_output=True, text=True, check=True)
    assert ran.stdout == report


def test_star_import_shadows_no_builtin_and_every_error_is_exported():
    namespace: dict = {}
    exec("from velmara import *", namespace)
    assert not set(namespace) & set(dir(builtins))
    exec("assert list(range(3)) == [0, 1, 2]", namespace)
    assert issubclass(velmara.NoCheckFits, ValueError)
    with pytest.raises(velmara.NoCheckFits):
        velmara.ps_proportion(0.9, N=100, allowed_errors=20)
    assert issubclass(velmara.NoCodeSet, ValueError) and "NoCodeSet" in namespace
    with pytest.raises(velmara.NoCodeSet, match="^rho: no code set at baserate 1 "):
        velmara.rho(0.88, 1.0, 80, replicates=50, method="fast")


def test_version_comes_from_the_package_metadata():
    assert velmara.__version__ == importlib.metadata.version("velmara")
    ran = subprocess.run([sys.executable, "-m", "velmara", "--version"], capture_output=True,
                         text=True, check=True)
    assert ran.stdout == f"velmara {velmara.__version__}\n"


def imported_modules(name, path, modules):
    """The package's modules that a module imports anywhere in it, function bodies included."""
    package = name if path.name == "__init__.py" else name.rpartition(".")[0]
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.Import):
            yield from (alias.name for alias in node.names if alias.name in modules)
        elif isinstance(node, ast.ImportFrom):
            base = node.module or ""
            if node.level:
                base = ".".join(package.split(".")[:len(package.split(".")) - node.level + 1]
                                + [base] * bool(base))
            for alias in node.names:
                yield f"{base}.{alias.name}" if f"{base}.{alias.name}" in modules else base


def test_the_package_imports_without_a_cycle_local_imports_included():
    import graphlib

    modules = {}
    for path in (ROOT / "velmara").rglob("*.py"):
        parts = path.relative_to(ROOT).with_suffix("").parts
        modules[".".join(parts[:-1] if parts[-1] == "__init__" else parts)] = path
    extension = "velmara._velmara"  # the compiled core, which imports none of the package
    graph = {name: set(imported_modules(name, path, {*modules, extension})) & set(modules)
             - {name} for name, path in modules.items()}
    assert graph["velmara.cli._commands"] >= {"velmara.cli._codebook", "velmara.results"}
    graphlib.TopologicalSorter(graph).prepare()  # raises CycleError on a cycle


def test_the_citation_file_names_this_version():
    lines = (ROOT / "CITATION.cff").read_text().splitlines()
    fields = dict(line.partition(": ")[::2] for line in lines if line[:1].isalpha())
    assert fields["cff-version"] == "1.2.0"
    assert fields["version"].strip('"') == velmara.__version__
