// The cursor values a result's rows hold (engine/cursor_expressions.h). Each row goes out with
// the ordinal of its value in the cursor column; the client then opens the values one after
// another, in the order the rows went (more results, for a cursor value), and each is kept here
// until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "server/engine/cursor_expressions.h"
#include "server/engine/row_cursor.h"
#include "varn/result.h"

namespace varn::server {

class CursorValues {
 public:
  explicit CursorValues(std::vector<CursorColumn> columns) : columns_(std::move(columns)) {}

  // The result's columns as the client is told them: the cursor columns of type CURSOR.
  Status describe(std::vector<ColumnInfo>& columns);
  // Replaces each cursor cell of `row` by its value's ordinal (NULL for a NULL cursor) and keeps
  // the value. Fails when more is kept than a session may hold.
  Status take(std::vector<Cell>& row);
  // The rows of the oldest value not yet opened (nullptr for a NULL cursor); nullopt when none
  // waits.
  Result<std::optional<std::unique_ptr<RowCursor>>> open();

 private:
  struct Waiting {
    const CursorColumn* column;
    std::optional<Bytes> packed;  // none: a NULL cursor
  };
  std::vector<CursorColumn> columns_;
  std::vector<std::size_t> positions_;  // of columns_, among the result's columns
  std::deque<Waiting> waiting_;
  std::size_t waitingBytes_ = 0;
  std::int64_t taken_ = 0;
};

}  // namespace varn::server
