// What varnlite spends on the two request kinds whose server side is not a fetch: an array insert
// of 1000 rows into typed columns (every value checked against its column), and a prepared point
// query by primary key. End to end on loopback through varn::sql, as the side-by-side runner's
// workloads 3 and 1 do; the figures that matter are varnlite's CPU time (from /proc, 10 ms ticks:
// let each run last a second or more), per 100,000 inserted rows and per query.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_tables.h"
#include "bench/varnlite_seeded.h"
#include "varn/varn.h"

namespace {

using varn::bench::cpuSeconds;
using varn::bench::seeded;

constexpr std::int64_t kTableRows = 1'000'000;  // as the runner's
constexpr std::size_t kBatchRows = 1000;

// Rows of BENCH_INSERT as the runner sends them: a 32-character name, the amount as its decimal
// text, the time with microseconds.
std::vector<std::vector<varn::sql::Value>> insertBatch(std::int64_t first) {
  std::vector<std::vector<varn::sql::Value>> rows;
  rows.reserve(kBatchRows);
  for (std::int64_t i = first; i < first + static_cast<std::int64_t>(kBatchRows); ++i) {
    const auto u = static_cast<unsigned>(i);
    const auto micros = static_cast<std::int32_t>(i % 1'000'000);
    rows.push_back(
        {varn::sql::Value(i), varn::sql::Value(fmt::format("customer name {:018}", i)),
         varn::sql::Value(fmt::format("{}.{:04}", i * 37, i % 10000)),
         varn::sql::Value(varn::sql::Time::fromCivil(
             {2024, 1 + u % 12, 1 + u % 28, u % 24, u % 60, u / 60 % 60, micros * 1000}))});
  }
  return rows;
}

void BM_VarnliteBatchInsert(benchmark::State& state) {
  varn::bench::Seeded& s = seeded(kTableRows);
  if (!s.db) return state.SkipWithError(s.failure.c_str());
  auto insert = s.db->prepare("INSERT INTO BENCH_INSERT VALUES(?, ?, ?, ?)");
  if (!insert.ok()) return state.SkipWithError(insert.error().message().c_str());
  std::int64_t next = 1;
  double serverCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = insertBatch(next);
    next += static_cast<std::int64_t>(kBatchRows);
    const double before = cpuSeconds(s.server.pid());
    state.ResumeTiming();
    auto done = insert->execBatch(varn::Context::background(), rows);
    if (!done.ok()) return state.SkipWithError(done.error().message().c_str());
    if (done->failure) return state.SkipWithError(done->failure->message().c_str());
    serverCpu += cpuSeconds(s.server.pid()) - before;
  }
  const double inserted = static_cast<double>(state.iterations()) * kBatchRows;
  state.counters["rows"] = benchmark::Counter(inserted, benchmark::Counter::kIsRate);
  state.counters["server_cpu_s_per_100k_rows"] = serverCpu * 1e5 / inserted;
}
BENCHMARK(BM_VarnliteBatchInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_VarnlitePointQuery(benchmark::State& state) {
  varn::bench::Seeded& s = seeded(kTableRows);
  if (!s.db) return state.SkipWithError(s.failure.c_str());
  auto select = s.db->prepare(std::string(varn::bench::kVarnliteSelectRows) + " WHERE ID = ?");
  if (!select.ok()) return state.SkipWithError(select.error().message().c_str());
  std::int64_t id = 0, key = 0;
  std::string name, amount;
  varn::sql::Time created;
  const double before = cpuSeconds(s.server.pid());
  for (auto _ : state) {
    // A fixed stride over the keys: every query finds its row, in no order an index favours.
    key = (key + 7919) % kTableRows;
    auto scanned =
        select->queryRow(varn::Context::background(), {key + 1}).scan(id, name, amount, created);
    if (!scanned.ok()) return state.SkipWithError(scanned.error().message().c_str());
  }
  benchmark::DoNotOptimize(id);
  state.counters["server_cpu_us_per_query"] =
      (cpuSeconds(s.server.pid()) - before) * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VarnlitePointQuery)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3);

}  // namespace
