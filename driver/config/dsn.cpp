#include "driver/config/dsn.h"

#include <fmt/format.h>

#include "driver/config/endpoint.h"
#include "driver/errors.h"
#include "driver/util/strings.h"

namespace varn::driver {
namespace {

constexpr std::int64_t kMaxPort = 65535;

Properties parseQuery(std::string_view query) {
  Properties props;
  for (std::string_view item : split(query, '&')) {
    auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    props.set(item.substr(0, eq), std::string(item.substr(eq + 1)));
  }
  return props;
}

// The strict host/port split: a bracketed host must be followed by ":" and the port, an unbracketed
// host has no ":" of its own. nullopt when the text is not of that shape.
std::optional<std::pair<std::string_view, std::string_view>> strictSplit(std::string_view s) {
  if (!s.empty() && s.front() == '[') {
    auto close = s.find(']');
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') {
      return std::nullopt;
    }
    std::string_view host = s.substr(1, close - 1);
    std::string_view port = s.substr(close + 2);
    if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    return std::pair{host, port};
  }
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = s.substr(0, colon);
  if (host.find(':') != std::string_view::npos) return std::nullopt;
  return std::pair{host, s.substr(colon + 1)};
}

}  // namespace

Result<ParsedDsn> parseDsn(std::string_view dsn) {
  if (!dsn.starts_with(kDsnScheme)) return errors::DSN_INVALID_SCHEMA.raise();
  std::string_view rest = dsn.substr(kDsnScheme.size());

  ParsedDsn parsed;
  std::string_view address = rest;
  if (auto q = rest.rfind('?'); q != std::string_view::npos && q > 0) {
    address = rest.substr(0, q);
    parsed.properties = parseQuery(rest.substr(q + 1));
  }

  // The last "@" lets a password hold "@"; the first ":" lets it hold ":".
  auto at = address.rfind('@');
  if (at == std::string_view::npos) return errors::DSN_INVALID_FORMAT.raise();
  std::string_view userInfo = address.substr(0, at);
  if (auto colon = userInfo.find(':'); colon != std::string_view::npos) {
    parsed.user = std::string(userInfo.substr(0, colon));
    parsed.password = std::string(userInfo.substr(colon + 1));
  }

  std::string_view hostString = address.substr(at + 1);
  if (auto slash = hostString.rfind('/'); slash != std::string_view::npos && slash > 0) {
    parsed.schema = std::string(hostString.substr(slash + 1));
    hostString = hostString.substr(0, slash);
  }
  parsed.hostString = std::string(hostString);
  return parsed;
}

ParsedDsn parsedFromSettings(const ConnectionSettings& settings) {
  const std::string& host = settings.host;
  const bool bareIpv6 = host.find(':') != std::string::npos && !host.starts_with('[');
  ParsedDsn parsed;
  parsed.hostString = (bareIpv6 ? "[" + host + "]" : host) + ":" + std::to_string(settings.port);
  parsed.user = settings.user;
  parsed.password = settings.password;
  return parsed;
}

Result<HostPort> splitAddress(std::string_view address) {
  std::string_view host = address;
  std::int32_t port = kDefaultPort;
  if (auto split = strictSplit(address)) {
    host = split->first;
    auto number = parseInt64(split->second);
    if (!number || *number < 1 || *number > kMaxPort) {
      return errors::DSN_INVALID_FORMAT.raise(
          fmt::format("\tport \"{}\" is not a number from 1 to {}", split->second, kMaxPort));
    }
    port = static_cast<std::int32_t>(*number);
  }
  // Any host with a ":" of its own (IPv6, also with a zone or an embedded IPv4 address) needs the
  // brackets to form an address again.
  bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (!bracketed && host.find(':') != std::string_view::npos) {
    return HostPort{"[" + std::string(host) + "]", port};
  }
  return HostPort{std::string(host), port};
}

}  // namespace varn::driver
