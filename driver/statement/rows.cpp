#include "driver/statement/rows.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "driver/errors.h"
#include "driver/filter/chain.h"
#include "driver/protocol/access.h"
#include "driver/protocol/row_page.h"
#include "driver/protocol/statement_exchange.h"
#include "driver/session/connection_record.h"
#include "driver/session/lob_channel.h"
#include "driver/statement/statement.h"
#include "driver/types/composite/composite_decode.h"
#include "driver/types/decoded_to_sql.h"
#include "driver/types/lob_core.h"
#include "driver/types/type_codes.h"
#include "driver/types/value_decode.h"
#include "driver/util/strings.h"

namespace varn::driver {
namespace {

// The next page is read into the storage of the page before, which spares an allocation and its
// page faults per page; storage that grew past this for a page of large rows is let go instead of
// being held for the rest of the result.
constexpr std::size_t kKeptPageBytes = std::size_t{4} << 20;

std::string shapeName(const std::string& name, std::int32_t columnNameCase) {
  switch (columnNameCase) {
    case 1:
      // Only the names shown to callers are changed; the column descriptions keep the server's
      // spelling.
      return toUpper(name);
    case 2:
      return toLower(name);
    default:
      return name;
  }
}

}  // namespace

innerRows::innerRows(std::int16_t id, VarnStatement& statement, const protocol::execRetInfo& info,
                     protocol::RowData page, std::unique_ptr<VarnStatement> owned)
    : innerRows(id, statement, info, std::move(page), std::move(owned), statement.columns(),
                statement.maxRows()) {}

innerRows::innerRows(std::int16_t id, VarnStatement& statement, const protocol::execRetInfo& info,
                     protocol::RowData page, std::unique_ptr<VarnStatement> owned,
                     std::vector<types::Column> columns, std::int64_t maxRows)
    : varnStmt_(&statement),
      owned_(std::move(owned)),
      id_(id),
      columns_(std::move(columns)),
      settings_(sessionSettings(statement.connection())),
      datas_(std::move(page)),
      totalRowCount_(info.updateCount),
      fetchSize_(statement.fetchSize()),
      isBdta_(info.rsBdta),
      maxRows_(maxRows),
      execution_(statement.executions()) {
  totalRowCount_ = limitedTotal(totalRowCount_);
  sizeOfRow_ = datas_.empty() ? 0 : info.rsSizeof / static_cast<std::int64_t>(datas_.size());
  const std::int32_t nameCase = statement.connection().config->columnNameCase;
  names_.reserve(columns_.size());
  for (types::Column& column : columns_) {
    column.isBdta = isBdta_;
    names_.push_back(shapeName(column.name, nameCase));
  }
  statement.registerCursor(this);
}

innerRows::~innerRows() {
  close();
}

void innerRows::statementGone() {
  dropPageAhead();
  closed_ = true;
  statementClosed_ = true;
  varnStmt_ = nullptr;
  unlink();
  if (next_) next_->statementGone();
}

// A cursor closed by its own close still passes here, as statementClosed_ stays false; next then
// reports the closed result set itself.
Status innerRows::usable() const {
  if (statementClosed_) return errors::RUZE_STATEMENT_HANDLE_CLOSED.raise();
  if (varnStmt_ != nullptr && varnStmt_->connection().closed.load()) return sql::badConnection();
  return okStatus();
}

void innerRows::close() {
  if (closed_) return;
  closeNested();
  unlink();
  dropPageAhead();
  closed_ = true;
  VarnStatement* statement = varnStmt_;
  varnStmt_ = nullptr;
  if (statement == nullptr) return;
  statement->unregisterCursor(this);
  // A statement made for this result alone goes with it, closing its other cursors.
  if (owned_) (void)owned_->closeInner();
}

Status innerRows::next(std::vector<sql::Value>& dest) {
  if (closed_) return errors::RUZE_RESULTSET_CLOSED.raise();
  if (totalRowCount_ == 0 || currentPos_ >= totalRowCount_) return sql::endOfData();
  closeNested();
  const std::int64_t p = currentPos_ + 1;
  if (p == totalRowCount_) {
    currentPos_ = p;
    ++datasOffset_;
    return sql::endOfData();
  }
  if (p >= datasStartPos_ && p < datasStartPos_ + static_cast<std::int64_t>(datas_.size())) {
    currentPos_ = p;
    ++datasOffset_;
    // A caller past the middle of the first page, or on any later page, is reading on: the next
    // page is asked for now, to be ready when it gets there.
    if (datasStartPos_ > 0 || 2 * (datasOffset_ + 1) >= static_cast<std::int64_t>(datas_.size())) {
      requestPageAhead();
    }
    return getRowData(dest);
  }
  VARN_ASSIGN_OR_RETURN(bool fetched, fetchData(p));
  if (fetched) {
    ++currentPos_;
    return getRowData(dest);
  }
  ++currentPos_;
  ++datasOffset_;
  return sql::endOfData();
}

std::int64_t innerRows::limitedTotal(std::int64_t total) const {
  // A maxRows_ of 0 means no limit. With a limit of 100, a total of 1000 becomes 100 and a total
  // of 50 stays 50.
  return maxRows_ > 0 ? std::min(total, maxRows_) : total;
}

// Replaces the page with the one that starts at row `start`. Gives false for an empty page, in
// which case the total and the page start keep their old values.
Result<bool> innerRows::fetchData(std::int64_t start) {
  VarnConnection& conn = varnStmt_->connection();
  if (conn.closed.load() || conn.access == nullptr) return sql::badConnection();
  // The server now holds a later execution's result: its rows are not this cursor's.
  if (varnStmt_->executions() != execution_) {
    return errors::RUZE_RESULTSET_CLOSED.raise("\tthe statement has run again");
  }
  const auto columnCount = static_cast<std::uint32_t>(columns_.size());
  // Taken out of pageAhead_ before use, so a ticket is collected or dropped once and a failed
  // collection leaves none behind.
  std::optional<PageAhead> ahead = std::exchange(pageAhead_, std::nullopt);
  // A page requested for another position is of no use here; its ticket is given up and a normal
  // fetch follows.
  if (ahead && ahead->start != start) {
    conn.access->dropAhead(ahead->ticket);
    ahead.reset();
  }
  // Every row of the page held has been handed out as values of their own, so a failed fetch
  // leaves the cursor with no page, from which the next call asks again.
  protocol::RowData storage = std::exchange(datas_, protocol::RowData());
  if (storage.storageBytes() > kKeptPageBytes) storage = protocol::RowData();
  // Just one side of the conditional runs, so `storage` is moved once although both sides name it.
  VARN_ASSIGN_OR_RETURN(protocol::execRetInfo reply,
                        ahead
                            ? protocol::collectFetch(*conn.access, ahead->ticket, varnStmt_->id(),
                                                     columnCount, isBdta_, std::move(storage))
                            : protocol::fetchRows(*conn.access, varnStmt_->id(), start, id_,
                                                  protocol::fetchPageBytes(sizeOfRow_, fetchSize_),
                                                  columnCount, isBdta_, std::move(storage)));
  datas_ = std::move(reply.rsDatas);
  if (datas_.empty()) return false;
  // The reply brings the server's own total, so the row limit has to be applied again.
  totalRowCount_ = limitedTotal(reply.updateCount);
  datasStartPos_ = start;
  // The new page begins with the wanted row, so next must not advance the offset after a fetch.
  datasOffset_ = 0;
  return true;
}

void innerRows::requestPageAhead() {
  // One request at a time: a second would overwrite the first ticket, which could then be neither
  // collected nor dropped.
  if (pageAhead_ || closed_ || varnStmt_ == nullptr) return;
  const std::int64_t start = datasStartPos_ + static_cast<std::int64_t>(datas_.size());
  // Nothing follows the last page. With rows 0 to 99 held and a total of 100, start is 100 and no
  // request goes out.
  if (start >= totalRowCount_) return;
  VarnConnection& conn = varnStmt_->connection();
  if (conn.closed.load() || conn.access == nullptr || varnStmt_->executions() != execution_) return;
  // A request that cannot go out now is made again, with its error, when the page is needed.
  auto ticket = protocol::sendFetchAhead(*conn.access, varnStmt_->id(), start, id_,
                                         protocol::fetchPageBytes(sizeOfRow_, fetchSize_));
  // The start row is kept with the ticket so that fetchData can tell whether the page is the one
  // it needs.
  if (ticket.ok()) pageAhead_ = PageAhead{*ticket, start};
}

void innerRows::dropPageAhead() {
  // Cleared first, so a repeated call finds nothing to drop.
  std::optional<PageAhead> ahead = std::exchange(pageAhead_, std::nullopt);
  if (!ahead || varnStmt_ == nullptr) return;
  VarnConnection& conn = varnStmt_->connection();
  if (conn.access != nullptr) conn.access->dropAhead(ahead->ticket);
}

Status innerRows::getRowData(std::vector<sql::Value>& dest) {
  if (datasOffset_ < 0 || static_cast<std::size_t>(datasOffset_) >= datas_.size()) {
    return errors::RUZE_MSG_CHECK_ERROR.raise("\trow outside the page");
  }
  const auto row = static_cast<std::size_t>(datasOffset_);
  types::DecodeSession session{settings_, varnStmt_->connection().access->codec};
  for (std::size_t i = 0; i < columns_.size() && i < dest.size(); ++i) {
    const types::Column& column = columns_[i];
    if (column.colType == types::kCursor) {
      VARN_ASSIGN_OR_RETURN(dest[i], cursorColumnValue(column));
      continue;
    }
    const std::optional<types::ValueBytes> bytes = datas_.at(row, i + 1);
    if (bytes && isBdta_ && !protocol::batchLayoutCarries(column.colType)) {
      // The page holds an empty value where the row layout would have one: decoding it would
      // only fail on its missing bytes.
      return errors::RUZE_UNSUPPORTED_TYPE.raise(fmt::format(
          "\tcolumn {} of type {} ({}) in a batch-layout page, which carries no value of that "
          "type; read it with isBdtaRS=false",
          column.name, column.colType, column.typeName));
    }
    if (bytes && types::isCompositeType(column.colType, column.scale)) {
      VARN_ASSIGN_OR_RETURN(dest[i], compositeColumnValue(*bytes, column, session));
      continue;
    }
    if (bytes && types::isLargeObject(column)) {
      VARN_ASSIGN_OR_RETURN(dest[i],
                            types::lobColumnValue(*bytes, column, lobChannel(), settings_));
      continue;
    }
    if (bytes && types::isCharacterType(column.colType)) {
      // Into the text the row before left there, which keeps its storage.
      VARN_ASSIGN_OR_RETURN(std::string_view text, types::columnText(*bytes, session));
      dest[i].assignText(text);
      continue;
    }
    VARN_ASSIGN_OR_RETURN(types::DecodedValue value, types::getColumnData(column, bytes, session));
    dest[i] =
        types::toSqlValue(std::move(value), [](const auto& v) { return sql::Value(v.toString()); });
  }
  return okStatus();
}

Result<sql::Value> innerRows::compositeColumnValue(types::ValueBytes bytes,
                                                   const types::Column& column,
                                                   types::DecodeSession session) {
  // Composites stored in the row already have their bytes at hand; only those kept in a BLOB need
  // the round through the channel.
  if (column.colType != types::kBlob) {
    return types::decodeComposite(bytes, column.typeDescriptor, session);
  }
  // An object kept in a BLOB: the whole image, then the value inside it.
  VARN_ASSIGN_OR_RETURN(types::VarnBlob blob,
                        types::blobFromLocator(bytes, column, lobChannel(), /*fetchAll=*/true));
  VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> image, blob.bytes());
  return types::decodeObjectImage(image, column.typeDescriptor, session);
}

