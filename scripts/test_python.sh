#!/usr/bin/env bash
# Runs the Python tests and the package's doctests against the installed
# velmara: pytest starts outside the source tree and imports test files
# without touching sys.path, and the doctests are collected from the
# installed package. TESTS names files of tests/python to run instead of all
# of them and the doctests. Extra arguments go to pytest; its exit status is
# the script's, so a run that collects no test fails (status 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=${PYTHON:-python3}
targets=(--doctest-modules "$root/tests/python" --pyargs velmara)
if [ -n "${TESTS:-}" ]; then
    targets=()
    for file in $TESTS; do
        targets+=("$root/tests/python/$file")
    done
fi
outside=$(mktemp -d)
trap 'rm -rf "$outside"' EXIT
cd "$outside"
"$python" -m pytest -q -p no:cacheprovider -c "$root/pyproject.toml" --rootdir "$root" \
    --import-mode=importlib "${targets[@]}" "$@"
