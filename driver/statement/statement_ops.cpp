#include "driver/statement/statement_ops.h"

#include <string>

#include "driver/errors.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/session/connection_record.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"

namespace varn::driver {
namespace {

Status checkStart(const VarnConnection& connection, const Context& ctx) {
  if (connection.closed.load() || connection.access == nullptr) return sql::badConnection();
  if (std::optional<Error> err = ctx.err()) return *err;
  return okStatus();
}

// executeInner of the connection: a statement for this one text, executed directly.
Result<std::unique_ptr<VarnStatement>> executeDirect(VarnConnection& connection,
                                                     std::string_view sql) {
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnStatement> statement,
                        VarnStatement::create(connection, std::string(sql)));
  VARN_TRY(statement->executeDirect());
  return statement;
}

}  // namespace

Result<std::unique_ptr<sql::DriverRows>> connectionQuery(VarnConnection& connection,
                                                         const Context& ctx, std::string_view sql,
                                                         std::span<const sql::Value> args) {
  VARN_TRY(checkStart(connection, ctx));
  std::unique_ptr<VarnStatement> statement;
  if (args.empty()) {
    VARN_ASSIGN_OR_RETURN(statement, executeDirect(connection, sql));
  } else {
    VARN_ASSIGN_OR_RETURN(statement, VarnStatement::create(connection, std::string(sql)));
    VARN_TRY(statement->prepare());
    VARN_TRY(statement->executeInner(args));
  }
  if (!statement->execInfo().hasResultSet) return errors::RUZE_NOT_QUERY_SQL.raise();
  VarnStatement& ref = *statement;
  std::unique_ptr<sql::DriverRows> rows = VarnStatement::rowsOver(ref, std::move(statement));
  return rows;
}

Result<sql::ExecResult> connectionExec(VarnConnection& connection, const Context& ctx,
                                       std::string_view sql, std::span<const sql::Value> args) {
  VARN_TRY(checkStart(connection, ctx));
  std::unique_ptr<VarnStatement> statement;
  if (args.empty()) {
    VARN_ASSIGN_OR_RETURN(statement, executeDirect(connection, sql));
    if (statement->execInfo().hasResultSet) return errors::RUZE_NOT_EXEC_SQL.raise();
    return newVarnResult(*statement, statement->execInfo()).toExecResult();
  }
  VARN_ASSIGN_OR_RETURN(statement, VarnStatement::create(connection, std::string(sql)));
  VARN_TRY(statement->prepare());
  return statement->execInner(ctx, args);
}

Result<std::unique_ptr<sql::DriverStmt>> connectionPrepare(VarnConnection& connection,
                                                           const Context& ctx,
                                                           std::string_view sql) {
  VARN_TRY(checkStart(connection, ctx));
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnStatement> statement,
                        VarnStatement::create(connection, std::string(sql)));
  VARN_TRY(statement->prepare());
  std::unique_ptr<sql::DriverStmt> prepared = std::move(statement);
  return prepared;
}

Status connectionPing(VarnConnection& connection, const Context& ctx) {
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<sql::DriverRows> rows,
                        connectionQuery(connection, ctx, "select 1", {}));
  return rows->close();
}

}  // namespace varn::driver
