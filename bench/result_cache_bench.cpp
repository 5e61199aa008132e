// A direct query of 100 rows (BIGINT, VARCHAR(32)) through the public varn::sql API against
// varnlite on loopback, with `result-cache on`: answered by the server every time (the cache off),
// from the result-set cache (a hit trusted for rsRefreshFreq), and from the cache after asking the
// server whether its tables changed (rsRefreshFreq=0). Each iteration reads and scans every row.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "varn/varn.h"
#include "varnlite_process.h"

namespace {

using varn::testing::VarnliteProcess;

constexpr std::int64_t kRows = 100;
constexpr const char* kQuery = "SELECT ID, NAME FROM BENCH_KEPT ORDER BY ID";

enum Mode : std::int64_t { kServer = 0, kKeptHit = 1, kCheckedHit = 2 };

struct Server {
  Server() : process(VarnliteProcess::start({"--result-cache", "on"})) {
    if (!process.running()) {
      failure = process.failure();
      return;
    }
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    (void)varn::driver::ensureRegistered();
    for (const char* options : {"enRsCache=false", "enRsCache=true&rsRefreshFreq=3600",
                                "enRsCache=true&rsRefreshFreq=0"}) {
      auto opened = varn::sql::open("varn", "varn://SYSDBA:SYSDBA@" + process.host() + ":" +
                                                std::to_string(process.port()) + "?" + options);
      if (!opened.ok()) {
        failure = opened.error().message();
        return;
      }
      opened->setMaxOpenConns(1);
      dbs.push_back(std::move(*opened));
    }
    for (const std::string& sql :
         {std::string("CREATE TABLE BENCH_KEPT(ID BIGINT, NAME VARCHAR(32))"),
          "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < " +
              std::to_string(kRows) +
              ") INSERT INTO BENCH_KEPT SELECT I, 'name of row ' || I FROM N"}) {
      if (auto done = dbs[0].exec(sql); !done.ok()) {
        failure = sql + ": " + done.error().message();
        return;
      }
    }
  }
  ~Server() {
    for (varn::sql::DB& db : dbs) (void)db.close();
    process.stop(SIGTERM);
  }

  VarnliteProcess process;
  std::vector<varn::sql::DB> dbs;
  std::string failure;
};

Server& server() {
  static Server s;
  return s;
}

void BM_DirectQuery(benchmark::State& state) {
  Server& s = server();
  if (!s.failure.empty()) {
    state.SkipWithError(s.failure.c_str());
    return;
  }
  varn::sql::DB& db = s.dbs.at(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto rows = db.query(kQuery);
    if (!rows.ok()) {
      state.SkipWithError(rows.error().message().c_str());
      return;
    }
    std::int64_t id = 0, seen = 0;
    std::string name;
    while (rows->next()) {
      if (!rows->scan(id, name).ok()) break;
      ++seen;
    }
    if (rows->err() || seen != kRows) {
      state.SkipWithError(rows->err() ? rows->err()->message().c_str() : "rows missing");
      return;
    }
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_DirectQuery)
    ->Arg(kServer)
    ->Arg(kKeptHit)
    ->Arg(kCheckedHit)
    ->ArgName("server0_hit1_checked2")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
