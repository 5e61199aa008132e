/*
 * Parses the command line into Options through one table, kOptions, whose rows pair a name and its
 * help with a setter. parseOptions() splits an argument into name and value, finds the row and
 * lets the setter check and store the value; a setter answers with a refusal text or nothing. The
 * first outcome other than Run, be it a failure, help or version, stands. Reading goes on after a
 * refused value, so a later -format still reaches Options, and main.cpp reports the failure in
 * that format. conflict() runs last because it compares options with one another.
 */
#include "probe/options.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "probe/live_checks.h"

namespace varn::probe {

namespace {

// Why a value was refused; nothing when it was taken.
using Refusal = std::optional<std::string>;

struct OptionSpec {
  std::string_view name;
  // "string" also makes usage() put the default in quotes.
  std::string_view type;  // the value's kind, as usage shows it
  std::string_view help;
  // For display only: parseOptions() does not apply it. The value in force without the option is
  // the one Options starts with, so the two must be changed together.
  std::string_view defaultText;  // empty: no default shown
  // Checks the value and stores it, or returns the reason and leaves the option as it was.
  Refusal (*apply)(Options&, std::string_view);
  bool secret = false;  // never echo the value
};

// Takes the text only if it is a number to its last character: "30" passes, "30s" does not.
// from_chars also accepts "inf" and "nan", which isfinite() turns away, so callers can compare the
// result with their limits.
std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool isIpv6Literal(std::string_view text) {
  in6_addr address{};
  // inet_pton needs a terminated string, which a string_view does not promise; hence the copy.
  return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// Spelled out as ASCII ranges, so the answer does not depend on the locale.
bool isHostNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

Refusal checkHost(std::string_view value) {
  constexpr std::size_t kMaxHostName = 253;
  if (value.empty()) return "empty";
  // A bracket or a colon marks an address. "[::1]" passes once connectionHost() has taken the
  // brackets off, while "db:5236" is refused: a port cannot be given along with the host.
  if (value.front() == '[' || value.find(':') != std::string_view::npos) {
    if (!isIpv6Literal(connectionHost(value))) return "not an IPv6 address";
  } else if (value.size() > kMaxHostName) {
    return "longer than a host name can be";
  } else {
    for (char c : value) {
      if (!isHostNameCharacter(c))
        return "a host name holds only letters, digits, '-', '.' and '_'";
    }
  }
  return std::nullopt;
}

// The pieces between commas, empty ones included.
std::vector<std::string> commaSeparated(std::string_view value) {
  // Gives at least one piece: "a,,b" becomes "a", "", "b", and an empty value becomes one empty
  // piece. Callers can therefore use front(), and stray commas show up as empty names for them to
  // refuse.
  std::vector<std::string> out;
  for (std::string_view rest = value;;) {
    const auto comma = rest.find(',');
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    rest.remove_prefix(comma + 1);
  }
}

// Several hosts separated by commas, each checked on its own.
Refusal setHost(Options& o, std::string_view value) {
  constexpr std::size_t kMaxHosts = 64;
  std::vector<std::string> hosts = commaSeparated(value);
  // Every piece is checked before anything is stored, so one bad host leaves the earlier setting
  // whole. Repeated hosts are kept and checked once per mention.
  for (const std::string& host : hosts) {
    if (Refusal refused = checkHost(host)) return refused;
  }
  if (hosts.size() > kMaxHosts) return fmt::format("more than {} hosts", kMaxHosts);
  o.host = hosts.front();
  o.hosts = std::move(hosts);
  return std::nullopt;
}

Refusal setChecks(Options& o, std::string_view value) {
  std::vector<std::string> checks = commaSeparated(value);
  for (const std::string& check : checks) {
    // An empty piece fails here too, as it is no check name. Repeats pass; plan() in
    // live_checks.cpp folds them into one.
    if (!isCheckName(check)) return fmt::format("not a list of {}", fmt::join(checkNames(), ", "));
  }
  o.checks = std::move(checks);
  return std::nullopt;
}

Refusal setLongRunning(Options& o, std::string_view value) {
  const auto seconds = parseNumber(value);
  // 0 is allowed and counts any statement with an age above zero.
  if (!seconds || *seconds < 0) return "not a number of seconds of 0 or more";
  o.longRunningSeconds = *seconds;
  return std::nullopt;
}

Refusal setQuery(Options& o, std::string_view value) {
  // A query of blanks alone is refused here, before it could be sent to the server.
  if (value.find_first_not_of(" \t\r\n") == std::string_view::npos) return "empty";
  o.query = std::string(value);
  return std::nullopt;
}

Refusal setPort(Options& o, std::string_view value) {
  // Parsed into a type wider than the port, so that 70000 is seen as too large; cast to 16 bits
  // first, it would turn into 4464.
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || number < 1 ||
      number > 65535) {
    return "not a port number from 1 to 65535";
  }
  // The text is kept as typed beside the number: "05236" leaves port "05236" and portNumber 5236.
  o.port = std::string(value);
  o.portNumber = static_cast<std::uint16_t>(number);
  return std::nullopt;
}

Refusal setTimeout(Options& o, std::string_view value) {
  constexpr double kMaxTimeoutSeconds = 24 * 3600;
  const auto seconds = parseNumber(value);
  // Zero is refused because the run would be past its deadline at the start. The upper bound also
  // keeps main.cpp's conversion to clock ticks within range.
  if (!seconds || *seconds <= 0 || *seconds > kMaxTimeoutSeconds) {
    return "not a number of seconds above 0 and at most 86400";
  }
  o.timeoutSeconds = *seconds;
  return std::nullopt;
}

Refusal setFormat(Options& o, std::string_view value) {
  constexpr std::array<std::pair<std::string_view, Format>, 4> kFormats{{
      {"line", Format::Line},
      {"nagios", Format::Nagios},
      {"json", Format::Json},
      {"prometheus", Format::Prometheus},
  }};
  for (const auto& [name, format] : kFormats) {
    if (name == value) {
      o.format = format;
      return std::nullopt;
    }
  }
  return "not one of line, nagios, json, prometheus";
}

// The member pointers are template arguments, so each combination is a plain function that fits
// the `apply` pointer in the table. parseRange() gets 0 and 100 as bounds, and its refusal is
// passed on as it is.
template <Thresholds Options::*kThresholds, std::optional<Range> Thresholds::*kLevel>
Refusal setPercent(Options& o, std::string_view value) {
  ParsedRange parsed = parseRange(value, 0, 100);
  if (!parsed.range) return parsed.refusal;
  (o.*kThresholds).*kLevel = std::move(parsed.range);
  return std::nullopt;
}

// Takes any text, the empty one included: "-user=" replaces the default user with an empty string.
template <std::string Options::*kField>
Refusal setText(Options& o, std::string_view value) {
  o.*kField = std::string(value);
  return std::nullopt;
}

// An empty password still counts as given when conflict() tests for it.
Refusal setPassword(Options& o, std::string_view value) {
  o.password = std::string(value);
  return std::nullopt;
}

// In name order, which is the order usage() lists them in.
constexpr std::array<OptionSpec, 16> kOptions{{
    {"checks", "list",
     "checks beside the battery for the json, nagios and prometheus formats, comma-separated: "
     "archive, statements, transactions, session_states, version, uptime, query",
     "", &setChecks},
    {"critical", "range", "tablespace used percent range (N, N:, ~:N, N:M, @N:M) that is critical",
     "", &setPercent<&Options::tablespaceUse, &Thresholds::critical>},
    {"format", "string", "output: line, nagios, json or prometheus", "line", &setFormat},
    {"host", "string", "VARN host", "localhost", &setHost},
    {"long-running", "seconds", "a statement running longer counts as long-running", "300",
     &setLongRunning},
    {"password", "string", "VARN password", "", &setPassword, true},
    {"password-file", "string",
     "file whose first line is the VARN password; must not be readable by others", "",
     &setText<&Options::passwordFile>},
    {"port", "int", "VARN port", "5236", &setPort},
    {"query", "string", "custom query whose first column is reported (check \"query\")", "",
     &setQuery},
    {"schema", "string", "VARN schema", "SYSDBA", &setText<&Options::schema>},
    {"sessions-critical", "range", "session use percent range that is critical", "",
     &setPercent<&Options::sessionUse, &Thresholds::critical>},
    {"sessions-warning", "range", "session use percent range that is a warning", "",
     &setPercent<&Options::sessionUse, &Thresholds::warning>},
    {"tablespace", "string", "tablespace name for autoextend check", "PELTRAN5",
     &setText<&Options::tablespace>},
    {"timeout", "seconds", "deadline of the whole run", "30", &setTimeout},
    {"user", "string", "VARN user", "SYSDBA", &setText<&Options::user>},
    {"warning", "range", "tablespace used percent range that is a warning", "",
     &setPercent<&Options::tablespaceUse, &Thresholds::warning>},
}};

// The match is exact and case-sensitive. The pointer refers to the static table and is null for an
// unknown name.
const OptionSpec* findOption(std::string_view name) {
  for (const auto& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// An argument that names an option: what an option followed by an empty macro sees next
// ("-warning -critical 90"). Negative numbers and other values do not.
bool namesAnOption(std::string_view arg) {
  if (!arg.starts_with('-')) return false;
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  // Cuts off "=value", so "-critical=90" is recognised as well as "-critical".
  arg = arg.substr(0, arg.find('='));
  return findOption(arg) || arg == "h" || arg == "help" || arg == "version";
}

// Mistakes that involve two options, once all are read.
Refusal conflict(const Options& o) {
  auto inverted = [](const Thresholds& t, std::string_view warning, std::string_view critical) {
    // Compares only when both ranges are upper levels. A warning end of 90 with a critical end of
    // 80 is refused; equal ends pass.
    return t.warning && t.critical && t.warning->isUpperLevel() && t.critical->isUpperLevel() &&
                   t.warning->end > t.critical->end
               ? Refusal(fmt::format("-{} {} is above -{} {}", warning, t.warning->text, critical,
                                     t.critical->text))
               : std::nullopt;
  };
  if (o.password && !o.passwordFile.empty()) return "give only one of -password and -password-file";
  const bool queryChecked = std::find(o.checks.begin(), o.checks.end(), "query") != o.checks.end();
  // This test and the next make -query and the check "query" go together, so neither is silently
  // ignored.
  if (queryChecked && !o.query) return "the check query needs -query";
  if (o.query && !queryChecked) return "-query needs the check query in -checks";
  if (!o.checks.empty() && o.format == Format::Line) {
    return "-checks needs -format json, nagios or prometheus";
  }
  if (auto r = inverted(o.tablespaceUse, "warning", "critical")) return r;
  return inverted(o.sessionUse, "sessions-warning", "sessions-critical");
}

}  // namespace

// The result's action says which other field counts: `error` for Fail, the options for Run. On
// Fail the options hold what was read so far.
ParsedCommandLine parseOptions(std::span<const std::string_view> args) {
  ParsedCommandLine out;
  auto fail = [&out](std::string error) {
    // Keeps the first failure, and keeps an earlier request for help or the version from being
    // overridden by a later mistake.
    if (out.action == ParsedCommandLine::Action::Run) {
      out.action = ParsedCommandLine::Action::Fail;
      out.error = std::move(error);
    }
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option ends the options
    std::string_view name = arg.substr(1);
    // One dash or two mean the same. The size test above guarantees that name[0] exists here.
    if (name[0] == '-') {
      name.remove_prefix(1);
      if (name.empty()) break;  // "--"
    }
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      // Shows the argument only up to '=', so a value is not echoed.
      fail(fmt::format("bad flag syntax: {}", arg.substr(0, arg.find('='))));
      continue;
    }
    // Stays empty for "-user", which takes the next argument, but holds an empty text for
    // "-user=". The split is at the first '=', so "-query=select 1=1" keeps "select 1=1" as its
    // value.
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionSpec* option = findOption(name);
    if (!option) {
      if (name == "h" || name == "help") {
        if (out.action == ParsedCommandLine::Action::Run)
          out.action = ParsedCommandLine::Action::Help;
        continue;
      }
      if (name == "version") {
        if (out.action == ParsedCommandLine::Action::Run)
          out.action = ParsedCommandLine::Action::Version;
        continue;
      }
      // Only the name: the value of a mistyped option may well be a password.
      fail(fmt::format("flag provided but not defined: -{}", name));
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        fail(fmt::format("flag needs an argument: -{}", name));
        break;
      }
      // A secret may be anything, even a word that looks like an option.
      if (!option->secret && namesAnOption(args[i + 1])) {
        fail(fmt::format("flag needs an argument: -{}", name));
        // The next argument is not consumed. In "-warning -critical 90" the loop goes on with
        // -critical, which still gets its 90.
        continue;
      }
      // Steps over the value, so that the loop does not read it as an option.
      value = args[++i];
    }
    if (Refusal refused = option->apply(out.options, *value)) {
      fail(option->secret
               ? fmt::format("invalid value for flag -{}: {}", name, *refused)
               : fmt::format("invalid value {:?} for flag -{}: {}", *value, name, *refused));
    }
  }
  // Has no effect after an earlier failure or a request for help, since fail() acts only while the
  // action is Run.
  if (Refusal refused = conflict(out.options)) fail(*refused);
  return out;
}

std::string usage(std::string_view program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const auto& option : kOptions) {
    out += fmt::format("  -{} {}\n    \t{}", option.name, option.type, option.help);
    if (!option.defaultText.empty()) {
      out += option.type == "string" ? fmt::format(" (default \"{}\")", option.defaultText)
                                     : fmt::format(" (default {})", option.defaultText);
    }
    out += '\n';
  }
  return out;
}

// Removes one surrounding pair of brackets without looking at what is inside: "[::1]" becomes
// "::1". The size test keeps a lone "[" from being cut; other text comes back unchanged.
std::string connectionHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

}  // namespace varn::probe
