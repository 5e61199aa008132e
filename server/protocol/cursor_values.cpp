/*
 * Takes the packed rows of CURSOR values out of result rows and hands them out later as cursors,
 * first in, first out. describe must run before take, since it finds the columns' positions; open
 * then empties the queue that take fills.
 */
#include "server/protocol/cursor_values.h"

#include <fmt/format.h>

#include "driver/types/type_codes.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

// A client that reads on without opening the cursor values of its rows makes them pile up here.
constexpr std::size_t kMaxWaitingBytes = std::size_t{256} << 20;

}  // namespace

Status CursorValues::describe(std::vector<ColumnInfo>& columns) {
  positions_.clear();
  for (const CursorColumn& column : columns_) {
    VARN_ASSIGN_OR_RETURN(std::size_t position, cursorColumnIndex(column, columns.size()));
    ColumnInfo& info = columns[position];
    info.type = ColumnType{types::kCursor, 0, 0, "CURSOR"};
    info.tableName.clear();
    info.schemaName.clear();
    // Entry k belongs to columns_[k]; take relies on this pairing.
    positions_.push_back(position);
  }
  return okStatus();
}

Status CursorValues::take(std::vector<Cell>& row) {
  for (std::size_t k = 0; k < positions_.size(); ++k) {
    Cell& cell = row.at(positions_[k]);
    // A null value is queued too, without rows, so that open stays in step with the cells.
    Waiting waiting{&columns_[k], std::nullopt};
    if (!isNull(cell)) {
      auto* packed = std::get_if<Bytes>(&cell);
      if (packed == nullptr) return serverError(kErrInternal, "a CURSOR column without its rows");
      // Counted before the move below, which leaves `packed` without its size.
      waitingBytes_ += packed->size();
      if (waitingBytes_ > kMaxWaitingBytes) {
        return serverError(
            kErrResultTooLarge,
            fmt::format("more than {} bytes of cursor values not opened", kMaxWaitingBytes));
      }
      waiting.packed = std::move(*packed);
      // The cell now holds a running number, which null cells do not use up.
      cell = Cell(++taken_);
    }
    waiting_.push_back(std::move(waiting));
  }
  return okStatus();
}

// An empty optional means nothing is waiting; a null pointer inside means the value was null.
Result<std::optional<std::unique_ptr<RowCursor>>> CursorValues::open() {
  if (waiting_.empty()) return std::optional<std::unique_ptr<RowCursor>>();
  Waiting waiting = std::move(waiting_.front());
  waiting_.pop_front();
  if (!waiting.packed) return std::optional<std::unique_ptr<RowCursor>>(nullptr);
  waitingBytes_ -= waiting.packed->size();
  VARN_ASSIGN_OR_RETURN(NestedResult nested,
                        unpackCursorRows(*waiting.packed, waiting.column->names));
  return std::optional<std::unique_ptr<RowCursor>>(
      RowCursor::ofRows(std::move(nested.columns), std::move(nested.rows)));
}

}  // namespace varn::server
