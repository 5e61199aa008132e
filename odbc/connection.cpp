// Connecting, the connection's attributes, transactions, and the session statements run on.
#include <chrono>
#include <mutex>

#include "odbc/connect_string.h"
#include "odbc/impl.h"
#include "odbc/sqlstate.h"
#include "varn/errors.h"
#include "varn/native_sql.h"

namespace varn::odbc {

namespace {

sql::IsolationLevel isolationOf(SQLUINTEGER odbc) {
  switch (odbc) {
    case SQL_TXN_READ_UNCOMMITTED:
      return sql::IsolationLevel::ReadUncommitted;
    case SQL_TXN_REPEATABLE_READ:
      return sql::IsolationLevel::RepeatableRead;
    case SQL_TXN_SERIALIZABLE:
      return sql::IsolationLevel::Serializable;
    default:
      return sql::IsolationLevel::ReadCommitted;
  }
}

SQLRETURN connectWith(Dbc& dbc, const Attributes& attrs) {
  if (dbc.db) return dbc.diag.error("08002", "Connection name in use");
  Result<std::string> dsn = varnDsn(attrs);
  if (!dsn.ok()) return dbc.diag.error("08001", dsn.error().message());
  // Messages in the language of the application's locale, as the tools do; a DSN's `language`
  // still decides for its own connections.
  static std::once_flag localeLanguage;
  std::call_once(localeLanguage, [] { driver::useLocaleLanguage(); });
  if (Status registered = driver::ensureRegistered(); !registered.ok()) {
    return dbc.diag.error(registered.error());
  }
  Result<sql::DB> db = sql::open("varn", *dsn);
  if (!db.ok()) return dbc.diag.error("08001", db.error().message());
  db->setMaxIdleConns(1);
  Context ctx = Context::background();
  if (dbc.loginTimeout > 0) ctx = ctx.withTimeout(std::chrono::seconds(dbc.loginTimeout));
  Result<sql::PinnedConn> session = db->conn(ctx);
  Status alive = session.ok() ? session->pingContext(ctx) : Status(session.error());
  if (!alive.ok()) {
    // A failure to reach the server is 08001 for a connect, whatever broke on the way.
    const std::string_view state = sqlstateOf(alive.error());
    if (state.starts_with("08") || state == "HYT00") {
      const std::string why = state == "HYT00" ? "Login timeout expired: " : "";
      SQLRETURN rc = dbc.diag.error(state == "HYT00" ? "HYT00" : "08001",
                                    why + alive.error().message(), alive.error().code());
      (void)db->close();
      return rc;
    }
    dbc.diag.error(alive.error());
    (void)db->close();
    return SQL_ERROR;
  }
  dbc.db = std::move(*db);
  dbc.session = std::move(*session);
  dbc.dataSource = lookup(attrs, {"DSN"}).value_or("");
  dbc.user = lookup(attrs, {"UID", "USER"}).value_or("SYSDBA");
  dbc.server = lookup(attrs, {"SERVER", "HOST"}).value_or("localhost");
  return SQL_SUCCESS;
}

Status endTransaction(Dbc& dbc, bool commit) {
  if (dbc.streaming) bufferRest(*dbc.streaming);
  if (!dbc.tx) return okStatus();
  Status st = commit ? dbc.tx->commit() : dbc.tx->rollback();
  dbc.tx.reset();
  return st;
}

}  // namespace

SQLRETURN connect(Dbc& dbc, const std::string& dsn, const std::string& user,
                  const std::string& password) {
  Attributes attrs = dataSource(dsn);
  attrs.emplace_back("DSN", dsn);
  if (!user.empty()) attrs.emplace_back("UID", user);
  if (!password.empty()) attrs.emplace_back("PWD", password);
  return connectWith(dbc, attrs);
}

SQLRETURN driverConnect(Dbc& dbc, const std::string& in, const TextOut& out,
                        SQLSMALLINT* outLength) {
  std::optional<Attributes> given = parseConnectionString(in);
  if (!given) return dbc.diag.error("08001", "Malformed connection string (unclosed brace)");
  // A DSN's entries first, so that the string's own keys win.
  Attributes attrs;
  if (std::optional<std::string> dsn = lookup(*given, {"DSN"}); dsn && !dsn->empty()) {
    attrs = dataSource(*dsn);
  }
  attrs.insert(attrs.end(), given->begin(), given->end());
  if (SQLRETURN rc = connectWith(dbc, attrs); rc != SQL_SUCCESS) return rc;
  dbc.outConnectionString = completedString(*given);
  out.write(dbc.outConnectionString, outLength, dbc.diag);
  return dbc.diag.success();
}

SQLRETURN disconnect(Dbc& dbc) {
  if (!dbc.db) return dbc.diag.error("08003", "Connection not open");
  if (dbc.tx)
    return dbc.diag.error("25000", "Invalid transaction state: commit or roll back first");
  freeStatementsOf(dbc);
  dbc.session.reset();
  (void)dbc.db->close();
  dbc.db.reset();
  return SQL_SUCCESS;
}

Result<const sql::Querier*> querierFor(Dbc& dbc, Stmt* caller, const Context& ctx) {
  if (!dbc.db) return errors::RUZE_CONNECTION_CLOSED.raise();
  if (dbc.streaming && dbc.streaming != caller) bufferRest(*dbc.streaming);
  if (!dbc.session) {
    VARN_ASSIGN_OR_RETURN(sql::PinnedConn fresh, dbc.db->conn(ctx));
    dbc.session = std::move(fresh);
  }
  if (dbc.autocommit) return static_cast<const sql::Querier*>(&*dbc.session);
  if (!dbc.tx) {
    sql::TxOptions options;
    options.isolation = isolationOf(dbc.isolation);
    options.readOnly = dbc.accessMode == SQL_MODE_READ_ONLY;
    VARN_ASSIGN_OR_RETURN(sql::Tx tx, dbc.session->begin(ctx, options));
    dbc.tx = std::move(tx);
  }
  return static_cast<const sql::Querier*>(&*dbc.tx);
}

void afterFailure(Dbc& dbc, const Error& e) {
  if (e.kind() != ErrorKind::Canceled && e.kind() != ErrorKind::BadConnection &&
      !sqlstateOf(e).starts_with("08")) {
    return;
  }
  // The session is gone (a cancel closes it): so is its transaction.
  for (Stmt* s : dbc.statements) {
    if (s->rows) closeResult(*s);
  }
  dbc.tx.reset();
  dbc.session.reset();
}

SQLRETURN endTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
    Handle* h = findHandle(handle, type);
    if (!h) return SQL_INVALID_HANDLE;
    return h->diag.error("HY012", "Invalid transaction operation code");
  }
  const bool commit = completion == SQL_COMMIT;
  if (type == SQL_HANDLE_DBC) {
    Dbc* dbc = handleAs<Dbc>(handle);
    if (!dbc) return SQL_INVALID_HANDLE;
    std::lock_guard guard(dbc->lock);
    dbc->diag.clear();
    if (!dbc->db) return dbc->diag.error("08003", "Connection not open");
    if (Status st = endTransaction(*dbc, commit); !st.ok()) {
      afterFailure(*dbc, st.error());
      return dbc->diag.error(st.error());
    }
    return SQL_SUCCESS;
  }
  if (type == SQL_HANDLE_ENV) {
    // The driver manager ends each connection's transaction itself; nothing is left here.
    Env* env = handleAs<Env>(handle);
    if (!env) return SQL_INVALID_HANDLE;
    return SQL_SUCCESS;
  }
  return SQL_INVALID_HANDLE;
}

