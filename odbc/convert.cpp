#include "odbc/convert.h"

namespace varn::odbc {

SQLSMALLINT defaultCType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_GUID:
      return SQL_C_CHAR;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return SQL_C_WCHAR;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TINYINT:
      return SQL_C_STINYINT;
    case SQL_SMALLINT:
      return SQL_C_SSHORT;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    case SQL_TYPE_DATE:
      return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
      return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TYPE_TIMESTAMP;
    default:
      return SQL_C_CHAR;
  }
}

SQLRETURN deliver(const sql::Value& v, const ColumnInfo& column, const Target& t, Pieces* pieces,
                  Diagnostics& diag) {
  const SQLSMALLINT cType = t.cType == SQL_C_DEFAULT ? defaultCType(column.sqlType) : t.cType;
  const Target target{cType, t.buffer, t.capacity, t.length, t.indicator};
  if (sql::scan_detail::isNull(v)) {
    if (pieces && *pieces->filled) return SQL_NO_DATA;  // the NULL was reported already
    if (!t.indicator) return diag.error("22002", "Indicator variable required but not supplied");
    *t.indicator = SQL_NULL_DATA;
    if (pieces) *pieces->filled = true;
    return SQL_SUCCESS;
  }
  switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
      return family::deliverText(v, column, target, pieces, diag);
    case SQL_C_BINARY:
      return family::deliverBinary(v, column, target, pieces, diag);
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
      return family::deliverDateTime(v, column, target, diag);
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_TINYINT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SHORT:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_LONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_NUMERIC:
      return family::deliverNumber(v, column, target, diag);
    default:
      return diag.error("07006", "Restricted data type attribute violation: C type " +
                                     std::to_string(cType) + " is not supported");
  }
}

SQLRETURN parameterValue(const ParamBinding& p, const void* data, SQLLEN length, sql::Value& out,
                         Diagnostics& diag) {
  SQLRETURN rc = SQL_SUCCESS;
  if (family::textParameter(p, data, length, out) || family::numberParameter(p, data, out) ||
      family::binaryParameter(p, data, length, out)) {
    return SQL_SUCCESS;
  }
  if (family::dateTimeParameter(p, data, out, diag, rc)) return rc;
  return diag.error(
      "HYC00", "Optional feature not implemented: parameter C type " + std::to_string(p.cType));
}

SQLLEN elementSize(SQLSMALLINT cType, SQLLEN bufferLength) {
  switch (cType) {
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_TINYINT:
      return 1;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SHORT:
      return 2;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_LONG:
    case SQL_C_FLOAT:
      return 4;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_DOUBLE:
      return 8;
    case SQL_C_NUMERIC:
      return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
      return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME:
      return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP:
      return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_GUID:
      return sizeof(SQLGUID);
    default:
      if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
        return sizeof(SQL_INTERVAL_STRUCT);
      }
      return bufferLength;
  }
}

namespace family {

SQLRETURN deliverPieces(const std::string& whole, std::size_t& offset, std::size_t terminator,
                        const Target& t, bool piecewise, Diagnostics& diag) {
  if (piecewise && offset > 0 && offset >= whole.size()) return SQL_NO_DATA;
  const std::size_t rest = whole.size() - offset;
  const SQLLEN full = static_cast<SQLLEN>(rest);
  if (t.length) *t.length = full;
  if (t.indicator && t.indicator != t.length) *t.indicator = full;
  if (!t.buffer) return SQL_SUCCESS;
  if (t.capacity < 0) return diag.error("HY090", "Invalid string or buffer length");
  const std::size_t capacity = static_cast<std::size_t>(t.capacity);
  if (capacity < terminator) {
    diag.warn("01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  std::size_t n = std::min(rest, capacity - terminator);
  if (terminator == 1 && n < rest) {
    // Keep UTF-8 sequences whole across pieces.
    while (n > 0 && (static_cast<unsigned char>(whole[offset + n]) & 0xC0) == 0x80) --n;
  } else if (terminator == 2) {
    n -= n % 2;
  }
  auto* out = static_cast<char*>(t.buffer);
  std::copy_n(whole.data() + offset, n, out);
  std::fill_n(out + n, terminator, '\0');
  if (n < rest) {
    if (piecewise) offset += n;
    diag.warn("01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  if (piecewise) offset = whole.size() + (whole.empty() ? 1 : 0);
  return SQL_SUCCESS;
}

}  // namespace family

}  // namespace varn::odbc
