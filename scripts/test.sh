#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with ASan+UBSan, runs the suite and a short
# fuzz pass over each decoder. Usage: scripts/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$(nproc)" "$@"
scripts/fuzz.sh 20
