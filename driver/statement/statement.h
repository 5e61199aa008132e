// VarnStatement: one server statement handle on one connection, run directly or prepared, and
// VarnResult, what an execution that returns no rows reports. The connection's own query, exec,
// prepare and ping (statement_ops.h) are built on it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/filter/filterable.h"
#include "driver/parser/exec_opt.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/protocol/statement_replies.h"
#include "driver/protocol/statement_requests.h"
#include "driver/types/bind_value.h"
#include "driver/types/column.h"
#include "driver/types/parameter.h"
#include "driver/types/session_settings.h"
#include "driver/types/value_encode.h"
#include "varn/context.h"
#include "varn/result.h"
#include "varn/sql/driver.h"

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

class innerRows;
class VarnRows;
class VarnStatement;

// The marker that makes an upsert's first result column its inserted id.
inline constexpr std::string_view kUpsertMarker = "/*RAVIROVI-UPSERT*/";

// What one execution reports. Its accessors go through the chain of the statement it came from.
struct VarnResult : filterable {
  VarnResult() : filterable(ObjectKind::kResult) {}

  Result<std::int64_t> lastInsertId();
  Result<std::int64_t> rowsAffected();
  // Both counts, read through the accessors.
  Result<sql::ExecResult> toExecResult();

  std::int64_t affectedRows = 0;
  std::int64_t insertId = 0;

 private:
  Result<std::int64_t> lastInsertIdInner() { return insertId; }
  Result<std::int64_t> rowsAffectedInner() { return affectedRows; }
};

// newVarnResult: the counts of one execution.
VarnResult newVarnResult(const protocol::execRetInfo& info);
// The same, sharing the statement's chain and records.
VarnResult newVarnResult(const VarnStatement& statement, const protocol::execRetInfo& info);

// The public operations check that connection and statement are open, then go through the
// connection's filter chain when it holds a filter, and straight to the inner operation otherwise.
class VarnStatement final : public sql::DriverStmt, public filterable {
 public:
  // NewVarnStmt: allocates the server handle.
  static Result<std::unique_ptr<VarnStatement>> create(VarnConnection& connection, std::string sql);
  // Frees the handle when the caller has not closed the statement.
  ~VarnStatement() override;
  VarnStatement(const VarnStatement&) = delete;
  VarnStatement& operator=(const VarnStatement&) = delete;

  // Prepares without executing; afterwards numInput() is the server's parameter count.
  Status prepare();
  // A statement the server never saw, answering with a result kept from an earlier execution:
  // its cursors hold every row and never fetch, and freeing it sends nothing.
  static std::unique_ptr<VarnStatement> overKeptResult(VarnConnection& connection, std::string sql,
                                                       protocol::execRetInfo info,
                                                       std::vector<types::Column> columns);

  // Prepares and executes in one request; the reply becomes execInfo(). Queries and other
  // statements go the same way: the reply says which it was. When the session takes literal
  // constants as parameters, they go so (execute with constants); a text the server refuses in
  // that form is sent again as written.
  Status executeDirect();
  // Executes the prepared statement with one row of arguments; the reply becomes execInfo() and
  // output values go into the arguments' destinations. A CURSOR output is opened on a statement
  // of its own, which the cursor takes with it: the cursor outlives this statement and its next
  // execution, and frees that statement when it closes.
  Status executeInner(std::span<const sql::Value> args);
  // executeInner, then the counts of the execution; the caller has made the checks and watches
  // the context.
  Result<sql::ExecResult> execute(std::span<const sql::Value> args);

