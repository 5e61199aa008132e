#include "server/protocol/statement_commands.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "driver/protocol/exec_ret_info.h"
#include "driver/protocol/header.h"
#include "driver/protocol/statement_replies.h"
#include "driver/protocol/statement_requests.h"
#include "driver/types/lob_locator.h"
#include "driver/types/type_codes.h"
#include "driver/util/strings.h"
#include "server/engine/composite_types.h"
#include "server/engine/cursor_expressions.h"
#include "server/engine/procedures.h"
#include "server/engine/server_errors.h"
#include "server/engine/session_routines.h"
#include "server/engine/statement_text.h"
#include "server/protocol/composite_params.h"
#include "server/protocol/lob_store.h"
#include "server/protocol/result_pages.h"
#include "server/protocol/result_writer.h"
#include "server/protocol/transaction_mode.h"
#include "server/protocol/wire_values.h"

namespace varn::server {
namespace {

using protocol::ByteBuffer;
namespace sqltype = protocol::sqltype;

// A handle table without a bound would let one client grow the server without end.
constexpr std::size_t kMaxStatements = 4096;
// Execute flag bit: the client's one retry of an array execute after unstable source rows.
constexpr std::uint8_t kRetryFlag = 0x80;
// The kind sent for statements the client has nothing to read back from.
constexpr std::int16_t kOtherKind = 0;

// A fetch page without a byte size from the client stops near this many bytes: large enough that
// a long result takes few exchanges, small enough that neither side holds much of it at once.
constexpr std::size_t kDefaultPageBytes = 256 * 1024;
// The most a client's byte size may ask for in one page.
constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;

// Bytes for a fetch page: the client's size when it names one, within the server's bounds.
std::size_t fetchPageBytes(std::uint32_t pageBytes) {
  return pageBytes > 0 ? std::min<std::size_t>(pageBytes, kMaxPageBytes) : kDefaultPageBytes;
}

struct ServerStatement {
  std::unique_ptr<PreparedStatement> prepared;  // for a CALL, the procedure's body
  const Procedure* procedure = nullptr;         // a prepared CALL
  std::optional<std::string> setSchema;         // a prepared SET SCHEMA
  std::optional<TransactionMode> setMode;       // a prepared SET TRANSACTION or read-only switch
  std::optional<SessionRoutine> routine;        // a prepared session routine
  // Declared after `prepared`, whose SQLite statement it may still read, so that it goes first.
  std::optional<ResultPages> result;
  // The cursor value of a row of `result` the client opened last (cursor id 1), and where the
  // prepared query's cursor columns are.
  std::optional<ResultPages> cursorResult;
  std::vector<CursorColumn> cursorColumns;
  bool batchLayout = false;  // the client asked for the batch layout when preparing
  // A cursor a procedure call opened into this statement, served by the next more-results
  // request for a cursor value.
  std::optional<ExecResult> openedCursor;
  // The prepared text as others see it (shownStatementText), for what its executions note.
  std::string shownText;
};

struct StatementTable {
  std::int32_t nextHandle = 1;
  std::unordered_map<std::int32_t, ServerStatement> statements;
};

// The statement the session runs now, for V$SESSIONS and the log of failed statements.
void noteStatement(ProtocolSession& session, std::string shown) {
  session.entry.noteStatement(shown);
  session.statementText = std::move(shown);
}

Result<ServerStatement*> findStatement(ProtocolSession& session, const Request& request) {
  auto& table = session.extension<StatementTable>();
  auto it = table.statements.find(static_cast<std::int32_t>(request.header.statementHandle));
  if (it == table.statements.end()) {
    return serverError(kErrProtocol,
                       fmt::format("unknown statement handle {}", request.header.statementHandle));
  }
  return &it->second;
}

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';')) {
    s.remove_suffix(1);
  }
  return s;
}

bool takeKeyword(std::string_view& s, std::string_view keyword) {
  s = skipBlanks(s);
  if (s.size() < keyword.size() || !equalsIgnoreCase(s.substr(0, keyword.size()), keyword)) {
    return false;
  }
  if (s.size() > keyword.size() && !std::isspace(static_cast<unsigned char>(s[keyword.size()]))) {
    return false;
  }
  s.remove_prefix(keyword.size());
  return true;
}

// The SQL text at the start of a body: up to its 0 byte, in the session encoding. The body is
// read on from the byte after it.
Result<std::string> readSqlText(ProtocolSession& session, ByteBuffer& body) {
  std::span<const std::uint8_t> rest = body.bytes().subspan(protocol::kHeaderSize);
  auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  if (end == rest.end()) return serverError(kErrProtocol, "SQL text without its end byte");
  const auto length = static_cast<std::size_t>(end - rest.begin());
  // Refused before it is decoded or parsed, which take many times its size.
  if (length > static_cast<std::size_t>(session.config.maxSqlSize)) {
    return serverError(kErrTooLarge,
                       fmt::format("statement of {} bytes is longer than this server takes: at "
                                   "most {} (max-sql-size)",
                                   length, session.config.maxSqlSize));
  }
  VARN_TRY(body.setCursor(protocol::kHeaderSize + length + 1));
  std::string_view raw(reinterpret_cast<const char*>(rest.data()), length);
  auto text = session.codec.decode(raw, session.charset);
  if (!text.ok()) return serverError(kErrProtocol, "SQL text not in the session encoding");
  return std::string(*text);
}

