#include "server/engine/database.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "driver/util/strings.h"
#include "server/engine/column_checks.h"
#include "server/engine/composite_types.h"
#include "server/engine/cursor_expressions.h"
#include "server/engine/data_dictionary.h"
#include "server/engine/date_functions.h"
#include "server/engine/decimal_casts.h"
#include "server/engine/decimal_text.h"
#include "server/engine/dialect_statements.h"
#include "server/engine/host_guard.h"
#include "server/engine/sequences.h"
#include "server/engine/server_errors.h"
#include "server/engine/table_keys.h"
#include "server/engine/table_rebuild.h"

namespace varn::server {

struct Database::Shared {
  ~Shared() {
    // The last connection is gone: a private database goes with it.
    if (!privateDir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(privateDir, ignored);
    }
  }
  std::string path;
  std::filesystem::path privateDir;  // set for the default, private database
  int openFlags;
  int busyTimeoutMs;
  std::size_t maxResultBytes;
  CatalogueSettings catalogue;
  DialectSettings dialect;
  LiveSessionSource sessions;
  SqlGate gate;
  std::shared_ptr<ParameterMemory> parameters = std::make_shared<ParameterMemory>();
  std::shared_ptr<TableVersions> versions = std::make_shared<TableVersions>();
  std::shared_ptr<WriteTurns> writers = std::make_shared<WriteTurns>();
  bool versionResults = false;
};

namespace {

const std::string kKeeperUser = "SYSDBA";

Status runOn(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? okStatus() : Status(sqliteError(db, rc));
}

// SF_GET_PARA_VALUE(scope, name): what SP_SET_PARA_VALUE set, else the value V$VARN_INI holds.
void getParameterValue(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto* memory = static_cast<const ParameterMemory*>(sqlite3_user_data(ctx));
  const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(args[1]));
  if (raw == nullptr) return sqlite3_result_null(ctx);
  const std::string name = toUpper(raw);
  if (std::optional<std::string> set = memory->get(name)) {
    return sqlite3_result_text(ctx, set->data(), static_cast<int>(set->size()), SQLITE_TRANSIENT);
  }
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(sqlite3_context_db_handle(ctx),
                     "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME = ?", -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    sqlite3_result_value(ctx, sqlite3_column_value(stmt, 0));
  } else {
    sqlite3_result_null(ctx);
  }
  sqlite3_finalize(stmt);
}

// Opens one connection with the settings every session needs; `user` is its account and `access`
// what the account may touch (none for the server's own connection).
Result<sqlite3*> openConnection(const Database::Shared& shared, const std::string* user,
                                ObjectAccess* access = nullptr) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(shared.path.c_str(), &db, shared.openFlags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = sqliteError(db, rc);
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_busy_timeout(db, shared.busyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  // Foreign keys are enforced on every connection, as declared; a session may still switch them
  // off for itself with the pragma.
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr) != SQLITE_OK) {
    Error e = sqliteError(db, SQLITE_ERROR);
    sqlite3_close_v2(db);
    return e;
  }
  // Pages read through a memory map: a page outside the connection's own small cache costs no
  // read call and no copy, which is most of what a point query into a large table costs.
  if (Status mapped = runOn(db, "PRAGMA mmap_size = 1073741824"); !mapped.ok()) {
    sqlite3_close_v2(db);
    return std::move(mapped).error();
  }
  if (auto s = installCatalogueRoutines(db, &shared.catalogue, &shared.sessions); !s.ok()) {
    sqlite3_close_v2(db);
    return std::move(s).error();
  }
  if (int rc = sqlite3_create_function_v2(db, "SF_GET_PARA_VALUE", 2, SQLITE_UTF8,
                                          shared.parameters.get(), getParameterValue, nullptr,
                                          nullptr, nullptr);
      rc != SQLITE_OK) {
    Error e = sqliteError(db, rc);
    sqlite3_close_v2(db);
    return e;
  }
  for (Status s : {installColumnChecks(db), installDialectFunctions(db, &shared.dialect),
                   installDateFunctions(db), installSequenceFunctions(db), installDecimalCast(db),
                   installCursorRows(db)}) {
    if (!s.ok()) {
      sqlite3_close_v2(db);
      return std::move(s).error();
    }
  }
  if (auto s = installTableVersionFunction(db, shared.versions.get()); !s.ok()) {
    sqlite3_close_v2(db);
    return std::move(s).error();
  }
  if (auto s = installCompositeRoutines(db); !s.ok()) {
    sqlite3_close_v2(db);
    return std::move(s).error();
  }
  if (auto s = installDataDictionaryFunctions(db, user, access); !s.ok()) {
    sqlite3_close_v2(db);
    return std::move(s).error();
  }
  return db;
}

