// Connection strings ("KEY=value;KEY={value;with;semicolons}") and data sources of odbc.ini,
// turned into the driver's DSN.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varn/result.h"

namespace varn::odbc {

// Keys as given, in order; a later key of the same name wins over an earlier one.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// nullopt for a malformed string (an unclosed brace).
std::optional<Attributes> parseConnectionString(std::string_view s);
// The value of the first of `keys` present (compared without case), later entries first.
std::optional<std::string> lookup(const Attributes& attrs,
                                  std::initializer_list<std::string_view> keys);
// The entries of data source `dsn` in odbc.ini (user, then system), through the driver manager's
// profile functions.
Attributes dataSource(const std::string& dsn);
// The driver's DSN: varn://USER:PASSWORD@HOST:PORT?schema=...&key=value for every other key.
// Fails (with a text that names the key, never a value) when a value cannot be carried.
Result<std::string> varnDsn(const Attributes& attrs);
// The connection string SQLDriverConnect hands back: the keys as given, without the password.
std::string completedString(const Attributes& attrs);

}  // namespace varn::odbc
