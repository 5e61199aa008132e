// Version stamps of the database's tables, for clients that cache query results. Every table gets
// an id on first sight and a version that grows with each change to it; a query result names the
// versions it was read at, and SF_GET_TABLE_VERSION(id) tells a client whether they still hold.
//
// A result is cacheable only when nothing but its tables decides it: it reads at least one
// ordinary table, no virtual table (the live session views), and calls only functions whose value
// depends on their arguments alone.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "varn/result.h"

namespace varn::server {

struct TableVersion {
  std::int32_t id = 0;
  std::int64_t version = 0;
};

// What one statement reads and writes, as SQLite's authorizer reports it while preparing.
struct TableAccess {
  std::set<std::string> read;     // upper-case names
  std::set<std::string> written;  // upper-case names
  bool onlyPureFunctions = true;
};

class TableVersions {
 public:
  // The versions of `tables` now, giving ids to tables seen for the first time.
  std::vector<TableVersion> snapshot(const std::set<std::string>& tables);
  // A new version for each of `tables`.
  void bump(const std::set<std::string>& tables);
  std::optional<std::int64_t> versionOf(std::int32_t id) const;

 private:
  std::int32_t idOf(const std::string& table);

  mutable std::mutex mu_;
  std::map<std::string, std::int32_t> ids_;
  std::vector<std::int64_t> versions_;  // by id - 1
  std::int64_t latest_ = 0;
};

// While it lives, the authorizer's reports on this thread go into `into`.
class TableAccessRecorder {
 public:
  explicit TableAccessRecorder(TableAccess& into);
  ~TableAccessRecorder();
  TableAccessRecorder(const TableAccessRecorder&) = delete;
  TableAccessRecorder& operator=(const TableAccessRecorder&) = delete;

 private:
  TableAccess* previous_;
};

// Called by the session connection's authorizer for every action it is asked about.
void noteTableAccess(int action, const char* first, const char* second);

// Whether every table `access` reads is an ordinary table of `db` (not a view's virtual table,
// not a system table). Run outside any recorder.
bool readsOnlyOrdinaryTables(sqlite3* db, const TableAccess& access);

// SF_GET_TABLE_VERSION(id) on `db`, answering from `versions`, which outlives the connection.
Status installTableVersionFunction(sqlite3* db, const TableVersions* versions);

}  // namespace varn::server
