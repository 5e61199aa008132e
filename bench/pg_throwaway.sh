# Sourced by the comparison scripts: a throw-away PostgreSQL cluster on a free loopback port,
# trusting one local user ("bench"). The caller makes the work directory (pg_workdir_base tells
# where) and owns the traps; pg_throwaway_stop belongs in its clean-up.
#   pg_throwaway_start WORK [SERVER OPTION ...]  sets pg_port and pg_postmaster
#   pg_throwaway_stop WORK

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
# /dev/shm, so PostgreSQL's cluster does too, given room for a million rows.
pg_workdir_base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
  [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge $((1024 * 1024)) ]; then
  pg_workdir_base=/dev/shm
fi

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

pg_throwaway_start() {
  local work="$1"
  shift
  [ "$(id -u)" -ne 0 ] || chown -R "$pg_owner" "$work"
  "${run_pg[@]}" "$pgbin/initdb" -D "$work/data" -U bench --auth=trust -E UTF8 --locale=C.UTF-8 \
    --no-sync >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; return 1; }
  pg_port="$(free_port)"
  "${run_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/postgres.log" -w -o \
    "-c listen_addresses=127.0.0.1 -p $pg_port -c unix_socket_directories=$work $*" start \
    >/dev/null || { cat "$work/postgres.log" >&2; return 1; }
  pg_postmaster="$(head -1 "$work/data/postmaster.pid")"
}

pg_throwaway_stop() {
  local work="$1"
  if [ -f "$work/data/postmaster.pid" ]; then
    "${run_pg[@]}" "$pgbin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}