std::shared_ptr<types::LobChannel> innerRows::lobChannel() {
  // Made at the first large object and shared by the later ones of this cursor. It needs
  // varnStmt_, which is set whenever getRowData runs.
  if (!lobChannel_) lobChannel_ = std::make_shared<SessionLobChannel>(varnStmt_->connection());
  return lobChannel_;
}

bool innerRows::hasNextResultSet() {
  if (closed_ || varnStmt_ == nullptr) return false;
  // The server is asked once. After a reply, later calls answer from it, while a failed request is
  // not remembered and is made again.
  if (nextExecInfo_) return nextExecInfo_->hasResultSet;
  auto reply = varnStmt_->moreResults(protocol::moreresults::kNextResultSet);
  if (!reply.ok()) return false;
  nextExecInfo_ = std::move(*reply);
  if (!nextExecInfo_->hasResultSet) return false;
  // The following cursor borrows the same statement and passes no owned one, so ownership stays
  // with the first cursor. The page is moved out of nextExecInfo_, which stays behind to answer
  // repeated calls.
  next_ = std::make_unique<innerRows>(static_cast<std::int16_t>(id_ + 1), *varnStmt_,
                                      *nextExecInfo_, std::move(nextExecInfo_->rsDatas), nullptr);
  return true;
}

