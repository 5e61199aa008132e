// A varnlite on loopback whose BENCH_ROWS holds a given number of rows, filled once per run, and
// the CPU clocks the end-to-end benchmarks report besides their wall time.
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

struct SeededVarnlite {
  explicit SeededVarnlite(std::int64_t rows) : server(testing::VarnliteProcess::start()) {
    if (!server.running()) {
      failure = server.failure();
      return;
    }
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    (void)driver::ensureRegistered();
    auto opened = sql::open("varn", dsn());
    if (!opened.ok()) {
      failure = opened.error().message();
      return;
    }
    opened->setMaxOpenConns(1);
    for (const std::string& sql : {std::string(kVarnliteCreateRows), varnliteFillRows(rows)}) {
      auto done = opened->exec(sql);
      if (!done.ok()) {
        failure = sql + ": " + done.error().message();
        return;
      }
    }
    db = std::move(*opened);
  }
  // A stopped varnlite deletes its private database; a killed one would leave it behind.
  ~SeededVarnlite() {
    if (db) (void)db->close();
    server.stop(SIGTERM);
  }

  std::string dsn() const {
    return "varn://SYSDBA:SYSDBA@" + server.host() + ":" + std::to_string(server.port());
  }

  testing::VarnliteProcess server;
  std::optional<sql::DB> db;
  std::string failure;
};

// One server per row count for the whole run.
inline SeededVarnlite& seededVarnlite(std::int64_t rows) {
  static std::map<std::int64_t, std::unique_ptr<SeededVarnlite>> servers;
  std::unique_ptr<SeededVarnlite>& s = servers[rows];
  if (!s) s = std::make_unique<SeededVarnlite>(rows);
  return *s;
}

// User plus system CPU seconds of another process so far, from /proc in clock ticks (10 ms);
// 0 when /proc cannot tell.
inline double processCpuSeconds(pid_t pid) {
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

// User plus system CPU seconds of this process, every thread counted.
inline double ownCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace varn::bench
