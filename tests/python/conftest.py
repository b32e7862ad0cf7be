"""The tests exercise the installed velmara, never the copy in the source tree."""

import pytest


@pytest.fixture(autouse=True, scope="session")
def python_processes_import_the_installed_package():
    # Python puts the working directory (for some tests the source tree)
    # first on sys.path of `python -m` and `python -c`; the processes the
    # tests start must find velmara where it is installed.
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("PYTHONSAFEPATH", "1")
        yield