// The ids are copied, so they stay readable after the statement is gone. The weak reference does
// not keep the connection alive.
VarnRows::VarnRows(std::unique_ptr<innerRows> rows, VarnStatement& statement)
    : filterable(ObjectKind::kRows, statement),
      currentRows_(std::move(rows)),
      sessionId_(statement.connection().login.sessionId),
      statementId_(statement.id()),
      session_(statement.connection().weak_from_this()) {}

// Closes directly, without the filter chain. After an explicit close this does nothing more to the
// cursor.
VarnRows::~VarnRows() {
  (void)closeInner();
}

const std::vector<std::string>& VarnRows::columns() const {
  // The method returns a reference, so the empty list must outlive the call.
  static const std::vector<std::string> kNone;
  if (!currentRows_->usable().ok()) return kNone;
  return throughChain<&Filter::VarnRowsColumns>(&VarnRows::columnsInner, *this);
}

std::vector<sql::ColumnType> VarnRows::columnTypes() {
  std::vector<sql::ColumnType> types;
  if (!currentRows_->usable().ok() || currentRows_->closed()) return types;
  // The names and the column descriptions have the same length and order, so an index into one is
  // valid for the other.
  const std::vector<std::string>& names = columnsInner();
  types.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    sql::ColumnType& type = types.emplace_back();
    type.name = names[i];
    type.databaseTypeName = throughChain<&Filter::VarnRowsColumnTypeDatabaseTypeName>(
        &VarnRows::columnTypeDatabaseTypeNameInner, *this, i);
    type.length =
        throughChain<&Filter::VarnRowsColumnTypeLength>(&VarnRows::columnTypeLengthInner, *this, i);
    type.nullable = throughChain<&Filter::VarnRowsColumnTypeNullable>(
        &VarnRows::columnTypeNullableInner, *this, i);
    const auto decimal = throughChain<&Filter::VarnRowsColumnTypePrecisionScale>(
        &VarnRows::columnTypePrecisionScaleInner, *this, i);
    if (decimal) {
      type.precision = decimal->first;
      type.scale = decimal->second;
    }
  }
  return types;
}

