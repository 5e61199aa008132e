// Reading a result: its description, fetching (one row or a row array into bound columns), and
// SQLGetData piece by piece.
#include <cstring>

#include "odbc/convert.h"
#include "odbc/impl.h"
#include "odbc/types.h"

namespace varn::odbc {

namespace {

// The next row into s.row; false at the end (or on error, which `err` then holds).
bool nextRow(Stmt& s, std::optional<Error>& err) {
  if (s.maxRows > 0 && s.rowsRead >= s.maxRows) return false;
  if (!s.held.empty()) {
    s.row = std::move(s.held.front());
    s.held.pop_front();
    return true;
  }
  if (s.deferredError) {
    err = std::move(s.deferredError);
    s.deferredError.reset();
    return false;
  }
  if (!s.rows) return false;
  if (s.rows->next()) {
    s.row.resize(s.columns.size());
    std::vector<sql::ScanTarget> targets;
    targets.reserve(s.row.size());
    for (sql::Value& v : s.row) targets.emplace_back(&v);
    if (Status st = s.rows->scanInto(targets); !st.ok()) {
      err = st.error();
      return false;
    }
    return true;
  }
  err = s.rows->err();
  (void)s.rows->close();
  s.rows.reset();
  if (s.dbc->streaming == &s) s.dbc->streaming = nullptr;
  endCall(s);
  return false;
}

template <typename T>
T* shifted(T* base, SQLULEN row, SQLLEN elementBytes, const Stmt& s) {
  if (!base) return nullptr;
  auto* bytes = reinterpret_cast<char*>(base);
  if (s.rowBindOffset) bytes += *s.rowBindOffset;
  const SQLULEN stride =
      s.rowBindType == SQL_BIND_BY_COLUMN ? static_cast<SQLULEN>(elementBytes) : s.rowBindType;
  return reinterpret_cast<T*>(bytes + row * stride);
}

// The current row into the bound columns, as row `index` of the row array.
SQLRETURN deliverBound(Stmt& s, SQLULEN index) {
  SQLRETURN result = SQL_SUCCESS;
  for (const auto& [number, b] : s.cols) {
    if (number > s.columns.size() || (!b.value && !b.indicator)) continue;
    const ColumnInfo& column = s.columns[number - 1];
    const SQLSMALLINT cType = b.cType == SQL_C_DEFAULT ? defaultCType(column.sqlType) : b.cType;
    // The length word of a row-wise array need not be aligned: it is written by copy.
    SQLLEN* lengthAt = shifted(b.indicator, index, sizeof(SQLLEN), s);
    SQLLEN length = 0;
    Target t{cType,
             shifted(static_cast<char*>(b.value), index, elementSize(cType, b.bufferLength), s),
             b.bufferLength, lengthAt ? &length : nullptr, lengthAt ? &length : nullptr};
    const SQLRETURN rc = deliver(s.row[number - 1], column, t, nullptr, s.diag);
    if (lengthAt) std::memcpy(lengthAt, &length, sizeof length);
    if (rc == SQL_ERROR) return SQL_ERROR;
    if (rc == SQL_SUCCESS_WITH_INFO) result = SQL_SUCCESS_WITH_INFO;
  }
  return result;
}

SQLRETURN fail(Stmt& s, const Error& e) {
  afterFailure(*s.dbc, e);
  return s.diag.error(e);
}

}  // namespace

void closeResult(Stmt& s) {
  if (s.rows) {
    (void)s.rows->close();
    s.rows.reset();
  }
  if (s.dbc->streaming == &s) s.dbc->streaming = nullptr;
  s.held.clear();
  s.deferredError.reset();
  s.columns.clear();
  s.row.clear();
  s.hasResult = false;
  s.onRow = false;
  s.rowsRead = 0;
  s.dataColumn = 0;
  s.dataCached = false;
  s.dataCache.clear();
  endCall(s);
}

void bufferRest(Stmt& s) {
  std::optional<Error> err;
  std::deque<std::vector<sql::Value>> rest;
  const SQLULEN maxRows = s.maxRows;
  s.maxRows = 0;
  std::deque<std::vector<sql::Value>> ahead = std::move(s.held);
  s.held.clear();
  while (nextRow(s, err)) rest.push_back(std::move(s.row));
  s.maxRows = maxRows;
  for (auto& r : rest) ahead.push_back(std::move(r));
  s.held = std::move(ahead);
  s.deferredError = std::move(err);
  if (s.rows) {
    (void)s.rows->close();
    s.rows.reset();
  }
  if (s.dbc->streaming == &s) s.dbc->streaming = nullptr;
}

SQLRETURN numResultCols(Stmt& s, SQLSMALLINT* count) {
  if (count) *count = static_cast<SQLSMALLINT>(s.columns.size());
  return SQL_SUCCESS;
}

SQLRETURN describeCol(Stmt& s, SQLUSMALLINT column, const TextOut& name, SQLSMALLINT* nameLength,
                      SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                      SQLSMALLINT* nullable) {
  if (!s.hasResult) return s.diag.error("07005", "Prepared statement not a cursor-specification");
  if (column < 1 || column > s.columns.size()) {
    return s.diag.error("07009", "Invalid descriptor index");
  }
  const ColumnInfo& c = s.columns[column - 1];
  if (name.capacity < 0) return s.diag.error("HY090", "Invalid string or buffer length");
  name.write(c.name, nameLength, s.diag);
  if (type) *type = c.sqlType;
  if (size) *size = c.size;
  if (digits) *digits = c.digits;
  if (nullable) *nullable = c.nullable;
  return s.diag.success();
}

std::optional<ColumnField> columnField(const ColumnInfo& c, SQLUSMALLINT field) {
  switch (field) {
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_COLUMN_NAME:
      return ColumnField(std::string(c.name));
    case SQL_DESC_TYPE_NAME:
      return ColumnField(std::string(c.typeName));
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
      return ColumnField(std::string());
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
      return ColumnField(static_cast<SQLLEN>(c.sqlType));
    case SQL_DESC_LENGTH:
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION:
      return ColumnField(static_cast<SQLLEN>(c.size));
    case SQL_DESC_OCTET_LENGTH:
      return ColumnField(static_cast<SQLLEN>(octetLength(c)));
    case SQL_DESC_DISPLAY_SIZE:
      return ColumnField(static_cast<SQLLEN>(displaySize(c)));
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
      return ColumnField(static_cast<SQLLEN>(c.digits));
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
      return ColumnField(static_cast<SQLLEN>(c.nullable));
    case SQL_DESC_UNSIGNED:
      return ColumnField(static_cast<SQLLEN>(isUnsigned(c.sqlType) ? SQL_TRUE : SQL_FALSE));
    case SQL_DESC_FIXED_PREC_SCALE:
      return ColumnField(static_cast<SQLLEN>(SQL_FALSE));
    case SQL_DESC_AUTO_UNIQUE_VALUE:
      return ColumnField(static_cast<SQLLEN>(SQL_FALSE));
    case SQL_DESC_CASE_SENSITIVE:
      return ColumnField(static_cast<SQLLEN>(isCharacter(c.sqlType) ? SQL_TRUE : SQL_FALSE));
    case SQL_DESC_SEARCHABLE:
      return ColumnField(static_cast<SQLLEN>(
          c.sqlType == SQL_LONGVARBINARY || c.sqlType == SQL_LONGVARCHAR ? SQL_PRED_CHAR
                                                                         : SQL_SEARCHABLE));
    case SQL_DESC_UPDATABLE:
      return ColumnField(static_cast<SQLLEN>(SQL_ATTR_READWRITE_UNKNOWN));
    case SQL_DESC_UNNAMED:
      return ColumnField(static_cast<SQLLEN>(c.name.empty() ? SQL_UNNAMED : SQL_NAMED));
    case SQL_DESC_NUM_PREC_RADIX:
      return ColumnField(static_cast<SQLLEN>(c.sqlType == SQL_REAL || c.sqlType == SQL_DOUBLE ? 2
                                             : isUnsigned(c.sqlType)                          ? 0
                                                                     : 10));
    default:
      return std::nullopt;
  }
}

SQLRETURN colAttribute(Stmt& s, SQLUSMALLINT column, SQLUSMALLINT field, const TextOut& text,
                       SQLSMALLINT* length, SQLLEN* number) {
  if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
    if (number) *number = static_cast<SQLLEN>(s.columns.size());
    return SQL_SUCCESS;
  }
  if (!s.hasResult) return s.diag.error("07005", "Prepared statement not a cursor-specification");
  if (column < 1 || column > s.columns.size()) {
    return s.diag.error("07009", "Invalid descriptor index");
  }
  const auto value = columnField(s.columns[column - 1], field);
  if (!value) return s.diag.error("HY091", "Invalid descriptor field identifier");
  if (const auto* n = std::get_if<SQLLEN>(&*value)) {
    if (number) *number = *n;
    return SQL_SUCCESS;
  }
  text.write(std::get<std::string>(*value), length, s.diag);
  return s.diag.success();
}