std::int16_t kindCode(StatementKind kind) {
  switch (kind) {
    case StatementKind::Query:
      return sqltype::kSelect;
    case StatementKind::Insert:
      return sqltype::kInsert;
    case StatementKind::Update:
      return sqltype::kUpdate;
    case StatementKind::Delete:
      return sqltype::kDelete;
    default:
      return kOtherKind;
  }
}

Status putHeader(Reply& reply, std::size_t offset, auto value) {
  return reply.frame.putInt<decltype(value)>(offset, value);
}

Status writeSetSchemaReply(ProtocolSession& session, Reply& reply, const std::string& schema) {
  VARN_TRY(putHeader(reply, protocol::execreply::kRetSqlType, sqltype::kSetSchema));
  VARN_TRY(putHeader(reply, protocol::execreply::kRowId, std::int64_t{-1}));
  VARN_TRY(reply.frame.appendLongString(schema, session.charset, session.codec));
  return okStatus();
}

// A session routine answers as a call without outputs or rows.
Status runSessionRoutine(ProtocolSession& session, Reply& reply, const SessionRoutine& routine) {
  if (routine.kind == SessionRoutine::Kind::SetReadOnly) {
    VARN_TRY(session.connection->setReadOnly(routine.readOnly));
    session.extension<TransactionMode>().readOnly = routine.readOnly;
  } else {
    VARN_TRY(session.connection->setParameter(routine.parameter, routine.value));
  }
  VARN_TRY(putHeader(reply, protocol::execreply::kRetSqlType, sqltype::kCall));
  return putHeader(reply, protocol::execreply::kRowIdColumn, std::int16_t{-1});
}

// After the first page of a result a client may keep: the versions of the tables it was read
// from, for the client to ask about later.
Status appendTableVersions(Reply& reply, const std::vector<TableVersion>& versions) {
  VARN_TRY(putHeader(reply, protocol::execreply::kRsCacheOffset, std::int32_t{1}));
  reply.frame.appendInt<std::uint16_t>(static_cast<std::uint16_t>(versions.size()));
  for (const TableVersion& table : versions) {
    reply.frame.appendInt<std::int32_t>(table.id);
    reply.frame.appendInt<std::int64_t>(table.version);
  }
  return okStatus();
}

// The first page of a query's result, whose rows the statement keeps reading for later fetches.
// Table versions go only with a result whole in its first page and not cut by the row limit:
// nothing else may be kept.
Status writeQueryReply(ProtocolSession& session, Reply& reply, std::optional<ResultPages>& slot,
                       std::unique_ptr<RowCursor> rows,
                       std::optional<std::vector<TableVersion>> versions, bool batchLayout,
                       std::int64_t rowLimit, std::optional<CursorValues> cursors = std::nullopt) {
  using namespace protocol::execreply;
  ResultPages& pages = slot.emplace(std::move(rows), batchLayout, rowLimit, std::move(cursors));
  const std::size_t pageRows =
      std::min<std::size_t>(std::max(session.config.rowsPerPage, 1), 65535);
  VARN_TRY(putHeader(reply, kRetSqlType, sqltype::kSelect));
  VARN_TRY(putHeader(reply, kColumnCount, static_cast<std::uint16_t>(pages.columns().size())));
  VARN_TRY(putHeader(reply, kBatchLayout,
                     static_cast<std::uint8_t>(pages.batchLayout() ? kBatchLayoutMark : 0)));
  VARN_TRY(putHeader(reply, kRowIdColumn, std::int16_t{-1}));
  VARN_TRY(appendColumnDescriptors(reply.frame, pages.columns(), session.charset, session.codec));
  VARN_ASSIGN_OR_RETURN(
      std::size_t page,
      pages.appendPage(session, reply.frame, pageRows, std::numeric_limits<std::size_t>::max()));
  VARN_ASSIGN_OR_RETURN(std::int64_t total, pages.reportedTotal());
  VARN_TRY(putHeader(reply, kUpdateCount, total));
  VARN_TRY(putHeader(reply, kPageRows, static_cast<std::uint16_t>(page)));
  if (versions && session.config.resultCache &&
      versions->size() <= std::numeric_limits<std::uint16_t>::max()) {
    VARN_ASSIGN_OR_RETURN(bool whole, pages.sentWhole());
    if (whole) VARN_TRY(appendTableVersions(reply, *versions));
  }
  return okStatus();
}

// A query run on `prepared`: its first page. The rows of an earlier run go first, unread.
Status runQuery(ProtocolSession& session, Reply& reply, ServerStatement& statement,
                std::span<const Cell> params, std::int64_t rowLimit) {
  statement.cursorResult.reset();
  statement.result.reset();
  // Read in place: moving the run out of its Result makes GCC 12 at -O3 see the table versions
  // as maybe uninitialized.
  Result<PreparedStatement::QueryRun> run = statement.prepared->query(params);
  if (!run.ok()) return std::move(run).error();
  std::optional<CursorValues> cursors;
  if (!statement.cursorColumns.empty()) cursors.emplace(statement.cursorColumns);
  return writeQueryReply(session, reply, statement.result, std::move(run->rows),
                         std::move(run->tableVersions), statement.batchLayout, rowLimit,
                         std::move(cursors));
}