Status VarnRows::next(std::vector<sql::Value>& dest) {
  // Checked ahead of the chain, so filters are not called for a cursor whose statement or
  // connection is closed.
  VARN_TRY(watch_.settle(currentRows_->usable()));
  return throughChain<&Filter::VarnRowsNext>(&VarnRows::nextInner, *this, dest);
}

bool VarnRows::hasNextResultSet() {
  if (!currentRows_->usable().ok()) return false;
  return throughChain<&Filter::VarnRowsHasNextResultSet>(&VarnRows::hasNextResultSetInner, *this);
}

Status VarnRows::close() {
  return throughChain<&Filter::VarnRowsClose>(&VarnRows::closeInner, *this);
}

const std::vector<std::string>& VarnRows::columnsInner() const {
  static const std::vector<std::string> kNone;
  return currentRows_->closed() ? kNone : currentRows_->columnNames();
}

const types::Column& VarnRows::column(std::size_t index) const {
  // at() throws for an index out of range instead of reading past the list.
  return currentRows_->columns().at(index);
}

std::string VarnRows::columnTypeDatabaseTypeNameInner(std::size_t index) {
  return column(index).typeName;
}

std::optional<std::int64_t> VarnRows::columnTypeLengthInner(std::size_t index) {
  const types::Column& c = column(index);
  // A length makes sense for text and binary columns only; others report none rather than their
  // numeric precision.
  if (!types::isCharacterType(c.colType) && !types::isBinaryType(c.colType)) return std::nullopt;
  return c.prec;
}

std::optional<bool> VarnRows::columnTypeNullableInner(std::size_t index) {
  return column(index).nullable;
}

std::optional<std::pair<std::int64_t, std::int64_t>> VarnRows::columnTypePrecisionScaleInner(
    std::size_t index) {
  const types::Column& c = column(index);
  if (c.colType != types::kDecimal) return std::nullopt;
  // A DECIMAL(10,2) column gives the pair 10 and 2.
  return std::pair<std::int64_t, std::int64_t>(c.prec, c.scale);
}

Status VarnRows::nextInner(std::vector<sql::Value>& dest) {
  return watch_.settle(currentRows_->next(dest));
}

bool VarnRows::hasNextResultSetInner() {
  return currentRows_->hasNextResultSet();
}

Status VarnRows::closeInner() {
  // The cursor is closed before the watch is replaced by an empty one. Repeating both steps is
  // harmless, which the destructor relies on.
  currentRows_->close();
  watch_ = CancelWatch();
  return okStatus();
}

}  // namespace varn::driver
