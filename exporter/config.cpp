#include "exporter/config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "driver/util/strings.h"
#include "probe/credentials.h"
#include "probe/options.h"
#include "probe/report.h"

namespace varn::exporter {

namespace {

constexpr std::size_t kMaxConfigBytes = 4 * 1024 * 1024;

Error configError(std::string text) {
  return Error::of(ErrorKind::Other, std::move(text));
}

// Why a node is refused, where in the file.
std::string at(const YAML::Node& node, std::string_view what) {
  const YAML::Mark mark = node.Mark();
  return fmt::format("line {}: {}", mark.line + 1, what);
}

Status onlyKeys(const YAML::Node& map, std::initializer_list<std::string_view> known,
                std::string_view where) {
  if (!map.IsMap()) return configError(at(map, fmt::format("{} must be a mapping", where)));
  for (const auto& entry : map) {
    const std::string key = entry.first.as<std::string>();
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      return configError(at(entry.first, fmt::format("unknown key {:?} in {}", key, where)));
    }
  }
  return okStatus();
}

Result<double> seconds(const YAML::Node& node, std::string_view key, double low, double high) {
  try {
    const double v = node.as<double>();
    if (v >= low && v <= high) return v;
  } catch (const YAML::Exception&) {
  }
  return configError(at(node, fmt::format("{} is not a number from {} to {}", key, low, high)));
}

Result<int> count(const YAML::Node& node, std::string_view key, int high) {
  try {
    const int v = node.as<int>();
    if (v >= 1 && v <= high) return v;
  } catch (const YAML::Exception&) {
  }
  return configError(at(node, fmt::format("{} is not a whole number from 1 to {}", key, high)));
}

// "HOST:PORT", an IPv6 literal in brackets; the host is checked as the probe checks -host.
Result<std::pair<std::string, std::uint16_t>> hostPort(const YAML::Node& node,
                                                       const std::string& text, bool zeroPort) {
  const auto colon = text.rfind(':');
  const std::string host = colon == std::string::npos ? text : text.substr(0, colon);
  const std::string_view portText =
      colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  const bool portOk = !portText.empty() && ec == std::errc() &&
                      end == portText.data() + portText.size() && port <= 65535 &&
                      (port > 0 || zeroPort);
  if (!portOk || (host.find(':') != std::string::npos && !host.starts_with('['))) {
    return configError(
        at(node, fmt::format("{:?} is not HOST:PORT (an IPv6 host in brackets)", text)));
  }
  const std::vector<std::string_view> args = {"-host", host};
  const probe::ParsedCommandLine parsed = probe::parseOptions(args);
  if (parsed.action != probe::ParsedCommandLine::Action::Run) {
    return configError(at(node, fmt::format("{:?}: {}", text, parsed.error)));
  }
  return std::pair(probe::connectionHost(host), static_cast<std::uint16_t>(port));
}

Result<Module> module(const YAML::Node& node, const std::string& name) {
  VARN_TRY(onlyKeys(node, {"checks", "tablespace", "long_running_seconds", "queries"},
                    "module " + name));
  Module m;
  m.settings.tablespace = "PELTRAN5";
  const YAML::Node checks = node["checks"];
  if (!checks || !checks.IsSequence() || checks.size() == 0) {
    return configError(at(node, fmt::format("module {} needs a list of checks", name)));
  }
  for (const auto& c : checks) {
    const std::string check = c.as<std::string>();
    if (!probe::isCheckName(check)) {
      return configError(at(c, fmt::format("module {}: unknown check {:?}", name, check)));
    }
    m.checks.push_back(check);
  }
  if (node["tablespace"]) {
    m.settings.tablespace = probe::normaliseTablespace(node["tablespace"].as<std::string>());
  }
  if (node["long_running_seconds"]) {
    VARN_ASSIGN_OR_RETURN(m.settings.longRunningSeconds,
                          seconds(node["long_running_seconds"], "long_running_seconds", 0, 1e9));
  }
  const bool wantsQueries = std::find(m.checks.begin(), m.checks.end(), "query") != m.checks.end();
  if (const YAML::Node queries = node["queries"]) {
    if (!queries.IsSequence()) return configError(at(queries, "queries must be a list"));
    std::set<std::string> names;
    for (const auto& q : queries) {
      VARN_TRY(onlyKeys(q, {"name", "sql"}, "a query of module " + name));
      if (!q["name"] || !q["sql"]) return configError(at(q, "a query needs name and sql"));
      probe::CustomQuery query{q["name"].as<std::string>(), q["sql"].as<std::string>()};
      if (query.name.empty() || !names.insert(query.name).second) {
        return configError(at(q, fmt::format("query name {:?} empty or repeated", query.name)));
      }
      m.settings.queries.push_back(std::move(query));
    }
  }
  if (wantsQueries != !m.settings.queries.empty()) {
    return configError(at(node, fmt::format("module {}: the check query and a list of queries "
                                            "go together",
                                            name)));
  }
  return m;
}

Result<std::string> password(const YAML::Node& node, const std::string& target) {
  if (node["password_file"] && node["password_env"]) {
    return configError(at(node, fmt::format("target {}: give password_file or password_env, "
                                            "not both",
                                            target)));
  }
  if (const YAML::Node file = node["password_file"]) {
    auto read = probe::readPasswordFile(file.as<std::string>());
    if (!read.ok()) return configError(at(file, read.error().message()));
    return read;
  }
  if (const YAML::Node env = node["password_env"]) {
    const std::string name = env.as<std::string>();
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
      return configError(
          at(env, fmt::format("target {}: environment variable {} is not set", target, name)));
    }
    return std::string(value);
  }
  return configError(
      at(node, fmt::format("target {} needs password_file or password_env", target)));
}

