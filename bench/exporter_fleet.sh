#!/usr/bin/env bash
# One varn-exporter scraping many targets for a real Prometheus, as a fleet would: TARGETS
# (default 200) targets every 15 s, each a port of its own in front of one varnlite (a small
# forwarder fans the ports in), for DURATION seconds (default 180) after a first full round.
# Prints the exporter's CPU share and peak memory and the scrape durations Prometheus recorded.
#
#   bench/exporter_fleet.sh [BUILD_DIR]     (default build/release)
#
# Loopback only; everything started here is stopped on exit.
set -euo pipefail

build=${1:-build/release}
targets=${TARGETS:-200}
duration=${DURATION:-180}
interval=15
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The first "listening on HOST:PORT" line of a log, waited for up to 30 s.
port_of() {
  for _ in $(seq 300); do
    line=$(grep -m1 -o 'listening on [^ ]*' "$1" 2>/dev/null || true)
    if [ -n "$line" ]; then echo "${line##*:}"; return; fi
    sleep 0.1
  done
  echo "no listening line in $1" >&2; cat "$1" >&2; exit 1
}

"$build/server/varnlite" --port 0 --max-sessions 1000 >"$work/varnlite.log" 2>&1 &
pids+=($!)
server=$(port_of "$work/varnlite.log")

# TARGETS loopback ports, each forwarding to the one server.
python3 - "$server" "$targets" >"$work/ports" 2>"$work/fan.err" <<'PY' &
import asyncio, sys
server, count = int(sys.argv[1]), int(sys.argv[2])
async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()
async def serve(client_reader, client_writer):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", server)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pipe(client_reader, writer), pipe(reader, client_writer))
async def main():
    servers = [await asyncio.start_server(serve, "127.0.0.1", 0) for _ in range(count)]
    for s in servers:
        print(s.sockets[0].getsockname()[1])
    print("ready", flush=True)
    await asyncio.Event().wait()
asyncio.run(main())
PY
pids+=($!)
for _ in $(seq 300); do grep -q ready "$work/ports" && break; sleep 0.1; done
grep -q ready "$work/ports" || { cat "$work/fan.err" >&2; exit 1; }

printf 'SYSDBA\n' >"$work/password"
chmod 600 "$work/password"
{
  echo "listen: 127.0.0.1:0"
  echo "max_concurrent_scrapes: 64"
  echo "modules:"
  echo "  default:"
  echo "    checks: [battery, archive, statements, transactions, session_states, version, uptime]"
  echo "targets:"
  grep -v ready "$work/ports" | while read -r port; do
    echo "  127.0.0.1:$port: {password_file: $work/password}"
  done
} >"$work/exporter.yml"
chmod 600 "$work/exporter.yml"
"$build/exporter/varn-exporter" --config "$work/exporter.yml" >"$work/exporter.log" 2>&1 &
exporter_pid=$!
pids+=($exporter_pid)
exporter=$(port_of "$work/exporter.log")

prom_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
{
  echo "global: {scrape_interval: ${interval}s, scrape_timeout: 10s}"
  echo "scrape_configs:"
  echo "  - job_name: varn"
  echo "    metrics_path: /probe"
  echo "    static_configs:"
  echo "      - targets:"
  grep -v ready "$work/ports" | sed 's/^/          - 127.0.0.1:/'
  echo "    relabel_configs:"
  echo "      - {source_labels: [__address__], target_label: __param_target}"
  echo "      - {source_labels: [__param_target], target_label: instance}"
  echo "      - {target_label: __address__, replacement: '127.0.0.1:$exporter'}"
} >"$work/prometheus.yml"
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address="127.0.0.1:$prom_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)

query() {
  curl -s --get "http://127.0.0.1:$prom_port/api/v1/query" --data-urlencode "query=$1" |
    python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else "none")'
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$exporter_pid/stat"; }

# A first full round, so that every target has its session.
sleep $((interval + 5))
ticks0=$(cpu_ticks)
start=$(date +%s.%N)
sleep "$duration"
ticks1=$(cpu_ticks)
end=$(date +%s.%N)
hz=$(getconf CLK_TCK)
window="${duration}s"

echo "targets: $targets, scrape interval ${interval}s, window ${duration}s after a first round"
echo "exporter CPU: $(python3 -c "print(f'{($ticks1 - $ticks0) / $hz / ($end - $start) * 100:.1f}% of one core')")"
echo "exporter memory: $(awk '/VmHWM/ {print $2 " " $3 " peak"}' "/proc/$exporter_pid/status"), $(awk '/VmRSS/ {print $2 " " $3 " now"}' "/proc/$exporter_pid/status")"
echo "targets up: $(query 'count(up{job="varn"} == 1)') (Prometheus), $(query 'count(varn_up == 1)') (varn_up)"
echo "scrapes in the window: $(query "sum(count_over_time(scrape_duration_seconds{job=\"varn\"}[$window]))")"
for q in 0.5 0.9 0.99; do
  echo "scrape duration quantile $q: $(query "quantile($q, quantile_over_time($q, scrape_duration_seconds{job=\"varn\"}[$window]))") s (Prometheus), $(query "quantile($q, quantile_over_time($q, varn_scrape_duration_seconds[$window]))") s (exporter)"
done
echo "scrape duration max: $(query "max(max_over_time(scrape_duration_seconds{job=\"varn\"}[$window]))") s"
echo "failed or rejected scrapes: $(curl -s "http://127.0.0.1:$exporter/metrics" | grep -E '^varn_exporter_scrapes_(failed|rejected)_total' | tr '\n' ' ')"