// Prepares a query or data change, its cursor expressions rewritten for SQLite.
Status prepareText(ProtocolSession& session, ServerStatement& statement, std::string_view sql) {
  VARN_ASSIGN_OR_RETURN(std::optional<CursorRewrite> rewrite, rewriteCursorExpressions(sql));
  if (!rewrite) {
    VARN_ASSIGN_OR_RETURN(statement.prepared, session.connection->prepare(sql));
    return okStatus();
  }
  VARN_ASSIGN_OR_RETURN(statement.prepared, session.connection->prepare(rewrite->sql));
  statement.cursorColumns = std::move(rewrite->columns);
  return okStatus();
}

struct DataChange {
  StatementKind kind = StatementKind::Other;
  std::int64_t updateCount = 0;
  std::int64_t lastInsertId = 0;
  std::vector<std::int64_t> insertedIds;
  std::optional<std::vector<std::int64_t>> updateCounts;  // for batches
  std::vector<protocol::BatchRowError> rowErrors;
};

Status writeChangeReply(ProtocolSession& session, Reply& reply, const DataChange& change,
                        bool askedForIds) {
  using namespace protocol::execreply;
  const std::int16_t kind = kindCode(change.kind);
  VARN_TRY(putHeader(reply, kRetSqlType, kind));
  VARN_TRY(putHeader(reply, kUpdateCount, change.updateCount));
  VARN_TRY(putHeader(reply, kRowId, change.lastInsertId));
  if (kind == kOtherKind) return okStatus();
  // Ids go only where the client reads them: when it asked, or when it is old enough to read
  // them regardless.
  const bool sendIds = change.kind == StatementKind::Insert && !change.insertedIds.empty() &&
                       (askedForIds || session.config.messageVersion < 3);
  std::uint8_t flags =
      (change.updateCounts ? kUpdateCountList : 0) | (sendIds ? kInsertedIdList : 0);
  VARN_TRY(putHeader(reply, kListFlags, flags));
  if (change.updateCounts) {
    reply.frame.appendInt<std::uint32_t>(static_cast<std::uint32_t>(change.updateCounts->size()));
    for (std::int64_t count : *change.updateCounts) reply.frame.appendInt<std::int64_t>(count);
  }
  if (sendIds) {
    reply.frame.appendInt<std::uint32_t>(static_cast<std::uint32_t>(change.insertedIds.size()));
    for (std::int64_t id : change.insertedIds) reply.frame.appendInt<std::int64_t>(id);
  }
  if (!change.rowErrors.empty()) {
    reply.returnCode = protocol::kBatchWithErrors;
    reply.frame.appendInt<std::uint32_t>(0);
    reply.frame.appendInt<std::uint32_t>(static_cast<std::uint32_t>(change.rowErrors.size()));
    const std::string_view charset =
        protocol::serverMessageCharset(session.charset, session.language);
    for (const protocol::BatchRowError& error : change.rowErrors) {
      reply.frame.appendInt<std::int32_t>(error.row);
      reply.frame.appendInt<std::int32_t>(error.code);
      std::string text = error.text.substr(0, 32767);
      VARN_TRY(reply.frame.appendShortString(text, charset, session.codec));
    }
  }
  return okStatus();
}

DataChange changeOf(const ExecResult& result) {
  DataChange change;
  change.kind = result.kind;
  change.updateCount = result.updateCount;
  change.lastInsertId = result.lastInsertId;
  if (result.kind == StatementKind::Insert && result.updateCount > 0) {
    change.insertedIds.push_back(result.lastInsertId);
  }
  return change;
}

Status handleAlloc(ProtocolSession& session, Request&, Reply& reply) {
  auto& table = session.extension<StatementTable>();
  if (table.statements.size() >= kMaxStatements) {
    return serverError(kErrSql, fmt::format("more than {} open statements", kMaxStatements));
  }
  while (table.statements.contains(table.nextHandle) || table.nextHandle <= 0) {
    table.nextHandle = table.nextHandle <= 0 ? 1 : table.nextHandle + 1;
  }
  const std::int32_t handle = table.nextHandle++;
  table.statements.emplace(handle, ServerStatement{});
  reply.statementHandle = static_cast<std::uint32_t>(handle);
  return putHeader(reply, protocol::alloc::kFlag, std::uint8_t{0});
}

Status handleFree(ProtocolSession& session, Request& request, Reply&) {
  session.extension<StatementTable>().statements.erase(
      static_cast<std::int32_t>(request.header.statementHandle));
  return okStatus();
}

// A new text for the statement: what it held before is gone.
void forgetPrepared(ServerStatement& statement) {
  statement.cursorResult.reset();
  statement.cursorColumns.clear();
  statement.result.reset();
  statement.prepared.reset();
  statement.procedure = nullptr;
  statement.setSchema.reset();
  statement.setMode.reset();
  statement.routine.reset();
}

// The reply to a direct execution of `prepared` with one row of `params`, for a request whose
// auto-commit byte is `autoCommit`.
Status runDirect(ProtocolSession& session, Reply& reply, ServerStatement& statement,
                 std::span<const Cell> params, std::uint8_t autoCommit, std::int64_t rowLimit,
                 bool askedForIds) {
  VARN_TRY(openRequestedTransaction(session, autoCommit, statement.prepared->kind()));
  if (statement.prepared->kind() == StatementKind::Query) {
    return runQuery(session, reply, statement, params, rowLimit);
  }
  VARN_ASSIGN_OR_RETURN(ExecResult result, statement.prepared->execute(params));
  return writeChangeReply(session, reply, changeOf(result), askedForIds);
}

