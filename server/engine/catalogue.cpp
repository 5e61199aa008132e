/*
 * Builds the catalogue of a database in two stages. seedCatalogue works on the database file: in
 * one transaction it creates the base tables if they are absent, adds the demo rows if asked, and
 * refreshes the parameter rows from the settings. installCatalogueRoutines works on one
 * connection: it registers the SQL functions and the live session table, then fills temporary peer
 * tables. SQL text is assembled from CatalogueSettings and passed to run, while the registered
 * callbacks read the settings and the session source through pointers when a query executes.
 */
#include "server/engine/catalogue.h"

#include <new>

#include <fmt/format.h>

#include "server/engine/data_dictionary.h"
#include "server/engine/sequences.h"
#include "server/engine/server_errors.h"
#include "server/engine/sqlite_exec.h"
#include "server/util/time_text.h"

namespace varn::server {
namespace {

Status run(sqlite3* db, const std::string& sql) {
  return execSql(db, sql, "catalogue");
}

// Quotes a text as an SQL literal; only for the server's own settings, never for client input.
std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // SQL escapes a quote by doubling it, so a name such as a'b becomes 'a''b'. Without this a
    // quote in a setting would end the literal early and break the statement around it.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// One row of the demo's storage layout. Several files may share a tablespaceId, and a file's
// position in the list later becomes its FILE_ID.
struct DataFile {
  std::string tablespace;
  int tablespaceId;
  std::string file;
  std::int64_t bytes;
  bool autoExtend;
  std::vector<std::int64_t> freeExtents;  // bytes of each free extent
};

constexpr std::int64_t kMiB = 1024 * 1024;
// Turns bytes into page counts. The seeded sizes are whole multiples of it, so the integer
// divisions lose nothing: 8.5 MiB is exactly 1088 pages.
constexpr std::int64_t kPageSize = 8192;

// Files of one tablespace must stay next to each other, because demoSql starts a new V$TABLESPACE
// row whenever the id changes from one file to the next.
std::vector<DataFile> seedDataFiles(const std::string& tablespace) {
  std::vector<DataFile> files = {
      {"SYSTEM", 0, "/var/lib/varnlite/SYSTEM.DBF", 64 * kMiB, true, {20 * kMiB}},
      {"ROLL", 1, "/var/lib/varnlite/ROLL.DBF", 128 * kMiB, true, {96 * kMiB}},
      {"TEMP", 3, "/var/lib/varnlite/TEMP.DBF", 32 * kMiB, true, {30 * kMiB}},
      {"MAIN", 4, "/var/lib/varnlite/MAIN.DBF", 128 * kMiB, true, {100 * kMiB}},
  };
  // With no default tablespace the list ends at MAIN, which is also the name demoSql then gives
  // its sample tables.
  if (!tablespace.empty()) {
    // Two files, one not extensible, with free space spread over several extents.
    files.push_back({tablespace,
                     5,
                     fmt::format("/var/lib/varnlite/{}_01.DBF", tablespace),
                     256 * kMiB,
                     true,
                     {100 * kMiB, 16 * kMiB}});
    files.push_back({tablespace,
                     5,
                     fmt::format("/var/lib/varnlite/{}_02.DBF", tablespace),
                     128 * kMiB,
                     false,
                     {8 * kMiB + kMiB / 2}});
  }
  return files;
}

// BYTES columns are DOUBLE: SQLite divides integers as integers, which would truncate the
// megabyte arithmetic clients do on them ("SUM(BYTES)/1024/1024").

// The tables every database has.
constexpr std::string_view kBaseSql = R"(
CREATE TABLE V$VARN_INI(PARA_NAME VARCHAR(128) PRIMARY KEY, PARA_VALUE VARCHAR(256),
  MIN_VALUE VARCHAR(256), MAX_VALUE VARCHAR(256), DEFAULT_VALUE VARCHAR(256),
  DESCRIPTION VARCHAR(256), PARA_TYPE VARCHAR(16));
CREATE TABLE V$PARAMETER(ID INT, NAME VARCHAR(128) PRIMARY KEY, TYPE VARCHAR(16),
  VALUE VARCHAR(256), SYS_VALUE VARCHAR(256), FILE_VALUE VARCHAR(256), DESCRIPTION VARCHAR(256));
CREATE VIEW DUAL AS SELECT CAST('X' AS VARCHAR(1)) AS DUMMY;
)";

// The demo's fixed storage rows: tables made in place of the live views of these names.
std::string demoSql(const CatalogueSettings& s) {
  // An SQLite date modifier that already carries its quotes: 480 gives '+480 minutes' and -300
  // gives '-300 minutes'. It shifts the UTC value of 'now' to database time, so it goes into the
  // SQL as it is, without literal().
  std::string zone = fmt::format("'{:+d} minutes'", s.dbTimeZoneMinutes);
  std::string ts = s.defaultTablespace.empty() ? "MAIN" : s.defaultTablespace;
  // The text is a format string, so a brace in this SQL would be read as a field. The {ts}
  // argument arrives already quoted.
  std::string sql = fmt::format(R"(
CREATE TABLE DBA_TABLES(OWNER VARCHAR(128) NOT NULL, TABLE_NAME VARCHAR(128) NOT NULL,
  TABLESPACE_NAME VARCHAR(128), STATUS VARCHAR(8), NUM_ROWS BIGINT, LAST_ANALYZED DATETIME(0));
INSERT INTO DBA_TABLES VALUES
  ('SYSDBA', 'ORDERS', {ts}, 'VALID', 125000, datetime('now', {zone}, '-2 days')),
  ('SYSDBA', 'CUSTOMERS', {ts}, 'VALID', 8400, datetime('now', {zone}, '-6 days')),
  ('SYSDBA', 'AUDIT_LOG', 'MAIN', 'VALID', NULL, NULL),
  ('SYS', 'SYSOBJECTS', 'SYSTEM', 'VALID', 2301, datetime('now', {zone}, '-45 days'));
CREATE TABLE DBA_DATA_FILES(FILE_NAME VARCHAR(256) NOT NULL, FILE_ID INT NOT NULL,
  TABLESPACE_NAME VARCHAR(128) NOT NULL, BYTES DOUBLE, BLOCKS BIGINT, STATUS VARCHAR(16),
  AUTOEXTENSIBLE VARCHAR(3), MAXBYTES BIGINT, INCREMENT_BY INT);
CREATE TABLE DBA_FREE_SPACE(TABLESPACE_NAME VARCHAR(128) NOT NULL, FILE_ID INT NOT NULL,
  BLOCK_ID BIGINT, BYTES DOUBLE, BLOCKS BIGINT);
CREATE TABLE V$TABLESPACE(ID INT NOT NULL, NAME VARCHAR(128) NOT NULL, TYPE$ INT, STATUS$ INT,
  FILE_NUM INT);
CREATE TABLE V$DATAFILE(GROUP_ID INT NOT NULL, ID INT NOT NULL, PATH VARCHAR(256),
  TABLESPACE_NAME VARCHAR(128), TOTAL_SIZE BIGINT, FREE_SIZE BIGINT, AUTO_EXTEND CHAR(1),
  NEXT_SIZE INT, MAX_SIZE BIGINT);
)",
                                fmt::arg("ts", literal(ts)), fmt::arg("zone", zone));