  // The access layer's statement. Closing an already closed statement does nothing; the
  // parameter count of a statement that cannot be used is -1.
  Status close() override;
  int numInput() const override;
  Result<sql::ExecResult> exec(const Context& ctx, std::span<const sql::Value> args) override;
  Result<std::unique_ptr<sql::DriverRows>> query(const Context& ctx,
                                                 std::span<const sql::Value> args) override;
  // The connection's value check, for this statement's arguments.
  Status checkNamedValue(sql::Value& value);
  // One array request for all rows, or one request per row when the connector's batchType is 2,
  // when there is one row, or for a procedure call with batchNotOnCall. Queries are refused with
  // RUZE_INVALID_SQL_TYPE. Failed rows: EC_BP_WITH_ERROR with one "row[i]:" line each when the
  // connector continues past errors, else RUZE_BATCH_ERROR at the first, the rest not run.
  Result<sql::BatchResult> execBatch(const Context& ctx,
                                     std::span<const std::vector<sql::Value>> rows) override;

  // On a replaced session: a new handle, and the statement prepared again when it had been. On
  // failure the statement is closed.
  Status reattach();
  // Closes the statement's cursors, as a session that ends does.
  void dropCursors();

  // Read/write separation: the same statement prepared on the standby session, which the twin
  // keeps alive as long as it needs it.
  struct StandbyTwin {
    std::shared_ptr<VarnConnection> session;
    std::unique_ptr<VarnStatement> statement;
  };
  StandbyTwin& standbyTwin() { return standbyTwin_; }

  // A cursor over execInfo()'s result set (id 0). With `owned` (a statement made for this one
  // query) the cursor frees the statement when it closes.
  static std::unique_ptr<VarnRows> rowsOver(VarnStatement& statement,
                                            std::unique_ptr<VarnStatement> owned);

  VarnConnection& connection() { return varnConn_; }
  const VarnConnection& connection() const { return varnConn_; }
  bool closed() const { return closed_; }
  std::int32_t id() const { return id_; }
  const protocol::execRetInfo& execInfo() const { return execInfo_; }
  // A query without rows would have run the statement for nothing, or for its effects: a prepared
  // statement that is neither a query nor a call is refused with RUZE_NOT_QUERY_SQL before it
  // runs.
  Status checkReturnsRows() const;
  const std::vector<types::Column>& columns() const { return columns_; }
  std::int32_t fetchSize() const { return fetchSize_; }
  const std::string& nativeSql() const { return nativeSql_; }
  std::int32_t paramCount() const { return paramCount_; }
  // The row limit of every result: none when 0.
  std::int64_t maxRows() const { return maxRows_; }
  // Counts the replies that replaced the statement's result on the server: a cursor made before
  // the last of them can no longer fetch.
  std::uint64_t executions() const { return executions_; }
  void setInnerExec(bool on) { innerExec_ = on; }

  // What the cursors of this statement need.
  protocol::ReplyContext replyContext(std::span<const std::int8_t> boundIoTypes);
  // Every open cursor is registered, whichever execution made it, so that freeing the statement
  // reaches them all.
  void registerCursor(innerRows* rows) { rsMap_.insert(rows); }
  void unregisterCursor(innerRows* rows) { rsMap_.erase(rows); }
  // The reply to a more-results request, with its columns taken over.
  Result<protocol::execRetInfo> moreResults(std::uint16_t mode);

 private:
  // A cursor made for its statement alone frees it with the inner close: closing the cursor is
  // the call, the statement goes with it.
  friend class innerRows;

  // The inner operations behind the public ones.
  Status closeInner();
  int numInputInner() const;
  Result<sql::ExecResult> execInner(const Context& ctx, std::span<const sql::Value> args);
  Result<std::unique_ptr<sql::DriverRows>> queryInner(const Context& ctx,
                                                      std::span<const sql::Value> args);
  Status checkNamedValueInner(sql::Value& value);
  Result<sql::BatchResult> execBatchInner(const Context& ctx,
                                          std::span<const std::vector<sql::Value>> rows);
  // The batch by array or by row, as the connector and the statement decide.
  Result<sql::BatchResult> runBatch(std::span<const std::vector<sql::Value>> rows);

