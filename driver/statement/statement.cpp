#include "driver/statement/statement.h"

#include <algorithm>
#include <list>
#include <optional>
#include <utility>

#include "driver/errors.h"
#include "driver/filter/chain.h"
#include "driver/i18n/catalogue.h"
#include "driver/protocol/access.h"
#include "driver/protocol/statement_exchange.h"
#include "driver/protocol/streamed_values.h"
#include "driver/session/cancel_watch.h"
#include "driver/session/connection_record.h"
#include "driver/session/lob_channel.h"
#include "driver/statement/binding.h"
#include "driver/statement/kept_results.h"
#include "driver/statement/lob_streaming.h"
#include "driver/statement/out_params.h"
#include "driver/statement/rows.h"
#include "driver/statement/type_describe.h"
#include "driver/types/type_codes.h"
#include "driver/util/little_endian.h"

namespace varn::driver {
namespace {

// Checks every public operation makes first.
Status checkOpen(const VarnConnection& connection, bool statementClosed) {
  // The connection is tested before the statement, so when both are closed the caller gets the bad
  // connection. The null test also covers the callers, which go on to dereference access.
  if (connection.closed.load() || connection.access == nullptr) return sql::badConnection();
  if (statementClosed) return errors::RUZE_STATEMENT_HANDLE_CLOSED.raise();
  return okStatus();
}

// Statement kinds batches treat apart, besides queries and procedure calls: one that cannot be
// run as a batch, and one whose batch is not retried after unstable source rows.
constexpr std::int16_t kUnbatchableKind = 198;
constexpr std::int16_t kUnretriedKind = 164;

// Negative entries are left out so that a marker in the list cannot lower the total: {2, -3, 0, 5}
// gives 7.
std::int64_t sumOfPositive(std::span<const std::int64_t> counts) {
  std::int64_t sum = 0;
  for (std::int64_t count : counts) {
    if (count > 0) sum += count;
  }
  return sum;
}

// One line of the report of a batch that went on past failed rows.
std::string failedRowLine(std::int64_t row, const Error& error) {
  // Rows are numbered from 0, as in rowCounts, so the second row of a batch is reported as row[1].
  return "row[" + std::to_string(row) + "]:" + error.message() + "\n";
}

// What the rows of a batch came to, gathered from the requests that ran them.
struct BatchTally {
  std::vector<std::int64_t> rowCounts;
  std::string failedRows;  // the report of the rows that failed, one line each

  explicit BatchTally(std::size_t rows) : rowCounts(rows, 0) {}

  // The reply to one request that ran rows [first, first + count): their counts in their places
  // (a server that sends no list gives its one count to the first row) and the rows it names as
  // failed, marked and described.
  void take(const protocol::execRetInfo& reply, std::size_t first, std::size_t count) {
    if (reply.updateCounts.empty()) {
      rowCounts[first] = reply.updateCount;
    } else {
      for (std::size_t i = 0; i < count && i < reply.updateCounts.size(); ++i) {
        rowCounts[first + i] = reply.updateCounts[i];
      }
    }
    for (const protocol::BatchRowError& error : reply.rowErrors) {
      const std::int64_t row = static_cast<std::int64_t>(first) + error.row;
      if (error.row >= 0 && static_cast<std::size_t>(error.row) < count) {
        rowCounts[static_cast<std::size_t>(row)] = sql::BatchResult::kRowFailed;
      }
      failedRows += failedRowLine(row, Error::varn(error.code, error.text));
    }
    for (std::size_t i = first; i < first + count; ++i) {
      if (rowCounts[i] == protocol::kFailedRow) rowCounts[i] = sql::BatchResult::kRowFailed;
    }
  }

  // A request for rows [first, first + count) that failed as a whole left none of them behind.
  void fail(const Error& error, std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i) {
      rowCounts[i] = sql::BatchResult::kRowFailed;
      failedRows += failedRowLine(static_cast<std::int64_t>(i), error);
    }
  }

  sql::BatchResult result() && {
    sql::BatchResult batch;
    batch.rowsAffected = sumOfPositive(rowCounts);
    batch.rowCounts = std::move(rowCounts);
    if (!failedRows.empty()) batch.failure = errors::EC_BP_WITH_ERROR.raise(std::move(failedRows));
    return batch;
  }
};

}  // namespace

// The insert id normally comes straight from the reply. For a text starting with kUpsertMarker
// whose reply has id 0 and a result set, it is read from the returned page instead. That needs an
// info that went through takeReply, which fills in nativeSQL, and whose page rowsOver has not yet
// moved out.
VarnResult newVarnResult(const protocol::execRetInfo& info) {
  VarnResult result;
  result.affectedRows = info.updateCount;
  result.insertId = info.lastInsertId;
  if (info.lastInsertId == 0 && info.hasResultSet && info.nativeSQL.starts_with(kUpsertMarker)) {
    result.insertId = 0;
    // The id is read as 8 little-endian bytes. A missing or shorter value leaves it at 0 instead
    // of reading past the end.
    if (auto id = info.rsDatas.at(0, 1); id && id->size() >= 8) {
      result.insertId = protocol::loadLittleEndian<std::int64_t>(id->data());
    }
  }
  return result;
}

