// CURSOR columns: each row's cursor value is opened on the server with a more-results request
// and read as a result of its own, under the next cursor id of the same statement.
#include <algorithm>
#include <utility>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/statement_exchange.h"
#include "driver/session/connection_record.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"

namespace varn::driver {

Result<sql::Value> innerRows::cursorColumnValue(const types::Column& column) {
  VarnConnection& conn = varnStmt_->connection();
  if (conn.closed.load() || conn.access == nullptr) return sql::badConnection();
  // Sent through the protocol rather than the statement, whose columns stay the outer result's;
  // and the reply's descriptors are always read, never taken for the outer ones they may repeat.
  protocol::ReplyContext context = varnStmt_->replyContext({});
  context.heldColumnBytes = {};
  context.currentColumnCount = 0;
  VARN_ASSIGN_OR_RETURN(protocol::execRetInfo info,
                        protocol::moreResults(*conn.access, varnStmt_->id(),
                                              protocol::moreresults::kCursorValue, context));
  applySessionChanges(conn, info.changes);
  if (!info.hasResultSet) return sql::Value();
  if (!info.columns || info.columns->empty()) {
    return errors::RUZE_MSG_CHECK_ERROR.raise("\tcursor column " + column.name +
                                              ": a result set without columns");
  }
  std::vector<types::Column> columns = std::move(*info.columns);
  // No row limit: the statement's applies to its own result, not to the sets its rows hold.
  std::unique_ptr<innerRows> rows(new innerRows(static_cast<std::int16_t>(id_ + 1), *varnStmt_,
                                                info, std::move(info.rsDatas), nullptr,
                                                std::move(columns), /*maxRows=*/0));
  rows->parent_ = this;
  nested_.push_back(rows.get());
  auto shell = std::make_unique<VarnRows>(std::move(rows), *varnStmt_);
  return sql::Value(std::shared_ptr<const sql::DriverValue>(
      std::make_shared<sql::DriverRowsValue>(std::move(shell))));
}

void innerRows::closeNested() {
  std::vector<innerRows*> nested = std::exchange(nested_, {});
  for (innerRows* rows : nested) {
    rows->parent_ = nullptr;
    rows->close();
  }
}

void innerRows::unlink() {
  if (parent_ != nullptr) std::erase(parent_->nested_, this);
  parent_ = nullptr;
  for (innerRows* rows : nested_) rows->parent_ = nullptr;
  nested_.clear();
}

}  // namespace varn::driver
