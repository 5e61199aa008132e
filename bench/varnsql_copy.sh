#!/usr/bin/env bash
# \copy FROM a CSV file of a million rows: varnsql into varnlite beside psql into PostgreSQL, on
# this machine, with the same file and table. Builds the release tree's varnsql and varnlite,
# starts both servers on free loopback ports with their data in memory where there is room, and
# prints one line per client: rows, seconds, rows a second and the client's peak memory (with a
# tenth of the rows beside it, to show that memory stays flat). Everything is stopped and deleted
# afterwards, also on failure or Ctrl-C. ROWS=N changes the count.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
rows="${ROWS:-1000000}"

scripts/install-deps.sh >&2
cmake --preset bench >/dev/null
cmake --build --preset bench -j "${JOBS:-5}" --target varnsql varnlite >&2

source bench/pg_throwaway.sh
work="$(mktemp -d "$pg_workdir_base/varnsql-copy.XXXXXX")"
chmod 755 "$work"
varnlite_pid=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  [ -z "$varnlite_pid" ] || { kill "$varnlite_pid" 2>/dev/null; wait "$varnlite_pid" 2>/dev/null; } || true
  pg_throwaway_stop "$work"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Rows with NULLs, quotes, commas, line breaks, text of several bytes a character, 38-digit
# decimals, dates and times.
make_rows() {
  awk -v n="$1" 'BEGIN {
    srand(20270105)
    split("plain|say \"\"hi\"\"|a,b|two\nlines|日本語テキスト|ε ≠ ∞", texts, "|")
    for (i = 1; i <= n; i++) {
      t = texts[1 + i % 6]
      text = (i % 11 == 0) ? "" : "\"" t i "\""
      digits = ""
      for (d = 0; d < 38; d++) digits = digits int(d == 0 ? 1 + rand() * 9 : rand() * 10)
      amount = (i % 7 == 0) ? "" : ((i % 2 ? "-" : "") substr(digits, 1, 28) "." substr(digits, 29))
      day = (i % 5 == 0) ? "" : sprintf("%04d-%02d-%02d", 1900 + i % 200, 1 + i % 12, 1 + i % 28)
      printf "%d,%s,%s,%s,%04d-%02d-%02d %02d:%02d:%02d\n", i, text, amount, day,
        2000 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60
    }
  }'
}
make_rows "$rows" >"$work/rows.csv"
make_rows $((rows / 10)) >"$work/tenth.csv"
table="(ID bigint primary key, TXT varchar(100), AMOUNT decimal(38,10), D date, TS timestamp)"

# One line: client, rows, seconds, rows/s, peak resident memory of the client.
measure() {
  local name="$1" count="$2"
  shift 2
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  read -r seconds kib <"$work/time"
  awk -v n="$name" -v r="$count" -v s="$seconds" -v k="$kib" \
    'BEGIN { printf "%-28s %9d rows %8.2f s %10.0f rows/s %8.1f MiB peak\n", n, r, s, r / s, k / 1024 }'
}

port="$(free_port)"
build/bench/server/varnlite --port "$port" --database "$work/varnlite.db" --log-level off &
varnlite_pid=$!
dsn="varn://SYSDBA:SYSDBA@127.0.0.1:$port?svcConfPath=/nonexistent"
for _ in $(seq 100); do build/bench/shell/varnsql -X -q -c "select 1" "$dsn" >/dev/null 2>&1 && break; sleep 0.1; done
build/bench/shell/varnsql -X -q -c "create table COPY_BENCH $table; create table COPY_TENTH $table" "$dsn"
measure "varnsql \\copy (varnlite)" "$rows" \
  build/bench/shell/varnsql -X -q -c "\\copy COPY_BENCH from '$work/rows.csv' csv" "$dsn"
measure "varnsql \\copy, a tenth" $((rows / 10)) \
  build/bench/shell/varnsql -X -q -c "\\copy COPY_TENTH from '$work/tenth.csv' csv" "$dsn"

pg_throwaway_start "$work"
conninfo="host=127.0.0.1 port=$pg_port user=bench dbname=postgres gssencmode=disable sslmode=disable"
"$pgbin/psql" -X -q "$conninfo" -c "create table COPY_BENCH ${table/decimal/numeric}"
measure "psql \\copy (PostgreSQL)" "$rows" \
  "$pgbin/psql" -X -q "$conninfo" -c "\\copy COPY_BENCH from '$work/rows.csv' csv"
