#!/usr/bin/env bash
# Writes scripts/constraints.txt anew: the newest release of every package that the
# test, docs and lint extras and the build of the extension pull in, as installed
# into a fresh virtual environment by PYTHON (default python3). scripts/test.sh
# installs exactly these versions; run this to move them on, then the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
python=${PYTHON:-python3}
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$python" -m venv "$fresh/venv"
# Not bound by the versions being replaced.
unset PIP_CONSTRAINT
"$fresh/venv/bin/python" -m pip install -q --disable-pip-version-check \
    ".[test,docs,lint]" scikit-build-core nanobind
{
    echo "# The versions scripts/test.sh installs; written by scripts/refresh_constraints.sh."
    "$fresh/venv/bin/python" -m pip freeze --exclude velmara
} > scripts/constraints.txt
