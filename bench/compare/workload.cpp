/*
 * Produces the workloads' input data from fixed formulas, so equal arguments give equal rows and
 * keys on every call, and merges the samples of repeated child runs.
 */
#include "bench/compare/workload.h"

#include <algorithm>
#include <cstdio>

namespace varn::bench {

// Row 61 gets the amount "2257.0061" and the time "2024-02-06 13:01:01.000061". Days stop at 28,
// so every month accepts them. i * 37 is int arithmetic, which limits count to about 58 million.
std::vector<InsertRow> makeInsertRows(int count) {
  std::vector<InsertRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    char name[40], amount[32], created[40];
    std::snprintf(name, sizeof name, "customer name %018d", i);
    std::snprintf(amount, sizeof amount, "%d.%04d", i * 37, i % 10000);
    std::snprintf(created, sizeof created, "2024-%02d-%02d %02d:%02d:%02d.%06d", 1 + i % 12,
                  1 + i % 28, i % 24, i % 60, (i / 60) % 60, i % 1'000'000);
    rows.push_back({i, name, amount, created});
  }
  return rows;
}

std::vector<std::int64_t> makePointIds(int count, std::int64_t rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(static_cast<std::size_t>(count));
  std::uint64_t state = 0x9E3779B97F4A7C15u;  // fixed seed: both sides read the same keys
  for (int i = 0; i < count; ++i) {
    // A linear congruential step that wraps modulo 2^64. Its low bits repeat quickly, so only the
    // top 31 are used. rows must be above zero.
    state = state * 6364136223846793005u + 1442695040888963407u;
    ids.push_back(1 + static_cast<std::int64_t>((state >> 33) % static_cast<std::uint64_t>(rows)));
  }
  return ids;
}

void addChildRun(Sample& total, const Sample& run) {
  total.wallSeconds += run.wallSeconds;
  total.cpuSeconds += run.cpuSeconds;
  // The runs follow one another, so their peaks never coincide and adding them would overstate
  // memory.
  total.peakBytes = std::max(total.peakBytes, run.peakBytes);
  total.operations += run.operations;
}

}  // namespace varn::bench
