// The server's own SQL (schema set-up, savepoints), run on a connection outside any session.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "varn/result.h"

namespace varn::server {

// Runs `sql`; a failure is an internal server error whose text starts with `what`, the part of
// the server the SQL belongs to.
Status execSql(sqlite3* db, const std::string& sql, std::string_view what);

}  // namespace varn::server