Status handlePrepare(ProtocolSession& session, Request& request, Reply& reply) {
  VARN_ASSIGN_OR_RETURN(ServerStatement * statement, findStatement(session, request));
  VARN_ASSIGN_OR_RETURN(std::uint8_t direct,
                        request.field<std::uint8_t>(protocol::prepare::kExecuteDirectly));
  VARN_ASSIGN_OR_RETURN(std::int64_t rowLimit,
                        request.field<std::int64_t>(protocol::prepare::kRowLimit));
  VARN_ASSIGN_OR_RETURN(std::uint8_t batch,
                        request.field<std::uint8_t>(protocol::prepare::kBatchRows));
  VARN_ASSIGN_OR_RETURN(std::uint8_t returnIds,
                        request.field<std::uint8_t>(protocol::prepare::kReturnIds));
  VARN_ASSIGN_OR_RETURN(std::uint8_t autoCommit,
                        request.field<std::uint8_t>(protocol::kAutoCommitOffset));
  VARN_ASSIGN_OR_RETURN(std::string sql, readSqlText(session, request.body));
  const bool batchLayout = session.config.batchRows && batch == protocol::prepare::kBatchRowsWanted;

  forgetPrepared(*statement);
  statement->shownText = shownStatementText(sql);
  noteStatement(session, statement->shownText);
  statement->batchLayout = batchLayout;
  if (std::optional<std::string> schema = parseSetSchema(sql)) {
    if (direct == 1) return writeSetSchemaReply(session, reply, *schema);
    statement->setSchema = std::move(schema);
    return putHeader(reply, protocol::preparereply::kRetSqlType, sqltype::kSetSchema);
  }
  if (std::optional<SessionRoutineMatch> match = matchSessionRoutine(sql)) {
    if (!match->routine) return serverError(kErrSql, match->error);
    if (direct == 1) return runSessionRoutine(session, reply, *match->routine);
    statement->routine = std::move(match->routine);
    return putHeader(reply, protocol::preparereply::kRetSqlType, sqltype::kCall);
  }
  if (auto mode = parseModeStatement(sql, session.extension<TransactionMode>())) {
    if (!mode->ok()) return std::move(*mode).error();
    if (direct == 1) return applyMode(session, reply, **mode);
    statement->setMode = **mode;
    return putHeader(reply, protocol::preparereply::kRetSqlType, sqltype::kSetTransaction);
  }
  if (direct == 1 && endsNothing(session, sql)) {
    return writeChangeReply(session, reply, DataChange{}, false);
  }
  if (std::optional<CallMatch> call = matchCall(sql)) {
    if (call->procedure == nullptr) return serverError(kErrSql, call->error);
    if (direct == 1) return serverError(kErrSql, "a procedure call needs its parameters bound");
    VARN_ASSIGN_OR_RETURN(statement->prepared, session.connection->prepare(call->procedure->body));
    statement->procedure = call->procedure;
    using namespace protocol::preparereply;
    VARN_TRY(putHeader(reply, kRetSqlType, sqltype::kCall));
    VARN_TRY(
        putHeader(reply, kParamCount, static_cast<std::uint16_t>(call->procedure->params.size())));
    return appendParameterDescriptors(reply.frame, call->procedure->params, session.charset,
                                      session.codec);
  }
  VARN_TRY(prepareText(session, *statement, sql));
  PreparedStatement& prepared = *statement->prepared;
  if (direct == 1) {
    return runDirect(session, reply, *statement, {}, autoCommit, rowLimit, returnIds == 1);
  }
  using namespace protocol::preparereply;
  VARN_TRY(putHeader(reply, kRetSqlType, kindCode(prepared.kind())));
  VARN_TRY(putHeader(reply, kParamCount, static_cast<std::uint16_t>(prepared.parameterCount())));
  VARN_TRY(putHeader(reply, kColumnCount, static_cast<std::uint16_t>(prepared.columns().size())));
  std::vector<std::string> names(static_cast<std::size_t>(prepared.parameterCount()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i] = prepared.parameterName(static_cast<int>(i));
  }
  VARN_TRY(appendOpenParameterDescriptors(reply.frame, names, session.charset, session.codec));
  return appendColumnDescriptors(reply.frame, prepared.columns(), session.charset, session.codec);
}

struct ParamType {
  std::int8_t ioType = protocol::kIoInput;
  std::int32_t code = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  const CompositeType* composite = nullptr;  // ARRAY, SARRAY, CLASS and RECORD
};

// The type a composite parameter names in its packed descriptor: one of the built-ins, and the
// procedure's own when the procedure fixes it.
Result<const CompositeType*> readCompositeType(ByteBuffer& body, const ParameterInfo* declared) {
  VARN_ASSIGN_OR_RETURN(std::string name, readPackedType(body));
  const CompositeType* composite = findCompositeType(name);
  if (composite == nullptr) {
    return serverError(kErrNoObject, fmt::format("type {} does not exist", name));
  }
  if (declared != nullptr && !equalsIgnoreCase(declared->type.typeName, composite->name)) {
    return serverError(kErrConversion, fmt::format("parameter {} takes {}, not {}", declared->name,
                                                   declared->type.typeName, composite->name));
  }
  return composite;
}

