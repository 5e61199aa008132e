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

pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$pgbin/initdb" ] || { echo "error: no PostgreSQL server binaries under /usr/lib/postgresql" >&2; exit 1; }

# PostgreSQL refuses to run as root: then it runs as the packaged 'postgres' account, or as a
# system account made for this purpose when there is none.
run_pg=()
pg_owner="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  pg_owner=postgres
  if ! id -u "$pg_owner" >/dev/null 2>&1; then
    pg_owner=varn-bench
    id -u "$pg_owner" >/dev/null 2>&1 ||
      useradd --system --no-create-home --shell /usr/sbin/nologin "$pg_owner"
  fi
  run_pg=(runuser -u "$pg_owner" --)
fi

# Both servers keep their data in memory when they can: varnlite's private database lives in
# /dev/shm, so PostgreSQL's cluster does too, given room for its million rows.
base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
  [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge $((1024 * 1024)) ]; then
  base=/dev/shm
fi
work="$(mktemp -d "$base/varn-compare.XXXXXX")"
compare_pid=""

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$compare_pid" ]; then
    kill -TERM -- "-$compare_pid" 2>/dev/null || true  # varn-compare and its varnlite servers
    wait "$compare_pid" 2>/dev/null || true
  fi
  if [ -f "$work/data/postmaster.pid" ]; then
    "${run_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null
chmod 600 "$work/server.key"
[ "$(id -u)" -ne 0 ] || chown -R "$pg_owner" "$work"

"${run_pg[@]}" "$pgbin/initdb" -D "$work/data" -U bench --auth=trust -E UTF8 --locale=C.UTF-8 \
  --no-sync >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
port="$(free_port)"
"${run_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/postgres.log" -w -o \
  "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$work -c ssl=on \
   -c ssl_cert_file=$work/server.pem -c ssl_key_file=$work/server.key" start >/dev/null ||
  { cat "$work/postgres.log" >&2; exit 1; }
postmaster="$(head -1 "$work/data/postmaster.pid")"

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
