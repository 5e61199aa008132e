// Fetching a large result end to end: varnlite on loopback, the public varn::sql API, rows of
// (BIGINT, VARCHAR(32), DECIMAL(18,4), DATETIME) scanned into client values. Reports rows per
// second, the client's peak heap during the fetch, counted by replacing malloc
// (bench/alloc_counter.h): the bytes live at the fetch's high point above those live before it,
// and varnlite's CPU seconds per million rows (from /proc, so in 10 ms ticks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/alloc_counter.h"
#include "bench/bench_tables.h"
#include "bench/varnlite_seeded.h"
#include "varn/varn.h"

namespace {

using varn::bench::cpuSeconds;
using varn::bench::Seeded;
using varn::bench::seeded;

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
