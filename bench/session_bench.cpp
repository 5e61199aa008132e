// Sessions opened per second against varnlite on loopback: dial, startup, key agreement where the
// server asks for it, login, close. Each server is started once for the whole run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "varnlite_process.h"

namespace {

using varn::testing::VarnliteProcess;

// 0 plain, 1 login-only encryption, 2 every message enciphered (AES-256 CBC).
const std::vector<std::string>& serverArgs(int kind) {
  static const std::vector<std::string> args[] = {
      {"--public-key", "off"}, {}, {"--public-key", "on", "--cipher", "2050"}};
  return args[kind];
}

const VarnliteProcess& server(int kind) {
  static std::map<int, VarnliteProcess> running;
  auto it = running.find(kind);
  if (it == running.end())
    it = running.emplace(kind, VarnliteProcess::start(serverArgs(kind))).first;
  return it->second;
}

void BM_OpenSession(benchmark::State& state) {
  ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
  const VarnliteProcess& s = server(static_cast<int>(state.range(0)));
  if (!s.running()) {
    state.SkipWithError(s.failure().c_str());
    return;
  }
  varn::driver::VarnDriver driver;
  std::string dsn = "varn://SYSDBA:SYSDBA@" + s.host() + ":" + std::to_string(s.port()) +
                    "?svcConfPath=/nonexistent/varn_svc.conf";
  for (auto _ : state) {
    auto conn = driver.open(dsn);
    if (!conn.ok()) {
      state.SkipWithError(conn.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize((*conn)->close());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSession)->Arg(0)->Arg(1)->Arg(2)->ArgName("encryption")->UseRealTime();

}  // namespace