  int fileId = 0;
  // Starts at -1 because 0 is a real tablespace id, and SYSTEM would otherwise get no row.
  int lastTablespace = -1;
  for (const auto& f : seedDataFiles(s.defaultTablespace)) {
    // The row goes in with FILE_NUM 0, and the UPDATE at the end of each pass counts the files.
    // The default tablespace, id 5, gets one row here and two updates, ending at FILE_NUM 2.
    if (f.tablespaceId != lastTablespace) {
      sql += fmt::format("INSERT INTO V$TABLESPACE VALUES({}, {}, 1, 0, 0);\n", f.tablespaceId,
                         literal(f.tablespace));
      lastTablespace = f.tablespaceId;
    }
    std::int64_t free = 0;
    std::int64_t block = 1024;
    for (auto extent : f.freeExtents) {
      sql += fmt::format("INSERT INTO DBA_FREE_SPACE VALUES({}, {}, {}, {}, {});\n",
                         literal(f.tablespace), fileId, block, extent, extent / kPageSize);
      // Leaves a gap of 512 pages so that the extents of a file do not touch. For extents of 100
      // MiB and 16 MiB the first starts at block 1024 and covers 12800 pages, and the second
      // starts at 1024 + 12800 + 512 = 14336.
      block += extent / kPageSize + 512;
      free += extent;
    }
    // The two file tables use different units: DBA_DATA_FILES.BYTES is in bytes, while TOTAL_SIZE
    // and FREE_SIZE of V$DATAFILE are in pages. The 256 MiB file shows 268435456 in the first and
    // 32768 in the second, with (100 + 16) MiB free as 14848 pages.
    sql += fmt::format(
        "INSERT INTO DBA_DATA_FILES VALUES({}, {}, {}, {}, {}, 'AVAILABLE', {}, {}, 4096);\n",
        literal(f.file), fileId, literal(f.tablespace), f.bytes, f.bytes / kPageSize,
        f.autoExtend ? "'YES'" : "'NO'", f.autoExtend ? "34359738368" : "0");
    sql += fmt::format("INSERT INTO V$DATAFILE VALUES({}, {}, {}, {}, {}, {}, {}, 4096, {});\n",
                       f.tablespaceId, fileId, literal(f.file), literal(f.tablespace),
                       f.bytes / kPageSize, free / kPageSize, f.autoExtend ? "'Y'" : "'N'",
                       f.autoExtend ? "32768" : "0");
    sql += fmt::format("UPDATE V$TABLESPACE SET FILE_NUM = FILE_NUM + 1 WHERE ID = {};\n",
                       f.tablespaceId);
    ++fileId;
  }
  return sql;
}

