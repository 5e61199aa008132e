#!/usr/bin/env bash
# Runs the README's example programs against a fresh varnlite and checks what each prints, so the
# README's claims (a default batch is all or nothing, an abandoned transaction leaves nothing, ...)
# hold for the code it shows.
# Usage: run_examples.sh VARNLITE EXAMPLES_DIR
set -euo pipefail
varnlite=$1 dir=$2
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts varnlite with extra options "$@" (stopping the one before) and sets address and dsn.
start() {
  if [ -n "$pid" ]; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  "$varnlite" --port 0 --user SYSDBA:SYSDBA --user 'APP:pa?ss@word' "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 200); do
    grep -q '^listening on ' "$work/out" && break
    sleep 0.1
  done
  address=$(sed -n 's/^listening on //p' "$work/out" | head -n1)
  [ -n "$address" ] || fail "varnlite did not start: $(cat "$work/err")"
  dsn="varn://SYSDBA:SYSDBA@$address"
}
start

check() {
  local name=$1 want=$2 got
  shift 2
  got=$("$dir/example_$name" "$@") || fail "example_$name exited $?"
  [ "$got" = "$want" ] || fail "example_$name printed '$got', not '$want'"
}
check query $'101 first\n102 NULL\n2 orders' "$dsn"
check transactions 'accounts: 1; read-only delete refused' "$dsn"
check batch 'default batch failed; lenient batch changed 2 rows, failure reported' "$dsn"
check procedures 'b 7, c "sum 7", cursor sum 31375' "$dsn"
check large_objects 'read 1048576 bytes' "$dsn"
check composites 'point (3, north), series [1, 2, 3]' "$dsn"
check types 'SKU-7 x12 at 123456789012345678901234567890123456.00, note NULL, weight 6.0, echoed -1234.5000, 1 lot' "$dsn"
check connector 'reached' "${address%:*}" "${address##*:}"
# A client that asks for the batch row layout reads composite columns too.
start --batch-rows on
check composites 'point (3, north), series [1, 2, 3]' "$dsn?isBdtaRS=true"
echo "every example printed what it should"
