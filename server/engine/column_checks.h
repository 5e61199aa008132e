// The check column_declarations.h adds to typed columns: VARN_FITS(value, 'column', 'declared
// type') is 1 when the value fits the type, else it fails the statement with this server's error
// (value too long, or a value of another kind).
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string_view>

#include "varn/result.h"

namespace varn::server {

inline constexpr std::string_view kFitsFunction = "VARN_FITS";

// Registers the check function on a connection.
Status installColumnChecks(sqlite3* db);

// The server's error for a statement SQLite failed with `message`, when the check made it.
std::optional<Error> columnCheckError(std::string_view message);

}  // namespace varn::server
