// SQLGetDiagRec and SQLGetDiagField over a handle's records.
#include <cstring>

#include "odbc/impl.h"

namespace varn::odbc {

namespace {

// The type code is checked against the four handle kinds before findHandle sees it, so another
// code gives null and both readers answer SQL_INVALID_HANDLE. They need no more than the base
// Handle, for its lock and diag.
Handle* anyHandle(SQLSMALLINT type, SQLHANDLE h) {
  return type == SQL_HANDLE_ENV || type == SQL_HANDLE_DBC || type == SQL_HANDLE_STMT ||
                 type == SQL_HANDLE_DESC
             ? findHandle(h, type)
             : nullptr;
}

}  // namespace

// Takes the handle's lock itself instead of going through enter, because enter would clear the
// very records that are asked for.
SQLRETURN getDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLPOINTER state,
                     SQLINTEGER* native, const TextOut& message, SQLSMALLINT* length) {
  Handle* h = anyHandle(type, handle);
  if (!h) return SQL_INVALID_HANDLE;
  std::lock_guard guard(h->lock);
  // Must come before the casts below: as a std::size_t, a negative record would be huge and pass
  // for the end of the list, and record 0 would index before the first element.
  if (record < 1 || message.capacity < 0) return SQL_ERROR;
  const auto& records = h->diag.records();
  if (static_cast<std::size_t>(record) > records.size()) return SQL_NO_DATA;
  const DiagRecord& r = records[static_cast<std::size_t>(record) - 1];
  // The state is written whole, with no capacity to check: five characters and a zero, so the
  // caller's buffer must hold six SQLWCHARs or six bytes. Its width follows that of the message.
  if (state) {
    if (message.wide) {
      auto* out = static_cast<SQLWCHAR*>(state);
      for (std::size_t i = 0; i < 5; ++i) out[i] = static_cast<SQLWCHAR>(r.state[i]);
      out[5] = 0;
    } else {
      std::memcpy(state, r.state.c_str(), 6);
    }
  }
  if (native) *native = r.native;
  // The text's own truncation must not add a record to the records being read.
  Diagnostics scratch;
  const bool fit = message.write(r.message, length, scratch);
  return fit ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN getDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                       SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length, bool wide) {
  Handle* h = anyHandle(type, handle);
  if (!h) return SQL_INVALID_HANDLE;
  std::lock_guard guard(h->lock);
  const auto& records = h->diag.records();
  Diagnostics scratch;
  const TextOut out{value, capacity, wide, true};
  const auto text = [&](std::string_view v) {
    return out.write(v, length, scratch) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
  };
  // Header fields.
  switch (field) {
    // Header fields are answered before record is looked at, so they work with record 0 and with
    // an empty list.
    case SQL_DIAG_NUMBER:
      if (value) *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(records.size());
      return SQL_SUCCESS;
    case SQL_DIAG_RETURNCODE:
      if (value) *static_cast<SQLRETURN*>(value) = records.empty() ? SQL_SUCCESS : SQL_ERROR;
      return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
      if (type != SQL_HANDLE_STMT) return SQL_ERROR;
      if (value) *static_cast<SQLLEN*>(value) = h->diag.rowCount();
      return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION:
      return text("");
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      if (value) *static_cast<SQLINTEGER*>(value) = SQL_DIAG_UNKNOWN_STATEMENT;
      return SQL_SUCCESS;
    default:
      break;
  }
  // From here the field belongs to one record, counted from 1. With two records, 1 and 2 are read,
  // 3 gives SQL_NO_DATA and 0 gives SQL_ERROR.
  if (record < 1) return SQL_ERROR;
  if (static_cast<std::size_t>(record) > records.size()) return SQL_NO_DATA;
  const DiagRecord& r = records[static_cast<std::size_t>(record) - 1];
  switch (field) {
    case SQL_DIAG_SQLSTATE:
      return text(r.state);
    case SQL_DIAG_NATIVE:
      if (value) *static_cast<SQLINTEGER*>(value) = r.native;
      return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
      return text(r.message);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      // The origin follows from the state's first two characters: "IM001" gives "ODBC 3.0",
      // "HY090" gives "ISO 9075".
      return text(r.state.starts_with("IM") ? "ODBC 3.0" : "ISO 9075");
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      return text("");
    case SQL_DIAG_ROW_NUMBER:
      if (value) *static_cast<SQLLEN*>(value) = r.row;
      return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
      if (value) *static_cast<SQLINTEGER*>(value) = SQL_COLUMN_NUMBER_UNKNOWN;
      return SQL_SUCCESS;
    default:
      return SQL_ERROR;
  }
}

}  // namespace varn::odbc