VarnStatement::VarnStatement(VarnConnection& connection, std::string sql)
    : filterable(ObjectKind::kStatement, connection),
      session_(connection.weak_from_this().lock()),
      varnConn_(connection),
      nativeSql_(std::move(sql)) {
  maxRows_ = connection.config->maxRows;
}

Result<std::unique_ptr<VarnStatement>> VarnStatement::create(VarnConnection& connection,
                                                             std::string sql) {
  VARN_TRY(checkOpen(connection, false));
  std::unique_ptr<VarnStatement> statement(new VarnStatement(connection, std::move(sql)));
  VARN_ASSIGN_OR_RETURN(protocol::StatementHandle handle,
                        protocol::allocStatement(*connection.access, 0));
  statement->id_ = handle.id;
  statement->readBaseColName_ = handle.readBaseColName;
  // The map holds a plain pointer and does not own the statement. free() takes the entry out, and
  // the destructor calls free() on a statement still open, so the pointer does not outlive the
  // object.
  connection.stmtMap[handle.id] = statement.get();
  return statement;
}

// Moves the statement to the connection's new session: old cursors go, a new handle is allocated
// and an earlier preparation is repeated. If no handle can be had the statement ends closed, and
// if the preparation fails it is freed. It enters stmtMap under its new id only once everything
// has worked.
Status VarnStatement::reattach() {
  // The cursors and the handle went with the old session.
  dropCursors();
  Result<protocol::StatementHandle> handle = protocol::allocStatement(*varnConn_.access, 0);
  if (!handle.ok()) {
    closed_ = true;
    return std::move(handle).error();
  }
  id_ = handle->id;
  readBaseColName_ = handle->readBaseColName;
  // The new handle has seen no pre-execute request, so the next execution with streamed values has
  // to send one again.
  preExecuted_ = false;
  // The new session may describe columns in another character set or with base names.
  columnBytes_.clear();
  // This must follow the clearing of columnBytes_, because prepare() passes the held bytes on
  // through replyContext.
  if (prepared_ || paramCount_ > 0) {
    if (Status again = prepare(); !again.ok()) {
      (void)free();
      return again;
    }
  }
  varnConn_.stmtMap[id_] = this;
  return okStatus();
}

void VarnStatement::dropCursors() {
  // Cursors unregister themselves as they close: work on a copy.
  std::set<innerRows*> cursors = std::move(rsMap_);
  // A moved-from set is valid but its contents are unspecified, so it is emptied explicitly.
  rsMap_.clear();
  for (innerRows* rows : cursors) rows->statementGone();
  // Cursor statements not handed to a cursor go with this one.
  for (std::unique_ptr<VarnStatement>& cursor : cursorStmts_) {
    // The result is dropped because the remaining statements must still be released. free() runs
    // dropCursors on the cursor statement in turn, so nested cursors go too.
    if (cursor) (void)cursor->free();
  }
  cursorStmts_.clear();
}

// Builds a statement around a result already at hand, without asking the server for a handle. The
// columns are put into info first so that takeReply installs them in the same way as those of a
// server reply. With hasHandle_ false, free() sends no request for it.
std::unique_ptr<VarnStatement> VarnStatement::overKeptResult(VarnConnection& connection,
                                                             std::string sql,
                                                             protocol::execRetInfo info,
                                                             std::vector<types::Column> columns) {
  std::unique_ptr<VarnStatement> statement(new VarnStatement(connection, std::move(sql)));
  statement->hasHandle_ = false;
  info.columns = std::move(columns);
  statement->takeReply(std::move(info));
  return statement;
}

// A destructor cannot return a status, so a failed release is dropped here. Callers that need to
// know use close() first.
VarnStatement::~VarnStatement() {
  if (!closed_) (void)free();
}

// Gathers what is needed to read a reply. It is built anew for each request, because the column
// count and held column bytes change with the replies. A caller passing boundIoTypes keeps that
// array alive until the reply is read; requests without bound parameters pass an empty span.
protocol::ReplyContext VarnStatement::replyContext(std::span<const std::int8_t> boundIoTypes) {
  protocol::ReplyContext context;
  context.charset = varnConn_.access->charset();
  context.messageCharset = protocol::serverMessageCharset(context.charset, i18n::currentLanguage());
  context.codec = &varnConn_.access->codec;
  context.msgVersion = varnConn_.access->msgVersion;
  context.readBaseColName = readBaseColName_;
  context.boundIoTypes = boundIoTypes;
  context.currentColumnCount = static_cast<std::uint32_t>(columns_.size());
  context.heldColumnBytes = columnBytes_;
  return context;
}

