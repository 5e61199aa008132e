// Rows inserted per second against varnlite on loopback through the access layer's batch: one
// prepared INSERT, rows sent in batches of the benchmark's size, as one array request each or
// (batchType=2) one request per row.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_process.h"

namespace {

using varn::testing::VarnliteProcess;

// The server starts on the first call and is shared by all the argument combinations, so its
// start-up is paid once and stays outside the timed loop.
const VarnliteProcess& server() {
  static VarnliteProcess running = VarnliteProcess::start();
  return running;
}

void BM_BatchInsert(benchmark::State& state) {
  ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
  const VarnliteProcess& s = server();
  if (!s.running()) {
    state.SkipWithError(s.failure().c_str());
    return;
  }
  // Comes before open(), which names the driver only by the string "varn".
  if (!varn::driver::ensureRegistered().ok()) {
    state.SkipWithError("driver not registered");
    return;
  }
  const bool byRow = state.range(1) != 0;
  std::string dsn = "varn://SYSDBA:SYSDBA@" + s.host() + ":" + std::to_string(s.port());
  if (byRow) dsn += "?batchType=2";
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok()) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  // Each combination has its own table, such as BENCH_100 or BENCH_1000_ROW. The library may call
  // this function several times while it settles on an iteration count, so the table is dropped
  // and created afresh.
  const std::string table = "BENCH_" + std::to_string(state.range(0)) + (byRow ? "_ROW" : "");
  (void)db->exec("DROP TABLE IF EXISTS " + table);
  if (auto created = db->exec("CREATE TABLE " + table +
                              "(ID BIGINT, NAME VARCHAR(40), AMOUNT DOUBLE, SEEN DATETIME)");
      !created.ok()) {
    state.SkipWithError(created.error().message().c_str());
    return;
  }
  auto insert = db->prepare("INSERT INTO " + table + " VALUES(?, ?, ?, ?)");
  if (!insert.ok()) {
    state.SkipWithError(insert.error().message().c_str());
    return;
  }
  const auto size = static_cast<std::size_t>(state.range(0));
  const varn::sql::Time seen = varn::sql::Time::fromCivil({2024, 5, 6, 7, 8, 9, 0});
  std::vector<std::vector<varn::sql::Value>> rows(size);
  // Runs on across batches: with 100 rows, the second batch starts at ID 100.
  std::int64_t next = 0;
  for (auto _ : state) {
    // Building the rows is client work outside the measurement, so the clock stops for it.
    state.PauseTiming();
    for (auto& row : rows) {
      row = {varn::sql::Value(next), varn::sql::Value("name " + std::to_string(next)),
             varn::sql::Value(static_cast<double>(next) / 8), varn::sql::Value(seen)};
      ++next;
    }
    state.ResumeTiming();
    // A batch can fail in two ways: the call itself returns an error, or it returns a result that
    // carries a failure. Both end the benchmark.
    auto done = insert->execBatch(varn::Context::background(), rows);
    if (!done.ok() || done->failure) {
      state.SkipWithError(done.ok() ? done->failure->message().c_str()
                                    : done.error().message().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Four runs: 100 and 1000 rows, each as an array request and row by row. Real time is used because
// the thread's CPU time would leave out the wait for the server.
BENCHMARK(BM_BatchInsert)
    ->ArgsProduct({{100, 1000}, {0, 1}})
    ->ArgNames({"rows", "byRow"})
    ->UseRealTime();

}  // namespace
