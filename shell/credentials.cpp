#include "shell/credentials.h"

#include <bsd/readpassphrase.h>
#include <string.h>

#include <array>
#include <cctype>

namespace varn::shell {

namespace {

constexpr std::string_view kScheme = "varn://";
constexpr std::string_view kDefaultUser = "SYSDBA";

// The DSN cut as the driver cuts it: the address part ends at the last '?', the user
// information at the last '@' before it.
struct DsnParts {
  std::string_view userInfo, hostPart, query;
  bool hasQuery = false;
};

std::optional<DsnParts> split(std::string_view dsn) {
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
  parts.hostPart = rest.substr(at + 1);
  return parts;
}

bool queryNamesPassword(std::string_view query) {
  constexpr std::string_view kKey = "password";
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const std::size_t equals = item.find('=');
    if (equals == kKey.size()) {
      bool same = true;
      for (std::size_t i = 0; i < kKey.size(); ++i) {
        same = same && std::tolower(static_cast<unsigned char>(item[i])) == kKey[i];
      }
      if (same) return true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

}  // namespace

bool dsnHasPassword(std::string_view dsn) {
  const std::optional<DsnParts> parts = split(dsn);
  if (!parts) return true;
  return parts->userInfo.find(':') != std::string_view::npos || queryNamesPassword(parts->query);
}

std::string dsnWithPassword(std::string_view dsn, std::string_view password) {
  const std::optional<DsnParts> parts = split(dsn);
  if (!parts) return std::string(dsn);
  const std::string_view user = parts->userInfo.empty() ? kDefaultUser : parts->userInfo;
  // The query always follows a '?' of ours, so that a '?' in the password is never the last.
  std::string spliced(kScheme);
  spliced.append(user).append(":").append(password).append("@").append(parts->hostPart);
  spliced.append("?").append(parts->query);
  return spliced;
}

std::optional<std::string> promptPassword() {
  std::array<char, 1024> buffer{};
  const char* typed = ::readpassphrase("Password: ", buffer.data(), buffer.size(), RPP_REQUIRE_TTY);
  if (typed == nullptr) return std::nullopt;
  std::string password(typed);
  ::explicit_bzero(buffer.data(), buffer.size());
  return password;
}

}  // namespace varn::shell