SQLRETURN setConnectAttr(Dbc& dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, bool) {
  const auto v = static_cast<SQLUINTEGER>(reinterpret_cast<SQLULEN>(value));
  switch (attr) {
    case SQL_ATTR_AUTOCOMMIT:
      if (v == SQL_AUTOCOMMIT_ON && !dbc.autocommit) {
        // Turning autocommit on commits the open transaction, as ODBC defines.
        if (Status st = endTransaction(dbc, true); !st.ok()) return dbc.diag.error(st.error());
      }
      dbc.autocommit = v == SQL_AUTOCOMMIT_ON;
      return SQL_SUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT:
      dbc.loginTimeout = v;
      return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT:
      return SQL_SUCCESS;  // every call has its own deadline (the statement's query timeout)
    case SQL_ATTR_ACCESS_MODE:
      if (v != SQL_MODE_READ_ONLY && v != SQL_MODE_READ_WRITE) {
        return dbc.diag.error("HY024", "Invalid attribute value");
      }
      dbc.accessMode = v;
      return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
      if (dbc.tx)
        return dbc.diag.error("HY011", "Attribute cannot be set now: a transaction is open");
      if (v != SQL_TXN_READ_UNCOMMITTED && v != SQL_TXN_READ_COMMITTED &&
          v != SQL_TXN_REPEATABLE_READ && v != SQL_TXN_SERIALIZABLE) {
        return dbc.diag.error("HY024", "Invalid attribute value");
      }
      dbc.isolation = v;
      return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG:
      return dbc.diag.error("HYC00",
                            "Optional feature not implemented: the server has no catalogs");
    case SQL_ATTR_ANSI_APP:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_PACKET_SIZE:
      return SQL_SUCCESS;  // the driver manager's, or nothing the protocol negotiates
    default:
      return dbc.diag.error("HY092", "Invalid attribute/option identifier");
  }
}

SQLRETURN getConnectAttr(Dbc& dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER capacity,
                         SQLINTEGER* length, bool wide) {
  SQLUINTEGER v = 0;
  switch (attr) {
    case SQL_ATTR_AUTOCOMMIT:
      v = dbc.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
      break;
    case SQL_ATTR_LOGIN_TIMEOUT:
      v = dbc.loginTimeout;
      break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
      v = 0;
      break;
    case SQL_ATTR_ACCESS_MODE:
      v = dbc.accessMode;
      break;
    case SQL_ATTR_TXN_ISOLATION:
      v = dbc.isolation;
      break;
    case SQL_ATTR_CONNECTION_DEAD:
      v = dbc.db ? SQL_CD_FALSE : SQL_CD_TRUE;
      break;
    case SQL_ATTR_CURRENT_CATALOG: {
      TextOut out{value, capacity, wide, true};
      out.write("", length, dbc.diag);
      return dbc.diag.success();
    }
    default:
      return dbc.diag.error("HY092", "Invalid attribute/option identifier");
  }
  if (value) *static_cast<SQLUINTEGER*>(value) = v;
  if (length) *length = sizeof v;
  return SQL_SUCCESS;
}

SQLRETURN nativeSql(Dbc& dbc, const std::string& in, const TextOut& out, SQLINTEGER* length) {
  // What SQLExecDirect sends for this text with scanning on (a statement's default).
  Result<std::string> native = driver::nativeSql(in);
  if (!native.ok()) return dbc.diag.error(native.error());
  out.write(*native, length, dbc.diag);
  return dbc.diag.success();
}

}  // namespace varn::odbc
