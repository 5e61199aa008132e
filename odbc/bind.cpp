// SQLBindParameter and SQLBindCol: what the application's buffers are, checked as it binds them.
#include "odbc/convert.h"
#include "odbc/impl.h"

namespace varn::odbc {

namespace {

bool knownCType(SQLSMALLINT c) {
  switch (c) {
    case SQL_C_DEFAULT:
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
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
    case SQL_C_BINARY:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_GUID:
      return true;
    default:
      return c >= SQL_C_INTERVAL_YEAR && c <= SQL_C_INTERVAL_MINUTE_TO_SECOND;
  }
}

}  // namespace

SQLRETURN bindParameter(Stmt& s, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                        SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* indicator) {
  if (number < 1) return s.diag.error("07009", "Invalid descriptor index");
  if (ioType == SQL_PARAM_OUTPUT_STREAM || ioType == SQL_PARAM_INPUT_OUTPUT_STREAM) {
    return s.diag.error("HYC00", "Optional feature not implemented: streamed output parameters");
  }
  if (ioType != SQL_PARAM_INPUT && ioType != SQL_PARAM_OUTPUT && ioType != SQL_PARAM_INPUT_OUTPUT) {
    return s.diag.error("HY105", "Invalid parameter type");
  }
  if (!knownCType(cType)) return s.diag.error("HY003", "Invalid application buffer type");
  if (bufferLength < 0) return s.diag.error("HY090", "Invalid string or buffer length");
  if (!value && !indicator) return s.diag.error("HY009", "Invalid use of null pointer");
  ParamBinding p;
  p.ioType = ioType;
  p.cType = cType == SQL_C_DEFAULT ? defaultCType(sqlType) : cType;
  p.sqlType = sqlType;
  p.columnSize = size;
  p.digits = digits;
  p.value = value;
  p.bufferLength = bufferLength;
  p.indicator = indicator;
  s.params[number] = p;
  return SQL_SUCCESS;
}

SQLRETURN bindCol(Stmt& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                  SQLLEN bufferLength, SQLLEN* indicator) {
  if (column < 1)
    return s.diag.error("07009", "Invalid descriptor index: bookmarks are not supported");
  if (!value && !indicator) {
    s.cols.erase(column);  // unbinds the column
    return SQL_SUCCESS;
  }
  if (!knownCType(cType)) return s.diag.error("HY003", "Invalid application buffer type");
  if (bufferLength < 0) return s.diag.error("HY090", "Invalid string or buffer length");
  s.cols[column] = ColBinding{cType, value, bufferLength, indicator};
  return SQL_SUCCESS;
}

}  // namespace varn::odbc
