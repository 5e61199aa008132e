// An open query result on a statement handle, sent page by page: rows are read from the engine as
// each page is written, straight into the reply, so the server never holds more of a result than
// one page (and the rows it must read ahead).
//
// The total a reply reports is exact once the last row has been sent; before that it is the rows
// sent so far plus one. A client ends a result on that total (a position at the total is the end)
// and fetches on while it lies beyond the rows it holds, so a lower bound that grows page by page
// reads the same as the exact count, and needs no second pass over the rows to count them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "server/engine/row_cursor.h"
#include "server/protocol/cursor_values.h"
#include "server/protocol/session.h"
#include "varn/result.h"

namespace varn::server {

class ResultPages {
 public:
  // `rowLimit` above 0 is the most rows the client takes. The batch layout is used when asked
  // for and able to carry every column; `batchLayout()` tells which layout the pages have.
  // With `cursors`, the rows hold cursor values, which the client opens with openCursorValue.
  ResultPages(std::unique_ptr<RowCursor> rows, bool batchLayout, std::int64_t rowLimit,
              std::optional<CursorValues> cursors = std::nullopt);

  const std::vector<ColumnInfo>& columns() const { return columns_; }
  // The oldest cursor value sent and not yet opened, as CursorValues::open; nullopt for a result
  // without cursor values.
  Result<std::optional<std::unique_ptr<RowCursor>>> openCursorValue();
  bool batchLayout() const { return batchLayout_; }
  // Rows sent so far: the position of the next row.
  std::int64_t sent() const { return sent_; }

  // Writes the next rows as a page: no more than `maxRows`, and none past the first row that
  // brings the page to `maxBytes`. Returns the rows written. A failure sticks: every later page
  // fails with it, so that a client never takes a result with a gap for a whole one.
  Result<std::size_t> appendPage(ProtocolSession& session, protocol::ByteBuffer& frame,
                                 std::size_t maxRows, std::size_t maxBytes);
  // Skips rows up to `position` (not before the rows already sent).
  Status skipTo(std::int64_t position);
  // The total a reply reports after the rows sent so far (see above).
  Result<std::int64_t> reportedTotal();
  // Every row has been sent and the row limit cut none off.
  Result<bool> sentWhole();
  // Page bytes per row of the last page written; 0 before the first.
  std::size_t bytesPerRow() const { return bytesPerRow_; }

 private:
  Result<bool> nextRow(std::vector<Cell>& row);
  Result<bool> exhausted();
  Status writeRows(ProtocolSession& session, protocol::ByteBuffer& frame, std::size_t maxRows,
                   std::size_t maxBytes, std::size_t& written);
  Status writeBatch(ProtocolSession& session, protocol::ByteBuffer& frame, std::size_t maxRows,
                    std::size_t& written);

  std::unique_ptr<RowCursor> rows_;
  std::optional<CursorValues> cursors_;
  // The rows' columns as the client is told them.
  std::vector<ColumnInfo> columns_;
  bool batchLayout_;
  std::int64_t rowLimit_;
  std::int64_t sent_ = 0;
  std::size_t bytesPerRow_ = 0;
  // The row being written, its cells reused from row to row; the rows of a page in the batch
  // layout, reused from page to page.
  std::vector<Cell> row_;
  std::vector<std::vector<Cell>> page_;
  std::optional<Error> failure_;
};

}  // namespace varn::server
