#!/usr/bin/env bash
# Compares libvarn with PostgreSQL's libpq on the same client workloads: builds the release
# benchmark tree, starts a throw-away PostgreSQL on a free loopback port (trust for a local user,
# TLS with a certificate made for this run), runs bench/compare's varn-compare (which starts its own
# varnlite servers) and prints its table of medians. Everything is stopped and deleted afterwards,
# also on failure or Ctrl-C. Extra arguments go to varn-compare (e.g. --rounds 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# Standard output carries only the table.
scripts/install-deps.sh >&2
cmake --preset bench >/dev/null
cmake --build --preset bench --target varn-compare varn-probe varnlite >&2

source bench/pg_throwaway.sh
work="$(mktemp -d "$pg_workdir_base/varn-compare.XXXXXX")"
compare_pid=""

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$compare_pid" ]; then
    kill -TERM -- "-$compare_pid" 2>/dev/null || true  # varn-compare and its varnlite servers
    wait "$compare_pid" 2>/dev/null || true
  fi
  pg_throwaway_stop "$work"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null
chmod 600 "$work/server.key"
pg_throwaway_start "$work" -c ssl=on -c ssl_cert_file="$work/server.pem" \
  -c ssl_key_file="$work/server.key"
port="$pg_port"
postmaster="$pg_postmaster"

conninfo="host=127.0.0.1 port=$port user=bench dbname=postgres gssencmode=disable"
# Its own session and process group, so that cleanup stops it with its varnlite servers.
setsid build/bench/bench/compare/varn-compare \
  --pg "$conninfo sslmode=disable" \
  --pg-tls "$conninfo sslmode=verify-full sslrootcert=$work/server.pem" \
  --pg-postmaster "$postmaster" --psql "$pgbin/psql" --probe build/bench/probe/varn-probe \
  --tls-cert "$work/server.pem" --tls-key "$work/server.key" "$@" &
compare_pid=$!
status=0
wait "$compare_pid" || status=$?
compare_pid=""
exit "$status"
