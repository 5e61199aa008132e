#include "server/engine/host_guard.h"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "driver/util/strings.h"
#include "server/engine/object_access.h"
#include "server/engine/server_errors.h"
#include "server/engine/table_versions.h"

namespace varn::server {
namespace {

// The refusal is read right after sqlite3_prepare or sqlite3_step returns, on the thread that
// called it, which is the thread SQLite runs the authorizer on.
struct Refusal {
  std::int32_t code = kErrNotAllowed;
  std::string text;
};
thread_local Refusal lastRefusal;

// Pragmas that may take an argument: queries about the schema and switches that only change how
// this session's own statements behave. Every other pragma may only be read.
constexpr std::array<std::string_view, 15> kPragmasWithArgument = {
    "table_info",         "table_xinfo",         "table_list",       "index_info",
    "index_xinfo",        "index_list",          "foreign_key_list", "foreign_key_check",
    "integrity_check",    "quick_check",         "foreign_keys",     "defer_foreign_keys",
    "recursive_triggers", "case_sensitive_like", "query_only"};

bool pragmaAllowed(std::string_view name, const char* argument) {
  if (argument == nullptr) return true;
  for (std::string_view allowed : kPragmasWithArgument) {
    if (equalsIgnoreCase(name, allowed)) return true;
  }
  return false;
}

int refuse(std::string what) {
  return refuseStatement(kErrNotAllowed, fmt::format("{} is not allowed on this server", what));
}

int hostCheck(bool pinned, int action, const char* first, const char* second) {
  switch (action) {
    case SQLITE_ATTACH:
      return refuse("ATTACH (and VACUUM, which attaches a file)");
    case SQLITE_DETACH:
      return refuse("DETACH");
    case SQLITE_PRAGMA:
      if (first != nullptr && !pragmaAllowed(first, second)) {
        return refuse(fmt::format("PRAGMA {} with a value", first));
      }
      if (pinned && first != nullptr && second != nullptr &&
          equalsIgnoreCase(first, "query_only")) {
        return refuse("PRAGMA query_only on a standby");
      }
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      if (second != nullptr && equalsIgnoreCase(second, "load_extension")) {
        return refuse("load_extension()");
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

int authorize(void* data, int action, const char* first, const char* second, const char* database,
              const char* context) {
  noteTableAccess(action, first, second);
  const auto* guard = static_cast<const SessionGuard*>(data);
  const int host = hostCheck(guard->readOnlyPinned, action, first, second);
  if (host != SQLITE_OK || guard->access == nullptr) return host;
  return guard->access->authorize(action, first, second, database, context);
}

}  // namespace

int refuseStatement(std::int32_t code, std::string text) {
  lastRefusal = Refusal{code, std::move(text)};
  return SQLITE_DENY;
}

Status guardSessionConnection(sqlite3* db, const SessionGuard* guard) {
  // Defensive mode also stops what an allowed statement could do to the file's structure.
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) != SQLITE_OK ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_set_authorizer(db, authorize, const_cast<SessionGuard*>(guard)) != SQLITE_OK) {
    return serverError(kErrInternal, "cannot guard the session's database connection");
  }
  return okStatus();
}

std::optional<Error> refusalError(int rc, std::string_view text) {
  // A refused action fails with SQLITE_AUTH; a refused function with an error of this wording.
  if ((rc & 0xff) != SQLITE_AUTH && !text.starts_with("not authorized")) return std::nullopt;
  Refusal reason = std::exchange(lastRefusal, Refusal{});
  if (reason.text.empty()) reason.text = "the statement is not allowed on this server";
  return serverError(reason.code, std::move(reason.text));
}

}  // namespace varn::server