// The parameters that follow the settings, so a restart with other options shows them.
std::string parameterSql(const CatalogueSettings& s) {
  struct Parameter {
    std::string_view name;
    // An owning string, unlike the two views beside it: those point at string literals, while
    // to_string returns a temporary that a view would outlive.
    std::string value;
    std::string_view description;
  };
  const Parameter parameters[] = {
      {"CASE_SENSITIVE", s.caseSensitive ? "1" : "0", "identifiers are case sensitive"},
      {"CHARSET", std::to_string(s.encodingNumber), "0 GB18030, 1 UTF-8, 2 EUC-KR"},
      {"UNICODE_FLAG", std::to_string(s.encodingNumber), "same as CHARSET"},
      {"MAX_SESSIONS", std::to_string(s.maxSessions), "most sessions at once"},
      {"INSTANCE_NAME", s.instanceName, "instance name"},
      {"DB_NAME", s.dbName, "database name"},
      {"TIME_ZONE", std::to_string(s.dbTimeZoneMinutes), "database time zone, minutes east of UTC"},
  };
  std::string sql;
  int id = 0;
  for (const auto& p : parameters) {
    // OR REPLACE relies on the primary keys PARA_NAME and NAME, so a later start overwrites the
    // rows instead of failing on duplicates. The value also fills the default, system and file
    // columns. The id is the position in the array above, so reordering that array renumbers
    // V$PARAMETER.
    sql += fmt::format(
        "INSERT OR REPLACE INTO V$VARN_INI VALUES({0}, {1}, NULL, NULL, {1}, {2}, 'READ ONLY');\n"
        "INSERT OR REPLACE INTO V$PARAMETER VALUES({3}, {0}, 'READ ONLY', {1}, {1}, {1}, {2});\n",
        literal(p.name), literal(p.value), literal(p.description), id++);
  }
  return sql;
}

