// Result rows: `innerRows` holds one page of a result set at a time and fetches the next page when
// the caller runs past it; `VarnRows` is the access layer's cursor around it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/filter/filterable.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/session/cancel_watch.h"
#include "driver/types/column.h"
#include "driver/types/session_settings.h"
#include "driver/types/value_decode.h"
#include "varn/result.h"
#include "varn/sql/driver.h"

namespace varn {
struct VarnConnection;
}

namespace varn::types {
class LobChannel;
}

namespace varn::driver {

class VarnStatement;
class VarnRows;

class innerRows {
 public:
  // newInnerRows: registers itself with the statement under `id`. `page` is the first page of
  // rows `info` brought, which the cursor takes over. With `owned`, the statement was made for
  // this result alone and is freed when the cursor closes.
  innerRows(std::int16_t id, VarnStatement& statement, const protocol::execRetInfo& info,
            protocol::RowData page, std::unique_ptr<VarnStatement> owned);
  ~innerRows();
  innerRows(const innerRows&) = delete;
  innerRows& operator=(const innerRows&) = delete;

  const std::vector<std::string>& columnNames() const { return names_; }
  const std::vector<types::Column>& columns() const { return columns_; }
  // sql::endOfData() past the last row; RUZE_RESULTSET_CLOSED once closed. A failed page fetch
  // is returned and the cursor stays where it was.
  Status next(std::vector<sql::Value>& dest);
  // Looks ahead for a further result set of the statement; the answer is kept.
  bool hasNextResultSet();
  // Never fails; only the first call does anything.
  void close();
  // Detaches from a statement that is being freed.
  void statementGone();

  bool closed() const { return closed_; }
  // What every cursor operation checks first: a closed connection is a bad connection, a freed
  // statement RUZE_STATEMENT_HANDLE_CLOSED.
  Status usable() const;
  std::int64_t totalRowCount() const { return totalRowCount_; }
  // The row the cursor is on: -1 before the first.
  std::int64_t position() const { return currentPos_; }

 private:
  // `columns` describe the rows; `maxRows` is the row limit (none when 0).
  innerRows(std::int16_t id, VarnStatement& statement, const protocol::execRetInfo& info,
            protocol::RowData page, std::unique_ptr<VarnStatement> owned,
            std::vector<types::Column> columns, std::int64_t maxRows);
  // The rows the caller sees of a result of `total`: no more than the statement's maxRows.
  std::int64_t limitedTotal(std::int64_t total) const;
  // A page from `start`; false when the server has no more rows. A failed request is returned
  // rather than taken for the end, so a cut-short result never looks complete.
  Result<bool> fetchData(std::int64_t start);
  Status getRowData(std::vector<sql::Value>& dest);
  // Sends the fetch of the page after the one held, unless one is on its way or none is left;
  // fetchData then reads its reply. The server answers in order, so it prepares the page while
  // the caller works through this one.
  void requestPageAhead();
  // Its reply is dropped unread when the cursor closes or skips to another position.
  void dropPageAhead();
  // Made on the first large-object value; shared by every value the cursor hands out.
  std::shared_ptr<types::LobChannel> lobChannel();
  // A composite column's VarnArray or VarnStruct; an object kept in a BLOB is read whole first.
  Result<sql::Value> compositeColumnValue(types::ValueBytes bytes, const types::Column& column,
                                          types::DecodeSession session);
  // A CURSOR column of the current row: its result set as rows of their own, or NULL.
  Result<sql::Value> cursorColumnValue(const types::Column& column);
  // The server keeps one cursor value per cursor id: those opened on a row end when the cursor
  // leaves the row, and all of them when it closes.
  void closeNested();
  // Takes this cursor out of its parent's list and its own out of theirs.
  void unlink();

  VarnStatement* varnStmt_;
  std::unique_ptr<VarnStatement> owned_;
  std::int16_t id_;
  std::vector<types::Column> columns_;
  std::vector<std::string> names_;
  // The session's decoding settings when the cursor was made; a result is read with one set.
  types::SessionSettings settings_;
  protocol::RowData datas_;
  std::int64_t datasOffset_ = -1;
  std::int64_t datasStartPos_ = 0;
  std::int64_t currentPos_ = -1;
  std::int64_t totalRowCount_ = 0;
  std::int32_t fetchSize_ = 0;
  std::int64_t sizeOfRow_ = 0;
  bool isBdta_ = false;
  // The statement's row limit, kept here too: a server asked for every row (so that the result
  // can be cached whole) still owes the caller no more than this.
  std::int64_t maxRows_ = 0;
  // The statement's execution this cursor reads.
  std::uint64_t execution_ = 0;
  std::optional<protocol::execRetInfo> nextExecInfo_;
  std::unique_ptr<innerRows> next_;
  bool closed_ = false;
  bool statementClosed_ = false;
  std::shared_ptr<types::LobChannel> lobChannel_;
  struct PageAhead {
    std::uint64_t ticket;  // of Access::sendAhead
    std::int64_t start;
  };
  std::optional<PageAhead> pageAhead_;
  // The cursor whose row opened this one, and those this one's current row opened.
  innerRows* parent_ = nullptr;
  std::vector<innerRows*> nested_;
};

// Every operation goes through the chain it shares with its statement when that holds a filter,
// and straight to the cursor otherwise.
class VarnRows final : public sql::DriverRows, public filterable {
 public:
  // Takes the chain and records of `statement`.
  VarnRows(std::unique_ptr<innerRows> rows, VarnStatement& statement);
  ~VarnRows() override;

  const std::vector<std::string>& columns() const override;
  // Each column's details through the chain's column-type slots.
  std::vector<sql::ColumnType> columnTypes() override;
  Status next(std::vector<sql::Value>& dest) override;
  Status close() override;
  bool hasNextResultSet();
  // The session and statement the rows came from, kept for the log after the statement is gone.
  std::int64_t sessionId() const { return sessionId_; }
  std::int32_t statementId() const { return statementId_; }
  // Where the cursor of the current result stands, and how many rows it has.
  std::int64_t position() const { return currentRows_->position(); }
  std::int64_t totalRowCount() const { return currentRows_->totalRowCount(); }
  // The session the rows are read through, while it lives.
  std::shared_ptr<VarnConnection> session() const { return session_.lock(); }
  // The watch over the context of the call that opened the rows, kept until they close.
  void keepWatch(CancelWatch watch) { watch_ = std::move(watch); }

 private:
  const std::vector<std::string>& columnsInner() const;
  // Column `index` of the current result, which the chain's column-type slots only ask about
  // while the rows are open and within their columns.
  const types::Column& column(std::size_t index) const;
  std::string columnTypeDatabaseTypeNameInner(std::size_t index);
  std::optional<std::int64_t> columnTypeLengthInner(std::size_t index);
  std::optional<bool> columnTypeNullableInner(std::size_t index);
  std::optional<std::pair<std::int64_t, std::int64_t>> columnTypePrecisionScaleInner(
      std::size_t index);
  Status nextInner(std::vector<sql::Value>& dest);
  Status closeInner();
  bool hasNextResultSetInner();

  std::unique_ptr<innerRows> currentRows_;
  std::int64_t sessionId_;
  std::int32_t statementId_;
  std::weak_ptr<VarnConnection> session_;
  CancelWatch watch_;
};

}  // namespace varn::driver
