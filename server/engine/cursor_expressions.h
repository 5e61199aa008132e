// Cursor expressions: `CURSOR(SELECT ...)` in a query's select list makes a column whose value,
// in each row, is a result set of its own (the nested query may refer to the row's tables).
//
// SQLite has no such values, so the expression is rewritten into a correlated subquery that packs
// the nested rows into one BLOB with the aggregate VARN_CURSOR_ROWS; the protocol layer unpacks
// it into rows the client opens one after another. The nested query names its columns (no `*`),
// its values are numbers, texts, byte strings or NULL, and it holds no cursor expression itself.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/cell.h"
#include "server/engine/stored_cells.h"
#include "varn/result.h"

namespace varn::server {

// Where a cursor column sits among the query's result columns, and what its rows are called.
struct CursorColumn {
  // Counted from the first column, or (after a `*`, whose width is known only to SQLite) from
  // the last, 0 being the last.
  std::size_t index = 0;
  bool fromEnd = false;
  std::vector<std::string> names;
};

struct CursorRewrite {
  std::string sql;  // for SQLite
  std::vector<CursorColumn> columns;
};

// nullopt when the select list holds no cursor expression; an error for one this server does not
// serve.
Result<std::optional<CursorRewrite>> rewriteCursorExpressions(std::string_view sql);

// The position of `column` among `count` result columns; an error when it lies outside them.
Result<std::size_t> cursorColumnIndex(const CursorColumn& column, std::size_t count);

// Registers VARN_CURSOR_ROWS on a connection.
Status installCursorRows(sqlite3* db);

// A nested result from the value VARN_CURSOR_ROWS made, its columns named `names`. Each column
// takes the type of its values (DOUBLE for integers mixed with floats, VARCHAR for other mixes
// and for a column of NULLs only). A value that is not such a packing is an error.
struct NestedResult {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Cell>> rows;
};
Result<NestedResult> unpackCursorRows(std::span<const std::uint8_t> packed,
                                      const std::vector<std::string>& names);

}  // namespace varn::server