// The parameter descriptors of an execute body; output parameters only for a procedure call,
// whose declared parameters are given.
Result<std::vector<ParamType>> readParamTypes(ByteBuffer& body, std::uint16_t count,
                                              const Procedure* procedure) {
  const bool outputsServed = procedure != nullptr;
  std::vector<ParamType> types(count);
  for (std::size_t i = 0; i < types.size(); ++i) {
    ParamType& type = types[i];
    auto ioType = body.readInt<std::int8_t>();
    auto code = body.readInt<std::int32_t>();
    auto prec = body.readInt<std::int32_t>();
    auto scale = body.readInt<std::int32_t>();
    if (!ioType.ok() || !code.ok() || !prec.ok() || !scale.ok()) {
      return serverError(kErrProtocol, "parameter descriptors run past the request");
    }
    if (*ioType != protocol::kIoInput && !outputsServed) {
      return serverError(kErrSql, "output parameters are not served");
    }
    type = {*ioType, *code, *prec, *scale, nullptr};
    if (*code == types::kBlob && *scale == types::kObjectBlobScale) {
      return serverError(kErrSql, "objects kept in a BLOB are not served");
    }
    if (types::isCompositeType(*code, *scale)) {
      const ParameterInfo* declared =
          procedure != nullptr && i < procedure->params.size() ? &procedure->params[i] : nullptr;
      VARN_ASSIGN_OR_RETURN(type.composite, readCompositeType(body, declared));
    }
  }
  return types;
}

// One row of parameter values off the execute body. A large object arrives as its control block,
// or streamed before the execute (put data) with an empty value in the row.
Result<std::vector<Cell>> readParamRow(ProtocolSession& session, ByteBuffer& body,
                                       std::span<const ParamType> types, std::int32_t handle) {
  std::vector<Cell> row;
  row.reserve(types.size());
  for (std::size_t index = 0; index < types.size(); ++index) {
    const ParamType& type = types[index];
    // An output-only parameter sends no value.
    if (type.ioType == protocol::kIoOutput) {
      row.emplace_back();
      continue;
    }
    auto length = body.readInt<std::uint16_t>();
    if (!length.ok()) return serverError(kErrProtocol, "parameter row runs past the request");
    if (type.code == types::kCursor) {
      // The handle of the statement the client fetches the cursor on.
      auto handle = body.readInt<std::int32_t>();
      if (*length != sizeof(std::int32_t) || !handle.ok()) {
        return serverError(kErrProtocol, "a cursor parameter without its statement handle");
      }
      row.emplace_back(std::int64_t{*handle});
      continue;
    }
    if (*length == protocol::marker::kNull) {
      row.emplace_back();
      continue;
    }
    if (*length == protocol::marker::kLobBlock) {
      auto block = body.readSpan(types::kLongLocatorSize);
      if (!block.ok()) return serverError(kErrProtocol, "control block runs past the request");
      VARN_ASSIGN_OR_RETURN(Cell cell, cellOfControlBlock(session, *block));
      row.push_back(std::move(cell));
      continue;
    }
    if (*length == 0) {
      std::optional<Bytes> streamed =
          session.extension<LobStore>().streamed.take(handle, static_cast<std::uint16_t>(index));
      if (streamed) {
        VARN_ASSIGN_OR_RETURN(Cell cell, decodeParameter(*streamed, type.code, type.scale,
                                                         session.charset, session.codec));
        row.push_back(std::move(cell));
        continue;
      }
    }
    std::size_t n = *length;
    if (*length == protocol::marker::kLongLength) {
      auto longLength = body.readInt<std::uint32_t>();
      if (!longLength.ok()) return serverError(kErrProtocol, "parameter length runs past the end");
      n = *longLength;
    } else if (*length > protocol::marker::kMaxShortLength) {
      return serverError(kErrProtocol, fmt::format("parameter length marker {}", *length));
    }
    auto bytes = body.readSpan(n);
    if (!bytes.ok()) return serverError(kErrProtocol, "parameter value runs past the request");
    if (types::isCharacterType(type.code) && bytes->size() > static_cast<std::size_t>(type.prec)) {
      return serverError(kErrValueTooLong, fmt::format("{} bytes for a parameter of precision {}",
                                                       bytes->size(), type.prec));
    }
    VARN_ASSIGN_OR_RETURN(
        Cell cell, decodeParameter(*bytes, type.code, type.scale, session.charset, session.codec));
    if (type.code == types::kSarray && type.composite != nullptr) {
      VARN_TRY(countFixedArrayItems(std::get<Bytes>(cell), type.composite->elementCode));
    }
    row.push_back(std::move(cell));
  }
  return row;
}

// A savepoint around the rows of one execute request: rolled back unless released.
class BatchSavepoint {
 public:
  static Result<BatchSavepoint> open(Connection& connection) {
    VARN_TRY(connection.execute("SAVEPOINT varnlite_batch"));
    return BatchSavepoint(connection);
  }
  BatchSavepoint(BatchSavepoint&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  BatchSavepoint& operator=(BatchSavepoint&&) = delete;
  ~BatchSavepoint() {
    if (connection_ == nullptr) return;
    (void)connection_->execute("ROLLBACK TO varnlite_batch");
    (void)connection_->execute("RELEASE varnlite_batch");
  }
  Status release() {
    Connection* connection = std::exchange(connection_, nullptr);
    VARN_TRY(connection->execute("RELEASE varnlite_batch"));
    return okStatus();
  }

 private:
  explicit BatchSavepoint(Connection& connection) : connection_(&connection) {}
  Connection* connection_;
};

// Opens (or, for a NULL, clears) the cursor of a CURSOR parameter in the statement whose handle
// the client bound to it. Returns whether a cursor was opened.
Result<bool> openCursor(ProtocolSession& session, const Procedure& procedure,
                        std::span<const Cell> inputs, const Cell& handle, const Cell& opens) {
  const auto* id = std::get_if<std::int64_t>(&handle);
  if (id == nullptr) return serverError(kErrProtocol, "a cursor parameter without its statement");
  auto& table = session.extension<StatementTable>();
  auto it = table.statements.find(static_cast<std::int32_t>(*id));
  if (it == table.statements.end()) {
    return serverError(kErrProtocol, fmt::format("unknown cursor statement handle {}", *id));
  }
  ServerStatement& target = it->second;
  target.openedCursor.reset();
  target.result.reset();
  if (isNull(opens)) return false;
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<PreparedStatement> query,
                        session.connection->prepare(procedure.cursorBody));
  std::vector<Cell> params(inputs.begin(), inputs.end());
  params.resize(static_cast<std::size_t>(query->parameterCount()));
  VARN_ASSIGN_OR_RETURN(ExecResult result, query->execute(params));
  target.openedCursor = std::move(result);
  return true;
}

