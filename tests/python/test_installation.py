"""The installed distribution is complete, and it is what the tests run."""

import importlib.machinery
import importlib.metadata
import re
import subprocess
import sys
from pathlib import Path

import velmara
from velmara import _velmara

SOURCE_TREE = Path(__file__).resolve().parents[2]


def installed_files():
    return {str(path): path for path in importlib.metadata.files("velmara")}


def test_distribution_holds_every_module_the_extension_and_the_stubs():
    files = installed_files()
    modules = {path.relative_to(SOURCE_TREE).as_posix()
               for path in (SOURCE_TREE / "velmara").rglob("*.py")}
    extensions = {f"velmara/_velmara{suffix}" for suffix in importlib.machinery.EXTENSION_SUFFIXES}
    assert len(modules) > 5 and "velmara/cli/_main.py" in modules
    assert modules <= files.keys()
    assert extensions & files.keys()
    stubs = {"velmara/_velmara.pyi", "velmara/py.typed"}
    assert stubs <= files.keys()
    assert all(files[name].locate().is_file() for name in modules | stubs)


def test_velmara_is_the_one_top_level_name_installed():
    top_level = {Path(name).parts[0] for name in installed_files()}
    assert {name for name in top_level
            if not name.endswith(".dist-info") and name != ".."} == {"velmara"}


def test_tests_import_the_installed_package():
    for module in (velmara, _velmara):
        assert not Path(module.__file__).resolve().is_relative_to(SOURCE_TREE)
    started = subprocess.run([sys.executable, "-c", "import velmara; print(velmara.__file__)"],
                             cwd=SOURCE_TREE, capture_output=True, text=True, check=True)
    assert Path(started.stdout.strip()) == Path(velmara.__file__)


def test_the_stubs_declare_every_function_of_the_extension_private_ones_too():
    stubs = importlib.metadata.files("velmara")
    text = next(path for path in stubs if str(path) == "velmara/_velmara.pyi").read_text()
    functions = {name for name in dir(_velmara)
                 if callable(getattr(_velmara, name)) and not name.startswith("__")}
    assert {"_get_num_threads", "_set_progress_hook", "calculate_metrics"} <= functions
    declared = {name for name in functions
                if f"def {name}(" in text or re.search(rf"^class {name}\b", text, re.M)}
    assert functions - declared == set()
