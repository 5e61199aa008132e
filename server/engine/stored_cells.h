// Values as SQLite stores them, and their conversion to the typed cell of a result column.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <optional>
#include <string>

#include "server/engine/cell.h"
#include "server/engine/type_map.h"
#include "varn/result.h"

namespace varn::server {

struct ColumnInfo {
  std::string name;  // the label the query gives the column
  ColumnType type;
  std::string tableName;   // empty for expressions
  std::string schemaName;  // empty for expressions
  bool nullable = true;
  bool identity = false;
  bool readonly = false;
};

// A failed SQLite call as the error a client is sent.
Error sqliteError(sqlite3* db, int rc);

// Column i of the current row as SQLite stores it (NULL, int64, double, text or bytes), into
// `cell`, whose text buffer is reused: rows are read one after another into the same cells.
void readStoredCell(sqlite3_stmt* stmt, int i, Cell& cell);

// SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
int storageClassOf(const Cell& cell);

// What a cell holds in memory, for the bound on what a result may hold.
std::size_t heldBytes(const Cell& cell);

// Replaces a stored value by the typed cell of `column`, in place; a value that does not fit the
// column's type is an error.
Status convertCell(Cell& cell, const ColumnInfo& column);

// The shortest text that reads back as `v`.
std::string numberText(double v);
// The whole of `s` as a double.
std::optional<double> parseDouble(const std::string& s);

}  // namespace varn::server