// A directory of its own for the private database, in memory (/dev/shm) where the system has it.
Result<std::filesystem::path> makePrivateDir() {
  std::vector<std::string> bases = {"/dev/shm"};
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') bases.push_back(tmp);
  bases.push_back("/tmp");
  for (const auto& base : bases) {
    std::string pattern = base + "/varnlite-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) return std::filesystem::path(pattern);
  }
  return serverError(kErrInternal, std::string("cannot create a private database directory: ") +
                                       std::strerror(errno));
}

// SQLite gives a new database file the process's default mode, and its -wal and -shm files the
// database file's mode: made here first, the database is for the server's user alone. True when
// the file is new.
Result<bool> createOwnerOnly(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return false;
  return serverError(kErrInternal, fmt::format("database {}: {}", path, std::strerror(errno)));
}

void removeDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

Status runScript(sqlite3* db, const SqlGate& gate, const std::string& path) {
  std::ifstream in(path);
  if (!in) return serverError(kErrInternal, fmt::format("cannot read SQL script {}", path));
  std::stringstream text;
  text << in.rdbuf();
  char* message = nullptr;
  VARN_ASSIGN_OR_RETURN(const std::string identity, declareTableKeys(text.str()));
  const std::string script = gate.rewriteScript(identity);
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string m = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return serverError(kErrSql, fmt::format("SQL script {}: {}", path, m));
  }
  return okStatus();
}

StatementKind classify(sqlite3_stmt* stmt, std::string_view sql) {
  std::string word = firstKeyword(sql);
  // Before the column count: SQLite checks a column added with a constraint by a query it
  // compiles into the ALTER statement, whose columns are not a result.
  if (word == "CREATE" || word == "DROP" || word == "ALTER" || word == "COMMENT" ||
      word == "TRUNCATE" || word == "ANALYZE") {
    return StatementKind::Ddl;
  }
  if (sqlite3_column_count(stmt) > 0) return StatementKind::Query;
  if (word == "INSERT" || word == "REPLACE") return StatementKind::Insert;
  if (word == "UPDATE" || word == "MERGE") return StatementKind::Update;
  if (word == "DELETE") return StatementKind::Delete;
  if (word == "CREATE" || word == "DROP" || word == "ALTER") return StatementKind::Ddl;
  if (word == "BEGIN" || word == "COMMIT" || word == "END" || word == "ROLLBACK" ||
      word == "SAVEPOINT" || word == "RELEASE") {
    return StatementKind::Transaction;
  }
  return StatementKind::Other;
}