// A reply without columns leaves the held ones in place, so a prepared statement keeps the columns
// from its preparation when an execution does not repeat them. The columns and their bytes are
// replaced together, since replyContext describes both as one state.
void VarnStatement::takeColumns(protocol::execRetInfo& info) {
  if (!info.columns) return;
  columns_ = std::move(*info.columns);
  columnBytes_ = std::move(info.columnBytes);
  info.columns.reset();
}

// Makes a reply the statement's current one. Columns are moved out before info is stored, so
// execInfo_ never holds them, and the statement's text is written into info because newVarnResult
// looks for the upsert marker there.
void VarnStatement::takeReply(protocol::execRetInfo info) {
  ++executions_;
  if (info.retSqlType != protocol::sqltype::kSelect) noteDataChange();
  takeColumns(info);
  applySessionChanges(varnConn_, info.changes);
  // The row count has to be read here, before info is moved into execInfo_.
  varnConn_.lastExecInfo = {info.retSqlType, info.hasResultSet,
                            static_cast<std::int64_t>(info.rsDatas.size())};
  info.nativeSQL = nativeSql_;
  execInfo_ = std::move(info);
}

// One request serves both uses: prepare() only has the text prepared, while executeDirect() has it
// prepared and run in a single exchange. Storing the reply is left to the caller.
Result<protocol::execRetInfo> VarnStatement::sendPrepare(bool executeDirectly) {
  const ConnectorConfig& config = *varnConn_.config;
  protocol::PrepareRequest request;
  request.autoCommit = varnConn_.autoCommit;
  request.executeDirectly = executeDirectly;
  request.maxRows = maxRows_;
  request.resultSetCache = config.enRsCache;
  request.batchRows = config.isBdtaRS;
  request.msgVersion = varnConn_.access->msgVersion;
  request.queryTimeout = queryTimeout_;
  request.innerExec = innerExec_;
  request.sql = nativeSql_;
  return protocol::prepareStatement(*varnConn_.access, id_, request, replyContext({}));
}

Status VarnStatement::prepare() {
  VARN_TRY(checkOpen(varnConn_, closed_));
  VARN_ASSIGN_OR_RETURN(protocol::execRetInfo info, sendPrepare(/*executeDirectly=*/false));
  // The parameters and the kind are read from info before takeReply takes it over. bindParams_
  // starts unbound and is set again for the first row of each execution or batch.
  serverParams_ = info.serverParams;
  paramCount_ = static_cast<std::int32_t>(serverParams_.size());
  bindParams_ = unboundParameters(serverParams_);
  preparedKind_ = info.retSqlType;
  takeReply(std::move(info));
  prepared_ = true;
  preExecuted_ = false;
  return okStatus();
}

// A statement not yet prepared passes, because its kind is not known. Procedure calls pass as
// well, since they may or may not bring a result set; rowsOver deals with a call that brought
// none.
Status VarnStatement::checkReturnsRows() const {
  if (!prepared_ || preparedKind_ == protocol::sqltype::kSelect ||
      preparedKind_ == protocol::sqltype::kCall) {
    return okStatus();
  }
  return errors::RUZE_NOT_QUERY_SQL.raise();
}

Status VarnStatement::executeDirect() {
  VARN_TRY(checkOpen(varnConn_, closed_));
  if (varnConn_.login.constParaOpt) {
    // A text whose constants cannot be taken out goes as written.
    Result<parser::ExecOptResult> extracted =
        parser::execOpt(nativeSql_, varnConn_.access->charset(), varnConn_.login.backSlashFlag,
                        varnConn_.access->codec);
    if (extracted.ok() && !extracted->parameters.empty()) {
      Result<protocol::execRetInfo> reply = sendOptExecute(*extracted);
      if (reply.ok()) {
        takeReply(std::move(reply).value());
        return okStatus();
      }
      // After any other failure the reply may have been lost after the server ran the
      // statement: sending it again could run it twice.
      if (!reply.error().safeToRetry()) return std::move(reply).error();
    }
  }
  VARN_ASSIGN_OR_RETURN(protocol::execRetInfo info, sendPrepare(/*executeDirectly=*/true));
  takeReply(std::move(info));
  return okStatus();
}

// Only the first row resets bindParams_; later rows are encoded against what that row left there.
// A batch request carries one set of descriptors for its rows, built from bindParams_ in
// sendExecute, so resetting it midway would part the descriptors from rows already encoded.
Result<std::vector<types::EncodedValue>> VarnStatement::encodeRow(
    std::span<const types::BindValue> values, bool firstRow) {
  if (firstRow) bindParams_ = unboundParameters(serverParams_);
  const types::SessionSettings settings = sessionSettings(varnConn_);
  SessionTypeResolver resolver(varnConn_);
  return encodeArgs(serverParams_, bindParams_, values, firstRow,
                    {settings, varnConn_.access->codec}, &resolver);
}

