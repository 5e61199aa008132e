#!/usr/bin/env bash
# The main job: builds the release preset, starts varnlite on an ephemeral loopback port, runs
# varn-probe against it and prints the probe's one line. varnlite is stopped however this ends.
# Credentials come from VARN_USER and VARN_PASSWORD (default: varnlite's SYSDBA/SYSDBA).
set -euo pipefail
cd "$(dirname "$0")/.."

user="${VARN_USER:-SYSDBA}"
password="${VARN_PASSWORD:-SYSDBA}"

scripts/install-deps.sh
# Build output goes to standard error so that standard output carries only the probe's line.
cmake --preset release >&2
cmake --build --preset release >&2

workdir=$(mktemp -d)
server_pid=""
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

build/release/server/varnlite --port 0 --demo-catalogue on >"$workdir/out" 2>"$workdir/err" &
server_pid=$!

# varnlite's first line is "listening on HOST:PORT"; give it ten seconds to say so.
address=""
for _ in $(seq 100); do
  if [ "$(wc -l <"$workdir/out")" -ge 1 ]; then
    first=$(head -n 1 "$workdir/out")
    address=${first#listening on }
    [ "$address" != "$first" ] && break
    echo "demo: unexpected first line from varnlite: $first" >&2
    exit 1
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "demo: varnlite stopped before listening:" >&2
    cat "$workdir/err" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "demo: varnlite did not report its address in time" >&2
  exit 1
fi

# The host may be a bracketed IPv6 address; the port is what follows the last colon.
host=${address%:*}
port=${address##*:}
build/release/probe/varn-probe -host "$host" -port "$port" -user "$user" -password "$password"