// Decimal columns have no affinity (column_declarations.h), so a decimal parameter stays as it is
// bound: as a number where one holds it exactly, which keeps comparisons and arithmetic with
// other numbers working, and as its text otherwise, which keeps every digit.
int bindDecimal(sqlite3_stmt* stmt, int at, const std::string& text) {
  if (text.find('.') == std::string::npos) {
    if (auto integer = parseInt64(text)) return sqlite3_bind_int64(stmt, at, *integer);
  }
  constexpr std::size_t kExactDoubleDigits = 15;  // DBL_DIG: decimal to double and back is exact
  if (significantDigits(text) <= kExactDoubleDigits) {
    if (auto number = parseDouble(text)) return sqlite3_bind_double(stmt, at, *number);
  }
  return sqlite3_bind_text64(stmt, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

Result<std::shared_ptr<Database>> Database::open(EngineOptions options,
                                                 LiveSessionSource sessions) {
  // SQLite's count of its memory takes a process-wide lock on every allocation, which every
  // session's statements make many of; nothing here reads the count. It can only be switched off
  // before SQLite starts: a process that started it earlier keeps counting.
  static const int memoryCounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)memoryCounted;
  auto shared = std::make_shared<Shared>();
  bool scratch = options.databaseFile.empty();
  if (scratch) {
    VARN_ASSIGN_OR_RETURN(shared->privateDir, makePrivateDir());
    shared->path = (shared->privateDir / "varnlite.db").string();
  } else {
    shared->path = options.databaseFile;
  }
  // A connection is only ever used by its session's thread (or, for the keeper, the opener's),
  // so SQLite need not lock it around every call.
  shared->openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  shared->busyTimeoutMs = options.busyTimeoutMs;
  shared->maxResultBytes = options.maxResultBytes;
  shared->versionResults = options.versionResults;
  shared->catalogue = std::move(options.catalogue);
  shared->dialect = std::move(options.dialect);
  shared->gate = SqlGate(std::move(options.absent));
  shared->sessions = sessions ? std::move(sessions) : [] { return std::vector<LiveSession>{}; };

  VARN_ASSIGN_OR_RETURN(const bool created, createOwnerOnly(shared->path));
  std::shared_ptr<Database> database(new Database(shared));
  Status seeded = database->prepareFile(scratch, options.seedSqlFile);
  if (!seeded.ok()) {
    // A file made now and left half seeded would pass for a seeded one at the next start.
    if (created && !scratch) {
      database.reset();
      removeDatabaseFiles(shared->path);
    }
    return std::move(seeded).error();
  }
  return database;
}

Status Database::prepareFile(bool scratch, const std::string& seedSqlFile) {
  VARN_ASSIGN_OR_RETURN(keeper_, openConnection(*shared_, &kKeeperUser));
  // A private database has nothing to keep after a crash, so it need not wait for the disk.
  std::string pragmas =
      scratch ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF" : "PRAGMA journal_mode=WAL";
  char* message = nullptr;
  if (sqlite3_exec(keeper_, pragmas.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string m = message != nullptr ? message : "";
    sqlite3_free(message);
    return serverError(kErrInternal, fmt::format("database {}: {}", shared_->path, m));
  }
  VARN_ASSIGN_OR_RETURN(bool seededNow, seedCatalogue(keeper_, shared_->catalogue));
  // The script makes what the database starts with: on a database that has it, a second run
  // would fail on what exists or add its rows again.
  // A standby leaves the database its primary made as it finds it.
  if (!seedSqlFile.empty() && seededNow) VARN_TRY(runScript(keeper_, shared_->gate, seedSqlFile));
  return okStatus();
}

Database::~Database() {
  sqlite3_close_v2(keeper_);
}

Result<std::unique_ptr<Connection>> Database::connect(const std::string& account) {
  auto user = std::make_unique<std::string>(account);
  auto access = std::make_shared<ObjectAccess>(account);
  VARN_ASSIGN_OR_RETURN(sqlite3 * db, openConnection(*shared_, user.get(), access.get()));
  const bool standby = shared_->catalogue.readOnly;
  auto guard = std::make_unique<SessionGuard>(SessionGuard{standby, access.get()});
  Status guarded = standby ? runOn(db, "PRAGMA query_only = 1") : okStatus();
  if (guarded.ok()) guarded = guardSessionConnection(db, guard.get());
  if (!guarded.ok()) {
    sqlite3_close_v2(db);
    return std::move(guarded).error();
  }
  return std::unique_ptr<Connection>(
      new Connection(db, shared_, std::move(user), std::move(access), std::move(guard)));
}

Connection::Connection(sqlite3* db, std::shared_ptr<const Database::Shared> shared,
                       std::unique_ptr<std::string> user, std::shared_ptr<ObjectAccess> access,
                       std::unique_ptr<SessionGuard> guard)
    : db_(db),
      user_(std::move(user)),
      access_(std::move(access)),
      guard_(std::move(guard)),
      shared_(std::move(shared)),
      cursors_(std::make_shared<OpenCursors>()),
      pendingWrites_(std::make_shared<std::set<std::string>>()),
      tally_(std::make_shared<RowTally>()),
      seat_(std::make_shared<WriterSeat>(shared_->writers,
                                         std::chrono::milliseconds(shared_->busyTimeoutMs))) {
  sqlite3_update_hook(
      db_,
      [](void* data, int operation, const char*, const char*, sqlite3_int64) {
        auto* tally = static_cast<RowTally*>(data);
        if (operation == SQLITE_INSERT) ++tally->inserted;
        if (operation == SQLITE_UPDATE) ++tally->updated;
      },
      tally_.get());
}

struct ConnectionWatch {
  std::function<bool()> abandoned;
  std::chrono::milliseconds busyTimeout;
  std::chrono::steady_clock::time_point busySince;
};

namespace {

// Virtual machine steps between two looks at the client: about a millisecond of work, so a look
// (one poll of the socket) costs nothing measurable and an abandoned statement stops at once.
constexpr int kStepsBetweenLooks = 100000;

int stopIfAbandoned(void* watch) {
  return static_cast<ConnectionWatch*>(watch)->abandoned() ? 1 : 0;
}

// The busy timeout, in short sleeps that end early when the statement is abandoned.
int waitForLock(void* data, int count) {
  auto* watch = static_cast<ConnectionWatch*>(data);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) watch->busySince = now;
  const auto left = watch->busySince + watch->busyTimeout - now;
  if (left <= std::chrono::steady_clock::duration::zero() || watch->abandoned()) return 0;
  std::this_thread::sleep_for(
      std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
  return 1;
}

}  // namespace

void Connection::interruptWhen(std::function<bool()> abandoned) {
  watch_ = std::make_unique<ConnectionWatch>(
      ConnectionWatch{std::move(abandoned), std::chrono::milliseconds(shared_->busyTimeoutMs), {}});
  sqlite3_progress_handler(db_, kStepsBetweenLooks, stopIfAbandoned, watch_.get());
  sqlite3_busy_handler(db_, waitForLock, watch_.get());
}

Connection::~Connection() {
  // Closing rolls back what the session left open; only then may the next writer go.
  sqlite3_close_v2(db_);
  seat_->leave();
}

bool Connection::autoCommit() const {
  return sqlite3_get_autocommit(db_) != 0;
}

Status Connection::setParameter(const std::string& name, std::string value) {
  if (!access_->administrator()) {
    return serverError(kErrNoPrivilege, fmt::format("insufficient privilege: {} may not set "
                                                    "server parameters, only {} may",
                                                    access_->account(), kAdministrator));
  }
  shared_->parameters->set(name, std::move(value));
  return okStatus();
}

Status Connection::setReadOnly(bool on) {
  // A standby's sessions stay read-only whatever they ask.
  if (shared_->catalogue.readOnly) return okStatus();
  return runOn(db_, on ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0");
}

Result<std::unique_ptr<PreparedStatement>> Connection::prepare(std::string_view sql) {
  VARN_TRY(access_->beginStatement(db_));
  // GRANT and REVOKE become the server's own changes to its grants.
  VARN_ASSIGN_OR_RETURN(std::optional<std::string> grants, access_->serverStatement(db_, sql));
  // A rebuild is worked out again when it runs, from the table as it is then; what is prepared
  // stands in for it.
  std::optional<TableRebuild> rebuild;
  std::optional<DialectStatement> dialect;
  if (!grants) {
    VARN_ASSIGN_OR_RETURN(rebuild, tableRebuild(db_, sql));
    if (rebuild) {
      dialect = DialectStatement{rebuild->placeholder, {}};
    } else {
      VARN_ASSIGN_OR_RETURN(dialect, dialectStatement(sql));
    }
  }
  std::string then;
  if (dialect && !dialect->then.empty()) {
    VARN_ASSIGN_OR_RETURN(then, shared_->gate.rewrite(dialect->then));
  }
  // Statistics and comments are written by the server, for the owner of what they describe.
  if (std::optional<std::string> analysed = analysedTable(sql)) {
    VARN_TRY(access_->annotate(db_, *analysed));
  } else if (dialect && !dialect->annotates.empty()) {
    VARN_TRY(access_->annotate(db_, dialect->annotates));
  }
  // The server's own SQL for a grant, a sequence's definition, statistics or comments.
  const bool serversOwn = grants || access_->writesServerRows();
  std::string text;
  if (grants) {
    text = std::move(*grants);
  } else {
    VARN_ASSIGN_OR_RETURN(text,
                          shared_->gate.rewrite(dialect ? std::string_view(dialect->first) : sql));
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  PreparedStatement::Versioning versioning;
  int rc;
  {
    TableAccessRecorder recorder(versioning.access);
    std::optional<ObjectAccess::Internal> internal;
    if (serversOwn) internal.emplace(*access_);
    rc = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt, &tail);
  }
  PreparedStatement::Ownership ownership{access_, access_->takeChanges()};
  if (rc != SQLITE_OK) return sqliteError(db_, rc);
  if (stmt == nullptr) return serverError(kErrSyntax, "empty statement");
  // One request runs one statement: whatever follows the first must hold no other.
  sqlite3_stmt* next = nullptr;
  int restRc = sqlite3_prepare_v2(db_, tail, -1, &next, nullptr);
  bool more = restRc != SQLITE_OK || next != nullptr;
  sqlite3_finalize(next);
  if (more) {
    sqlite3_finalize(stmt);
    return serverError(kErrSyntax, "only one statement can be run at a time");
  }
  // Named by what the client wrote: CREATE SEQUENCE stays a definition, whatever runs it.
  const StatementKind kind = classify(stmt, sql);
  versioning.cacheable = shared_->versionResults && kind == StatementKind::Query &&
                         versioning.access.onlyPureFunctions &&
                         readsOnlyOrdinaryTables(db_, versioning.access);
  versioning.versions = shared_->versions;
  versioning.pendingWrites = pendingWrites_;
  auto prepared = std::unique_ptr<PreparedStatement>(
      new PreparedStatement(db_, stmt, kind, shared_->maxResultBytes, std::move(versioning),
                            cursors_, tally_, seat_, std::move(ownership)));
  prepared->then_ = std::move(then);
  if (rebuild) prepared->rebuildSql_ = std::string(sql);
  prepared->serversOwn_ = serversOwn;
  return prepared;
}

Result<ExecResult> Connection::execute(std::string_view sql, std::span<const Cell> params) {
  VARN_ASSIGN_OR_RETURN(auto statement, prepare(sql));
  return statement->execute(params);
}

PreparedStatement::PreparedStatement(sqlite3* db, sqlite3_stmt* stmt, StatementKind kind,
                                     std::size_t maxResultBytes, Versioning versioning,
                                     std::shared_ptr<OpenCursors> cursors,
                                     std::shared_ptr<RowTally> tally,
                                     std::shared_ptr<WriterSeat> seat, Ownership ownership)
    : db_(db),
      statement_(stmt, sqlite3_finalize),
      stmt_(stmt),
      kind_(kind),
      changes_(kind != StatementKind::Query || sqlite3_stmt_readonly(stmt) == 0),
      cursors_(std::move(cursors)),
      tally_(std::move(tally)),
      seat_(std::move(seat)),
      writes_(kind != StatementKind::Transaction && sqlite3_stmt_readonly(stmt) == 0),
      versioning_(std::move(versioning)),
      ownership_(std::move(ownership)),
      parameterCount_(sqlite3_bind_parameter_count(stmt)),
      maxResultBytes_(maxResultBytes) {
  // Only a query has result columns: a DDL statement may carry a check SQLite compiled into it.
  const int n = kind == StatementKind::Query ? sqlite3_column_count(stmt) : 0;
  for (int i = 0; i < n; ++i) {
    ColumnInfo c;
    const char* name = sqlite3_column_name(stmt, i);
    c.name = name != nullptr ? name : "";
    const char* declared = sqlite3_column_decltype(stmt, i);
    declared_.push_back(declared != nullptr);
    c.type = declared != nullptr ? mapDeclaredType(declared) : typeOfStorageClass(SQLITE_NULL);
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* origin = sqlite3_column_origin_name(stmt, i);
    const char* schema = sqlite3_column_database_name(stmt, i);
    if (table != nullptr && origin != nullptr && schema != nullptr) {
      c.tableName = table;
      c.schemaName = schema;
      int notNull = 0, primaryKey = 0, autoIncrement = 0;
      if (sqlite3_table_column_metadata(db, schema, table, origin, nullptr, nullptr, &notNull,
                                        &primaryKey, &autoIncrement) == SQLITE_OK) {
        c.nullable = notNull == 0;
        // An INTEGER PRIMARY KEY is the row id: it numbers itself like an identity column.
        c.identity = autoIncrement != 0 || (primaryKey != 0 && declared != nullptr &&
                                            equalsIgnoreCase(declared, "INTEGER"));
      }
    } else {
      c.readonly = true;
    }
    columns_.push_back(std::move(c));
  }
}

PreparedStatement::~PreparedStatement() = default;

std::string PreparedStatement::parameterName(int index) const {
  const char* name = sqlite3_bind_parameter_name(stmt_, index + 1);
  if (name == nullptr || name[0] == '?') return {};
  return std::string(name + 1);
}

Status PreparedStatement::bind(std::span<const Cell> params) {
  if (static_cast<int>(params.size()) != parameterCount_) {
    return serverError(kErrParamCount, fmt::format("statement has {} parameters, {} values given",
                                                   parameterCount_, params.size()));
  }
  for (int i = 0; i < parameterCount_; ++i) {
    const Cell& p = params[static_cast<std::size_t>(i)];
    int at = i + 1;
    auto bindText = [&](const std::string& s) {
      return sqlite3_bind_text64(stmt_, at, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    };
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            return sqlite3_bind_null(stmt_, at);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return sqlite3_bind_int64(stmt_, at, v);
          } else if constexpr (std::is_same_v<T, double>) {
            return sqlite3_bind_double(stmt_, at, v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            return bindText(v);
          } else if constexpr (std::is_same_v<T, Bytes>) {
            // SQLite binds a blob without a data pointer as NULL: an empty value needs its own
            // call to stay an empty value.
            if (v.empty()) return sqlite3_bind_zeroblob(stmt_, at, 0);
            return sqlite3_bind_blob64(stmt_, at, v.data(), v.size(), SQLITE_TRANSIENT);
          } else if constexpr (std::is_same_v<T, DecimalText>) {
            return bindDecimal(stmt_, at, v.text);
          } else {
            return bindText(v.text);  // date-times keep their exact text
          }
        },
        p);
    if (rc != SQLITE_OK) return sqliteError(db_, rc);
  }
  return okStatus();
}

Result<ExecResult> PreparedStatement::execute(std::span<const Cell> params) {
  if (kind_ == StatementKind::Query) {
    VARN_ASSIGN_OR_RETURN(QueryRun run, query(params));
    ExecResult result;
    result.kind = kind_;
    result.columns = run.rows->columns();
    result.tableVersions = std::move(run.tableVersions);
    VARN_ASSIGN_OR_RETURN(result.rows, run.rows->rest());
    result.updateCount = static_cast<std::int64_t>(result.rows.size());
    return result;
  }
  Result<ExecResult> result = run(params);
  settleWrites(result.ok());
  // A grant, a definition or the end of a transaction may have changed who owns what.
  if (kind_ != StatementKind::Insert && kind_ != StatementKind::Update &&
      kind_ != StatementKind::Delete) {
    ownership_.access->forget();
  }
  return result;
}

Result<PreparedStatement::QueryRun> PreparedStatement::query(std::span<const Cell> params) {
  VARN_TRY(start(params));
  QueryRun run;
  const std::set<std::string>& pending = *versioning_.pendingWrites;
  if (versioning_.cacheable &&
      std::none_of(versioning_.access.read.begin(), versioning_.access.read.end(),
                   [&](const std::string& table) { return pending.contains(table); })) {
    // Taken before the rows: a change that lands while they are read moves a version past it.
    run.tableVersions = versioning_.versions->snapshot(versioning_.access.read);
  }
  Result<std::unique_ptr<RowCursor>> rows =
      RowCursor::open(CursorSource{db_, statement_, cursors_, maxResultBytes_}, columns_, declared_,
                      /*holdAll=*/changes_);
  settleWrites(rows.ok());
  if (!rows.ok()) return std::move(rows).error();
  run.rows = std::move(rows).value();
  return run;
}

Status PreparedStatement::start(std::span<const Cell> params) {
  cursors_->settleBefore(stmt_, changes_);
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  VARN_TRY(bind(params));
  return writes_ ? seat_->enter() : okStatus();
}

void PreparedStatement::settleWrites(bool ran) {
  TableVersions& versions = *versioning_.versions;
  std::set<std::string>& pending = *versioning_.pendingWrites;
  if (ran && !versioning_.access.written.empty()) {
    versions.bump(versioning_.access.written);
    if (sqlite3_get_autocommit(db_) == 0) {
      pending.insert(versioning_.access.written.begin(), versioning_.access.written.end());
    }
  }
  if (!pending.empty() && sqlite3_get_autocommit(db_) != 0) {
    versions.bump(pending);
    pending.clear();
  }
  seat_->leaveIfDone(db_);
}

Result<ExecResult> PreparedStatement::run(std::span<const Cell> params) {
  VARN_TRY(start(params));
  // A rebuild runs outside any transaction, so no savepoint may hold it; the table keeps its
  // name, and with it its ownership rows.
  if ((ownership_.changes.empty() && then_.empty()) || !rebuildSql_.empty()) return perform();
  ObjectAccess& access = *ownership_.access;
  VARN_ASSIGN_OR_RETURN(ObjectAccess::Pending pending,
                        access.beforeChange(db_, ownership_.changes));
  Result<ExecResult> ran = perform();
  // A dialect statement's second part is prepared as it runs: what it defines is known only now.
  SchemaChanges changes = ownership_.changes;
  SchemaChanges later = access.takeChanges();
  pending.newObjects.insert(pending.newObjects.end(), later.created.begin(), later.created.end());
  changes.dropped = changes.dropped || later.dropped;
  VARN_TRY(access.afterChange(db_, changes, pending, ran.ok()));
  return ran;
}

Status PreparedStatement::step() {
  for (;;) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      Error e = sqliteError(db_, rc);
      sqlite3_reset(stmt_);
      return e;
    }
  }
  sqlite3_reset(stmt_);
  if (then_.empty()) return okStatus();
  if (int rc = sqlite3_exec(db_, then_.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return sqliteError(db_, rc);
  }
  return okStatus();
}

Result<ExecResult> PreparedStatement::perform() {
  // SQLite prepares a statement again after a schema change, and the server's own runs SQL of
  // its own inside (a comment's check of its object): neither is the client's.
  std::optional<ObjectAccess::Internal> internal;
  if (serversOwn_) internal.emplace(*ownership_.access);
  *tally_ = RowTally{};
  ExecResult result;
  result.kind = kind_;
  if (!rebuildSql_.empty()) {
    VARN_ASSIGN_OR_RETURN(std::optional<TableRebuild> rebuild, tableRebuild(db_, rebuildSql_));
    if (!rebuild) return serverError(kErrInternal, "the table to rebuild is gone");
    VARN_TRY(runTableRebuild(db_, *rebuild));
  } else if (then_.empty()) {
    VARN_TRY(step());
  } else {
    // The two statements of one dialect statement stand or fall together.
    VARN_TRY(runOn(db_, "SAVEPOINT VARNLITE_DIALECT"));
    Status stepped = step();
    (void)runOn(db_, stepped.ok() ? "RELEASE VARNLITE_DIALECT"
                                  : "ROLLBACK TO VARNLITE_DIALECT; RELEASE VARNLITE_DIALECT");
    VARN_TRY(std::move(stepped));
  }
  if (kind_ == StatementKind::Insert || kind_ == StatementKind::Update ||
      kind_ == StatementKind::Delete) {
    result.updateCount =
        then_.empty() ? sqlite3_changes64(db_) : tally_->inserted + tally_->updated;
  }
  if (kind_ == StatementKind::Insert) {
    result.lastInsertId = sqlite3_last_insert_rowid(db_);
    // An upsert that only updated rows says so.
    if (tally_->inserted == 0 && tally_->updated > 0) result.kind = StatementKind::Update;
  }
  if (kind_ == StatementKind::Ddl) {
    // The creation times and the rows kept of dropped objects are the server's own bookkeeping,
    // whoever's statement changed the schema.
    ObjectAccess::Internal internal(*ownership_.access);
    VARN_TRY(noteSchemaChange(db_));
  }
  return result;
}

}  // namespace varn::server
