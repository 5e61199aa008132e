// A statement's attributes, its freeing options, and cancellation.
#include <algorithm>
#include <cctype>
#include <chrono>

#include "odbc/impl.h"
#include "odbc/sqlstate.h"

namespace varn::odbc {

Context startCall(Stmt& s) {
  Context ctx = Context::background().withCancel();
  std::lock_guard guard(s.cancelLock);
  s.running = ctx;
  if (s.queryTimeout > 0) return ctx.withTimeout(std::chrono::seconds(s.queryTimeout));
  return ctx;
}

void endCall(Stmt& s) {
  std::lock_guard guard(s.cancelLock);
  s.running.reset();
}

SQLRETURN cancel(Stmt& s) {
  // Called without the statement's lock: the call it cancels holds it.
  std::lock_guard guard(s.cancelLock);
  if (s.running) s.running->cancel();
  return SQL_SUCCESS;
}

SQLRETURN setStmtAttr(Stmt& s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  const auto v = reinterpret_cast<SQLULEN>(value);
  switch (attr) {
    case SQL_ATTR_QUERY_TIMEOUT:
      s.queryTimeout = v;
      return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
      s.maxRows = v;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
      if (v == 0) return s.diag.error("HY024", "Invalid attribute value");
      s.paramsetSize = v;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE:
      s.paramBindType = v;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      s.paramsProcessed = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
      s.paramStatus = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      s.paramBindOffset = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      if (v == 0) return s.diag.error("HY024", "Invalid attribute value");
      s.rowArraySize = v;
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE:
      s.rowBindType = v;
      return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      s.rowsFetched = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
      s.rowStatus = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      s.rowBindOffset = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_TYPE:
      if (v != SQL_CURSOR_FORWARD_ONLY) {
        s.diag.warn("01S02", "Option value changed: only forward-only cursors");
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    case SQL_ATTR_CONCURRENCY:
      if (v != SQL_CONCUR_READ_ONLY) {
        s.diag.warn("01S02", "Option value changed: cursors are read-only");
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN:
      if (v != SQL_NOSCAN_OFF && v != SQL_NOSCAN_ON) {
        return s.diag.error("HY024", "Invalid attribute value");
      }
      s.noscan = v;
      return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_USE_BOOKMARKS:
      if (v != 0 && (attr == SQL_ATTR_CURSOR_SCROLLABLE || attr == SQL_ATTR_USE_BOOKMARKS)) {
        return s.diag.error("HYC00", "Optional feature not implemented");
      }
      return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
      // A null handle or the statement's own descriptor keeps the implicit one; there are no
      // explicit descriptors to assign.
      if (!value || value == (attr == SQL_ATTR_APP_ROW_DESC ? &s.ard : &s.apd)) return SQL_SUCCESS;
      return s.diag.error("HY024", "Invalid attribute value: not this statement's descriptor");
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      return s.diag.error("HY017", "Invalid use of an automatically allocated descriptor handle");
    default:
      return s.diag.error("HY092", "Invalid attribute/option identifier");
  }
}

SQLRETURN getStmtAttr(Stmt& s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  SQLULEN v = 0;
  SQLPOINTER p = nullptr;
  bool pointer = false;
  switch (attr) {
    case SQL_ATTR_QUERY_TIMEOUT:
      v = s.queryTimeout;
      break;
    case SQL_ATTR_MAX_ROWS:
      v = s.maxRows;
      break;
    case SQL_ATTR_NOSCAN:
      v = s.noscan;
      break;
    case SQL_ATTR_PARAMSET_SIZE:
      v = s.paramsetSize;
      break;
    case SQL_ATTR_PARAM_BIND_TYPE:
      v = s.paramBindType;
      break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      v = s.rowArraySize;
      break;
    case SQL_ATTR_ROW_BIND_TYPE:
      v = s.rowBindType;
      break;
    case SQL_ATTR_CURSOR_TYPE:
      v = SQL_CURSOR_FORWARD_ONLY;
      break;
    case SQL_ATTR_CONCURRENCY:
      v = SQL_CONCUR_READ_ONLY;
      break;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      v = SQL_NONSCROLLABLE;
      break;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      v = SQL_INSENSITIVE;
      break;
    case SQL_ATTR_ROW_NUMBER:
      v = s.onRow ? s.rowsRead : 0;
      break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      p = s.paramsProcessed, pointer = true;
      break;
    case SQL_ATTR_PARAM_STATUS_PTR:
      p = s.paramStatus, pointer = true;
      break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      p = s.rowsFetched, pointer = true;
      break;
    case SQL_ATTR_ROW_STATUS_PTR:
      p = s.rowStatus, pointer = true;
      break;
    case SQL_ATTR_APP_ROW_DESC:
      p = &s.ard, pointer = true;
      break;
    case SQL_ATTR_APP_PARAM_DESC:
      p = &s.apd, pointer = true;
      break;
    case SQL_ATTR_IMP_ROW_DESC:
      p = &s.ird, pointer = true;
      break;
    case SQL_ATTR_IMP_PARAM_DESC:
      p = &s.ipd, pointer = true;
      break;
    default:
      return s.diag.error("HY092", "Invalid attribute/option identifier");
  }
  if (value) {
    if (pointer) {
      *static_cast<SQLPOINTER*>(value) = p;
    } else {
      *static_cast<SQLULEN*>(value) = v;
    }
  }
  if (length) *length = pointer ? sizeof(SQLPOINTER) : sizeof(SQLULEN);
  return SQL_SUCCESS;
}

SQLRETURN closeCursor(Stmt& s, bool mustBeOpen) {
  if (mustBeOpen && !s.hasResult) return s.diag.error("24000", "Invalid cursor state");
  closeResult(s);
  return SQL_SUCCESS;
}

SQLRETURN setCursorName(Stmt& s, const std::string& name) {
  if (s.hasResult) return s.diag.error("24000", "Invalid cursor state");
  if (name.empty() || name.starts_with("SQL_CUR") || name.starts_with("SQLCUR")) {
    return s.diag.error("34000", "Invalid cursor name");
  }
  for (const Stmt* other : s.dbc->statements) {
    // Cursor names compare without regard to case, as identifiers do.
    if (other != &s && std::ranges::equal(other->cursorName, name, [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return s.diag.error("3C000", "Duplicate cursor name");
    }
  }
  s.cursorName = name;
  return SQL_SUCCESS;
}

SQLRETURN getCursorName(Stmt& s, const TextOut& out, SQLSMALLINT* length) {
  return out.write(s.cursorName, length, s.diag) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN freeStmt(Stmt& s, SQLUSMALLINT option) {
  switch (option) {
    case SQL_CLOSE:
      return closeCursor(s, false);
    case SQL_UNBIND:
      s.cols.clear();
      return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
      s.params.clear();
      return SQL_SUCCESS;
    default:
      return s.diag.error("HY092", "Invalid attribute/option identifier");
  }
}

}  // namespace varn::odbc
