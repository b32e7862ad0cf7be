#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the type and
# style checks (mypy, ruff), the C++ unit tests (plain, under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the tests of the worker
# threads and long calls under ThreadSanitizer) and the Python tests against
# the installed package. PYTHON names the interpreter to install into and
# test with (default python3).
set -euo pipefail
cd "$(dirname "$0")/.."
python=${PYTHON:-python3}

if [ ! -f /usr/include/gtest/gtest.h ]; then
    apt-get update -qq
    apt-get install -y -qq libgtest-dev
fi
"$python" -m pip install -q --disable-pip-version-check ".[test]"
"$python" -m ruff check .
"$python" -m mypy  # the velmara package, strict, against the installed stubs of velmara._velmara

jobs=$(nproc)
run_cpp_tests() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DVELMARA_BUILD_MODULE=OFF -DVELMARA_BUILD_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
}
run_cpp_tests build/cpp-tests -DCMAKE_BUILD_TYPE=Release
run_cpp_tests build/cpp-sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMARA_SANITIZE=ON

# Only the tests that start threads, so that the slower build stays short.
threaded_tests=(test_inference_threads test_long_calls)
cmake -S . -B build/cpp-tsan -DVELMARA_BUILD_MODULE=OFF -DVELMARA_BUILD_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMARA_SANITIZE_THREAD=ON >/dev/null
cmake --build build/cpp-tsan -j "$jobs" --target "${threaded_tests[@]}"
for test in "${threaded_tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "build/cpp-tsan/$test" --gtest_brief=1
done

PYTHON=$python bash scripts/test_python.sh
PYTHON=$python bash scripts/test_docs.sh