Result<protocol::execRetInfo> VarnStatement::sendExecute(
    std::span<const std::vector<types::EncodedValue>> rows) {
  std::vector<protocol::ParamDescriptor> descriptors;
  std::vector<std::int8_t> ioTypes;
  if (paramCount_ > 0) {
    descriptors.reserve(bindParams_.size());
    ioTypes.reserve(bindParams_.size());
    for (const types::Parameter& param : bindParams_) {
      VARN_ASSIGN_OR_RETURN(types::WireType wire, types::wireType(param.column));
      const auto ioType = static_cast<std::int8_t>(param.ioType);
      descriptors.push_back({ioType, wire});
      ioTypes.push_back(ioType);
    }
  }
  // Values point into `rows` and `controlBlocks`, which outlive the request; a list keeps its
  // blocks in place and costs nothing when there are none, as in most requests.
  std::vector<std::vector<protocol::ParamValue>> values(rows.size());
  std::list<std::vector<std::uint8_t>> controlBlocks;
  std::vector<std::size_t> streamed;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    values[r].resize(descriptors.size());
    for (std::size_t i = 0; i < descriptors.size() && i < rows[r].size(); ++i) {
      const types::EncodedValue& value = rows[r][i];
      protocol::ParamValue& out = values[r][i];
      if (bindParams_[i].column.colType == types::kCursor) {
        out.kind = protocol::ParamValue::Kind::Cursor;
        VARN_ASSIGN_OR_RETURN(out.cursorStatement, cursorStatementId(i));
      } else if (descriptors[i].ioType == protocol::kIoOutput) {
        out.kind = protocol::ParamValue::Kind::Output;
      } else if (auto block = lobControlBlock(value, &varnConn_)) {
        out.kind = protocol::ParamValue::Kind::ControlBlock;
        out.bytes = controlBlocks.emplace_back(std::move(*block));
      } else if (needsStreaming(value, &varnConn_)) {
        out.kind = protocol::ParamValue::Kind::Streamed;
        streamed.push_back(i);
      } else if (value.bytes) {
        out.kind = protocol::ParamValue::Kind::Value;
        out.bytes = *value.bytes;
      }
    }
  }
  if (!streamed.empty()) {
    // Batches run a row with streamed values on its own (executeBatchAroundStreams).
    if (rows.size() != 1) {
      return errors::RUZE_INVALID_PARAMETER_VALUE.raise(
          "	streamed values in a batch "
          "request");
    }
    if (!preExecuted_) {
      // A failure here shows again, and is reported, in the requests that follow. The server
      // describes the parameters again, now that it has seen how they are bound: later rows and
      // executions bind to that description.
      Result<protocol::execRetInfo> described =
          protocol::preExecute(*varnConn_.access, id_, descriptors, replyContext(ioTypes));
      if (described.ok() && !described->serverParams.empty()) {
        serverParams_ = std::move(described->serverParams);
        paramCount_ = static_cast<std::int32_t>(serverParams_.size());
      }
      preExecuted_ = true;
    }
    for (std::size_t i : streamed) {
      VARN_TRY(streamValue(*varnConn_.access, id_, static_cast<std::uint16_t>(i), rows[0][i],
                           varnConn_.login.newLobFlag));
    }
  }
  return protocol::executeStatement(*varnConn_.access, id_, executeRequest(descriptors, values),
                                    varnConn_.server.execute2, replyContext(ioTypes));
}

// Sends the rewritten text and its constants together, without a separate preparation. Each
// constant becomes an input parameter described by its own extracted column, and all of them form
// the one row of the request. The statement's bindParams_ play no part.
Result<protocol::execRetInfo> VarnStatement::sendOptExecute(
    const parser::ExecOptResult& extracted) {
  std::vector<protocol::ParamDescriptor> descriptors;
  std::vector<std::vector<protocol::ParamValue>> row(1);
  descriptors.reserve(extracted.parameters.size());
  row[0].reserve(extracted.parameters.size());
  for (const parser::OptParameter& constant : extracted.parameters) {
    const types::Column& column = constant.parameter.column;
    descriptors.push_back({protocol::kIoInput, {column.colType, column.prec, column.scale}});
    protocol::ParamValue& value = row[0].emplace_back();
    if (constant.value.bytes) {
      value.kind = protocol::ParamValue::Kind::Value;
      value.bytes = *constant.value.bytes;
    }
  }
  protocol::OptExecuteRequest request;
  request.execute = executeRequest(descriptors, row);
  request.sql = extracted.sql;
  return protocol::optExecute(*varnConn_.access, id_, request, replyContext({}));
}

