/*
 * Gives SQL statements sequences through functions registered on one SQLite connection. Each
 * sequence is a row in a shared table, which nextValue advances and knownSequence looks up, while
 * currentValue reads only a map kept per connection and filled by nextValue. The table must exist
 * before the functions that query it are called, and NEXTVAL must succeed for a name before
 * CURRVAL can answer for it.
 */
#include "server/engine/sequences.h"

#include <cstdint>
#include <map>
#include <string>

#include <fmt/format.h>

#include "server/engine/server_errors.h"
#include "server/engine/sqlite_exec.h"

namespace varn::server {
namespace {

// What NEXTVAL last gave in one session, by sequence name.
using SessionValues = std::map<std::string, std::int64_t>;

// NULL becomes an empty name. Case is kept, so a name must match the stored one exactly.
std::string nameArgument(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text != nullptr ? text : "";
}

// SQLite copies the message, so callers may pass a temporary.
void resultError(sqlite3_context* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// The row holds the value to give next, so RETURNING subtracts the increment just added: with
// NEXT_VALUE 10 and INCREMENT 5, the row becomes 15 and the call gives 10.
void nextValue(sqlite3_context* ctx, int, sqlite3_value** args) {
  const std::string name = nameArgument(args[0]);
  sqlite3* db = sqlite3_context_db_handle(ctx);
  static const std::string sql = fmt::format(
      "UPDATE {} SET NEXT_VALUE = NEXT_VALUE + INCREMENT WHERE NAME = ? RETURNING NEXT_VALUE - "
      "INCREMENT",
      kSequenceTable);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return resultError(ctx, sqlite3_errmsg(db));
  }
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const std::int64_t value = sqlite3_column_int64(stmt, 0);
    // Runs the update to its end, so a late error is reported and the session map keeps no value
    // from a failed call.
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return resultError(ctx, sqlite3_errmsg(db));
    (*static_cast<SessionValues*>(sqlite3_user_data(ctx)))[name] = value;
    return sqlite3_result_int64(ctx, value);
  }
  // Copied before finalizing, which may change the connection's error text. SQLITE_DONE without a
  // row means the UPDATE matched no name.
  const std::string message =
      rc == SQLITE_DONE ? fmt::format("sequence {} does not exist", name) : sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  resultError(ctx, message);
}

// Calls of NEXTVAL in other sessions don't show here, and a rollback restores the table's row but
// not this remembered value.
void currentValue(sqlite3_context* ctx, int, sqlite3_value** args) {
  const std::string name = nameArgument(args[0]);
  const auto& values = *static_cast<SessionValues*>(sqlite3_user_data(ctx));
  auto found = values.find(name);
  if (found == values.end()) {
    return resultError(
        ctx, fmt::format("sequence {}: CURRVAL before the session's first NEXTVAL", name));
  }
  sqlite3_result_int64(ctx, found->second);
}

// Returns the name unchanged when its row exists, without advancing the sequence.
void knownSequence(sqlite3_context* ctx, int, sqlite3_value** args) {
  const std::string name = nameArgument(args[0]);
  sqlite3* db = sqlite3_context_db_handle(ctx);
  static const std::string sql = fmt::format("SELECT 1 FROM {} WHERE NAME = ?", kSequenceTable);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return resultError(ctx, sqlite3_errmsg(db));
  }
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const bool exists = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  if (!exists) return resultError(ctx, fmt::format("sequence {} does not exist", name));
  sqlite3_result_text(ctx, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

}  // namespace

// An existing table keeps its rows, so calling this again resets no sequence.
Status createSequenceTable(sqlite3* db) {
  const std::string sql = fmt::format(
      "CREATE TABLE IF NOT EXISTS {}(NAME VARCHAR(128) PRIMARY KEY, NEXT_VALUE BIGINT NOT NULL, "
      "INCREMENT BIGINT NOT NULL)",
      kSequenceTable);
  return execSql(db, sql, "sequences");
}

Status installSequenceFunctions(sqlite3* db) {
  auto* values = new SessionValues();
  // The memory goes with the NEXTVAL registration, which ends with the connection; CURRVAL
  // shares it and is registered first, so it never outlives it.
  int rc = sqlite3_create_function_v2(db, std::string(kCurrentValueFunction).c_str(), 1,
                                      SQLITE_UTF8, values, currentValue, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, std::string(kNextValueFunction).c_str(), 1, SQLITE_UTF8,
                                    values, nextValue, nullptr, nullptr,
                                    [](void* p) { delete static_cast<SessionValues*>(p); });
  } else {
    // Only a failed CURRVAL registration needs this, as it passes no destructor; SQLite runs the
    // NEXTVAL destructor itself when that registration fails.
    delete values;
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, std::string(kKnownSequenceFunction).c_str(), 1, SQLITE_UTF8,
                                    nullptr, knownSequence, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK)
    return serverError(kErrInternal, std::string("sequences: ") + sqlite3_errmsg(db));
  return okStatus();
}

}  // namespace varn::server
