// The probe's command line: each option as "-name value", "-name=value" or with two dashes.
// Values are checked here, so that a mistyped option never checks a different server.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "probe/range.h"

namespace varn::probe {

enum class Format { Line, Nagios, Json, Prometheus };

// Alert levels for one percentage, each a range of the monitoring-plugins syntax.
struct Thresholds {
  std::optional<Range> warning, critical;
  bool any() const { return warning || critical; }
};

struct Options {
  std::string host = "localhost";  // as given: a name, an IPv4 address or an IPv6 literal
  std::vector<std::string> hosts = {"localhost"};  // -host a,b: each checked, `host` the first
  std::string port = "5236";                       // as given; printed unchanged
  std::uint16_t portNumber = 5236;
  std::string user = "SYSDBA";
  std::optional<std::string> password;  // set only by -password
  std::string passwordFile;
  std::string schema = "SYSDBA";  // accepted for compatibility; the probe does not use it
  std::string tablespace = "PELTRAN5";
  double timeoutSeconds = 30;
  Format format = Format::Line;
  Thresholds tablespaceUse;         // percent of the tablespace used
  Thresholds sessionUse;            // percent of the session limit in use
  std::vector<std::string> checks;  // beyond the battery, by the names of checkNames()
  double longRunningSeconds = 300;
  std::optional<std::string> query;  // -query: the custom query's SQL
};

struct ParsedCommandLine {
  enum class Action { Run, Help, Version, Fail };
  Action action = Action::Run;
  Options options;    // for Fail: what was understood, so that the format still counts
  std::string error;  // for Fail: the first mistake, never the value of a secret option
};

// `args` excludes the program name. Parsing stops at the first argument that is not an option or
// after "--"; the rest is ignored. A later option replaces an earlier one. After a mistake the
// parser reads on, so that a later -format still decides how the mistake is reported.
ParsedCommandLine parseOptions(std::span<const std::string_view> args);

// Every option with its default and help text, in name order.
std::string usage(std::string_view program);

// The host as the connection takes it: an IPv6 literal loses the brackets it may have been given
// with.
std::string connectionHost(std::string_view host);

}  // namespace varn::probe
