// The workloads both clients run, and the data they share, so that each side does the same work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/compare/measure.h"
#include "varn/result.h"

namespace varn::bench {

struct Sizes {
  int rounds = 5;
  int pointQueries = 2000;
  std::int64_t fetchRows = 1'000'000;
  int insertRows = 100'000;
  int batchRows = 1000;
  int connects = 100;
  int catalogueRuns = 10;
};

// How a session is protected: in the clear, the server's own message encryption (only the Varn
// side has it) or TLS.
enum class Security { Plain, Encrypted, Tls };

// One row for the insert workload, values already in text so neither side formats while timed.
struct InsertRow {
  std::int64_t id = 0;
  std::string name;     // 32 characters
  std::string amount;   // four decimals
  std::string created;  // "YYYY-MM-DD HH:MM:SS.ffffff"
};
std::vector<InsertRow> makeInsertRows(int count);

// Keys for the point queries: spread over 1..rows, the same sequence for both clients.
std::vector<std::int64_t> makePointIds(int count, std::int64_t rows);

// Folds the runs of a child program into one sample: times add up, the peak is the largest.
void addChildRun(Sample& total, const Sample& run);

}  // namespace varn::bench