Result<Config> parse(const YAML::Node& root) {
  VARN_TRY(onlyKeys(root,
                    {"listen", "default_target", "default_timeout_seconds",
                     "timeout_margin_seconds", "max_timeout_seconds", "max_concurrent_scrapes",
                     "max_concurrent_per_target", "modules", "targets"},
                    "the file"));
  Config c;
  if (const YAML::Node listen = root["listen"]) {
    VARN_ASSIGN_OR_RETURN(auto address, hostPort(listen, listen.as<std::string>(), true));
    c.listenHost = address.first;
    c.listenPort = address.second;
  }
  if (root["default_timeout_seconds"]) {
    VARN_ASSIGN_OR_RETURN(c.defaultTimeoutSeconds, seconds(root["default_timeout_seconds"],
                                                           "default_timeout_seconds", 0.1, 3600));
  }
  if (root["timeout_margin_seconds"]) {
    VARN_ASSIGN_OR_RETURN(c.timeoutMarginSeconds,
                          seconds(root["timeout_margin_seconds"], "timeout_margin_seconds", 0, 60));
  }
  if (root["max_timeout_seconds"]) {
    VARN_ASSIGN_OR_RETURN(c.maxTimeoutSeconds,
                          seconds(root["max_timeout_seconds"], "max_timeout_seconds", 0.1, 3600));
  }
  if (root["max_concurrent_scrapes"]) {
    VARN_ASSIGN_OR_RETURN(c.maxConcurrentScrapes,
                          count(root["max_concurrent_scrapes"], "max_concurrent_scrapes", 4096));
  }
  if (root["max_concurrent_per_target"]) {
    VARN_ASSIGN_OR_RETURN(c.maxConcurrentPerTarget, count(root["max_concurrent_per_target"],
                                                          "max_concurrent_per_target", 64));
  }
  const YAML::Node modules = root["modules"];
  if (!modules || !modules.IsMap() || modules.size() == 0) {
    return configError(at(root, "modules: at least one module is needed"));
  }
  for (const auto& entry : modules) {
    const std::string name = entry.first.as<std::string>();
    VARN_ASSIGN_OR_RETURN(Module m, module(entry.second, name));
    c.modules.emplace(name, std::move(m));
  }
  const YAML::Node targets = root["targets"];
  if (!targets || !targets.IsMap()) return configError(at(root, "targets: a mapping is needed"));
  for (const auto& entry : targets) {
    const std::string name = entry.first.as<std::string>();
    const YAML::Node& node = entry.second;
    VARN_TRY(onlyKeys(node, {"user", "password_file", "password_env", "module"}, "target " + name));
    VARN_ASSIGN_OR_RETURN(auto address, hostPort(entry.first, name, false));
    Target t;
    t.host = address.first;
    t.port = address.second;
    if (node["user"]) t.user = node["user"].as<std::string>();
    t.module = node["module"] ? node["module"].as<std::string>() : c.modules.begin()->first;
    if (!c.modules.contains(t.module)) {
      return configError(at(node, fmt::format("target {}: no module {:?}", name, t.module)));
    }
    VARN_ASSIGN_OR_RETURN(t.password, password(node, name));
    c.targets.emplace(name, std::move(t));
  }
  if (const YAML::Node target = root["default_target"]) {
    c.defaultTarget = target.as<std::string>();
    if (!c.targets.contains(*c.defaultTarget)) {
      return configError(at(
          target, fmt::format("default_target {:?} is not among the targets", *c.defaultTarget)));
    }
  }
  return c;
}

}  // namespace

Result<Config> loadConfig(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return configError(fmt::format("config {}: {}", path, std::strerror(errno)));
  struct stat st {};
  const bool statted = ::fstat(fd, &st) == 0;
  std::string text;
  if (statted && S_ISREG(st.st_mode) && (st.st_mode & (S_IROTH | S_IWOTH)) == 0 &&
      static_cast<std::size_t>(st.st_size) <= kMaxConfigBytes) {
    char chunk[8192];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || text.size() + static_cast<std::size_t>(got) > kMaxConfigBytes) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  if (!statted || !S_ISREG(st.st_mode)) {
    return configError(fmt::format("config {}: not a regular file", path));
  }
  if ((st.st_mode & (S_IROTH | S_IWOTH)) != 0) {
    return configError(
        fmt::format("config {}: readable or writable by others (mode {:04o}); refused, run "
                    "chmod o-rwx",
                    path, st.st_mode & 07777));
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxConfigBytes) {
    return configError(fmt::format("config {}: larger than 4 MiB", path));
  }
  try {
    auto parsed = parse(YAML::Load(text));
    if (!parsed.ok())
      return configError(fmt::format("config {}: {}", path, parsed.error().message()));
    return parsed;
  } catch (const YAML::Exception& e) {
    return configError(fmt::format("config {}: {}", path, e.what()));
  }
}

}  // namespace varn::exporter