// Runs a procedure once per parameter row; the reply carries the outputs of the last row, one
// value for each parameter the client bound as output or input-output. A CURSOR output carries
// the handle of the statement its rows are fetched on, or NULL.
Status runCall(ProtocolSession& session, Request& request, Reply& reply, const Procedure& procedure,
               PreparedStatement& body, std::span<const ParamType> types, std::int64_t rowCount) {
  std::vector<Cell> outputs;
  std::vector<Cell> lastRow;
  for (std::int64_t r = 0; r < rowCount; ++r) {
    VARN_ASSIGN_OR_RETURN(std::vector<Cell> row,
                          readParamRow(session, request.body, types,
                                       static_cast<std::int32_t>(request.header.statementHandle)));
    lastRow = row;
    row.resize(static_cast<std::size_t>(body.parameterCount()));
    VARN_ASSIGN_OR_RETURN(ExecResult result, body.execute(row));
    outputs = result.rows.empty() ? std::vector<Cell>{} : std::move(result.rows.front());
  }
  using namespace protocol::execreply;
  VARN_TRY(putHeader(reply, kRetSqlType, sqltype::kCall));
  VARN_TRY(putHeader(reply, kUpdateCount, rowCount));
  VARN_TRY(putHeader(reply, kRowIdColumn, std::int16_t{-1}));
  // The cursor query sees the inputs; handles and outputs are NULL to it.
  std::vector<Cell> inputs(lastRow.size());
  for (std::size_t i = 0; i < lastRow.size() && i < procedure.params.size(); ++i) {
    if (procedure.params[i].type.code != types::kCursor) inputs[i] = lastRow[i];
  }
  std::uint16_t written = 0;
  std::size_t next = 0;  // the body's column for the next output parameter
  for (std::size_t i = 0; i < types.size(); ++i) {
    const ParameterInfo& param = procedure.params[i];
    Cell value;
    if (param.ioType != kParamIn) {
      if (next < outputs.size()) value = outputs[next];
      ++next;
    }
    if (param.type.code == types::kCursor) {
      if (i >= lastRow.size() || types[i].code != types::kCursor) {
        return serverError(kErrSql, fmt::format("parameter {} is a cursor", param.name));
      }
      VARN_ASSIGN_OR_RETURN(bool opened, openCursor(session, procedure, inputs, lastRow[i], value));
      if (opened) {
        reply.frame.appendInt<std::uint16_t>(sizeof(std::int32_t));
        reply.frame.appendInt<std::int32_t>(
            static_cast<std::int32_t>(std::get<std::int64_t>(lastRow[i])));
      } else {
        reply.frame.appendInt<std::uint16_t>(protocol::marker::kNull);
      }
      ++written;
      continue;
    }
    if (types[i].ioType != protocol::kIoOutput && types[i].ioType != protocol::kIoInOut) continue;
    if (!isNull(value) && isLobColumn(param.type)) {
      VARN_ASSIGN_OR_RETURN(value, cellToLocator(session, std::move(value), param.type.code));
    }
    VARN_TRY(appendMarkedValue(reply.frame, value, param.type, session.charset, session.codec));
    ++written;
  }
  return putHeader(reply, kOutParamCount, written);
}

