#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with ASan+UBSan, runs the suite, runs the
# suites labelled `threaded` again built with ThreadSanitizer, and a short fuzz pass over each
# decoder. Usage: scripts/test.sh [ctest arguments...] (they apply to both test runs)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$(nproc)" "$@"
# A race shows only when it happens, and ThreadSanitizer sees those that happened in the run, so
# it watches the suites whose code runs on several threads (tests/CMakeLists.txt).
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target varn_unit_tests varn_integration_tests
ctest --preset tsan -j "$(nproc)" -L threaded "$@"
scripts/fuzz.sh 20
