// Fetching a large result end to end: varnlite on loopback, the public varn::sql API, rows of
// (BIGINT, VARCHAR(32), DECIMAL(18,4), DATETIME) scanned into client values. Reports rows per
// second, the client's peak heap during the fetch, counted by replacing malloc
// (bench/alloc_counter.h): the bytes live at the fetch's high point above those live before it,
// and varnlite's CPU seconds per million rows (from /proc, so in 10 ms ticks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "bench/alloc_counter.h"
#include "bench/bench_tables.h"
#include "varn/varn.h"
#include "varnlite_process.h"

namespace {

using varn::testing::VarnliteProcess;

// One server per row count, filled once for the whole run.
struct Seeded {
  explicit Seeded(std::int64_t rows) : server(VarnliteProcess::start()) {
    if (!server.running()) {
      failure = server.failure();
      return;
    }
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    (void)varn::driver::ensureRegistered();
    auto opened = varn::sql::open(
        "varn", "varn://SYSDBA:SYSDBA@" + server.host() + ":" + std::to_string(server.port()));
    if (!opened.ok()) {
      failure = opened.error().message();
      return;
    }
    opened->setMaxOpenConns(1);
    for (const std::string& sql :
         {std::string(varn::bench::kVarnliteCreateRows), varn::bench::varnliteFillRows(rows)}) {
      auto done = opened->exec(sql);
      if (!done.ok()) {
        failure = sql + ": " + done.error().message();
        return;
      }
    }
    db = std::move(*opened);
  }
  // A stopped varnlite deletes its private database; a killed one would leave it behind.
  ~Seeded() {
    if (db) (void)db->close();
    server.stop(SIGTERM);
  }

  VarnliteProcess server;
  std::optional<varn::sql::DB> db;
  std::string failure;
};

// User plus system CPU seconds of a process so far; 0 when /proc cannot tell.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after it start past its closing parenthesis.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Seeded& seeded(std::int64_t rows) {
  static std::map<std::int64_t, std::unique_ptr<Seeded>> servers;
  std::unique_ptr<Seeded>& s = servers[rows];
  if (!s) s = std::make_unique<Seeded>(rows);
  return *s;
}

void BM_FetchRows(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  Seeded& s = seeded(rows);
  if (!s.db) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  std::int64_t peak = 0;
  const double serverCpuBefore = cpuSeconds(s.server.pid());
  for (auto _ : state) {
    varn::bench::resetPeakHeap();
    const std::int64_t before = varn::bench::liveHeapBytes();
    auto result = s.db->query(varn::bench::kVarnliteSelectRows);
    if (!result.ok()) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    std::int64_t id = 0, seen = 0;
    std::string name, amount;
    varn::sql::Time created;
    while (result->next()) {
      if (!result->scan(id, name, amount, created).ok()) break;
      ++seen;
    }
    if (result->err() || seen != rows) {
      state.SkipWithError(result->err() ? result->err()->message().c_str() : "rows missing");
      return;
    }
    benchmark::DoNotOptimize(id);
    peak = std::max(peak, varn::bench::peakHeapBytes() - before);
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(state.iterations() * rows),
                                              benchmark::Counter::kIsRate);
  const double fetched = static_cast<double>(state.iterations() * rows);
  state.counters["server_cpu_s_per_Mrow"] =
      (cpuSeconds(s.server.pid()) - serverCpuBefore) * 1e6 / fetched;
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FetchRows)
    ->Arg(1'000'000)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