Status handleExecute(ProtocolSession& session, Request& request, Reply& reply) {
  VARN_ASSIGN_OR_RETURN(ServerStatement * statement, findStatement(session, request));
  noteStatement(session, statement->shownText);
  if (statement->setSchema) return writeSetSchemaReply(session, reply, *statement->setSchema);
  if (statement->setMode) return applyMode(session, reply, *statement->setMode);
  if (statement->routine) return runSessionRoutine(session, reply, *statement->routine);
  if (!statement->prepared) return serverError(kErrProtocol, "statement not prepared");
  PreparedStatement& prepared = *statement->prepared;
  using namespace protocol::execute;
  VARN_ASSIGN_OR_RETURN(std::uint8_t autoCommit,
                        request.field<std::uint8_t>(protocol::kAutoCommitOffset));
  VARN_ASSIGN_OR_RETURN(std::uint16_t paramCount, request.field<std::uint16_t>(kParamCount));
  VARN_ASSIGN_OR_RETURN(std::int64_t rowCount, request.field<std::int64_t>(kRowCount));
  VARN_ASSIGN_OR_RETURN(std::int64_t rowLimit, request.field<std::int64_t>(kRowLimit));
  VARN_ASSIGN_OR_RETURN(std::uint8_t errorFlags, request.field<std::uint8_t>(kErrorFlags));
  const int expected = statement->procedure != nullptr
                           ? static_cast<int>(statement->procedure->params.size())
                           : prepared.parameterCount();
  if (paramCount != expected) {
    return serverError(kErrParamCount, fmt::format("{} parameter descriptors for {} parameters",
                                                   paramCount, expected));
  }
  VARN_ASSIGN_OR_RETURN(std::vector<ParamType> types,
                        readParamTypes(request.body, paramCount, statement->procedure));
  // Without parameters there is nothing per row: one execution.
  if (paramCount == 0) rowCount = 1;
  if (rowCount < 1) return serverError(kErrProtocol, "no parameter rows");
  if (session.config.faultUnstableRows && rowCount > 1 && (errorFlags & kRetryFlag) == 0) {
    return serverError(kErrUnstableRows, "unable to get a stable set of rows");
  }
  VARN_TRY(openRequestedTransaction(session, autoCommit, prepared.kind()));

  if (statement->procedure != nullptr) {
    return runCall(session, request, reply, *statement->procedure, prepared, types, rowCount);
  }
  if (prepared.kind() == StatementKind::Query) {
    VARN_ASSIGN_OR_RETURN(std::vector<Cell> row,
                          readParamRow(session, request.body, types,
                                       static_cast<std::int32_t>(request.header.statementHandle)));
    return runQuery(session, reply, *statement, row, rowLimit);
  }
  const bool continueOnError = (errorFlags & 0x01) != 0;
  DataChange total;
  total.kind = prepared.kind();
  std::vector<std::int64_t> counts;
  // The rows of one request are one unit: a batch that stops at a failed row leaves nothing of
  // itself behind, so the client knows exactly what it holds. (It is also one transaction.)
  std::optional<BatchSavepoint> savepoint;
  if (rowCount > 1) {
    VARN_ASSIGN_OR_RETURN(BatchSavepoint opened, BatchSavepoint::open(*session.connection));
    savepoint.emplace(std::move(opened));
  }
  // Each row holds at least one 2-byte length per parameter, so the loop ends with the body.
  for (std::int64_t r = 0; r < rowCount; ++r) {
    auto row = readParamRow(session, request.body, types,
                            static_cast<std::int32_t>(request.header.statementHandle));
    if (!row.ok()) return std::move(row).error();
    auto result = prepared.execute(*row);
    if (!result.ok()) {
      if (!continueOnError || rowCount == 1) return std::move(result).error();
      counts.push_back(protocol::kFailedRow);
      total.rowErrors.push_back(
          {static_cast<std::int32_t>(r), result.error().code(), result.error().text()});
      continue;
    }
    DataChange change = changeOf(*result);
    // One row says what it did: an upsert that only updated is an update.
    if (rowCount == 1) total.kind = change.kind;
    counts.push_back(change.updateCount);
    total.updateCount += change.updateCount;
    total.lastInsertId = change.lastInsertId;
    total.insertedIds.insert(total.insertedIds.end(), change.insertedIds.begin(),
                             change.insertedIds.end());
  }
  if (rowCount > 1) total.updateCounts = std::move(counts);
  if (savepoint) VARN_TRY(savepoint->release());
  return writeChangeReply(session, reply, total, true);
}

// Execute with constants: a direct execution of a text whose literals came as one row of
// parameters.
Status handleOptExecute(ProtocolSession& session, Request& request, Reply& reply) {
  VARN_ASSIGN_OR_RETURN(ServerStatement * statement, findStatement(session, request));
  using namespace protocol::execute;
  VARN_ASSIGN_OR_RETURN(std::uint16_t paramCount, request.field<std::uint16_t>(kParamCount));
  VARN_ASSIGN_OR_RETURN(std::int64_t rowLimit, request.field<std::int64_t>(kRowLimit));
  VARN_ASSIGN_OR_RETURN(std::uint8_t autoCommit,
                        request.field<std::uint8_t>(protocol::kAutoCommitOffset));
  VARN_ASSIGN_OR_RETURN(std::string sql, readSqlText(session, request.body));
  VARN_ASSIGN_OR_RETURN(std::vector<ParamType> types,
                        readParamTypes(request.body, paramCount, /*procedure=*/nullptr));
  forgetPrepared(*statement);
  statement->shownText = shownStatementText(sql);
  noteStatement(session, statement->shownText);
  statement->batchLayout = false;
  if (parseSetSchema(sql) || matchCall(sql)) {
    return serverError(kErrSql, "only queries and data changes take constants as parameters");
  }
  VARN_TRY(prepareText(session, *statement, sql));
  if (statement->prepared->parameterCount() != paramCount) {
    return serverError(kErrParamCount, fmt::format("{} constants for {} parameters", paramCount,
                                                   statement->prepared->parameterCount()));
  }
  VARN_ASSIGN_OR_RETURN(std::vector<Cell> row,
                        readParamRow(session, request.body, types,
                                     static_cast<std::int32_t>(request.header.statementHandle)));
  return runDirect(session, reply, *statement, row, autoCommit, rowLimit, /*askedForIds=*/true);
}

