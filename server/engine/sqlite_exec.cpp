#include "server/engine/sqlite_exec.h"

#include "server/engine/server_errors.h"

namespace varn::server {

Status execSql(sqlite3* db, const std::string& sql, std::string_view what) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return serverError(kErrInternal, std::string(what) + ": " + text);
  }
  return okStatus();
}

}  // namespace varn::server