SQLRETURN fetch(Stmt& s) {
  if (!s.hasResult) return s.diag.error("24000", "Invalid cursor state: no result");
  s.dataColumn = 0;
  s.dataCached = false;
  s.dataCache.clear();
  SQLULEN fetched = 0;
  SQLRETURN result = SQL_SUCCESS;
  for (; fetched < s.rowArraySize; ++fetched) {
    std::optional<Error> err;
    if (!nextRow(s, err)) {
      if (err) {
        s.onRow = false;
        if (s.rowsFetched) *s.rowsFetched = fetched;
        return fail(s, *err);
      }
      break;
    }
    ++s.rowsRead;
    const SQLRETURN rc = deliverBound(s, fetched);
    if (s.rowStatus) {
      s.rowStatus[fetched] = rc == SQL_ERROR               ? SQL_ROW_ERROR
                             : rc == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO
                                                           : SQL_ROW_SUCCESS;
    }
    if (rc == SQL_ERROR) {
      result = s.rowArraySize == 1 ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
    } else if (rc == SQL_SUCCESS_WITH_INFO && result == SQL_SUCCESS) {
      result = SQL_SUCCESS_WITH_INFO;
    }
  }
  if (s.rowStatus) {
    for (SQLULEN i = fetched; i < s.rowArraySize; ++i) s.rowStatus[i] = SQL_ROW_NOROW;
  }
  if (s.rowsFetched) *s.rowsFetched = fetched;
  s.onRow = fetched > 0;
  if (fetched == 0) return SQL_NO_DATA;
  return result;
}