Status handleFetch(ProtocolSession& session, Request& request, Reply& reply) {
  VARN_ASSIGN_OR_RETURN(ServerStatement * statement, findStatement(session, request));
  VARN_ASSIGN_OR_RETURN(std::int64_t start, request.field<std::int64_t>(protocol::fetch::kStart));
  VARN_ASSIGN_OR_RETURN(std::int64_t wanted, request.field<std::int64_t>(protocol::fetch::kWanted));
  VARN_ASSIGN_OR_RETURN(std::int16_t cursorId,
                        request.field<std::int16_t>(protocol::fetch::kCursorId));
  VARN_ASSIGN_OR_RETURN(std::uint32_t pageBytes,
                        request.field<std::uint32_t>(protocol::fetch::kPageBytes));
  std::optional<ResultPages>& slot = cursorId == 1 ? statement->cursorResult : statement->result;
  if (!slot || (cursorId != 0 && cursorId != 1)) return serverError(kErrSql, "no such result set");
  ResultPages& pages = *slot;
  std::size_t maxRows = std::numeric_limits<std::uint32_t>::max();
  if (start < 0) {
    maxRows = 0;  // before the first row: nothing to send
  } else {
    VARN_TRY(pages.skipTo(start));
    if (wanted > 0) maxRows = std::min<std::uint64_t>(maxRows, static_cast<std::uint64_t>(wanted));
  }
  VARN_ASSIGN_OR_RETURN(
      std::size_t page,
      maxRows == 0 ? Result<std::size_t>(std::size_t{0})
                   : pages.appendPage(session, reply.frame, maxRows, fetchPageBytes(pageBytes)));
  VARN_ASSIGN_OR_RETURN(std::int64_t total, pages.reportedTotal());
  VARN_TRY(putHeader(reply, protocol::fetchreply::kTotalRows, total));
  return putHeader(reply, protocol::fetchreply::kPageRows, static_cast<std::uint32_t>(page));
}

// A statement here never has a further result set; a cursor a procedure opened into it is
// served once, as the statement's result, when the client asks for the cursor value. Otherwise a
// cursor value asks for the oldest one of the rows sent and not yet opened: the client opens
// them in the order it reads the rows, and reads each under cursor id 1.
Status handleMoreResults(ProtocolSession& session, Request& request, Reply& reply) {
  VARN_ASSIGN_OR_RETURN(ServerStatement * statement, findStatement(session, request));
  VARN_ASSIGN_OR_RETURN(std::uint16_t mode,
                        request.field<std::uint16_t>(protocol::moreresults::kMode));
  if (mode == protocol::moreresults::kCursorValue && statement->openedCursor) {
    ExecResult cursor = std::move(*statement->openedCursor);
    statement->openedCursor.reset();
    // A cursor belongs to the call that opened it: nothing of it is for keeping.
    return writeQueryReply(session, reply, statement->result,
                           RowCursor::ofRows(std::move(cursor.columns), std::move(cursor.rows)),
                           std::nullopt, false, 0);
  }
  if (mode == protocol::moreresults::kCursorValue && statement->result) {
    VARN_ASSIGN_OR_RETURN(std::optional<std::unique_ptr<RowCursor>> value,
                          statement->result->openCursorValue());
    if (value && *value) {
      return writeQueryReply(session, reply, statement->cursorResult, std::move(*value),
                             std::nullopt, false, 0);
    }
  }
  return putHeader(reply, protocol::execreply::kRetSqlType, kOtherKind);
}

// A statement reply, of the execute form or (for a prepare that does not execute) the prepare
// form, tells the client whether its transaction is still open. An error reply has no such field.
template <Status (*handler)(ProtocolSession&, Request&, Reply&)>
Status withTransactionStatus(ProtocolSession& session, Request& request, Reply& reply) {
  VARN_TRY(handler(session, request, reply));
  std::size_t offset = protocol::execreply::kTrxStatus;
  if (request.command() == protocol::command::kPrepare) {
    VARN_ASSIGN_OR_RETURN(std::uint8_t direct,
                          request.field<std::uint8_t>(protocol::prepare::kExecuteDirectly));
    if (direct != 1) offset = protocol::preparereply::kTrxStatus;
  }
  return putTransactionStatus(session, reply, offset);
}

}  // namespace

std::optional<std::string> parseSetSchema(std::string_view sql) {
  std::string_view rest = sql;
  if (!takeKeyword(rest, "SET") || !takeKeyword(rest, "SCHEMA")) return std::nullopt;
  rest = skipBlanks(rest);
  if (rest.empty()) return std::nullopt;
  std::string name;
  if (rest.front() == '"') {
    std::size_t i = 1;
    for (; i < rest.size(); ++i) {
      if (rest[i] != '"') {
        name += rest[i];
      } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
        name += '"';
        ++i;
      } else {
        break;
      }
    }
    if (i + 1 != rest.size() || name.empty()) return std::nullopt;
    return name;
  }
  for (char c : rest) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '#') {
      return std::nullopt;
    }
  }
  return toUpper(rest);
}

void registerStatementCommands(CommandTable& table) {
  namespace command = protocol::command;
  table.registerCommand(command::kAllocStatement, handleAlloc);
  table.registerCommand(command::kFreeStatement, handleFree);
  table.registerCommand(command::kPrepare, withTransactionStatus<handlePrepare>);
  table.registerCommand(command::kExecute, withTransactionStatus<handleExecute>);
  table.registerCommand(command::kExecute2, withTransactionStatus<handleExecute>);
  table.registerCommand(command::kFetch, handleFetch);
  table.registerCommand(command::kMoreResults, withTransactionStatus<handleMoreResults>);
  table.registerCommand(command::kOptExecute, withTransactionStatus<handleOptExecute>);
}

}  // namespace varn::server