// The peer views of one connection: temporary tables (so the columns keep their declared types
// through the joins clients make) filled from this process's own settings.
std::string peerTablesSql(const CatalogueSettings& s) {
  // Must come before the tables are created, since SQLite drops existing temporary tables when
  // this setting changes.
  std::string sql = "PRAGMA temp_store = MEMORY;\n";
  // Each row is a ready list of SQL values in column order, with its texts already quoted. An
  // empty list still creates the table, so a server without peers answers with no rows rather than
  // an unknown table.
  auto table = [&sql](std::string_view name, std::string_view columns,
                      const std::vector<std::string>& rows) {
    sql += fmt::format("CREATE TEMP TABLE \"{}\"({});\n", name, columns);
    for (const auto& row : rows) sql += fmt::format("INSERT INTO \"{}\" VALUES({});\n", name, row);
  };
  // A snapshot taken when the connection is set up: later changes to the settings do not reach
  // this table, unlike the functions below, which read through a pointer.
  table("V$INSTANCE",
        "INSTANCE_NAME VARCHAR(128), DB_NAME VARCHAR(128), SVR_VERSION VARCHAR(64), "
        "MODE$ VARCHAR(16), STATUS$ VARCHAR(16), OGUID INT, START_TIME DATETIME(0)",
        {fmt::format("{}, {}, {}, {}, {}, {}, {}", literal(s.instanceName), literal(s.dbName),
                     literal(s.serverVersion), literal(s.serverMode), literal(s.serverStatus),
                     s.oguid, literal(formatLocalDateTime(s.startTime, s.dbTimeZoneMinutes)))});

  std::vector<std::string> archive, mal, links, dsc, dcr;
  for (std::size_t i = 0; i < s.standbys.size(); ++i) {
    const PeerEndpoint& p = s.standbys[i];
    // Names count from 1, so the first standby is STANDBY1. The same name goes into the archive,
    // MAL and link tables, which lets clients join them.
    std::string name = literal(fmt::format("STANDBY{}", i + 1));
    archive.push_back(fmt::format("{}, 'REALTIME', 'VALID', 0", name));
    mal.push_back(fmt::format("{0}, {1}, {1}, {2}, {0}, {1}, {2}", name, literal(p.host), p.port));
    links.push_back(fmt::format("{}, 'CONNECTED', 'CONNECTED'", name));
  }
  for (std::size_t i = 0; i < s.clusterEndpoints.size(); ++i) {
    const PeerEndpoint& p = s.clusterEndpoints[i];
    // The name counts from 1 but EP_SEQNO from 0: the first endpoint is EP01 with sequence number
    // 0. Endpoints share the MAL table with the standbys but get no archive or link row.
    std::string name = literal(fmt::format("EP{:02}", i + 1));
    mal.push_back(fmt::format("{0}, {1}, {1}, {2}, {0}, {1}, {2}", name, literal(p.host), p.port));
    dsc.push_back(fmt::format("{}, {}, {}", name, i, p.ok ? "'OK'" : "'ERROR'"));
    dcr.push_back(fmt::format("'GRP_DSC', {}, {}, {}", name, literal(p.host), p.port));
  }
  // ARCH_LAG: seconds the standby is behind; it reads every commit at once.
  table("V$ARCH_STATUS",
        "ARCH_DEST VARCHAR(128), ARCH_TYPE VARCHAR(16), ARCH_STATUS VARCHAR(16), ARCH_LAG INT",
        archive);
  table("V$VARN_MAL_INI",
        "MAL_INST_NAME VARCHAR(128), MAL_HOST VARCHAR(128), MAL_INST_HOST VARCHAR(128), "
        "MAL_INST_PORT INT, INST_NAME VARCHAR(128), INST_IP VARCHAR(128), INST_PORT INT",
        mal);
  table("V$MAL_LINK_STATUS",
        "PEER_NAME VARCHAR(128), CTL_LINK_STATUS VARCHAR(16), DATA_LINK_STATUS VARCHAR(16)", links);
  table("V$DSC_EP_INFO", "EP_NAME VARCHAR(128), EP_SEQNO INT, EP_STATUS VARCHAR(16)", dsc);
  // The group exists only when there is at least one endpoint, and its name must match the one
  // written into V$DCR_EP above.
  table("V$DCR_GROUP", "GROUP_NAME VARCHAR(128), GROUP_TYPE VARCHAR(16)",
        dsc.empty() ? std::vector<std::string>{} : std::vector<std::string>{"'GRP_DSC', 'DB'"});
  table("V$DCR_EP",
        "GROUP_NAME VARCHAR(128), EP_NAME VARCHAR(128), EP_HOST VARCHAR(128), EP_PORT INT", dcr);
  return sql;
}