SQLRETURN fetchScroll(Stmt& s, SQLSMALLINT orientation, SQLLEN) {
  if (orientation != SQL_FETCH_NEXT) {
    return s.diag.error("HY106", "Fetch type out of range: the cursor is forward-only");
  }
  return fetch(s);
}

SQLRETURN getData(Stmt& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                  SQLLEN capacity, SQLLEN* indicator) {
  if (!s.hasResult || !s.onRow)
    return s.diag.error("24000", "Invalid cursor state: no current row");
  if (column < 1 || column > s.columns.size()) {
    return s.diag.error("07009", "Invalid descriptor index");
  }
  if (s.rowArraySize > 1) {
    return s.diag.error("HYC00", "Optional feature not implemented: SQLGetData with a row array");
  }
  if (capacity < 0) return s.diag.error("HY090", "Invalid string or buffer length");
  if (column != s.dataColumn) {
    s.dataColumn = column;
    s.dataOffset = 0;
    s.dataCached = false;
    s.dataCache.clear();
  }
  Pieces pieces{&s.dataCache, &s.dataCached, &s.dataOffset};
  Target t{cType, value, capacity, indicator, indicator};
  const SQLSMALLINT resolved =
      cType == SQL_C_DEFAULT ? defaultCType(s.columns[column - 1].sqlType) : cType;
  const bool piecewise =
      resolved == SQL_C_CHAR || resolved == SQL_C_WCHAR || resolved == SQL_C_BINARY;
  if (!piecewise && s.dataCached) return SQL_NO_DATA;  // a fixed-size value is read once
  const SQLRETURN rc = deliver(s.row[column - 1], s.columns[column - 1], t, &pieces, s.diag);
  if (!piecewise) s.dataCached = true;
  return rc;
}

SQLRETURN rowCount(Stmt& s, SQLLEN* count) {
  if (count) *count = s.rowCount;
  return SQL_SUCCESS;
}

SQLRETURN moreResults(Stmt& s) {
  // One result per statement: what is left of it is discarded.
  closeResult(s);
  return SQL_NO_DATA;
}

}  // namespace varn::odbc
