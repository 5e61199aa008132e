// Keeps a session's SQL inside the database. SQLite can reach the host from SQL: ATTACH (and
// VACUUM, which attaches) creates files wherever the server may write, load_extension() runs
// native code, and some pragmas move, truncate or reconfigure the shared database files. A
// session's connection refuses all of these at prepare time, with a text that says so.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string_view>

#include "varn/result.h"

namespace varn::server {

// Installs the guard on a session's connection. A `readOnlyPinned` connection (a standby's) keeps
// the query_only switch it was given: its sessions may not turn it off.
Status guardSessionConnection(sqlite3* db, bool readOnlyPinned);

// The server's error for a statement SQLite failed with `text` after the guard refused it: the
// reason the guard gave on this thread ("ATTACH ... is not allowed on this server"). Nothing for
// any other failure.
std::optional<Error> refusalError(int rc, std::string_view text);

}  // namespace varn::server
