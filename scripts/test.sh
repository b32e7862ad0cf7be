#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the C++ unit
# tests (plain and under AddressSanitizer + UndefinedBehaviorSanitizer) and
# the Python tests against the installed package. PYTHON names the
# interpreter to install into and test with (default python3).
set -euo pipefail
cd "$(dirname "$0")/.."
python=${PYTHON:-python3}

if [ ! -f /usr/include/gtest/gtest.h ]; then
    apt-get update -qq
    apt-get install -y -qq libgtest-dev
fi
"$python" -m pip install -q --disable-pip-version-check ".[test]"

jobs=$(nproc)
run_cpp_tests() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DVELMARA_BUILD_MODULE=OFF -DVELMARA_BUILD_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
}
run_cpp_tests build/cpp-tests -DCMAKE_BUILD_TYPE=Release
run_cpp_tests build/cpp-sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMARA_SANITIZE=ON

PYTHON=$python bash scripts/test_python.sh
PYTHON=$python bash scripts/test_docs.sh
