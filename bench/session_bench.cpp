// Sessions opened per second against varnlite on loopback: dial, startup, key agreement where the
// server asks for it, TLS where it is on, login, close. Each server is started once for the whole
// run. Besides the wall time per session, `server_cpu_us` is varnlite's CPU time per session (from
// /proc), which, unlike the wall time, a loaded machine leaves alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "varnlite_process.h"

namespace {

using varn::testing::VarnliteProcess;

// A self-signed certificate for 127.0.0.1, made once with the OpenSSL tool and trusted through
// SSL_CERT_FILE (the client's system store); empty when it could not be made.
std::string tlsDirectory() {
  static const std::string dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() /
                              ("varn-session-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
        "-subj /CN=varnlite -addext subjectAltName=IP:127.0.0.1 -keyout " +
        (d / "server.key").string() + " -out " + (d / "server.pem").string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::string();
    ::setenv("SSL_CERT_FILE", (d / "server.pem").c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(tlsDirectory()); });
    return d.string();
  }();
  return dir;
}

// 0 plain, 1 login-only encryption, 2 every message enciphered (AES-256 CBC), 3 TLS for all
// traffic.
std::vector<std::string> serverArgs(int kind) {
  switch (kind) {
    case 0:
      return {"--public-key", "off"};
    case 2:
      return {"--public-key", "on", "--cipher", "2050"};
    case 3:
      return {"--public-key", "off",
              "--tls-mode",   "4",
              "--tls-cert",   tlsDirectory() + "/server.pem",
              "--tls-key",    tlsDirectory() + "/server.key"};
    default:
      return {};
  }
}

// User + system CPU seconds of process `pid` so far.
double cpuSecondsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) return 0;
  std::istringstream fields(stat.substr(at + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double user = 0;
  double system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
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
  if (state.range(0) == 3 && tlsDirectory().empty()) {
    state.SkipWithError("cannot make a certificate with the openssl tool");
    return;
  }
  varn::driver::VarnDriver driver;
  std::string dsn = "varn://SYSDBA:SYSDBA@" + s.host() + ":" + std::to_string(s.port()) +
                    "?svcConfPath=/nonexistent/varn_svc.conf";
  const double serverBefore = cpuSecondsOf(s.pid());
  for (auto _ : state) {
    auto conn = driver.open(dsn);
    if (!conn.ok()) {
      state.SkipWithError(conn.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize((*conn)->close());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["server_cpu_us"] = benchmark::Counter(
      (cpuSecondsOf(s.pid()) - serverBefore) * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OpenSession)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("encryption")
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
