// Keeps a session's SQL inside the database. SQLite can reach the host from SQL: ATTACH (and
// VACUUM, which attaches) creates files wherever the server may write, load_extension() runs
// native code, and some pragmas move, truncate or reconfigure the shared database files. A
// session's connection refuses all of these at prepare time, with a text that says so.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "varn/result.h"

namespace varn::server {

class ObjectAccess;

// What the guard of one session's connection knows; lives as long as the connection.
struct SessionGuard {
  // A standby's connection keeps the query_only switch it was given: its sessions may not turn it
  // off.
  bool readOnlyPinned = false;
  // Decides, after the host checks, what the session's account may touch (object_access.h).
  ObjectAccess* access = nullptr;
};

// Installs the guard on a session's connection.
Status guardSessionConnection(sqlite3* db, const SessionGuard* guard);

// Refuses the action the authorizer is asked about with the server error `code` and `text`,
// which the failing statement then reports (refusalError); returns SQLITE_DENY.
int refuseStatement(std::int32_t code, std::string text);

// The server's error for a statement SQLite failed with `text` after the guard refused it: the
// reason the guard gave on this thread ("ATTACH ... is not allowed on this server"). Nothing for
// any other failure.
std::optional<Error> refusalError(int rc, std::string_view text);

}  // namespace varn::server
