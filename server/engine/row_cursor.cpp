/*
 * Steps a bound SQLite statement row by row and queues the rows that had to be read early.
 * stepStored fetches raw cells, and step adds the conversion to the column types. Callers get the
 * queued rows in ahead_ first, then a stored failure, then fresh rows from the statement.
 * source_.stmt stays set as long as the cursor is registered with its connection's OpenCursors;
 * letGo ends both together, at the last row, on a failure or in the destructor.
 */
#include "server/engine/row_cursor.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

std::size_t rowBytes(const std::vector<Cell>& row) {
  std::size_t bytes = sizeof row;
  for (const Cell& cell : row) bytes += heldBytes(cell);
  return bytes;
}

}  // namespace

void OpenCursors::add(RowCursor* cursor) {
  cursors_.push_back(cursor);
}

void OpenCursors::remove(RowCursor* cursor) {
  std::erase(cursors_, cursor);
}

void OpenCursors::settleBefore(sqlite3_stmt* stmt, bool changes) {
  // Holding a cursor removes it from the list.
  const std::vector<RowCursor*> open = cursors_;
  for (RowCursor* cursor : open) {
    // A cursor reading this same statement must finish even before a plain read, since running the
    // statement again would restart the rows under it.
    if (changes || cursor->reads(stmt)) (void)cursor->hold();  // a failure stays with the cursor
  }
}

RowCursor::RowCursor(CursorSource source, std::vector<ColumnInfo> columns)
    : source_(std::move(source)), columns_(std::move(columns)) {
  // A cursor over rows in memory has no statement, so it is never registered and source_.open may
  // stay null.
  if (source_.stmt) source_.open->add(this);
}

RowCursor::~RowCursor() {
  letGo();
}

Result<std::unique_ptr<RowCursor>> RowCursor::open(CursorSource source,
                                                   std::vector<ColumnInfo> columns,
                                                   const std::vector<bool>& declared,
                                                   bool holdAll) {
  std::unique_ptr<RowCursor> cursor(new RowCursor(std::move(source), std::move(columns)));
  std::vector<bool> untyped(cursor->columns_.size());
  for (std::size_t i = 0; i < untyped.size(); ++i)
    untyped[i] = i >= declared.size() || !declared[i];
  // Rows read to type the expression columns are converted once every type is known.
  std::vector<std::vector<Cell>> stored;
  // With columns a (declared) and b + 1 (not) and the rows (1, NULL), (2, 7), two rows are read
  // and the second types b + 1. A column that is NULL in every row keeps the loop going to the end
  // and keeps the type it came with.
  while (std::find(untyped.begin(), untyped.end(), true) != untyped.end()) {
    std::vector<Cell> row;
    VARN_ASSIGN_OR_RETURN(bool read, cursor->stepStored(row));
    if (!read) break;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!untyped[i] || isNull(row[i])) continue;
      cursor->columns_[i].type = typeOfStorageClass(storageClassOf(row[i]));
      untyped[i] = false;
    }
    VARN_TRY(cursor->countAhead(row));
    stored.push_back(std::move(row));
  }
  for (std::vector<Cell>& row : stored) {
    for (std::size_t i = 0; i < row.size(); ++i) VARN_TRY(convertCell(row[i], cursor->columns_[i]));
    cursor->ahead_.push_back(std::move(row));
  }
  // If typing the columns already reached the last row, the statement is gone and this returns at
  // once.
  if (holdAll) VARN_TRY(cursor->hold());
  return cursor;
}

std::unique_ptr<RowCursor> RowCursor::ofRows(std::vector<ColumnInfo> columns,
                                             std::vector<std::vector<Cell>> rows) {
  std::unique_ptr<RowCursor> cursor(new RowCursor(CursorSource{}, std::move(columns)));
  cursor->ahead_.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  return cursor;
}

bool RowCursor::reads(sqlite3_stmt* stmt) const {
  return source_.stmt.get() == stmt;
}

Result<bool> RowCursor::next(std::vector<Cell>& row) {
  if (!ahead_.empty()) {
    row.swap(ahead_.front());
    ahead_.pop_front();
    // Clamped because the subtraction is unsigned: rows given to ofRows were never counted, and
    // rows read in open were counted before conversion could change their size.
    aheadBytes_ -= std::min(aheadBytes_, rowBytes(row));
    return true;
  }
  // Looked at only once the queue is empty, so rows read before a failure still reach the caller.
  if (failure_) return *failure_;
  if (!source_.stmt) return false;
  return step(row);
}

Result<bool> RowCursor::atEnd() {
  if (!ahead_.empty()) return false;
  if (failure_) return *failure_;
  if (!source_.stmt) return true;
  std::vector<Cell> row;
  VARN_ASSIGN_OR_RETURN(bool read, step(row));
  if (!read) return true;
  // Counted but not checked against the bound; the queue was empty, so this is the only row
  // waiting.
  aheadBytes_ += rowBytes(row);
  ahead_.push_back(std::move(row));
  return false;
}

Status RowCursor::hold() {
  while (source_.stmt) {
    std::vector<Cell> row;
    VARN_ASSIGN_OR_RETURN(bool read, step(row));
    if (!read) break;
    // The row that goes past the bound is dropped, while those queued before it stay available to
    // next.
    VARN_TRY(countAhead(row));
    ahead_.push_back(std::move(row));
  }
  if (failure_) return *failure_;
  return okStatus();
}

Result<std::vector<std::vector<Cell>>> RowCursor::rest() {
  VARN_TRY(hold());
  std::vector<std::vector<Cell>> rows(std::make_move_iterator(ahead_.begin()),
                                      std::make_move_iterator(ahead_.end()));
  ahead_.clear();
  aheadBytes_ = 0;
  return rows;
}

Result<bool> RowCursor::stepStored(std::vector<Cell>& row) {
  sqlite3_stmt* stmt = source_.stmt.get();
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) {
    letGo();
    return false;
  }
  // The error is built before fail resets the statement, while the connection still describes this
  // step.
  if (rc != SQLITE_ROW) return fail(sqliteError(source_.db, rc));
  row.resize(columns_.size());
  for (std::size_t i = 0; i < row.size(); ++i) readStoredCell(stmt, static_cast<int>(i), row[i]);
  return true;
}

Result<bool> RowCursor::step(std::vector<Cell>& row) {
  VARN_ASSIGN_OR_RETURN(bool read, stepStored(row));
  if (!read) return false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (Status converted = convertCell(row[i], columns_[i]); !converted.ok()) {
      return fail(std::move(converted).error());
    }
  }
  return true;
}

Status RowCursor::countAhead(const std::vector<Cell>& row) {
  aheadBytes_ += rowBytes(row);
  if (aheadBytes_ <= source_.maxHeldBytes) return okStatus();
  return fail(serverError(kErrResultTooLarge,
                          fmt::format("the result is larger than this server holds ({} MiB)",
                                      source_.maxHeldBytes >> 20)));
}

void RowCursor::letGo() {
  if (!source_.stmt) return;
  // The statement is shared and may outlive the cursor, so dropping the pointer alone could leave
  // it active; the reset ends its read.
  sqlite3_reset(source_.stmt.get());
  source_.open->remove(this);
  source_.stmt.reset();
}

Error RowCursor::fail(Error error) {
  letGo();
  failure_ = error;
  return error;
}

}  // namespace varn::server