// Collects the settings shared by normal and constant-extracted executions. params and rows are
// kept as spans, so the caller's arrays must outlive the returned request. multiRowsError_ is read
// here, which is how executeBatch changes its second attempt.
protocol::ExecuteRequest VarnStatement::executeRequest(
    std::span<const protocol::ParamDescriptor> params,
    std::span<const std::vector<protocol::ParamValue>> rows) {
  const ConnectorConfig& config = *varnConn_.config;
  protocol::ExecuteRequest request;
  request.autoCommit = varnConn_.autoCommit;
  request.params = params;
  request.rows = rows;
  request.cursorUpdateRow = cursorUpdateRow_;
  request.maxRows = maxRows_;
  request.resultSetCache = config.enRsCache;
  request.continueBatchOnError = config.continueBatchOnError;
  request.multiRowsError = multiRowsError_;
  request.queryTimeout = queryTimeout_;
  request.batchAllowMaxErrors = config.batchAllowMaxErrors;
  request.innerExec = innerExec_;
  request.msgVersion = varnConn_.access->msgVersion;
  return request;
}

// Runs the statement once and fills output parameters. Arguments for a statement without
// parameters are refused before anything is sent: 2 arguments give "2 arguments for 0". The bound
// values are kept past the request because deliverOutputs needs them to hand the results back.
Status VarnStatement::executeInner(std::span<const sql::Value> args) {
  std::vector<types::BindValue> values;
  // There is one row even without parameters; it stays empty and stands for a single execution.
  std::vector<std::vector<types::EncodedValue>> rows(1);
  if (paramCount_ > 0) {
    VARN_ASSIGN_OR_RETURN(values, bindValues(serverParams_, args));
    VARN_ASSIGN_OR_RETURN(rows[0], encodeRow(values, /*firstRow=*/true));
  } else if (!args.empty()) {
    return errors::INVALID_PARAMETER_NUMBER.raise("\t" + std::to_string(args.size()) +
                                                  " arguments for 0");
  }
  VARN_ASSIGN_OR_RETURN(protocol::execRetInfo info, sendExecute(rows));
  takeReply(std::move(info));
  if (execInfo_.outParamDatas.empty()) return okStatus();
  const types::SessionSettings settings = sessionSettings(varnConn_);
  return deliverOutputs(
      values, bindParams_, execInfo_.outParamDatas, {settings, varnConn_.access->codec},
      [this](std::size_t index) { return openCursor(index); },
      [this]() -> std::shared_ptr<types::LobChannel> {
        return std::make_shared<SessionLobChannel>(varnConn_);
      });
}

// cursorStmts_ is indexed by parameter position, with null entries for parameters that are not
// cursors: asking for index 2 in an empty list makes three entries and fills the last. A statement
// is created on first use and reused by later executions until openCursor hands it to a cursor.
Result<std::int32_t> VarnStatement::cursorStatementId(std::size_t index) {
  if (cursorStmts_.size() <= index) cursorStmts_.resize(index + 1);
  if (!cursorStmts_[index]) {
    VARN_ASSIGN_OR_RETURN(cursorStmts_[index], create(varnConn_, nativeSql_));
  }
  return cursorStmts_[index]->id_;
}

Result<std::unique_ptr<sql::DriverRows>> VarnStatement::openCursor(std::size_t index) {
  if (index >= cursorStmts_.size() || !cursorStmts_[index]) {
    return errors::RUZE_UNSUPPORTED_OUTPARAM_TYPE.raise(
        "	cursor parameter without a statement");
  }
  VarnStatement& cursor = *cursorStmts_[index];
  VARN_ASSIGN_OR_RETURN(protocol::execRetInfo info,
                        cursor.moreResults(protocol::moreresults::kCursorValue));
  // With no result set the caller gets null rows, and the statement stays in cursorStmts_ for the
  // next execution.
  if (!info.hasResultSet) return std::unique_ptr<sql::DriverRows>();
  // Assigned directly instead of through takeReply, because moreResults has already taken the
  // columns and applied the session changes.
  cursor.execInfo_ = std::move(info);
  // The cursor takes its statement: a later execution opens its cursor on a new one rather
  // than under a cursor the caller may still be reading.
  std::unique_ptr<VarnStatement> owned = std::move(cursorStmts_[index]);
  // The reference stays valid although the pointer was moved: ownership changes hands, the
  // statement object does not move.
  std::unique_ptr<sql::DriverRows> rows = rowsOver(cursor, std::move(owned));
  return rows;
}

// Fetches a further result under the same handle. Columns and session changes take effect at once,
// but execInfo_ and executions_ are left alone and the caller decides where the reply goes.
Result<protocol::execRetInfo> VarnStatement::moreResults(std::uint16_t mode) {
  VARN_TRY(checkOpen(varnConn_, closed_));
  VARN_ASSIGN_OR_RETURN(protocol::execRetInfo info,
                        protocol::moreResults(*varnConn_.access, id_, mode, replyContext({})));
  takeColumns(info);
  applySessionChanges(varnConn_, info.changes);
  info.nativeSQL = nativeSql_;
  return info;
}

