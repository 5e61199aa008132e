#include "driver/statement/statement_ops.h"

#include <string>

#include <fmt/format.h>

#include "driver/connector.h"
#include "driver/errors.h"
#include "driver/parser/escape.h"
#include "driver/parser/lexer.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/session/cancel_watch.h"
#include "driver/session/connection_record.h"
#include "driver/statement/kept_results.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"
#include "driver/util/strings.h"

namespace varn::driver {
namespace {

Status checkOpen(const VarnConnection& connection) {
  if (connection.closed.load() || connection.access == nullptr) return sql::badConnection();
  return okStatus();
}

// The text as the server is to receive it: its escapes rewritten when the connector asks for it.
Result<std::string> nativeSql(const VarnConnection& connection, std::string_view sql) {
  const ConnectorConfig& config = *connection.config;
  if (!config.escapeProcess) return std::string(sql);
  return parser::escapeProcess(sql, config.keyWords, connection.login.backSlashFlag);
}

// A statement for this one text, executed directly (no arguments), or prepared and executed
// with `args`.
Result<std::unique_ptr<VarnStatement>> execute(VarnConnection& connection, std::string native,
                                               std::span<const sql::Value> args) {
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnStatement> statement,
                        VarnStatement::create(connection, std::move(native)));
  if (args.empty()) {
    VARN_TRY(statement->executeDirect());
  } else {
    VARN_TRY(statement->prepare());
    VARN_TRY(statement->executeInner(args));
  }
  return statement;
}

// Whether a text is surely a query by its first word: SELECT, after any comments and opening
// parentheses.
bool startsWithSelect(std::string_view sql) {
  parser::Lexer lexer(sql);
  for (;;) {
    auto token = lexer.next();
    if (!token.ok() || !*token) return false;
    const parser::LVal& t = **token;
    if (t.kind == parser::LexKind::kSpace || t.value == "(") continue;
    return t.kind == parser::LexKind::kWord && equalsIgnoreCase(t.value, "SELECT");
  }
}

// A query must not leave effects behind when it turns out not to be one. A text that starts with
// SELECT runs directly, in one request; anything else (WITH, CALL, or a statement that is no
// query at all) is prepared first and refused by its kind before it runs, which costs a request
// only where the first word cannot tell.
Result<std::unique_ptr<VarnRows>> queryRows(VarnConnection& connection, std::string_view sql,
                                            std::span<const sql::Value> args) {
  VARN_ASSIGN_OR_RETURN(std::string native, nativeSql(connection, sql));
  // Only a direct query's result is whole in its text; one with arguments depends on them.
  const bool cacheable = args.empty() && resultCacheOn(connection);
  if (cacheable) {
    if (std::unique_ptr<VarnRows> kept = keptRows(connection, native)) return kept;
  }
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnStatement> statement,
                        VarnStatement::create(connection, native));
  if (args.empty() && startsWithSelect(native)) {
    VARN_TRY(statement->executeDirect());
  } else {
    VARN_TRY(statement->prepare());
    VARN_TRY(statement->checkReturnsRows());
    VARN_TRY(statement->executeInner(args));
  }
  if (!statement->execInfo().hasResultSet) return errors::RUZE_NOT_QUERY_SQL.raise();
  if (cacheable) keepResult(*statement, native);
  VarnStatement& ref = *statement;
  return VarnStatement::rowsOver(ref, std::move(statement));
}

// A statement that also returns rows (a SELECT, an INSERT ... RETURNING, the upsert marker's
// text) has done its work by the time its reply is in: its rows are not wanted here and go with the
// statement, and the caller learns what it changed.
Result<sql::ExecResult> execOnce(VarnConnection& connection, std::string_view sql,
                                 std::span<const sql::Value> args) {
  VARN_ASSIGN_OR_RETURN(std::string native, nativeSql(connection, sql));
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnStatement> statement,
                        execute(connection, std::move(native), args));
  return newVarnResult(*statement, statement->execInfo()).toExecResult();
}

Result<std::unique_ptr<sql::DriverStmt>> prepareOnce(VarnConnection& connection,
                                                     std::string_view sql) {
  VARN_ASSIGN_OR_RETURN(std::string native, nativeSql(connection, sql));
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnStatement> statement,
                        VarnStatement::create(connection, std::move(native)));
  VARN_TRY(statement->prepare());
  std::unique_ptr<sql::DriverStmt> prepared = std::move(statement);
  return prepared;
}

}  // namespace

Result<std::unique_ptr<sql::DriverRows>> connectionQuery(VarnConnection& connection,
                                                         const Context& ctx, std::string_view sql,
                                                         std::span<const sql::Value> args) {
  VARN_TRY(checkOpen(connection));
  VARN_ASSIGN_OR_RETURN(CancelWatch watch, CancelWatch::start(ctx, connection));
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnRows> rows,
                        watch.settle(queryRows(connection, sql, args)));
  rows->keepWatch(std::move(watch));
  return std::unique_ptr<sql::DriverRows>(std::move(rows));
}

Result<sql::ExecResult> connectionExec(VarnConnection& connection, const Context& ctx,
                                       std::string_view sql, std::span<const sql::Value> args) {
  VARN_TRY(checkOpen(connection));
  VARN_ASSIGN_OR_RETURN(CancelWatch watch, CancelWatch::start(ctx, connection));
  return watch.settle(execOnce(connection, sql, args));
}

Result<std::unique_ptr<sql::DriverStmt>> connectionPrepare(VarnConnection& connection,
                                                           const Context& ctx,
                                                           std::string_view sql) {
  VARN_TRY(checkOpen(connection));
  VARN_ASSIGN_OR_RETURN(CancelWatch watch, CancelWatch::start(ctx, connection));
  return watch.settle(prepareOnce(connection, sql));
}

Status connectionPing(VarnConnection& connection, const Context& ctx) {
  VARN_TRY(checkOpen(connection));
  VARN_ASSIGN_OR_RETURN(CancelWatch watch, CancelWatch::start(ctx, connection));
  // Straight to the server, never answered from the result cache: reaching it is the point.
  Result<std::unique_ptr<VarnStatement>> done = execute(connection, "select 1", {});
  if (!done.ok()) return watch.settle(Status(std::move(done).error()));
  return watch.settle(okStatus());
}

Result<std::vector<std::vector<sql::Value>>> driverQuery(VarnConnection& connection,
                                                         std::string_view sql,
                                                         std::size_t maxRows) {
  VARN_TRY(checkOpen(connection));
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnStatement> statement,
                        VarnStatement::create(connection, std::string(sql)));
  statement->setInnerExec(true);
  VARN_TRY(statement->executeDirect());
  statement->setInnerExec(false);
  if (!statement->execInfo().hasResultSet) return errors::RUZE_NOT_QUERY_SQL.raise();
  innerRows cursor(0, *statement, statement->execInfo(), statement->execInfo().rsDatas, nullptr);
  std::vector<std::vector<sql::Value>> rows;
  for (;;) {
    std::vector<sql::Value> row(cursor.columnNames().size());
    Status next = cursor.next(row);
    if (!next.ok()) {
      if (sql::isEndOfData(next.error())) break;
      return std::move(next).error();
    }
    if (rows.size() == maxRows) {
      return errors::RUZE_DATA_TOO_LONG.raise(fmt::format("\tmore than {} rows", maxRows));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace varn::driver
