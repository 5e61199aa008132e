// The SQL engine under every session: one SQLite database shared by the whole server, and one
// SQLite connection per session on it.
//
// Why a connection per session rather than one serialized connection: each session has its own
// transaction (auto-commit on or off, commit, rollback), which SQLite keeps per connection. The
// database runs in WAL mode, so readers see the last commit while another session writes, and
// the writers take turns (write_turns.h): a session that finds another writing waits up to a busy
// timeout and then gets an error.
//
// The default database is private to the process and not kept: a file in a fresh directory under
// /dev/shm (memory) or the temporary directory, removed when the last connection closes. It is a
// file rather than SQLite's in-memory database because only WAL lets readers run beside an open
// write transaction, and WAL needs a file.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/catalogue.h"
#include "server/engine/cell.h"
#include "server/engine/dialect_functions.h"
#include "server/engine/host_guard.h"
#include "server/engine/object_access.h"
#include "server/engine/row_cursor.h"
#include "server/engine/session_routines.h"
#include "server/engine/sql_gate.h"
#include "server/engine/stored_cells.h"
#include "server/engine/table_versions.h"
#include "server/engine/type_map.h"
#include "server/engine/write_turns.h"
#include "varn/result.h"

namespace varn::server {

enum class StatementKind { Query, Insert, Update, Delete, Ddl, Transaction, Other };

struct ExecResult {
  StatementKind kind = StatementKind::Other;
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Cell>> rows;
  // Rows changed by a data change; for a query the number of rows it returned.
  std::int64_t updateCount = 0;
  std::int64_t lastInsertId = 0;
  // For a query whose result only its tables decide, and that read no change of its own session
  // still uncommitted: the versions of those tables before it ran.
  std::optional<std::vector<TableVersion>> tableVersions;
};

struct EngineOptions {
  std::string databaseFile;         // empty: in memory
  std::string seedSqlFile;          // run once, on a new database, after the catalogue
  std::vector<std::string> absent;  // names the SQL gate refuses (see SqlGate)
  CatalogueSettings catalogue;
  DialectSettings dialect;
  int busyTimeoutMs = 5000;
  // The most a result's rows may take where they are held in memory (the rows read ahead of the
  // client, and a result that another statement of the session makes the server read to its end):
  // past it the statement fails rather than the server running out of memory.
  std::size_t maxResultBytes = std::size_t{1} << 30;
  // Tell which query results only their tables decide, with those tables' versions
  // (ExecResult::tableVersions). It costs a look at the schema for every query prepared.
  bool versionResults = false;
};

class Connection;

// Rows the running statement inserted and updated, from the connection's update hook.
struct RowTally {
  std::int64_t inserted = 0;
  std::int64_t updated = 0;
};

class Database {
 public:
  // Opens (or creates) the database and seeds the catalogue. `sessions` feeds V$SESSIONS; it is
  // called from any session's thread and must be thread-safe.
  static Result<std::shared_ptr<Database>> open(EngineOptions options, LiveSessionSource sessions);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A new connection for one session of `account`, whose SQL cannot reach the host
  // (host_guard.h) nor another account's objects without a grant (object_access.h).
  Result<std::unique_ptr<Connection>> connect(const std::string& account = "SYSDBA");

  struct Shared;  // settings every connection of this database needs; internal

 private:
  explicit Database(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}
  // Opens the keeper connection, seeds the catalogue of a new database and runs the seed script
  // on it.
  Status prepareFile(bool scratch, const std::string& seedSqlFile);
  std::shared_ptr<const Shared> shared_;
  sqlite3* keeper_ = nullptr;
  friend class Connection;
};

class PreparedStatement;
struct ConnectionWatch;

// One session's view of the database. Not thread-safe: a session serves one request at a time.
class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<std::unique_ptr<PreparedStatement>> prepare(std::string_view sql);
  // Prepares, runs with `params` and forgets the statement.
  Result<ExecResult> execute(std::string_view sql, std::span<const Cell> params = {});
  bool autoCommit() const;
  // From now on a statement of this connection stops, failing, once `abandoned` says its result
  // has no one left to go to: checked while it runs and while it waits for another session's
  // lock, so it neither burns the processor nor holds its session for a client that is gone.
  void interruptWhen(std::function<bool()> abandoned);
  // SP_SET_SESSION_READONLY: the session's statements may only read (always so on a standby).
  Status setReadOnly(bool on);
  // SP_SET_PARA_VALUE: a parameter value every session of this server sees from now on; only
  // SYSDBA sets one.
  Status setParameter(const std::string& name, std::string value);

