// The same workloads through PostgreSQL's libpq, the reference the Varn driver is measured against.
#pragma once

#include <libpq-fe.h>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/compare/measure.h"
#include "bench/compare/workload.h"

namespace varn::bench {

struct PqEndpoints {
  std::string plain;                  // connection string without TLS
  std::string tls;                    // the same with TLS, or empty
  pid_t postmasterPid = 0;            // for the server's CPU time across connections; 0: unknown
  std::vector<std::string> psqlArgv;  // psql and its options, the catalogue queries included
};

class PqClient {
 public:
  static Result<PqClient> open(PqEndpoints endpoints);

  // Creates bench_rows filled with `rows` rows, and an empty bench_insert.
  Status createTables(std::int64_t rows);

  Result<Sample> pointQueries(const std::vector<std::int64_t>& ids);
  // Row by row (single-row mode), so the client never holds the whole result.
  Result<Sample> fetchAll(std::int64_t rows);
  // Pipeline mode: each batch is one run of prepared inserts closed by a sync.
  Result<Sample> insertBatches(const std::vector<InsertRow>& rows, int batchRows);
  Result<Sample> connectPingClose(int count, Security security);
  Result<Sample> catalogueRuns(int count);

  // The catalogue queries psql runs in place of the probe's.
  static std::vector<std::string> catalogueQueries();

 private:
  struct Finish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
  };
  using Connection = std::unique_ptr<PGconn, Finish>;
  PqClient(PqEndpoints endpoints, Connection conn)
      : endpoints_(std::move(endpoints)), conn_(std::move(conn)) {}
  Status run(const std::string& sql);
  PqEndpoints endpoints_;
  Connection conn_;  // one connection, kept open across workloads
};

}  // namespace varn::bench
