/*
 * Keeps a version number per table and works out what a statement touches, so that a cached result
 * can be checked later. While a recorder lives, noteTableAccess sorts the authorizer's reports
 * into tables read, tables written and whether impure functions are called. TableVersions stamps
 * tables from one counter under a mutex, and SQL reaches those stamps through the registered
 * function. Table names are put in upper case when noted, and the catalogue query compares them in
 * that form.
 */
#include "server/engine/table_versions.h"

#include <array>
#include <string_view>

#include "driver/util/strings.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

// One per thread, so statements prepared at the same time on other threads do not mix their
// reports. Null means nobody is recording.
thread_local TableAccess* recording = nullptr;

// Functions whose value depends on their arguments alone. Any other (random(), the clock, the
// session's own state, ...) makes a result unfit to keep.
constexpr std::array<std::string_view, 36> kPureFunctions = {
    "abs",     "avg",    "char",   "coalesce",  "count",  "format", "glob",    "group_concat",
    "hex",     "ifnull", "iif",    "instr",     "length", "like",   "lower",   "ltrim",
    "max",     "min",    "nullif", "nvl",       "printf", "quote",  "replace", "round",
    "rtrim",   "sign",   "substr", "substring", "sum",    "total",  "trim",    "typeof",
    "unicode", "upper",  "concat", "string_agg"};

bool pure(std::string_view function) {
  for (std::string_view name : kPureFunctions) {
    if (equalsIgnoreCase(function, name)) return true;
  }
  return false;
}

void tableVersion(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto* versions = static_cast<const TableVersions*>(sqlite3_user_data(ctx));
  if (sqlite3_value_type(args[0]) != SQLITE_INTEGER) return sqlite3_result_null(ctx);
  const sqlite3_int64 id = sqlite3_value_int64(args[0]);
  // The range is tested before narrowing, since a cast could turn 4294967297 into the known id 1.
  if (id < 1 || id > INT32_MAX) return sqlite3_result_null(ctx);
  std::optional<std::int64_t> version = versions->versionOf(static_cast<std::int32_t>(id));
  if (!version) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, *version);
}

}  // namespace

// The caller must hold mu_, which is not recursive. Ids start at 1 and are never taken back, so
// versions_[id - 1] stays valid.
std::int32_t TableVersions::idOf(const std::string& table) {
  // try_emplace: a table already known costs no node, and every write asks.
  auto [it, added] = ids_.try_emplace(table, static_cast<std::int32_t>(versions_.size() + 1));
  if (added) versions_.push_back(++latest_);
  return it->second;
}

// One lock covers the whole loop, so all the versions belong to the same moment.
std::vector<TableVersion> TableVersions::snapshot(const std::set<std::string>& tables) {
  std::lock_guard lock(mu_);
  std::vector<TableVersion> out;
  out.reserve(tables.size());
  for (const std::string& table : tables) {
    const std::int32_t id = idOf(table);
    out.push_back({id, versions_[static_cast<std::size_t>(id - 1)]});
  }
  return out;
}

// The counter is shared, so a table's versions grow but may jump: with two tables at 1 and 2, a
// bump of the first makes it 3.
void TableVersions::bump(const std::set<std::string>& tables) {
  std::lock_guard lock(mu_);
  for (const std::string& table : tables) {
    versions_[static_cast<std::size_t>(idOf(table) - 1)] = ++latest_;
  }
}

std::optional<std::int64_t> TableVersions::versionOf(std::int32_t id) const {
  std::lock_guard lock(mu_);
  if (id < 1 || static_cast<std::size_t>(id) > versions_.size()) return std::nullopt;
  return versions_[static_cast<std::size_t>(id - 1)];
}

// Recorders nest: the inner one takes the reports until its end, then the outer goes on. They must
// therefore end in reverse order, on the thread that made them.
TableAccessRecorder::TableAccessRecorder(TableAccess& into) : previous_(recording) {
  recording = &into;
}

TableAccessRecorder::~TableAccessRecorder() {
  recording = previous_;
}

void noteTableAccess(int action, const char* first, const char* second) {
  if (recording == nullptr) return;
  // SQLite reports a read once per column; the set folds these into one name. For a function the
  // name comes second.
  switch (action) {
    case SQLITE_READ:
      if (first != nullptr) recording->read.insert(toUpper(first));
      break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_DROP_TABLE:
      if (first != nullptr) recording->written.insert(toUpper(first));
      break;
    case SQLITE_ALTER_TABLE:  // database, then table
      if (second != nullptr) recording->written.insert(toUpper(second));
      break;
    case SQLITE_FUNCTION:
      if (second != nullptr && !pure(second)) recording->onlyPureFunctions = false;
      break;
    default:
      break;
  }
}

bool readsOnlyOrdinaryTables(sqlite3* db, const TableAccess& access) {
  if (access.read.empty()) return false;
  // Preparing this query reports its own read of the catalogue, which a live recorder would add to
  // its list.
  sqlite3_stmt* stmt = nullptr;
  // The underscore is escaped because LIKE takes a bare one for any character. Views and temporary
  // tables find no row here, so they count as not ordinary.
  constexpr std::string_view kOrdinary =
      "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND upper(name) = ?1 "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND upper(sql) NOT LIKE 'CREATE VIRTUAL%'";
  if (sqlite3_prepare_v2(db, kOrdinary.data(), static_cast<int>(kOrdinary.size()), &stmt,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  bool ordinary = true;
  for (const std::string& table : access.read) {
    // A statement that has been stepped must be reset before SQLite accepts a new binding.
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
      ordinary = false;
      break;
    }
  }
  sqlite3_finalize(stmt);
  return ordinary;
}

Status installTableVersionFunction(sqlite3* db, const TableVersions* versions) {
  // SQLITE_DIRECTONLY keeps the function out of views and triggers. It is not marked
  // deterministic, since a bump changes the answer for the same id.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
  if (sqlite3_create_function_v2(db, "SF_GET_TABLE_VERSION", 1, kFlags,
                                 const_cast<TableVersions*>(versions), tableVersion, nullptr,
                                 nullptr, nullptr) != SQLITE_OK) {
    return serverError(kErrInternal, "cannot install SF_GET_TABLE_VERSION");
  }
  return okStatus();
}

}  // namespace varn::server