void caseSensitive(sqlite3_context* ctx, int, sqlite3_value**) {
  // The user data is the settings pointer given at registration, not a copy.
  auto* s = static_cast<const CatalogueSettings*>(sqlite3_user_data(ctx));
  sqlite3_result_int(ctx, s->caseSensitive ? 1 : 0);
}

void unicodeFlag(sqlite3_context* ctx, int, sqlite3_value**) {
  auto* s = static_cast<const CatalogueSettings*>(sqlite3_user_data(ctx));
  sqlite3_result_int(ctx, s->encodingNumber);
}

void nvl(sqlite3_context* ctx, int, sqlite3_value** args) {
  // Passes the chosen argument through with its own type. NVL(0, 5) is 0, since only NULL counts
  // as missing, and NVL(NULL, NULL) stays NULL.
  sqlite3_result_value(ctx, sqlite3_value_type(args[0]) != SQLITE_NULL ? args[0] : args[1]);
}

// VARNLITE_LIVE_SESSIONS: an eponymous virtual table over the live sessions, read afresh by every
// scan, behind the V$SESSIONS and V$SESSION views.
struct SessionsTable {
  sqlite3_vtab base{};
  const CatalogueSettings* settings = nullptr;
  const LiveSessionSource* source = nullptr;
};

// Holds its own copy of the session list, so a scan walks a fixed set of rows while sessions come
// and go.
struct SessionsCursor {
  sqlite3_vtab_cursor base{};
  std::vector<LiveSession> rows;
  std::size_t pos = 0;
};

// Carries both pointers through the single aux argument of the module registration. It owns
// neither of them.
struct SessionsAux {
  const CatalogueSettings* settings;
  const LiveSessionSource* source;
};

// SQLite passes columns by position, so the order must match the column list declared in
// sessionsConnect: SESS_ID is 0 and TRX_ID is 9.
enum SessionColumn {
  kSessId,
  kUserName,
  kCurrSch,
  kState,
  kClntHost,
  kClntPort,
  kCreateTime,
  kSqlText,
  kLastRecvTime,
  kTrxId
};

int sessionsConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
  int rc = sqlite3_declare_vtab(
      db,
      "CREATE TABLE x(SESS_ID BIGINT, USER_NAME VARCHAR(128), CURR_SCH VARCHAR(128), "
      "STATE VARCHAR(16), CLNT_HOST VARCHAR(128), CLNT_PORT INT, CREATE_TIME DATETIME(0), "
      "SQL_TEXT VARCHAR(8188), LAST_RECV_TIME DATETIME(0), TRX_ID BIGINT)");
  if (rc != SQLITE_OK) return rc;
  // The nothrow form matters because an exception must not travel through SQLite's C frames. A
  // failed allocation is reported as SQLITE_NOMEM instead.
  auto* table = new (std::nothrow) SessionsTable;
  if (table == nullptr) return SQLITE_NOMEM;
  auto* a = static_cast<SessionsAux*>(aux);
  table->settings = a->settings;
  table->source = a->source;
  *out = &table->base;
  return SQLITE_OK;
}

int sessionsDisconnect(sqlite3_vtab* vtab) {
  delete reinterpret_cast<SessionsTable*>(vtab);
  return SQLITE_OK;
}

int sessionsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  // No constraint is claimed, so SQLite applies WHERE and ORDER BY itself and sessionsFilter can
  // ignore its arguments. The numbers are fixed planner estimates, not limits on the rows
  // returned.
  info->estimatedCost = 100;
  info->estimatedRows = 10;
  return SQLITE_OK;
}

int sessionsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) SessionsCursor;
  if (cursor == nullptr) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

int sessionsClose(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<SessionsCursor*>(cursor);
  return SQLITE_OK;
}

// Starts a scan by fetching the list afresh. SQLite may call it repeatedly on one cursor, for
// instance on the inner side of a join, and each call replaces the rows and rewinds.
int sessionsFilter(sqlite3_vtab_cursor* base, int, const char*, int, sqlite3_value**) {
  auto* cursor = reinterpret_cast<SessionsCursor*>(base);
  auto* table = reinterpret_cast<SessionsTable*>(base->pVtab);
  try {
    cursor->rows = (*table->source)();
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  cursor->pos = 0;
  return SQLITE_OK;
}

int sessionsNext(sqlite3_vtab_cursor* base) {
  ++reinterpret_cast<SessionsCursor*>(base)->pos;
  return SQLITE_OK;
}

int sessionsEof(sqlite3_vtab_cursor* base) {
  auto* cursor = reinterpret_cast<SessionsCursor*>(base);
  // SQLite asks this after each filter and next, and reads columns only while it is 0. That keeps
  // the unchecked rows[pos] in sessionsColumn within range, also for an empty list.
  return cursor->pos >= cursor->rows.size() ? 1 : 0;
}

void resultText(sqlite3_context* ctx, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. It is needed because
  // some callers pass a temporary, such as a freshly formatted time.
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

int sessionsColumn(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
  auto* cursor = reinterpret_cast<SessionsCursor*>(base);
  auto* table = reinterpret_cast<SessionsTable*>(base->pVtab);
  const LiveSession& s = cursor->rows[cursor->pos];
  switch (column) {
    case kSessId:
      sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(s.id));
      break;
    case kUserName:
    // The schema column reports the user name as well. An empty name, like an empty statement text
    // or a transaction id of 0, is shown as NULL.
    case kCurrSch:
      if (s.user.empty()) {
        sqlite3_result_null(ctx);
      } else {
        resultText(ctx, s.user);
      }
      break;
    case kState:
      resultText(ctx, s.state);
      break;
    case kClntHost:
      resultText(ctx, s.clientHost);
      break;
    case kClntPort:
      sqlite3_result_int(ctx, s.clientPort);
      break;
    case kCreateTime:
      resultText(ctx, formatLocalDateTime(s.created, table->settings->dbTimeZoneMinutes));
      break;
    case kSqlText:
      if (s.sqlText.empty()) {
        sqlite3_result_null(ctx);
      } else {
        resultText(ctx, s.sqlText);
      }
      break;
    case kLastRecvTime:
      if (s.lastReceived) {
        resultText(ctx, formatLocalDateTime(*s.lastReceived, table->settings->dbTimeZoneMinutes));
      } else {
        sqlite3_result_null(ctx);
      }
      break;
    case kTrxId:
      if (s.transactionId == 0) {
        sqlite3_result_null(ctx);
      } else {
        sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(s.transactionId));
      }
      break;
    default:
      sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

// The rowid is the position in this scan's copy, so the same session may have another rowid in the
// next scan. SESS_ID is the column that identifies it.
int sessionsRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<SessionsCursor*>(base)->pos);
  return SQLITE_OK;
}

