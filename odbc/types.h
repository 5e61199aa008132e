// The server's types as ODBC sees them: a result column's SQL type and size from its
// description, and the rows SQLGetTypeInfo reports.
#pragma once

#include <string_view>
#include <vector>

#include "odbc/handles.h"
#include "odbc/odbc.h"
#include "varn/sql/driver.h"

namespace varn::odbc {

ColumnInfo describeColumn(const sql::ColumnType& c);
// SQL_C_CHAR-style display size of a column (SQL_DESC_DISPLAY_SIZE).
SQLLEN displaySize(const ColumnInfo& c);
SQLLEN octetLength(const ColumnInfo& c);
bool isUnsigned(SQLSMALLINT sqlType);
bool isCharacter(SQLSMALLINT sqlType);

// One row of SQLGetTypeInfo.
struct TypeInfo {
  std::string_view name;
  SQLSMALLINT sqlType;
  SQLINTEGER columnSize;
  std::string_view prefix, suffix, createParams;
  SQLSMALLINT caseSensitive, searchable, fixedPrecScale;
  SQLSMALLINT minScale, maxScale;
  SQLINTEGER radix;  // 0: NULL
};
const std::vector<TypeInfo>& typeInfos();

}  // namespace varn::odbc
