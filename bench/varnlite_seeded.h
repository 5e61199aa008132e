// What the end-to-end benchmarks share: a varnlite whose BENCH_ROWS is filled once for the whole
// run (bench_tables.h), a handle on it, and the server's CPU time, read from /proc so that what
// the server spends can be told from what the client spends.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "bench/bench_tables.h"
#include "varn/varn.h"
#include "varnlite_process.h"

namespace varn::bench {

// User plus system CPU seconds of a process so far, in 10 ms ticks; 0 when /proc cannot tell.
inline double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after it start past its closing parenthesis.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// User plus system CPU seconds of this process so far, every thread counted.
inline double ownCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One server with BENCH_ROWS of `rows` rows and an empty BENCH_INSERT.
struct Seeded {
  explicit Seeded(std::int64_t rows) : server(testing::VarnliteProcess::start()) {
    if (!server.running()) {
      failure = server.failure();
      return;
    }
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    (void)driver::ensureRegistered();
    auto opened = sql::open(
        "varn", "varn://SYSDBA:SYSDBA@" + server.host() + ":" + std::to_string(server.port()));
    if (!opened.ok()) {
      failure = opened.error().message();
      return;
    }
    opened->setMaxOpenConns(1);
    for (const std::string& sql : {std::string(kVarnliteCreateRows), varnliteFillRows(rows),
                                   std::string(kVarnliteCreateInsert)}) {
      auto done = opened->exec(sql);
      if (!done.ok()) {
        failure = sql + ": " + done.error().message();
        return;
      }
    }
    db = std::move(*opened);
  }
  // A stopped varnlite deletes its private database; a killed one would leave it behind.
  ~Seeded() {
    if (db) (void)db->close();
    server.stop(SIGTERM);
  }

  testing::VarnliteProcess server;
  std::optional<sql::DB> db;
  std::string failure;
};

// One server per row count, for the whole run.
inline Seeded& seeded(std::int64_t rows) {
  static std::map<std::int64_t, std::unique_ptr<Seeded>> servers;
  std::unique_ptr<Seeded>& s = servers[rows];
  if (!s) s = std::make_unique<Seeded>(rows);
  return *s;
}

}  // namespace varn::bench
