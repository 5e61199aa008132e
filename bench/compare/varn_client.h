// The workloads through libvarn's public access layer (varn::sql), against varnlite.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/compare/measure.h"
#include "bench/compare/workload.h"
#include "varn/sql/sql.h"

namespace varn::bench {

struct VarnServer {
  std::string dsn;  // empty when there is no such server
  pid_t pid = 0;
};

struct VarnEndpoints {
  VarnServer plain;                    // holds the tables
  VarnServer encrypted;                // enciphers every message
  VarnServer tls;                      // speaks TLS
  std::vector<std::string> probeArgv;  // varn-probe and its options against the plain server
};

class VarnClient {
 public:
  static Result<VarnClient> open(VarnEndpoints endpoints);

  // Creates BENCH_ROWS filled with `rows` rows, and an empty BENCH_INSERT.
  Status createTables(std::int64_t rows);

  Result<Sample> pointQueries(const std::vector<std::int64_t>& ids);
  Result<Sample> fetchAll(std::int64_t rows);
  Result<Sample> insertBatches(const std::vector<InsertRow>& rows, int batchRows);
  Result<Sample> connectPingClose(int count, Security security);
  Result<Sample> catalogueRuns(int count);

  // How the insert workload sends its rows, for the table.
  static const char* insertMethod();

 private:
  VarnClient(VarnEndpoints endpoints, sql::DB db)
      : endpoints_(std::move(endpoints)), db_(std::move(db)) {}
  VarnEndpoints endpoints_;
  sql::DB db_;  // one connection, kept open across workloads
};

}  // namespace varn::bench
