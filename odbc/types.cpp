#include "odbc/types.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace varn::odbc {

namespace {

constexpr SQLULEN kLobSize = 2147483647;
constexpr SQLULEN kVarcharSize = 32767;

struct Mapping {
  std::string_view name;
  SQLSMALLINT sqlType;
  SQLULEN size;  // 0: the column's own length or precision
  SQLSMALLINT digits;
};

// The server's type names (upper case, as the description gives them) and what each reports.
constexpr Mapping kTypes[] = {
    {"INT", SQL_INTEGER, 10, 0},
    {"INTEGER", SQL_INTEGER, 10, 0},
    {"PLS_INTEGER", SQL_INTEGER, 10, 0},
    {"BIGINT", SQL_BIGINT, 19, 0},
    {"SMALLINT", SQL_SMALLINT, 5, 0},
    {"TINYINT", SQL_TINYINT, 3, 0},
    {"BYTE", SQL_TINYINT, 3, 0},
    {"BIT", SQL_BIT, 1, 0},
    {"BOOLEAN", SQL_BIT, 1, 0},
    {"BOOL", SQL_BIT, 1, 0},
    {"REAL", SQL_REAL, 7, 0},
    {"FLOAT", SQL_DOUBLE, 15, 0},
    {"DOUBLE", SQL_DOUBLE, 15, 0},
    {"DOUBLE PRECISION", SQL_DOUBLE, 15, 0},
    {"DECIMAL", SQL_DECIMAL, 0, 0},
    {"DEC", SQL_DECIMAL, 0, 0},
    {"NUMERIC", SQL_NUMERIC, 0, 0},
    {"NUMBER", SQL_DECIMAL, 0, 0},
    {"CHAR", SQL_CHAR, 0, 0},
    {"CHARACTER", SQL_CHAR, 0, 0},
    {"VARCHAR", SQL_VARCHAR, 0, 0},
    {"VARCHAR2", SQL_VARCHAR, 0, 0},
    {"TEXT", SQL_LONGVARCHAR, kLobSize, 0},
    {"LONGVARCHAR", SQL_LONGVARCHAR, kLobSize, 0},
    {"CLOB", SQL_LONGVARCHAR, kLobSize, 0},
    {"BINARY", SQL_BINARY, 0, 0},
    {"VARBINARY", SQL_VARBINARY, 0, 0},
    {"RAW", SQL_VARBINARY, 0, 0},
    {"BLOB", SQL_LONGVARBINARY, kLobSize, 0},
    {"IMAGE", SQL_LONGVARBINARY, kLobSize, 0},
    {"LONGVARBINARY", SQL_LONGVARBINARY, kLobSize, 0},
    {"DATE", SQL_TYPE_DATE, 10, 0},
    {"TIME", SQL_TYPE_TIME, 8, 0},
    {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 26, 6},
    {"DATETIME", SQL_TYPE_TIMESTAMP, 26, 6},
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

ColumnInfo describeColumn(const sql::ColumnType& c) {
  ColumnInfo info;
  info.name = c.name;
  info.typeName = upper(c.databaseTypeName);
  // "DECIMAL(10,2)", "VARCHAR(20)": the name before the bracket decides.
  std::string base = info.typeName.substr(0, info.typeName.find('('));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  const Mapping* m = nullptr;
  for (const Mapping& t : kTypes) {
    if (t.name == base) m = &t;
  }
  if (!m && base.starts_with("TIMESTAMP")) m = &kTypes[std::size(kTypes) - 2];  // WITH TIME ZONE
  if (m) {
    info.sqlType = m->sqlType;
    info.size = m->size;
    info.digits = m->digits;
  } else {
    info.sqlType = SQL_VARCHAR;  // intervals, composites and the rest travel as text
  }
  if (info.sqlType == SQL_DECIMAL || info.sqlType == SQL_NUMERIC) {
    info.size = static_cast<SQLULEN>(c.precision.value_or(38));
    if (info.size == 0) info.size = 38;
    info.digits = static_cast<SQLSMALLINT>(c.scale.value_or(0));
  } else if (info.size == 0) {
    info.size = c.length && *c.length > 0 ? static_cast<SQLULEN>(*c.length) : kVarcharSize;
  }
  if (info.sqlType == SQL_TYPE_TIMESTAMP && c.scale) {
    info.digits = static_cast<SQLSMALLINT>(*c.scale);
    info.size = info.digits > 0 ? 20 + static_cast<SQLULEN>(info.digits) : 19;
  }
  if (c.nullable) info.nullable = *c.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
  return info;
}

bool isCharacter(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
         t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

bool isUnsigned(SQLSMALLINT t) {
  return !(t == SQL_INTEGER || t == SQL_BIGINT || t == SQL_SMALLINT || t == SQL_TINYINT ||
           t == SQL_REAL || t == SQL_DOUBLE || t == SQL_FLOAT || t == SQL_DECIMAL ||
           t == SQL_NUMERIC);
}

SQLLEN displaySize(const ColumnInfo& c) {
  switch (c.sqlType) {
    case SQL_INTEGER:
      return 11;
    case SQL_BIGINT:
      return 20;
    case SQL_SMALLINT:
      return 6;
    case SQL_TINYINT:
      return 4;
    case SQL_BIT:
      return 1;
    case SQL_REAL:
      return 14;
    case SQL_DOUBLE:
    case SQL_FLOAT:
      return 24;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return static_cast<SQLLEN>(c.size) + 2;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return c.size >= kLobSize / 2 ? static_cast<SQLLEN>(kLobSize)
                                    : static_cast<SQLLEN>(c.size) * 2;
    default:
      return static_cast<SQLLEN>(c.size);
  }
}

SQLLEN octetLength(const ColumnInfo& c) {
  switch (c.sqlType) {
    case SQL_INTEGER:
    case SQL_REAL:
      return 4;
    case SQL_BIGINT:
    case SQL_DOUBLE:
    case SQL_FLOAT:
      return 8;
    case SQL_SMALLINT:
      return 2;
    case SQL_TINYINT:
    case SQL_BIT:
      return 1;
    case SQL_TYPE_DATE:
      return sizeof(SQL_DATE_STRUCT);
    case SQL_TYPE_TIME:
      return sizeof(SQL_TIME_STRUCT);
    case SQL_TYPE_TIMESTAMP:
      return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return static_cast<SQLLEN>(c.size) + 2;
    default:
      return static_cast<SQLLEN>(c.size);
  }
}

const std::vector<TypeInfo>& typeInfos() {
  // Ordered by DATA_TYPE, then by how closely the type matches, as ODBC asks.
  static const std::vector<TypeInfo> kInfos = {
      {"BIT", SQL_BIT, 1, "", "", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 0},
      {"TINYINT", SQL_TINYINT, 3, "", "", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 10},
      {"BIGINT", SQL_BIGINT, 19, "", "", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 10},
      {"BLOB", SQL_LONGVARBINARY, 2147483647, "", "", "", SQL_FALSE, SQL_PRED_NONE, SQL_FALSE, 0, 0,
       0},
      {"VARBINARY", SQL_VARBINARY, 32767, "0x", "", "length", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE,
       0, 0, 0},
      {"BINARY", SQL_BINARY, 32767, "0x", "", "length", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0,
       0},
      {"CLOB", SQL_LONGVARCHAR, 2147483647, "'", "'", "", SQL_TRUE, SQL_PRED_CHAR, SQL_FALSE, 0, 0,
       0},
      {"CHAR", SQL_CHAR, 32767, "'", "'", "length", SQL_TRUE, SQL_SEARCHABLE, SQL_FALSE, 0, 0, 0},
      {"NUMERIC", SQL_NUMERIC, 38, "", "", "precision,scale", SQL_FALSE, SQL_PRED_BASIC, SQL_TRUE,
       0, 38, 10},
      {"DECIMAL", SQL_DECIMAL, 38, "", "", "precision,scale", SQL_FALSE, SQL_PRED_BASIC, SQL_TRUE,
       0, 38, 10},
      {"INT", SQL_INTEGER, 10, "", "", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 10},
      {"SMALLINT", SQL_SMALLINT, 5, "", "", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 10},
      {"REAL", SQL_REAL, 7, "", "", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 2},
      {"DOUBLE", SQL_DOUBLE, 15, "", "", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 2},
      {"VARCHAR", SQL_VARCHAR, 32767, "'", "'", "length", SQL_TRUE, SQL_SEARCHABLE, SQL_FALSE, 0, 0,
       0},
      {"DATE", SQL_TYPE_DATE, 10, "DATE'", "'", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 0},
      {"TIME", SQL_TYPE_TIME, 8, "TIME'", "'", "", SQL_FALSE, SQL_PRED_BASIC, SQL_FALSE, 0, 0, 0},
      {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 26, "TIMESTAMP'", "'", "", SQL_FALSE, SQL_PRED_BASIC,
       SQL_FALSE, 0, 6, 0},
  };
  return kInfos;
}

}  // namespace varn::odbc
