// The cost of observing calls: one point query against varnlite on loopback with logging off,
// with logging at level sql, and with statistics on. Log and statistics files go to a directory
// under the system's temporary directory, emptied when the run starts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_process.h"

namespace {

using varn::testing::VarnliteProcess;

const VarnliteProcess& server() {
  static VarnliteProcess running = VarnliteProcess::start();
  return running;
}

const std::string& outputDir() {
  static const std::string dir = [] {
    auto path = std::filesystem::temp_directory_path() /
                ("varn-observe-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    return path.string();
  }();
  return dir;
}

// 0 nothing observed, 1 the log at level sql, 2 statistics.
std::string options(int observed) {
  switch (observed) {
    case 1:
      return "&logLevel=sql&logDir=" + outputDir();
    case 2:
      return "&statEnable=true&statDir=" + outputDir();
    default:
      return "";
  }
}

void BM_PointQuery(benchmark::State& state) {
  ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
  const VarnliteProcess& s = server();
  if (!s.running() || !varn::driver::ensureRegistered().ok()) {
    state.SkipWithError(s.failure().c_str());
    return;
  }
  auto db =
      varn::sql::open("varn", "varn://SYSDBA:SYSDBA@" + s.host() + ":" + std::to_string(s.port()) +
                                  "?doSwitch=0" + options(static_cast<int>(state.range(0))));
  if (!db.ok()) {
    state.SkipWithError(db.error().message().c_str());
    return;
  }
  db->setMaxOpenConns(1);
  std::int64_t id = 0;
  for (auto _ : state) {
    std::int64_t got = 0;
    if (!db->queryRow("select ? + 1", {++id}).scan(got).ok()) {
      state.SkipWithError("query failed");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  (void)db->close();
  state.SetItemsProcessed(state.iterations());
}
// The CPU time counts every thread of the process, the log writer's and the flusher's among them.
BENCHMARK(BM_PointQuery)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("observed")
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