  // One prepare request carrying the statement's settings; executes too when asked.
  Result<protocol::execRetInfo> sendPrepare(bool executeDirectly);
  // One execute with constants: the text with "?" for its literals, and the literals.
  Result<protocol::execRetInfo> sendOptExecute(const parser::ExecOptResult& extracted);
  // The execute request's settings from the statement and the connector, for `params` and `rows`.
  protocol::ExecuteRequest executeRequest(std::span<const protocol::ParamDescriptor> params,
                                          std::span<const std::vector<protocol::ParamValue>> rows);
  VarnStatement(VarnConnection& connection, std::string sql);
  // free: closes the cursors, releases the handle.
  Status free();
  // Takes a reply: its columns, its session changes.
  void takeReply(protocol::execRetInfo info);
  // The columns a reply brought, when it brought any; they replace the statement's.
  void takeColumns(protocol::execRetInfo& info);
  // Encodes one row of arguments; the first row of an execution decides the parameter types.
  Result<std::vector<types::EncodedValue>> encodeRow(std::span<const types::BindValue> values,
                                                     bool firstRow);
  // One execute request with the bound parameter descriptions and `rows` of values.
  Result<protocol::execRetInfo> sendExecute(std::span<const std::vector<types::EncodedValue>> rows);
  // executeBatch: all rows in one request, retried once when the server finds the source rows
  // unstable.
  Result<sql::BatchResult> executeBatch(std::span<const std::vector<sql::Value>> rows);
  Result<sql::BatchResult> executeBatchByRow(std::span<const std::vector<sql::Value>> rows);
  // A batch with streamed values: each row that streams runs on its own, the rows between them
  // in one request each.
  Result<sql::BatchResult> executeBatchAroundStreams(
      std::span<const std::vector<types::EncodedValue>> encoded);
  // The statement the server opens CURSOR parameter `index`'s result set on, made when missing.
  Result<std::int32_t> cursorStatementId(std::size_t index);
  // The result set of CURSOR parameter `index` after an execution, or nullptr for a NULL cursor.
  Result<std::unique_ptr<sql::DriverRows>> openCursor(std::size_t index);

  // Keeps the session record alive as long as the statement: a connection closed and destroyed
  // before its statements and rows leaves them a closed session to answer from, never a dangling
  // one. Empty only for a record no one shares (a test's own). Declared first of the fields, so
  // the record goes last.
  std::shared_ptr<VarnConnection> session_;
  VarnConnection& varnConn_;
  std::set<innerRows*> rsMap_;
  // False for a statement over a kept result, which has no server handle.
  bool hasHandle_ = true;
  std::uint64_t executions_ = 0;
  bool prepared_ = false;
  // The server has the parameter descriptions for streamed values (reset by each prepare).
  bool preExecuted_ = false;
  bool innerExec_ = false;
  bool multiRowsError_ = false;
  std::int32_t id_ = 0;
  bool readBaseColName_ = false;
  protocol::execRetInfo execInfo_;
  std::string nativeSql_;
  std::int64_t maxRows_ = 0;
  std::int32_t queryTimeout_ = 0;
  std::int32_t fetchSize_ = 0;
  std::int64_t cursorUpdateRow_ = 0;
  bool closed_ = false;
  std::vector<types::Column> columns_;
  // The descriptor bytes columns_ came from, which later replies are compared with.
  std::vector<std::uint8_t> columnBytes_;
  std::vector<types::Parameter> serverParams_;
  std::vector<types::Parameter> bindParams_;
  // By parameter index, for CURSOR parameters: the statements their cursors are fetched on.
  std::vector<std::unique_ptr<VarnStatement>> cursorStmts_;
  std::int32_t paramCount_ = 0;
  // The statement kind the prepare reply gave; a batch's own record has none.
  std::int16_t preparedKind_ = -1;
  StandbyTwin standbyTwin_;
};

}  // namespace varn::driver
