// A query's rows read from SQLite as the client asks for them, so that a large result is never
// held whole and its first page goes out before its last row is read.
//
// A cursor keeps its SQLite statement stepping, and with it a read transaction, until its rows
// end. What a session runs meanwhile must not change what an open cursor reads, nor be held back
// by it (SQLite commits an auto-commit write only once no statement of the connection is active):
// before a statement that changes data or ends a transaction runs, the connection's open cursors
// read their remaining rows into memory and let SQLite go (OpenCursors::settleBefore), which is
// what a result read whole at execution would have seen.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "server/engine/cell.h"
#include "server/engine/stored_cells.h"
#include "server/engine/table_versions.h"
#include "varn/result.h"

namespace varn::server {

class RowCursor;

// The cursors of one connection that still step their SQLite statement.
class OpenCursors {
 public:
  void add(RowCursor* cursor);
  void remove(RowCursor* cursor);
  // Before `stmt` runs: a statement that may change data or end a transaction (`changes`) lets
  // every cursor go to memory first, any other statement the cursor of its own SQLite statement.
  void settleBefore(sqlite3_stmt* stmt, bool changes);

 private:
  std::vector<RowCursor*> cursors_;
};

// Where a cursor reads: a bound statement that has not been stepped yet.
struct CursorSource {
  sqlite3* db = nullptr;
  std::shared_ptr<sqlite3_stmt> stmt;
  std::shared_ptr<OpenCursors> open;
  // The most the rows a cursor reads ahead may take; past it the cursor fails.
  std::size_t maxHeldBytes = 0;
};

class RowCursor {
 public:
  // Starts reading. An expression column (`declared` false) takes the type of its first non-NULL
  // value, so the cursor reads ahead until each has one or the rows end. With `holdAll`, every row
  // is read at once (for a statement that writes: its changes are only done when it has ended).
  static Result<std::unique_ptr<RowCursor>> open(CursorSource source,
                                                 std::vector<ColumnInfo> columns,
                                                 const std::vector<bool>& declared, bool holdAll);
  // Rows already in memory, handed out the same way.
  static std::unique_ptr<RowCursor> ofRows(std::vector<ColumnInfo> columns,
                                           std::vector<std::vector<Cell>> rows);
  ~RowCursor();
  RowCursor(const RowCursor&) = delete;
  RowCursor& operator=(const RowCursor&) = delete;

  const std::vector<ColumnInfo>& columns() const { return columns_; }
  // The next row into `row`, whose cells' buffers are reused; false past the last row. A row that
  // fails to read or convert fails this and every later call.
  Result<bool> next(std::vector<Cell>& row);
  // Whether no row is left, reading one ahead when none is.
  Result<bool> atEnd();
  // Reads the remaining rows into memory and lets the statement go. Fails when they take more
  // than the bound, and so does every later call of next.
  Status hold();
  // Every remaining row.
  Result<std::vector<std::vector<Cell>>> rest();
  // Whether the cursor still steps `stmt`.
  bool reads(sqlite3_stmt* stmt) const;

 private:
  RowCursor(CursorSource source, std::vector<ColumnInfo> columns);
  // One row from SQLite, converted to the column types; false at the end.
  Result<bool> step(std::vector<Cell>& row);
  Result<bool> stepStored(std::vector<Cell>& row);
  // Counts a row read ahead against the bound.
  Status countAhead(const std::vector<Cell>& row);
  void letGo();
  Error fail(Error error);

  CursorSource source_;
  std::vector<ColumnInfo> columns_;
  std::deque<std::vector<Cell>> ahead_;  // read, converted, not yet handed out
  std::size_t aheadBytes_ = 0;
  std::optional<Error> failure_;
};

}  // namespace varn::server