Status VarnStatement::closeInner() {
  if (closed_) return okStatus();
  return free();
}

// Cursors are detached first, while the statement is still whole. If the server request fails,
// closed_ stays false, so a later close() or the destructor tries again.
Status VarnStatement::free() {
  dropCursors();
  // The owner is compared as well as the id, because another statement may be registered under the
  // same number, for example after a new session has given out ids afresh.
  if (auto it = varnConn_.stmtMap.find(id_); it != varnConn_.stmtMap.end() && it->second == this) {
    varnConn_.stmtMap.erase(it);
  }
  if (!hasHandle_ || varnConn_.closed.load() || varnConn_.access == nullptr ||
      varnConn_.access->closed()) {
    // The session is gone and the handle with it, or there never was one.
    closed_ = true;
    return okStatus();
  }
  VARN_TRY(protocol::freeStatement(*varnConn_.access, id_));
  closed_ = true;
  return okStatus();
}

// The return type has no room for an error, so a closed connection or statement is reported as -1.
int VarnStatement::numInputInner() const {
  if (!checkOpen(varnConn_, closed_).ok()) return -1;
  return paramCount_;
}

// The stored reply is converted through a VarnResult, so filters see both the affected rows and
// the insert id before the caller does.
Result<sql::ExecResult> VarnStatement::execute(std::span<const sql::Value> args) {
  VARN_TRY(executeInner(args));
  return newVarnResult(*this, execInfo_).toExecResult();
}

Result<sql::ExecResult> VarnStatement::execInner(const Context& ctx,
                                                 std::span<const sql::Value> args) {
  VARN_TRY(checkOpen(varnConn_, closed_));
  // The watch has to exist before the request is sent. It ends with this call, whereas queryInner
  // passes its watch on to the rows.
  VARN_ASSIGN_OR_RETURN(CancelWatch watch, CancelWatch::start(ctx, varnConn_));
  return watch.settle(execute(args));
}

// The kind is checked before anything is sent, so a prepared update passed to query is refused
// without having run.
Result<std::unique_ptr<sql::DriverRows>> VarnStatement::queryInner(
    const Context& ctx, std::span<const sql::Value> args) {
  VARN_TRY(checkOpen(varnConn_, closed_));
  VARN_TRY(checkReturnsRows());
  VARN_ASSIGN_OR_RETURN(CancelWatch watch, CancelWatch::start(ctx, varnConn_));
  VARN_TRY(watch.settle(executeInner(args)));
  std::unique_ptr<VarnRows> rows = rowsOver(*this, nullptr);
  // Later pages are fetched under the same watch.
  rows->keepWatch(std::move(watch));
  return std::unique_ptr<sql::DriverRows>(std::move(rows));
}

Result<sql::BatchResult> VarnStatement::execBatchInner(
    const Context& ctx, std::span<const std::vector<sql::Value>> rows) {
  VARN_TRY(checkOpen(varnConn_, closed_));
  VARN_ASSIGN_OR_RETURN(CancelWatch watch, CancelWatch::start(ctx, varnConn_));
  // A batch can come back as a success that carries failed rows, so the context is asked
  // separately below and not only when there is an error.
  Result<sql::BatchResult> batch = runBatch(rows);
  // Rows cut short by the context fail the batch as a whole, whether or not it went on past
  // failed rows: which of them the server ran is not known.
  if (std::optional<Error> why = watch.cause()) return *why;
  return batch;
}

Result<sql::BatchResult> VarnStatement::runBatch(std::span<const std::vector<sql::Value>> rows) {
  // Checked before the empty test, so even an empty batch of a query is an error.
  if (preparedKind_ == protocol::sqltype::kSelect || preparedKind_ == kUnbatchableKind) {
    return errors::RUZE_INVALID_SQL_TYPE.raise();
  }
  if (rows.empty()) return sql::BatchResult{};
  // Done up front because the row-by-row and streamed paths do not go through takeReply, which
  // otherwise notes the change.
  noteDataChange();
  const ConnectorConfig& config = *varnConn_.config;
  // One request per row is used when there is nothing to bind, only one row, or the configuration
  // asks for it. With two parameters, 1000 rows of an insert go to executeBatch, but with
  // batchType 2 they become 1000 requests.
  const bool byRow = paramCount_ < 1 || rows.size() == 1 || config.batchType == 2 ||
                     (config.batchNotOnCall && preparedKind_ == protocol::sqltype::kCall);
  return byRow ? executeBatchByRow(rows) : executeBatch(rows);
}

