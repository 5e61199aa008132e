// The three handles an application holds (environment, connection, statement) and the registry
// that tells a live handle of ours from anything else an application may pass.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "odbc/diag.h"
#include "odbc/odbc.h"
#include "varn/varn.h"

namespace varn::odbc {

struct Stmt;

struct Handle {
  explicit Handle(SQLSMALLINT type) : type(type) {}
  virtual ~Handle() = default;
  const SQLSMALLINT type;  // SQL_HANDLE_ENV, _DBC, _STMT or _DESC
  std::recursive_mutex lock;
  Diagnostics diag;
};

struct Env : Handle {
  Env() : Handle(SQL_HANDLE_ENV) {}
  SQLINTEGER odbcVersion = SQL_OV_ODBC3;
  int connections = 0;  // an environment with connections cannot be freed (HY010)
};

struct Dbc : Handle {
  explicit Dbc(Env* env) : Handle(SQL_HANDLE_DBC), env(env) {}
  Env* env;
  std::optional<sql::DB> db;
  // The one session the connection's statements run on, so that session state (a schema set, a
  // temporary table, a transaction) is the application's to keep; reopened after a cancel.
  std::optional<sql::PinnedConn> session;
  std::optional<sql::Tx> tx;  // open while autocommit is off and a statement has run
  std::string outConnectionString;
  // What SQLGetInfo reports of the connection: SQL_DATA_SOURCE_NAME, SQL_USER_NAME,
  // SQL_SERVER_NAME.
  std::string dataSource, user, server;
  bool autocommit = true;
  SQLUINTEGER loginTimeout = 0;
  SQLUINTEGER accessMode = SQL_MODE_READ_WRITE;
  SQLUINTEGER isolation = SQL_TXN_READ_COMMITTED;
  std::set<Stmt*> statements;
  unsigned cursorSerial = 0;  // numbers the statements' default cursor names
  // The statement whose result is being read from the session: another statement buffers it
  // before it sends anything, as the session serves one result at a time.
  Stmt* streaming = nullptr;
};

// One of a statement's four implicit descriptors: a view of the statement's bindings, attributes
// and result columns, so SQLBindCol/SQLBindParameter and the descriptor functions agree.
struct Desc : Handle {
  Desc(Stmt* stmt, SQLINTEGER role) : Handle(SQL_HANDLE_DESC), stmt(stmt), role(role) {}
  Stmt* stmt;
  const SQLINTEGER role;  // SQL_ATTR_APP_ROW_DESC, _APP_PARAM_DESC, _IMP_ROW_DESC, _IMP_PARAM_DESC
};

// A parameter as SQLBindParameter described it.
struct ParamBinding {
  SQLSMALLINT ioType = SQL_PARAM_INPUT;
  SQLSMALLINT cType = SQL_C_DEFAULT;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN columnSize = 0;
  SQLSMALLINT digits = 0;
  SQLPOINTER value = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* indicator = nullptr;
};

// A result column's buffer as SQLBindCol gave it.
struct ColBinding {
  SQLSMALLINT cType = SQL_C_DEFAULT;
  SQLPOINTER value = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* indicator = nullptr;
};

// A result column as SQLDescribeCol and SQLColAttribute report it.
struct ColumnInfo {
  std::string name;
  std::string typeName;  // the server's
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
};

struct Stmt : Handle {
  explicit Stmt(Dbc* dbc)
      : Handle(SQL_HANDLE_STMT),
        dbc(dbc),
        cursorName("SQL_CUR" + std::to_string(++dbc->cursorSerial)) {}
  Dbc* dbc;
  // Unique among the connection's statements; only the driver's own names begin with SQL_CUR.
  std::string cursorName;

  // What SQLPrepare (or the last SQLExecDirect) gave.
  std::string sql;
  bool prepared = false;
  int markers = 0;  // parameter markers in `sql`
  std::map<SQLUSMALLINT, ParamBinding> params;
  // Output and input-output parameters' values while a call runs, delivered after it.
  std::map<SQLUSMALLINT, sql::Value> outValues;
  std::map<SQLUSMALLINT, ColBinding> cols;

  Desc ard{this, SQL_ATTR_APP_ROW_DESC}, apd{this, SQL_ATTR_APP_PARAM_DESC},
      ird{this, SQL_ATTR_IMP_ROW_DESC}, ipd{this, SQL_ATTR_IMP_PARAM_DESC};

  // Attributes.
  SQLULEN queryTimeout = 0;         // seconds, 0: none
  SQLULEN noscan = SQL_NOSCAN_OFF;  // SQL_NOSCAN_ON: escape clauses are sent as written
  SQLULEN maxRows = 0;
  SQLULEN paramsetSize = 1;
  SQLULEN paramBindType = SQL_PARAM_BIND_BY_COLUMN;
  SQLULEN* paramsProcessed = nullptr;
  SQLUSMALLINT* paramStatus = nullptr;
  SQLULEN* paramBindOffset = nullptr;
  SQLULEN rowArraySize = 1;
  SQLULEN rowBindType = SQL_BIND_BY_COLUMN;
  SQLULEN* rowsFetched = nullptr;
  SQLUSMALLINT* rowStatus = nullptr;
  SQLULEN* rowBindOffset = nullptr;

  // Data at execution: the parameters still to be sent by SQLPutData, the one being sent, and
  // what has been put so far.
  std::vector<SQLUSMALLINT> pendingData;
  std::optional<SQLUSMALLINT> puttingData;
  std::map<SQLUSMALLINT, std::string> putData;
  bool execDirectPending = false;

  // The current result: read from the session (`rows`), or held (`held`: a buffered result, or
  // one the driver made itself, such as SQLGetTypeInfo's).
  bool hasResult = false;
  std::vector<ColumnInfo> columns;
  std::optional<sql::Rows> rows;
  std::deque<std::vector<sql::Value>> held;
  std::optional<Error> deferredError;  // what ended a buffered result, reported after its rows
  std::vector<sql::Value> row;         // the current row
  bool onRow = false;
  SQLLEN rowCount = -1;
  SQLULEN rowsRead = 0;
  // SQLGetData: the column read last and how much of it has been returned.
  SQLUSMALLINT dataColumn = 0;
  std::size_t dataOffset = 0;
  std::string dataCache;  // that column's whole content, as text or bytes
  bool dataCached = false;

  // The running call's context, which SQLCancel (from another thread) cancels. Its own lock, as
  // the statement's is held by the running call.
  std::mutex cancelLock;
  std::optional<Context> running;
};

// Registers and looks up handles; a pointer that is not a live handle of the asked type is
// answered SQL_INVALID_HANDLE instead of being followed.
void registerHandle(Handle* h);
void unregisterHandle(Handle* h);
Handle* findHandle(SQLHANDLE h, SQLSMALLINT type);

template <typename T>
T* handleAs(SQLHANDLE h) {
  constexpr SQLSMALLINT type = std::is_same_v<T, Env>    ? SQL_HANDLE_ENV
                               : std::is_same_v<T, Dbc>  ? SQL_HANDLE_DBC
                               : std::is_same_v<T, Desc> ? SQL_HANDLE_DESC
                                                         : SQL_HANDLE_STMT;
  return static_cast<T*>(findHandle(h, type));
}

}  // namespace varn::odbc
