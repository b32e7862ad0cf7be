"""The velmara package: the same functions as _velmara, documented and typed,
confusion_matrix, and the README's common tasks."""

import ast
import doctest
import inspect
import os
import re
import shlex
import subprocess
import sys
import typing
from pathlib import Path

import pytest

import _velmara
import velmara

ROOT = Path(__file__).resolve().parents[2]
REGISTRY = [
    "calculate_metrics", "kappa_from_counts", "derive_from_rates", "derive", "range",
    "phyper", "hyper_range", "ps_proportion", "ps_est_proportion", "metrics_range",
    "ps_kappa", "ps_est_kappa", "bootstrap_metrics", "p_diff", "n_diff2", "rho",
]


def test_exports_the_sixteen_functions_confusion_matrix_and_the_thread_count():
    assert velmara.__all__ == REGISTRY + ["confusion_matrix", "ConfusionMatrix",
                                          "set_num_threads", "get_num_threads"]
    assert all(callable(getattr(velmara, name)) for name in velmara.__all__)


def native_signature(name):
    """Parameter names, types and defaults as the extension renders them."""
    header = getattr(_velmara, name).__doc__.splitlines()[0]
    params, result = re.fullmatch(rf"{name}\((.*)\) -> (\w+)", header).groups()
    parsed = [re.fullmatch(r"(\w+): (\w+)(?: = (.+))?", p).groups() for p in params.split(", ")]
    return [(n, t, None if d is None else eval(d)) for n, t, d in parsed], result


def kind(annotation):
    if typing.is_typeddict(annotation):
        return "dict"
    return (typing.get_origin(annotation) or annotation).__name__


@pytest.mark.parametrize("name", REGISTRY)
def test_signature_matches_the_extension(name):
    params, result = native_signature(name)
    signature = inspect.signature(getattr(velmara, name))
    assert [(p.name, kind(p.annotation), None if p.default is p.empty else p.default)
            for p in signature.parameters.values()] == params
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in signature.parameters.values())
    assert kind(signature.return_annotation) == result


@pytest.mark.parametrize("name", REGISTRY + ["confusion_matrix"])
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
    assert eval(call) == eval("_" + call)


RHO_ARGS = (0.8, 0.2, 80, 0.0, 10000, 800, 0.65, 0.4, 0.6, 1.0, "standard", 7)


@pytest.mark.parametrize("call, error, message", [
    (lambda: velmara.calculate_metrics(0, 0, 0, 0), ValueError,
     "metrics_from_cm: confusion matrix is empty"),
    (lambda: velmara.hyper_range(5, 20, 10), ValueError, "hyper_range: invalid input parameters"),
    (lambda: velmara.rho(*RHO_ARGS[:10], "Standard", 7), ValueError,
     'method must be "standard" or "fast"'),
])
def test_errors_pass_through_unchanged(call, error, message):
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        call()


def test_wrapper_keeps_rejecting_floats_for_counts():
    with pytest.raises(TypeError):
        velmara.phyper(1.0, 3, 4, 3)


class Labels:
    """An iterable that has no length, like a stream of labels."""

    def __init__(self, labels):
        self.labels = labels

    def __iter__(self):
        return iter(self.labels)


@pytest.mark.parametrize("judged, reference, positive, cells", [
    ([1, 1, 0, 0, 1], [1, 0, 0, 1, 1], 1, (2, 1, 1, 1)),
    ((1, 1, 0, 0, 1), (1, 0, 0, 1, 1), 0, (1, 1, 1, 2)),
    (Labels([1, 0, 1]), Labels([1, 1, 1]), 1, (2, 0, 1, 0)),
    (iter("yyn"), "yny", "y", (1, 1, 1, 0)),
    ([True, False], [1, 0], 1, (1, 0, 0, 1)),
    ([1, 1], [1, 1], 1, (2, 0, 0, 0)),
    (["a", "a"], ["a", "a"], "b", (0, 0, 0, 2)),
    ([2.0, 7], [2, 2], 2, (1, 0, 1, 0)),
])
def test_confusion_matrix(judged, reference, positive, cells):
    cm = velmara.confusion_matrix(judged, reference, positive=positive)
    assert cm == cells and all(type(cell) is int for cell in cm)
    assert (cm.tp, cm.fp, cm.fn, cm.tn) == cells


def test_confusion_matrix_of_numpy_arrays():
    numpy = pytest.importorskip("numpy")
    cm = velmara.confusion_matrix(numpy.array([1, 1, 0, 0, 1]), numpy.array([1, 0, 0, 1, 1]))
    assert cm == (2, 1, 1, 1)


def test_confusion_matrix_unpacks_into_the_functions():
    cm = velmara.confusion_matrix([1, 1, 0, 0, 1], [1, 0, 0, 1, 1])
    assert velmara.calculate_metrics(*cm) == _velmara.calculate_metrics(2, 1, 1, 1)
    assert velmara.p_diff(*cm, *cm, 0, "kappa") == 1.0


@pytest.mark.parametrize("judged, reference, message", [
    ([1, 0], [1, 0, 1],
     "confusion_matrix: the judged coding has 2 labels but the reference has 3"),
    ([], [], "confusion_matrix: the codings hold no labels"),
    ([1, 0, 2], [1, 0, 0], "confusion_matrix: label 2 is neither the positive label 1 "
     "nor the other label 0"),
    (["yes", "no"], ["no", "yes"], "confusion_matrix: label 'no' is neither the positive "
     "label 1 nor the other label 'yes'"),
    ([0, 1], [None, 1], "confusion_matrix: label None is neither the positive label 1 "
     "nor the other label 0"),
])
def test_confusion_matrix_rejects(judged, reference, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        velmara.confusion_matrix(judged, reference)


def test_importing_velmara_loads_no_plotting_or_array_library():
    loaded = subprocess.run(
        [sys.executable, "-c", "import sys, velmara; print(sorted(m for m in "
         "('matplotlib', 'numpy', 'pandas') if m in sys.modules))"],
        cwd=ROOT, capture_output=True, text=True, check=True)
    assert loaded.stdout == "[]\n"


def test_typing_marker_is_shipped():
    assert (Path(velmara.__file__).parent / "py.typed").is_file()


def common_tasks():
    """(code, language, expected output) of each example in the README's Common tasks."""
    readme = (ROOT / "README.md").read_text()
    section = readme.split("\n## Common tasks\n")[1].split("\n## ")[0]
    blocks = re.findall(r"```(\w+)\n(.*?)```", section, flags=re.S)
    examples = []
    for (language, code), (output_language, output) in zip(blocks, blocks[1:]):
        if language in ("python", "sh") and output_language == "text":
            examples.append(pytest.param(language, code, output, id=code.splitlines()[-1]))
    return examples


@pytest.mark.parametrize("language, code, output", common_tasks())
def test_readme_common_tasks_run_as_shown(language, code, output, tmp_path):
    if language == "python":
        command = [sys.executable, "-c", code]
    else:
        assert code.startswith("python -m velmara ") and code.count("\n") == 1
        command = [sys.executable] + shlex.split(code)[1:]
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    ran = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, env=env,
                         check=True)
    assert ran.stdout == output


def test_readme_shows_every_common_task_and_the_plot():
    assert len(common_tasks()) == 6
    readme = (ROOT / "README.md").read_text()
    picture = re.search(r"!\[[^\]]*\]\((docs/[\w.]+\.png)\)", readme).group(1)
    assert (ROOT / picture).read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
