#include "server/protocol/result_pages.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "driver/protocol/row_page.h"
#include "server/engine/server_errors.h"
#include "server/protocol/lob_store.h"
#include "server/protocol/result_writer.h"

namespace varn::server {
namespace {

// Whether the batch layout has a form for every column's type. A type it gives no bytes (the
// composite types above all) would reach the client as an empty value, so a result with such a
// column goes in the row layout, as the client reads it whatever it asked for.
bool batchCarries(const std::vector<ColumnInfo>& columns) {
  return std::all_of(columns.begin(), columns.end(), [](const ColumnInfo& column) {
    std::size_t width = 0;
    return protocol::batchValueForm(column.type.code, width) != protocol::BatchValueForm::None;
  });
}

}  // namespace

ResultPages::ResultPages(std::unique_ptr<RowCursor> rows, bool batchLayout, std::int64_t rowLimit,
                         std::optional<CursorValues> cursors)
    : rows_(std::move(rows)),
      cursors_(std::move(cursors)),
      columns_(rows_->columns()),
      rowLimit_(std::max<std::int64_t>(rowLimit, 0)) {
  if (cursors_) {
    if (Status described = cursors_->describe(columns_); !described.ok()) {
      failure_ = described.error();
    }
  }
  // CURSOR has no form in the batch layout: such a result goes in the row layout.
  batchLayout_ = batchLayout && batchCarries(columns_);
}

Result<std::optional<std::unique_ptr<RowCursor>>> ResultPages::openCursorValue() {
  if (!cursors_) return std::optional<std::unique_ptr<RowCursor>>();
  return cursors_->open();
}

Result<bool> ResultPages::exhausted() {
  if (rowLimit_ > 0 && sent_ >= rowLimit_) return true;
  return rows_->atEnd();
}

Result<bool> ResultPages::nextRow(std::vector<Cell>& row) {
  if (rowLimit_ > 0 && sent_ >= rowLimit_) return false;
  return rows_->next(row);
}

Result<std::size_t> ResultPages::appendPage(ProtocolSession& session, protocol::ByteBuffer& frame,
                                            std::size_t maxRows, std::size_t maxBytes) {
  if (failure_) return *failure_;
  const std::size_t before = frame.length();
  std::size_t written = 0;
  // A column layout is written once its rows are read: its size is estimated from the last page.
  const std::size_t batchRows = std::min(
      maxRows, std::max<std::size_t>(maxBytes / std::max<std::size_t>(bytesPerRow_, 1), 1));
  Status status = batchLayout_ ? writeBatch(session, frame, batchRows, written)
                               : writeRows(session, frame, maxRows, maxBytes, written);
  if (!status.ok()) {
    failure_ = status.error();
    return std::move(status).error();
  }
  // Feeds the next batch page's row estimate: 8000 bytes for 100 rows give 80, so a maxBytes of
  // 32000 then asks for at most 400 rows. An empty page keeps the old figure.
  if (written > 0) bytesPerRow_ = std::max<std::size_t>((frame.length() - before) / written, 1);
  return written;
}

Status ResultPages::writeRows(ProtocolSession& session, protocol::ByteBuffer& frame,
                              std::size_t maxRows, std::size_t maxBytes, std::size_t& written) {
  const std::size_t start = frame.length();
  const std::vector<ColumnInfo>& columns = columns_;
  while (written < maxRows && (written == 0 || frame.length() - start < maxBytes)) {
    VARN_ASSIGN_OR_RETURN(bool read, nextRow(row_));
    if (!read) break;
    if (cursors_) VARN_TRY(cursors_->take(row_));
    VARN_TRY(rowToLocators(session, columns, row_));
    // Slot 0 carries the row's position from 1.
    VARN_TRY(appendRowLayoutRow(frame, columns, row_, sent_ + 1, session.charset, session.codec));
    ++sent_;
    ++written;
  }
  return okStatus();
}

Status ResultPages::writeBatch(ProtocolSession& session, protocol::ByteBuffer& frame,
                               std::size_t maxRows, std::size_t& written) {
  // A column layout needs the page's rows together. Their cells are kept from page to page, so
  // that reading a row reuses the buffers of the row it replaces.
  std::size_t n = 0;
  while (n < maxRows) {
    if (n == page_.size()) page_.emplace_back();
    VARN_ASSIGN_OR_RETURN(bool read, nextRow(page_[n]));
    if (!read) break;
    VARN_TRY(rowToLocators(session, columns_, page_[n]));
    ++n;
    ++sent_;
  }
  written = n;
  return appendBatchPage(frame, columns_, std::span(page_).first(n), session.charset, session.codec,
                         session.clientTimeZone);
}

Status ResultPages::skipTo(std::int64_t position) {
  if (failure_) return *failure_;
  if (position < sent_) {
    return serverError(kErrSql,
                       fmt::format("rows before {} have been sent; a result is read once", sent_));
  }
  while (sent_ < position) {
    VARN_ASSIGN_OR_RETURN(bool read, nextRow(row_));
    if (!read) break;
    ++sent_;
  }
  return okStatus();
}

Result<std::int64_t> ResultPages::reportedTotal() {
  VARN_ASSIGN_OR_RETURN(bool done, exhausted());
  return done ? sent_ : sent_ + 1;
}

Result<bool> ResultPages::sentWhole() {
  // Asks the cursor, not exhausted(): with a limit of 10 on 25 rows, exhausted() is true after 10
  // rows while this is still false.
  VARN_ASSIGN_OR_RETURN(bool done, rows_->atEnd());
  return done;
}

}  // namespace varn::server
