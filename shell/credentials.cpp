/*
 * Tells whether a DSN already carries a password, puts one into it, and asks for one on the
 * terminal. The two DSN functions rest on splitDsn, and each leaves a text it can't split as it
 * stands.
 */
#include "shell/credentials.h"

#include <bsd/readpassphrase.h>
#include <string.h>

#include <array>
#include <cctype>

#include "shell/dsn_parts.h"

namespace varn::shell {

namespace {

constexpr std::string_view kDefaultUser = "SYSDBA";

// Compares the key without regard to case, so PassWord=x counts: its '=' stands at index 8, the
// key's length. An item with no '=' never matches.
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
  const std::optional<DsnParts> parts = splitDsn(dsn);
  if (!parts) return true;
  return parts->hasPassword() || queryNamesPassword(parts->query);
}

std::string dsnWithPassword(std::string_view dsn, std::string_view password) {
  std::optional<DsnParts> parts = splitDsn(dsn);
  if (!parts) return std::string(dsn);
  // A password typed for -W replaces the DSN's own.
  const std::string user = parts->user().empty() ? std::string(kDefaultUser) : parts->user();
  parts->userInfo = user + ":" + std::string(password);
  return parts->text();
}

std::optional<std::string> promptPassword() {
  std::array<char, 1024> buffer{};
  // RPP_REQUIRE_TTY makes the call fail without a terminal instead of reading standard input.
  const char* typed = ::readpassphrase("Password: ", buffer.data(), buffer.size(), RPP_REQUIRE_TTY);
  if (typed == nullptr) return std::nullopt;
  // Copied before the wipe, as typed points into buffer.
  std::string password(typed);
  ::explicit_bzero(buffer.data(), buffer.size());
  return password;
}

}  // namespace varn::shell
