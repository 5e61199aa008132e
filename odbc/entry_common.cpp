// The entry points without texts: the same for ANSI and wide callers.
#include "odbc/entry.h"

using namespace varn::odbc;

#pragma GCC visibility push(default)

extern "C" {

// Does not use enter: input is the parent, not a handle of the given type, and for an environment
// ODBC callers pass SQL_NULL_HANDLE, which enter would refuse.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  return allocHandle(type, input, output);
}

// Stays outside enter, whose guard sits on a lock inside the handle: if the handle were destroyed
// during the work, the guard would afterwards release a lock that no longer exists.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  return freeHandle(type, handle);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  // Dropping frees the handle, so it has to branch off before enter, as in SQLFreeHandle. The
  // other options leave the statement alive and run under its locks.
  if (option == SQL_DROP) return freeHandle(SQL_HANDLE_STMT, stmt);
  return enter<Stmt>(stmt, [&](Stmt& s) { return freeStmt(s, option); });
}

// The length is ignored because ODBC's environment attributes are integers.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  return enter<Env>(env, [&](Env& e) { return setEnvAttr(e, attr, value); });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER,
                                SQLINTEGER* length) {
  return enter<Env>(env, [&](Env& e) { return getEnvAttr(e, attr, value, length); });
}

// Takes the same connection lock that enter takes for a statement, so a statement call in progress
// finishes before the disconnect starts.
SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  return enter<Dbc>(dbc, [&](Dbc& d) { return disconnect(d); });
}

// The handle may be an environment or a connection, known just at run time from type, so enter
// with its fixed handle type does not fit.
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  return endTran(type, handle, completion);
}

// Under ODBC, supported points to one element for a single function but to an array for the codes
// that ask about all of them.
SQLRETURN SQL_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  return enter<Dbc>(dbc, [&](Dbc& d) { return getFunctions(d, function, supported); });
}

// The connection's lock is held until execute returns, so calls on other statements of that
// connection wait meanwhile.
SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return execute(s); });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return numParams(s, count); });
}

// value and indicator are deferred buffers in ODBC: the application must keep them valid until the
// statement is executed.
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT ioType,
                                   SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                                   SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                                   SQLLEN* indicator) {
  return enter<Stmt>(stmt, [&](Stmt& s) {
    return bindParameter(s, number, ioType, cType, sqlType, size, digits, value, bufferLength,
                         indicator);
  });
}

// Works in a loop with SQLPutData when a parameter's data is sent at execution. The locks are
// released between those calls, so the progress has to live in the statement.
SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* token) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return paramData(s, token); });
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return putData(s, data, length); });
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return numResultCols(s, count); });
}

// The bound buffers are filled by later fetches, so they must outlive this call.
SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
  return enter<Stmt>(
      stmt, [&](Stmt& s) { return bindCol(s, column, cType, value, bufferLength, indicator); });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return fetch(s); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return fetchScroll(s, orientation, offset); });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                             SQLPOINTER value, SQLLEN capacity, SQLLEN* indicator) {
  return enter<Stmt>(
      stmt, [&](Stmt& s) { return getData(s, column, cType, value, capacity, indicator); });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return rowCount(s, count); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return moreResults(s); });
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
  return enter<Stmt>(stmt, [&](Stmt& s) { return closeCursor(s, true); });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
  // No lock: the call being cancelled holds the statement's.
  Stmt* s = handleAs<Stmt>(stmt);
  // A handle that is not a live statement is still refused. Going round enter also means that the
  // diagnostics are not cleared here, where the running call may be adding to them.
  if (!s) return SQL_INVALID_HANDLE;
  return cancel(*s);
}

SQLRETURN SQL_API SQLSetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT type,
                                SQLSMALLINT subType, SQLLEN length, SQLSMALLINT precision,
                                SQLSMALLINT scale, SQLPOINTER data, SQLLEN* octetLength,
                                SQLLEN* indicator) {
  return enter<Desc>(desc, [&](Desc& d) {
    return setDescRec(d, record, type, subType, length, precision, scale, data, octetLength,
                      indicator);
  });
}

SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
  Desc* from = handleAs<Desc>(source);
  // The source is checked first, so a bad one leaves the target's diagnostics as they were.
  if (!from) return SQL_INVALID_HANDLE;
  return enter<Desc>(target, [&](Desc& to) {
    // Both statements' locks, in one go so that two copies the other way round cannot deadlock.
    std::scoped_lock guard(from->stmt->dbc->lock, from->stmt->lock);
    // enter has cleared the target's records; the source's are cleared by hand, as it takes part
    // in the call too.
    from->diag.clear();
    return copyDesc(*from, to);
  });
}

}  // extern "C"

#pragma GCC visibility pop
