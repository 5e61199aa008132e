#include "odbc/connect_string.h"

#include <odbcinst.h>
#include <strings.h>

#include <algorithm>
#include <array>

namespace varn::odbc {

namespace {

bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// ODBC's own keys and the aliases varnDsn places itself; every other key is a driver property.
constexpr std::array<std::string_view, 16> kPlaced = {
    "DSN",  "DRIVER", "FILEDSN", "SAVEFILE", "DESCRIPTION", "TRACE",    "TRACEFILE", "SERVER",
    "HOST", "PORT",   "UID",     "USER",     "PWD",         "PASSWORD", "DATABASE",  "SCHEMA"};

bool placed(std::string_view key) {
  for (std::string_view k : kPlaced) {
    if (same(k, key)) return true;
  }
  return false;
}

bool isPassword(std::string_view key) {
  return same(key, "PWD") || same(key, "PASSWORD");
}

}  // namespace

std::optional<Attributes> parseConnectionString(std::string_view s) {
  Attributes out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) {
      if (!trim(s.substr(i)).empty() && trim(s.substr(i)) != ";") return std::nullopt;
      break;
    }
    std::string key = trim(s.substr(i, eq - i));
    while (!key.empty() && key.front() == ';') key = trim(std::string_view(key).substr(1));
    std::size_t j = eq + 1;
    while (j < s.size() && s[j] == ' ') ++j;
    std::string value;
    if (j < s.size() && s[j] == '{') {
      // Braced: "}}" is a literal brace, the first single "}" ends the value.
      ++j;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == '}') {
          if (j + 1 < s.size() && s[j + 1] == '}') {
            value.push_back('}');
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        value.push_back(s[j++]);
      }
      if (!closed) return std::nullopt;
      const std::size_t semi = s.find(';', j);
      i = semi == std::string_view::npos ? s.size() : semi + 1;
    } else {
      const std::size_t semi = s.find(';', j);
      value = trim(s.substr(j, semi == std::string_view::npos ? std::string_view::npos : semi - j));
      i = semi == std::string_view::npos ? s.size() : semi + 1;
    }
    if (!key.empty()) out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

std::optional<std::string> lookup(const Attributes& attrs,
                                  std::initializer_list<std::string_view> keys) {
  for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
    for (std::string_view k : keys) {
      if (same(it->first, k)) return it->second;
    }
  }
  return std::nullopt;
}

Attributes dataSource(const std::string& dsn) {
  Attributes out;
  std::array<char, 16384> keys{};
  const int n = ::SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", keys.data(),
                                             static_cast<int>(keys.size()), "odbc.ini");
  if (n <= 0) return out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n) && keys[i] != '\0';) {
    const std::string key(keys.data() + i);
    i += key.size() + 1;
    std::array<char, 4096> value{};
    ::SQLGetPrivateProfileString(dsn.c_str(), key.c_str(), "", value.data(),
                                 static_cast<int>(value.size()), "odbc.ini");
    out.emplace_back(key, value.data());
  }
  return out;
}

Result<std::string> varnDsn(const Attributes& attrs) {
  std::string host = lookup(attrs, {"SERVER", "HOST"}).value_or("localhost");
  if (host.empty()) host = "localhost";
  if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
  const std::string port = lookup(attrs, {"PORT"}).value_or("5236");
  const std::string user = lookup(attrs, {"UID", "USER"}).value_or("SYSDBA");
  const std::string password = lookup(attrs, {"PWD", "PASSWORD"}).value_or("");
  const std::optional<std::string> schema = lookup(attrs, {"DATABASE", "SCHEMA"});

  // The DSN's own separators cannot be escaped: a user holding ":" or "@", a host or port
  // holding "@", "/", "?" or "&", or a property holding "&" would be read as something else.
  if (user.find_first_of(":@") != std::string::npos) {
    return Error::of(ErrorKind::Other, "the user name holds ':' or '@', which a DSN cannot carry");
  }
  if ((host + port).find_first_of("@/?&") != std::string::npos) {
    return Error::of(ErrorKind::Other, "SERVER or PORT holds '@', '/', '?' or '&'");
  }
  std::string query;
  const auto add = [&query](std::string_view key, std::string_view value) -> Status {
    if (value.find('&') != std::string_view::npos ||
        key.find_first_of("&=") != std::string_view::npos) {
      return Error::of(ErrorKind::Other,
                       "the value of " + std::string(key) + " holds '&', which a DSN cannot carry");
    }
    if (!query.empty()) query.push_back('&');
    query.append(key).append("=").append(value);
    return okStatus();
  };
  if (schema && !schema->empty()) VARN_TRY(add("schema", *schema));
  // Each property once, the last occurrence winning as for the placed keys.
  std::vector<std::string_view> seen;
  for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
    const std::string& key = it->first;
    if (placed(key) || isPassword(key)) continue;
    if (std::any_of(seen.begin(), seen.end(), [&](std::string_view k) { return same(k, key); })) {
      continue;
    }
    seen.push_back(key);
    VARN_TRY(add(key, it->second));
  }
  // The query always follows a "?" of ours: the driver cuts at the last "?", so one in the
  // password stays the password's.
  return "varn://" + user + ":" + password + "@" + host + ":" + port + "?" + query;
}

std::string completedString(const Attributes& attrs) {
  std::string out;
  for (const auto& [key, value] : attrs) {
    if (isPassword(key)) continue;
    if (!out.empty()) out.push_back(';');
    const bool brace = value.find_first_of(";{}= ") != std::string::npos;
    out.append(key).append("=");
    if (brace) {
      out.push_back('{');
      for (char c : value) {
        out.push_back(c);
        if (c == '}') out.push_back('}');
      }
      out.push_back('}');
    } else {
      out.append(value);
    }
  }
  return out;
}

}  // namespace varn::odbc
