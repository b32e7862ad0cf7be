#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the type and
# style checks (mypy, ruff), the C++ unit tests (plain, under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the tests of the worker
# threads and long calls under ThreadSanitizer), the Python tests against the
# installed package, the Python tests of long calls, threads and exits once
# more against the extension built with the sanitizers, and the documentation
# with its examples. PYTHON names the interpreter to install into and test
# with (default python3); every package comes at the version of
# scripts/constraints.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
python=${PYTHON:-python3}
jobs=$(nproc)
# Read by every pip below, and by the one that sets up the isolated build of
# the extension.
export PIP_CONSTRAINT=$root/scripts/constraints.txt

if [ ! -f /usr/include/gtest/gtest.h ]; then
    apt-get update -qq
    apt-get install -y -qq libgtest-dev
fi
# nanobind for the sanitized build of the extension below.
"$python" -m pip install -q --disable-pip-version-check ".[test,docs,lint]" nanobind
"$python" -m ruff check .
"$python" -m mypy  # the velmara package, strict, against the installed stubs of velmara._velmara

run_cpp_tests() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DVELMARA_BUILD_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
}
run_cpp_tests build/cpp-tests -DCMAKE_BUILD_TYPE=Release -DVELMARA_BUILD_MODULE=OFF
# The sanitized core also makes an extension, for the Python tests further on.
sanitized=build/cpp-sanitized
run_cpp_tests "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMARA_SANITIZE=ON \
    -DVELMARA_BUILD_MODULE=ON -DPython_EXECUTABLE="$(command -v "$python")"

# Only the tests that start threads, so that the slower build stays short.
threaded_tests=(test_inference_threads test_long_calls)
cmake -S . -B build/cpp-tsan -DVELMARA_BUILD_MODULE=OFF -DVELMARA_BUILD_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMARA_SANITIZE_THREAD=ON >/dev/null
cmake --build build/cpp-tsan -j "$jobs" --target "${threaded_tests[@]}"
for test in "${threaded_tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1 "build/cpp-tsan/$test" --gtest_brief=1
done

PYTHON=$python bash scripts/test_python.sh

# The sanitized extension comes first on the path, before the installed one;
# the interpreter is not built with the sanitizer, so its runtime is preloaded
# (with the C++ library, whose exceptions it intercepts), and the
# interpreter's own allocations at exit are not leaks to report.
(
    export PYTHONPATH=$root/$sanitized
    export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
    export ASAN_OPTIONS=detect_leaks=0
    "$python" -c "import _velmara, sys
if not _velmara.__file__.startswith('$PYTHONPATH/'):
    sys.exit(f'the sanitized run would test {_velmara.__file__}')"
    # rho fast reserves 16 GB at once, which the sanitizer takes seconds to map:
    # longer than that test gives Ctrl-C.
    TESTS="test_long_calls.py test_threads.py test_sweep.py" PYTHON=$python \
        bash scripts/test_python.sh \
        --deselect "tests/python/test_long_calls.py::test_ctrl_c_stops_a_long_call[rho fast]"
)

PYTHON=$python bash scripts/test_docs.sh