// Entries are matched by position to the fields of sqlite3_module, so their order is fixed. With
// no xCreate the table exists under its module name without a CREATE VIRTUAL TABLE, which SQLite
// would refuse for it.
const sqlite3_module kSessionsModule = {
    /* iVersion */ 0,
    /* xCreate: eponymous only */ nullptr,
    sessionsConnect,
    sessionsBestIndex,
    sessionsDisconnect,
    /* xDestroy */ nullptr,
    sessionsOpen,
    sessionsClose,
    sessionsFilter,
    sessionsNext,
    sessionsEof,
    sessionsColumn,
    sessionsRowid,
    /* xUpdate: read-only */ nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Returns true when this call created the catalogue and false when it was already there. Calls on
// an existing writable database still refresh the parameters and run the sequence and dictionary
// steps again, so those steps must cope with objects that already exist.
Result<bool> seedCatalogue(sqlite3* db, const CatalogueSettings& settings) {
  // Takes the write lock before the probe. With a plain BEGIN, two processes opening the same new
  // file could both find it unseeded and both try to create the tables.
  VARN_TRY(run(db, "BEGIN IMMEDIATE"));
  sqlite3_stmt* probe = nullptr;
  // V$VARN_INI rather than a view a seed script may have dropped.
  sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_schema WHERE name = 'V$VARN_INI'", -1, &probe,
                     nullptr);
  bool seeded = probe != nullptr && sqlite3_step(probe) == SQLITE_ROW;
  sqlite3_finalize(probe);
  Status status = okStatus();
  if (!seeded) {
    status = run(db, std::string(kBaseSql));
    // Demo tables are made only along with the base tables, so switching demoCatalogue on for an
    // existing file adds none. They come before the data dictionary, so their names are already
    // taken when it runs.
    if (status.ok() && settings.demoCatalogue) status = run(db, demoSql(settings));
  }
  // A standby sharing its primary's file shows the primary's parameters, never its own.
  if (status.ok() && !(seeded && settings.readOnly)) status = run(db, parameterSql(settings));
  // A standby leaves an existing file as it finds it.
  if (status.ok() && !(seeded && settings.readOnly)) status = createSequenceTable(db);
  // The condition skips just one case, a read-only server on an existing file. A read-only server
  // on a new file still gets the full set.
  if (status.ok() && !(seeded && settings.readOnly)) {
    status = createDataDictionary(db, settings);
  }
  // The steps above stop at the first failure, and its error is the one returned; the rollback's
  // own result is dropped. Undoing everything leaves no half-made catalogue for the next start to
  // mistake for a finished one.
  if (!status.ok()) {
    (void)run(db, "ROLLBACK");
    return std::move(status).error();
  }
  VARN_TRY(run(db, "COMMIT"));
  return !seeded;
}

// Needed once for each connection, since functions, modules and temporary tables belong to the
// connection. Both pointers are kept, not copied, so what they point at must outlive it. A second
// call on the same connection would fail on the CREATE TEMP TABLE statements.
Status installCatalogueRoutines(sqlite3* db, const CatalogueSettings* settings,
                                const LiveSessionSource* sessions) {
  // The deterministic flag lets SQLite evaluate a call once and reuse the result, which assumes
  // the settings do not change while a statement runs.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  // The cast only satisfies the void* parameter; the callbacks turn it back into a pointer to
  // const.
  void* userData = const_cast<CatalogueSettings*>(settings);
  // The session aux block lives as long as the module registration, which ends with the
  // connection; SQLite frees it through the destructor given here.
  auto* aux = new (std::nothrow) SessionsAux{settings, sessions};
  if (aux == nullptr) return serverError(kErrInternal, "catalogue: out of memory");
  // SQLite runs the destructor even when this registration fails, so aux must not be deleted on
  // the error path below.
  int rc = sqlite3_create_module_v2(db, "VARNLITE_LIVE_SESSIONS", &kSessionsModule, aux,
                                    [](void* p) { delete static_cast<SessionsAux*>(p); });
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "CASE_SENSITIVE", 0, kFlags, userData, caseSensitive,
                                    nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "SF_GET_UNICODE_FLAG", 0, kFlags, userData, unicodeFlag,
                                    nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "NVL", 2, kFlags, nullptr, nvl, nullptr, nullptr, nullptr);
  }
  // Each registration runs only if the one before succeeded, so the message read here belongs to
  // the step that failed.
  if (rc != SQLITE_OK)
    return serverError(kErrInternal, "catalogue: " + std::string(sqlite3_errmsg(db)));
  return run(db, peerTablesSql(*settings));
}

}  // namespace varn::server