 private:
  friend class Database;
  Connection(sqlite3* db, std::shared_ptr<const Database::Shared> shared,
             std::unique_ptr<std::string> user, std::shared_ptr<ObjectAccess> access,
             std::unique_ptr<SessionGuard> guard);
  sqlite3* db_;
  // The account, read by the connection's functions until it closes.
  std::unique_ptr<std::string> user_;
  std::shared_ptr<ObjectAccess> access_;
  std::unique_ptr<SessionGuard> guard_;
  std::unique_ptr<ConnectionWatch> watch_;  // what interruptWhen() set
  std::shared_ptr<const Database::Shared> shared_;
  // Cursors that still read from SQLite: let go before a statement runs that would disturb them.
  std::shared_ptr<OpenCursors> cursors_;
  // Tables this session changed in its open transaction: their versions move again when it ends,
  // so that no one keeps what was read while the change was not yet visible.
  std::shared_ptr<std::set<std::string>> pendingWrites_;
  std::shared_ptr<RowTally> tally_;
  // Shared with its statements, which take the turn before they write.
  std::shared_ptr<WriterSeat> seat_;
};

class PreparedStatement {
 public:
  ~PreparedStatement();
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  int parameterCount() const { return parameterCount_; }
  // The name of parameter `index` (from 0) without its ':', '@' or '$'; empty for a ? marker.
  std::string parameterName(int index) const;
  StatementKind kind() const { return kind_; }
  // Columns as far as they are known before running: expression columns, which SQLite gives no
  // declared type, are described as VARCHAR here and take the type of their values when run.
  const std::vector<ColumnInfo>& columns() const { return columns_; }

  // Runs the statement with exactly `parameterCount()` values, bound as values (never as text
  // spliced into the SQL), and returns every row. The statement can be run again.
  Result<ExecResult> execute(std::span<const Cell> params = {});

  struct QueryRun {
    std::unique_ptr<RowCursor> rows;
    // As ExecResult::tableVersions.
    std::optional<std::vector<TableVersion>> tableVersions;
  };
  // Runs a query (kind() Query) whose rows are read as they are asked for. Running the statement
  // again, or a statement that changes data, first reads the rest of them into memory; a query
  // that itself writes (a RETURNING clause) is read whole at once.
  Result<QueryRun> query(std::span<const Cell> params = {});

 private:
  friend class Connection;
  // What a statement needs of its connection to keep the table versions true.
  struct Versioning {
    TableAccess access;
    bool cacheable = false;
    std::shared_ptr<TableVersions> versions;
    std::shared_ptr<std::set<std::string>> pendingWrites;
  };
  // What a definition changes in the ownership tables, recorded as it runs.
  struct Ownership {
    std::shared_ptr<ObjectAccess> access;
    SchemaChanges changes;
  };
  PreparedStatement(sqlite3* db, sqlite3_stmt* stmt, StatementKind kind, std::size_t maxResultBytes,
                    Versioning versioning, std::shared_ptr<OpenCursors> cursors,
                    std::shared_ptr<RowTally> tally, std::shared_ptr<WriterSeat> seat,
                    Ownership ownership);
  // Settles the open cursors, resets and binds, then takes the write turn if it writes.
  Status start(std::span<const Cell> params);
  Status bind(std::span<const Cell> params);
  Result<ExecResult> run(std::span<const Cell> params);
  // Runs the statement, a dialect statement's second part or a rebuild, and says what it did.
  Result<ExecResult> perform();
  // Steps the statement to its end, then runs `then_`.
  Status step();
  // After every execution: new versions for what this statement wrote, and for what the session
  // wrote in a transaction that has now ended, whose write turn goes on.
  void settleWrites(bool ran);
  sqlite3* db_;
  // Shared with the cursor reading it, which may outlive this object.
  std::shared_ptr<sqlite3_stmt> statement_;
  sqlite3_stmt* stmt_;
  StatementKind kind_;
  // The statement may change data or end a transaction.
  bool changes_;
  std::shared_ptr<OpenCursors> cursors_;
  std::shared_ptr<RowTally> tally_;
  std::shared_ptr<WriterSeat> seat_;
  // It writes itself (transaction statements only end what other statements wrote).
  bool writes_;
  Versioning versioning_;
  Ownership ownership_;
  int parameterCount_;
  std::vector<ColumnInfo> columns_;
  std::vector<bool> declared_;  // per column: its type came from a declaration
  // The second statement of a dialect statement run as two (dialect_statements.h), or empty.
  std::string then_;
  // An ALTER TABLE that rebuilds its table (table_rebuild.h), or empty.
  std::string rebuildSql_;
  // The server's own SQL, checked when it was prepared (object_access.h).
  bool serversOwn_ = false;
  std::size_t maxResultBytes_;
};

}  // namespace varn::server
