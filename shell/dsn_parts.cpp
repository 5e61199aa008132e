#include "shell/dsn_parts.h"

namespace varn::shell {

namespace {

constexpr std::string_view kScheme = "varn://";

}  // namespace

std::optional<DsnParts> splitDsn(std::string_view dsn) {
  if (!dsn.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = dsn.substr(kScheme.size());
  DsnParts parts;
  const std::size_t question = rest.rfind('?');
  if (question != std::string_view::npos && question > 0) {
    parts.query = rest.substr(question + 1);
    parts.hasQuery = true;
    rest = rest.substr(0, question);
  }
  const std::size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  parts.userInfo = rest.substr(0, at);
  std::string_view address = rest.substr(at + 1);
  const std::size_t slash = address.find('/');
  if (slash != std::string_view::npos) {
    parts.schema = address.substr(slash + 1);
    address = address.substr(0, slash);
  }
  // A bracketed IPv6 address holds colons of its own.
  const std::size_t colon = address.rfind(':');
  const std::size_t bracket = address.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    parts.port = address.substr(colon + 1);
    address = address.substr(0, colon);
  }
  parts.host = address;
  return parts;
}

std::string DsnParts::text() const {
  std::string dsn(kScheme);
  dsn.append(userInfo).append("@").append(host);
  if (!port.empty()) dsn.append(":").append(port);
  if (!schema.empty()) dsn.append("/").append(schema);
  if (hasQuery || hasPassword()) dsn.append("?").append(query);
  return dsn;
}

std::string dsnWith(std::string_view dsn, const DsnOverrides& overrides) {
  std::optional<DsnParts> parts = splitDsn(dsn);
  if (!parts) return std::string(dsn);
  if (overrides.host) {
    const bool ipv6 =
        overrides.host->find(':') != std::string::npos && !overrides.host->starts_with('[');
    parts->host = ipv6 ? "[" + *overrides.host + "]" : *overrides.host;
  }
  if (overrides.port) parts->port = *overrides.port;
  if (overrides.user) parts->userInfo = *overrides.user;
  if (overrides.schema) parts->schema = *overrides.schema;
  return parts->text();
}

}  // namespace varn::shell
