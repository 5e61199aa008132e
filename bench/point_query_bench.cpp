// A prepared point query end to end, as the side-by-side runner's first workload makes it: one
// connection, `Stmt::queryRow` by primary key in a fixed pseudo-random order over 2000 keys,
// scanned into (int64, string, string, Time). Besides the wall time per query it reports the
// client's CPU per query (every thread), varnlite's (from /proc, in 10 ms ticks) and the heap
// blocks the client allocates per query.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "bench/varnlite_seeded.h"

namespace varn::bench {
namespace {

constexpr std::int64_t kKeys = 2000;

void BM_PreparedPointQuery(benchmark::State& state) {
  Seeded& s = seeded(kKeys);
  if (!s.db) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  auto stmt = s.db->prepare("SELECT ID, NAME, AMOUNT, CREATED FROM BENCH_ROWS WHERE ID = ?");
  if (!stmt.ok()) {
    state.SkipWithError(stmt.error().message().c_str());
    return;
  }
  std::int64_t id = 0, key = 1;
  std::string name, amount;
  sql::Time created;
  const double serverCpuBefore = cpuSeconds(s.server.pid());
  const double clientCpuBefore = ownCpuSeconds();
  const std::int64_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    key = key * 7919 % kKeys + 1;
    Status scanned = stmt->queryRow(Context::background(), {key}).scan(id, name, amount, created);
    if (!scanned.ok() || id != key) {
      state.SkipWithError(scanned.ok() ? "wrong row" : scanned.error().message().c_str());
      return;
    }
  }
  const auto queries = static_cast<double>(state.iterations());
  state.counters["client_cpu_us"] = (ownCpuSeconds() - clientCpuBefore) * 1e6 / queries;
  state.counters["server_cpu_us"] = (cpuSeconds(s.server.pid()) - serverCpuBefore) * 1e6 / queries;
  state.counters["allocs"] = static_cast<double>(allocationCount() - allocationsBefore) / queries;
}
BENCHMARK(BM_PreparedPointQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace varn::bench
