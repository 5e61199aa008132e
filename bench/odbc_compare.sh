#!/usr/bin/env bash
# Compares the Varn ODBC driver with psqlODBC on the same pyodbc workload (bench/odbc_workload.py:
# fetch a million rows, point queries, executemany of 100k rows with fast_executemany): builds the
# release benchmark tree, starts varnlite and a throw-away PostgreSQL on free loopback ports, gives
# both drivers a private odbcinst.ini (nothing is registered system-wide) and prints the table.
# Everything is stopped and deleted afterwards, also on failure or Ctrl-C. Extra arguments go to
# the workload (e.g. --rounds 5).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# Standard output carries only the table.
scripts/install-deps.sh >&2
cmake --preset bench >/dev/null
cmake --build --preset bench --target varnodbc varnlite >&2

psqlodbc="$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -1)"
[ -n "$psqlodbc" ] || { echo "error: psqlODBC (odbc-postgresql) is not installed" >&2; exit 1; }

source bench/pg_throwaway.sh
work="$(mktemp -d "$pg_workdir_base/varn-odbc-compare.XXXXXX")"
varnlite_pid=""

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$varnlite_pid" ]; then
    kill -TERM "$varnlite_pid" 2>/dev/null || true  # TERM: it deletes its private database
    wait "$varnlite_pid" 2>/dev/null || true
  fi
  pg_throwaway_stop "$work"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

pg_throwaway_start "$work"

mkfifo "$work/varnlite.out"
build/bench/server/varnlite --port 0 --public-key off >"$work/varnlite.out" 2>"$work/varnlite.err" &
varnlite_pid=$!
exec 3<"$work/varnlite.out"
read -r -t 30 first <&3 || { cat "$work/varnlite.err" >&2; exit 1; }
[[ "$first" == "listening on "* ]] || { echo "error: varnlite said \"$first\"" >&2; exit 1; }
varnlite_port="${first##*:}"

cat >"$work/odbcinst.ini" <<INI
[Varn]
Driver = $root/build/bench/odbc/libvarnodbc.so

[PostgreSQL]
Driver = $psqlodbc
INI
export ODBCSYSINI="$work" ODBCINI="$work/odbc.ini" VARN_SVC_PATH=/nonexistent/varn_svc.conf
: >"$ODBCINI"

# psqlODBC with its defaults (server-side prepare off, cursors read whole results), as an
# application that names only the server would get it.
# Debian's interpreter, which python3-pyodbc is installed for.
/usr/bin/python3 bench/odbc_workload.py \
  --ours "DRIVER=Varn;SERVER=127.0.0.1;PORT=$varnlite_port;UID=SYSDBA;PWD=SYSDBA:$varnlite_pid" \
  --theirs "DRIVER=PostgreSQL;SERVER=127.0.0.1;PORT=$pg_port;UID=bench;DATABASE=postgres;SSLmode=disable" \
  "$@"