Result<sql::BatchResult> VarnStatement::executeBatch(
    std::span<const std::vector<sql::Value>> rows) {
  std::vector<std::vector<types::EncodedValue>> encoded(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    VARN_ASSIGN_OR_RETURN(std::vector<types::BindValue> values, bindValues(serverParams_, rows[i]));
    VARN_ASSIGN_OR_RETURN(encoded[i], encodeRow(values, /*firstRow=*/i == 0));
  }
  if (std::any_of(encoded.begin(), encoded.end(),
                  [this](const auto& row) { return rowNeedsStreaming(row, &varnConn_); })) {
    return executeBatchAroundStreams(encoded);
  }
  Result<protocol::execRetInfo> reply = sendExecute(encoded);
  if (!reply.ok() && errors::EC_SRC_MULTI_ROWS.matches(reply.error()) && !multiRowsError_ &&
      preparedKind_ != kUnretriedKind) {
    multiRowsError_ = true;
    reply = sendExecute(encoded);
    multiRowsError_ = false;
  }
  if (!reply.ok()) return std::move(reply).error();
  takeReply(std::move(reply).value());
  BatchTally tally(rows.size());
  tally.take(execInfo_, 0, rows.size());
  return std::move(tally).result();
}

// Rows with streamed values go one to a request, the rows between them together; the requests
// are separate units, so the rows of a request that failed are reported as a row-by-row batch
// reports them, and those of the requests before it stay.
Result<sql::BatchResult> VarnStatement::executeBatchAroundStreams(
    std::span<const std::vector<types::EncodedValue>> encoded) {
  const bool continueOnError = varnConn_.config->continueBatchOnError;
  BatchTally tally(encoded.size());
  std::optional<Error> stopped;
  std::size_t groupStart = 0;
  // Runs rows [groupStart, end) as one request; false once the batch is to stop.
  auto runGroup = [&](std::size_t end) {
    if (end == groupStart || stopped) return !stopped;
    const std::size_t first = std::exchange(groupStart, end);
    Result<protocol::execRetInfo> reply = sendExecute(encoded.subspan(first, end - first));
    if (reply.ok()) {
      applySessionChanges(varnConn_, reply->changes);
      tally.take(*reply, first, end - first);
      return true;
    }
    if (!continueOnError) {
      for (std::size_t i = first; i < end; ++i) tally.rowCounts[i] = sql::BatchResult::kRowFailed;
      stopped = errors::RUZE_BATCH_ERROR.raise("\n" + reply.error().message());
      return false;
    }
    tally.fail(reply.error(), first, end - first);
    return true;
  };
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (!rowNeedsStreaming(encoded[i], &varnConn_)) continue;
    if (!runGroup(i) || !runGroup(i + 1)) break;
  }
  runGroup(encoded.size());
  protocol::execRetInfo fresh;
  fresh.updateCounts = tally.rowCounts;
  fresh.updateCount = sumOfPositive(fresh.updateCounts);
  execInfo_ = std::move(fresh);
  sql::BatchResult batch = std::move(tally).result();
  if (stopped) batch.failure = std::move(stopped);
  return batch;
}

// Sends each row as its own request. If row 1 of 3 fails and rows 0 and 2 would change one record
// each, the counts are {1, kRowFailed, 1} with continueBatchOnError and {1, kRowFailed, 0} without
// it, as the loop then stops.
Result<sql::BatchResult> VarnStatement::executeBatchByRow(
    std::span<const std::vector<sql::Value>> rows) {
  const bool continueOnError = varnConn_.config->continueBatchOnError;
  protocol::execRetInfo fresh;
  fresh.updateCounts.assign(rows.size(), 0);
  execInfo_ = std::move(fresh);
  sql::BatchResult batch;
  std::string failedRows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The lambda catches the early returns of the macros, so a row that fails to bind or encode is
    // handled like one the server rejected instead of ending the whole function.
    Result<protocol::execRetInfo> reply = [&]() -> Result<protocol::execRetInfo> {
      std::vector<std::vector<types::EncodedValue>> encoded(1);
      if (paramCount_ > 0) {
        VARN_ASSIGN_OR_RETURN(std::vector<types::BindValue> values,
                              bindValues(serverParams_, rows[i]));
        VARN_ASSIGN_OR_RETURN(encoded[0], encodeRow(values, /*firstRow=*/i == 0));
      }
      return sendExecute(encoded);
    }();
    if (reply.ok()) {
      applySessionChanges(varnConn_, reply->changes);
      execInfo_.updateCounts[i] = reply->updateCount;
      continue;
    }
    execInfo_.updateCounts[i] = sql::BatchResult::kRowFailed;
    if (!continueOnError) {
      batch.failure = errors::RUZE_BATCH_ERROR.raise("\n" + reply.error().message());
      break;
    }
    failedRows += failedRowLine(static_cast<std::int64_t>(i), reply.error());
  }
  if (!failedRows.empty()) batch.failure = errors::EC_BP_WITH_ERROR.raise(std::move(failedRows));
  // Also reached after a stop, so the rows that ran before the failure are still counted.
  execInfo_.updateCount = sumOfPositive(execInfo_.updateCounts);
  batch.rowCounts = execInfo_.updateCounts;
  batch.rowsAffected = execInfo_.updateCount;
  return batch;
}

