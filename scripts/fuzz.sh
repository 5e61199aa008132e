#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
shopt -s nullglob
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzzing $name for ${seconds}s"
  # New finds go to the first directory; the checked-in seeds are read, never written.
  "$target" -max_total_time="$seconds" -print_final_stats=0 "$corpus" "fuzz/corpus/$name" \
    2>"build/fuzz/$name.log" ||
    { tail -n 60 "build/fuzz/$name.log"; exit 1; }
done
