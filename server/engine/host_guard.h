// Keeps a session's SQL inside the database. SQLite can reach the host from SQL: ATTACH (and
// VACUUM, which attaches) creates files wherever the server may write, load_extension() runs
// native code, and some pragmas move, truncate or reconfigure the shared database files. A
// session's connection refuses all of these at prepare time, with a text that says so.
#pragma once

#include <sqlite3.h>

#include <string>

#include "varn/result.h"

namespace varn::server {

// Installs the guard on a session's connection.
Status guardSessionConnection(sqlite3* db);

// What the guard last refused on this thread ("ATTACH is not allowed..."), taken once: the text
// for the SQLITE_AUTH failure that follows the refusal.
std::string takeRefusal();

}  // namespace varn::server