// Wraps the statement's current reply in a cursor. `owned` is either null, when the caller keeps
// the statement, or the owner of `statement` itself. A reply without a result set gives rows with
// no columns and an empty page.
std::unique_ptr<VarnRows> VarnStatement::rowsOver(VarnStatement& statement,
                                                  std::unique_ptr<VarnStatement> owned) {
  const protocol::execRetInfo empty;
  const bool hasResultSet = statement.execInfo_.hasResultSet;
  const protocol::execRetInfo& info = hasResultSet ? statement.execInfo_ : empty;
  if (!hasResultSet) {
    // Columns left from an earlier reply would otherwise show up on the empty rows. The bytes go
    // with them, as replyContext reports both.
    statement.columns_.clear();
    statement.columnBytes_.clear();
  }
  // The cursor takes the page over: the statement has no more use for it.
  protocol::RowData page =
      hasResultSet ? std::move(statement.execInfo_.rsDatas) : protocol::RowData();
  auto inner = std::make_unique<innerRows>(0, statement, info, std::move(page), std::move(owned));
  return std::make_unique<VarnRows>(std::move(inner), statement);
}

// The public operations: the checks they make first, then the filter chain when it holds a
// filter, or the inner operation.

VarnResult newVarnResult(const VarnStatement& statement, const protocol::execRetInfo& info) {
  VarnResult result = newVarnResult(info);
  // Assigns only the filterable base, which ties the result to the statement's chain and leaves
  // the counts already read untouched.
  static_cast<filterable&>(result) = filterable(ObjectKind::kResult, statement);
  return result;
}

Result<std::int64_t> VarnResult::lastInsertId() {
  return throughChain<&Filter::VarnResultLastInsertId>(&VarnResult::lastInsertIdInner, *this);
}

Result<std::int64_t> VarnResult::rowsAffected() {
  return throughChain<&Filter::VarnResultRowsAffected>(&VarnResult::rowsAffectedInner, *this);
}

// Both values pass through their filter slots, affected rows first; an error from either fails the
// whole conversion.
Result<sql::ExecResult> VarnResult::toExecResult() {
  VARN_ASSIGN_OR_RETURN(std::int64_t affected, rowsAffected());
  VARN_ASSIGN_OR_RETURN(std::int64_t id, lastInsertId());
  return sql::ExecResult{affected, id};
}

Status VarnStatement::close() {
  // A closed statement returns before the chain, so filters are not told of repeated closes.
  if (closed_) return okStatus();
  return throughChain<&Filter::VarnStatementClose>(&VarnStatement::closeInner, *this);
}

int VarnStatement::numInput() const {
  if (!checkOpen(varnConn_, closed_).ok()) return -1;
  return throughChain<&Filter::VarnStatementNumInput>(&VarnStatement::numInputInner, *this);
}

Result<sql::ExecResult> VarnStatement::exec(const Context& ctx, std::span<const sql::Value> args) {
  // Keeps a closed statement away from the filters. execInner checks again, since filters may run
  // in between.
  VARN_TRY(checkOpen(varnConn_, closed_));
  return throughChain<&Filter::VarnStatementExecContext>(&VarnStatement::execInner, *this, ctx,
                                                         args);
}

Result<std::unique_ptr<sql::DriverRows>> VarnStatement::query(const Context& ctx,
                                                              std::span<const sql::Value> args) {
  VARN_TRY(checkOpen(varnConn_, closed_));
  return throughChain<&Filter::VarnStatementQueryContext>(&VarnStatement::queryInner, *this, ctx,
                                                          args);
}

Result<sql::BatchResult> VarnStatement::execBatch(const Context& ctx,
                                                  std::span<const std::vector<sql::Value>> rows) {
  VARN_TRY(checkOpen(varnConn_, closed_));
  return throughChain<&Filter::VarnStatementExecBatch>(&VarnStatement::execBatchInner, *this, ctx,
                                                       rows);
}

// Works on the given value in place and sends nothing, so unlike the operations above it makes no
// check for an open statement.
Status VarnStatement::checkNamedValue(sql::Value& value) {
  return throughChain<&Filter::VarnStatementCheckNamedValue>(&VarnStatement::checkNamedValueInner,
                                                             *this, value);
}

Status VarnStatement::checkNamedValueInner(sql::Value& value) {
  return convertNamedValue(value);
}

}  // namespace varn::driver
