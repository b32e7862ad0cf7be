#!/usr/bin/env bash
# Builds the documentation of the installed velmara into build/docs/html and
# runs every example in it (the guide's and the docstrings') with Sphinx's
# doctest builder; any warning or failed example fails the script. It
# installs nothing: the package's test extra brings Sphinx, numpydoc and the
# theme. Sphinx starts outside the source tree, so that `import velmara`
# finds the installed package. PYTHON names the interpreter (default python3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-python3}
outside=$(mktemp -d)
trap 'rm -rf "$outside"' EXIT
cd "$outside"
sphinx() {
    "$python" -m sphinx -W --keep-going -n -q -d "$root/build/docs/doctrees" "$@"
}
sphinx -E -b html "$root/docs" "$root/build/docs/html"
sphinx -b doctest "$root/docs" "$root/build/docs/doctest"
