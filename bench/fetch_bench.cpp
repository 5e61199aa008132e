// Fetching a large result end to end: varnlite on loopback, the public varn::sql API, rows of
// (BIGINT, VARCHAR(32), DECIMAL(18,4), DATETIME) scanned into client values. Reports rows per
// second; the client's CPU seconds per million rows (every thread) beside varnlite's (from /proc,
// so in 10 ms ticks), which tells whether the two sides overlap: with a page fetched ahead the
// wall time approaches the larger of the two rather than their sum; the client's heap blocks
// allocated per row; and its peak heap during the fetch, counted by replacing malloc
// (bench/alloc_counter.h): the bytes live at the fetch's high point above those live before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/alloc_counter.h"
#include "bench/varnlite_seeded.h"

namespace varn::bench {
namespace {

void BM_FetchRows(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  Seeded& s = seeded(rows);
  if (!s.db) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  std::int64_t peak = 0;
  const double serverCpuBefore = cpuSeconds(s.server.pid());
  const double clientCpuBefore = ownCpuSeconds();
  const std::int64_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    resetPeakHeap();
    const std::int64_t before = liveHeapBytes();
    auto result = s.db->query(kVarnliteSelectRows);
    if (!result.ok()) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    std::int64_t id = 0, seen = 0;
    std::string name, amount;
    sql::Time created;
    while (result->next()) {
      if (!result->scan(id, name, amount, created).ok()) break;
      ++seen;
    }
    if (result->err() || seen != rows) {
      state.SkipWithError(result->err() ? result->err()->message().c_str() : "rows missing");
      return;
    }
    benchmark::DoNotOptimize(id);
    peak = std::max(peak, peakHeapBytes() - before);
  }
  const double fetched = static_cast<double>(state.iterations() * rows);
  state.counters["rows"] = benchmark::Counter(fetched, benchmark::Counter::kIsRate);
  state.counters["client_cpu_s_per_Mrow"] = (ownCpuSeconds() - clientCpuBefore) * 1e6 / fetched;
  state.counters["server_cpu_s_per_Mrow"] =
      (cpuSeconds(s.server.pid()) - serverCpuBefore) * 1e6 / fetched;
  state.counters["allocs_per_row"] =
      static_cast<double>(allocationCount() - allocationsBefore) / fetched;
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FetchRows)
    ->Arg(1'000'000)
    ->ArgName("rows")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace varn::bench
