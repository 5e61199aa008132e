// The exporter's configuration file (YAML): where it listens, its limits, the modules that name
// which checks run, and the targets it may probe with their credentials. Only configured targets
// and modules are probed, so the series the exporter can ever serve are bounded by this file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "probe/live_checks.h"
#include "varn/result.h"

namespace varn::exporter {

struct Module {
  std::vector<std::string> checks;  // names of probe::checkNames()
  probe::CheckSettings settings;
};

struct Target {
  std::string host;  // as the connection takes it: an IPv6 literal without brackets
  std::uint16_t port = 5236;
  std::string user = "SYSDBA";
  std::string password;  // from password_file or password_env, read when the file is loaded
  std::string module;    // used when /probe names none
};

struct Config {
  std::string listenHost = "127.0.0.1";
  std::uint16_t listenPort = 9237;           // 0: any free port, printed at start
  std::optional<std::string> defaultTarget;  // the target /metrics probes beside its own health
  double defaultTimeoutSeconds = 10;         // without Prometheus's scrape-timeout header
  double timeoutMarginSeconds = 0.5;         // left for the answer to travel back
  double maxTimeoutSeconds = 60;
  int maxConcurrentScrapes = 32;   // over all targets
  int maxConcurrentPerTarget = 1;  // also the sessions held open per target
  std::map<std::string, Module> modules;
  std::map<std::string, Target> targets;  // by "HOST:PORT" as /probe?target= names it
};

// Reads and checks the file. Refused: a file readable or writable by others (it names where the
// passwords are), unknown keys (a typo must not silently drop a setting), a target whose module
// or password cannot be found, a module naming an unknown check.
Result<Config> loadConfig(const std::string& path);

}  // namespace varn::exporter
