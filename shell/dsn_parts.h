// The parts of a driver DSN the shell reads or replaces: the user, password, host, port and
// schema; the options after '?' stay as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varn::shell {

// A DSN cut as the driver cuts it: the address part ends at the last '?', the user information
// at the last '@' before it.
struct DsnParts {
  std::string userInfo;  // USER[:PASSWORD]
  std::string host, port, schema;
  std::string query;  // without its '?'
  bool hasQuery = false;

  std::string user() const { return userInfo.substr(0, userInfo.find(':')); }
  bool hasPassword() const { return userInfo.find(':') != std::string::npos; }
  // The DSN again; the query always follows a '?' of ours, so that a '?' in a password is never
  // the last.
  std::string text() const;
};

// Nothing for a text that is no varn:// DSN with a user part.
std::optional<DsnParts> splitDsn(std::string_view dsn);

// What the user asked for beside the DSN: -h, -p, -U, -d SCHEMA and their environment variables.
struct DsnOverrides {
  std::optional<std::string> host, port, user, schema;
};

// `dsn` with the given parts replaced; a user given anew drops the DSN's password with the old
// user. A text that is no DSN stays as it is, for the driver to report.
std::string dsnWith(std::string_view dsn, const DsnOverrides& overrides);

}  // namespace varn::shell
