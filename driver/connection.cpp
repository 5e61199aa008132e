#include "driver/connection.h"

#include <utility>

#include "driver/errors.h"
#include "driver/filter/chain.h"
#include "driver/protocol/access.h"
#include "driver/protocol/rollback.h"
#include "driver/statement/binding.h"
#include "driver/statement/statement_ops.h"

namespace varn::driver {

std::string setSchemaStatement(std::string_view schema) {
  std::string sql = "set schema \"";
  for (char c : schema) {
    if (c == '"') sql += '"';
    sql += c;
  }
  sql += '"';
  return sql;
}

VarnConn::VarnConn(std::shared_ptr<VarnConnection> record) : record_(std::move(record)) {}

VarnConn::~VarnConn() {
  closeSession(*record_);
}

Status VarnConn::close() {
  return record_->throughChain<&Filter::VarnConnectionClose>(&VarnConn::closeInner, *this);
}

Status VarnConn::resetSession(const Context& ctx) {
  if (!record_->filtered()) return resetSessionInner(ctx);
  // Whatever the filters answer, the access layer is to discard the connection.
  Status reset = record_->throughChain<&Filter::VarnConnectionResetSession>(
      &VarnConn::resetSessionInner, *this, ctx);
  if (!reset.ok()) return sql::badConnection();
  return reset;
}

Status VarnConn::ping(const Context& ctx) {
  return record_->throughChain<&Filter::VarnConnectionPing>(&VarnConn::pingInner, *this, ctx);
}

Result<std::unique_ptr<sql::DriverStmt>> VarnConn::prepare(const Context& ctx,
                                                           std::string_view sql) {
  return record_->throughChain<&Filter::VarnConnectionPrepareContext>(&VarnConn::prepareInner,
                                                                      *this, ctx, sql);
}

Result<std::unique_ptr<sql::DriverRows>> VarnConn::query(const Context& ctx, std::string_view sql,
                                                         std::span<const sql::Value> args) {
  return record_->throughChain<&Filter::VarnConnectionQueryContext>(&VarnConn::queryInner, *this,
                                                                    ctx, sql, args);
}

Result<sql::ExecResult> VarnConn::exec(const Context& ctx, std::string_view sql,
                                       std::span<const sql::Value> args) {
  return record_->throughChain<&Filter::VarnConnectionExecContext>(&VarnConn::execInner, *this, ctx,
                                                                   sql, args);
}

Status VarnConn::checkNamedValue(sql::Value& value) {
  return record_->throughChain<&Filter::VarnConnectionCheckNamedValue>(
      &VarnConn::checkNamedValueInner, *this, value);
}

Status VarnConn::closeInner() {
  closeSession(*record_);
  return okStatus();
}

Status VarnConn::badIfClosed() const {
  if (record_->closed.load() || !record_->access || record_->access->closed()) {
    return sql::badConnection();
  }
  return okStatus();
}

bool VarnConn::isValid() const {
  return badIfClosed().ok();
}

Status VarnConn::resetSessionInner(const Context& ctx) {
  if (std::optional<Error> ended = ctx.err()) return *ended;
  return badIfClosed();
}

Status VarnConn::checkNamedValueInner(sql::Value& value) {
  return convertNamedValue(value);
}

Status VarnConn::rollbackStep() {
  VARN_TRY(badIfClosed());
  const ConnectorConfig& c = *record_->config;
  const bool alwaysAllowCommit = c.alwayseAllowCommit;
  const bool connectorAutoCommit = c.autoCommit;
  Status result = okStatus();
  if (record_->autoCommit) {
    if (!alwaysAllowCommit) result = errors::RUZE_ROLLBACK_IN_AUTOCOMMIT_MODE.raise();
  } else {
    result = protocol::rollback(*record_->access);
    if (result.ok()) record_->trxFinish = true;
  }
  record_->autoCommit = connectorAutoCommit;
  if (record_->readOnly) {
    Status reset = execInternal("SP_SET_SESSION_READONLY(0)");
    if (result.ok()) result = std::move(reset);
  }
  return result;
}

Status VarnConn::pingInner(const Context& ctx) {
  VARN_TRY(badIfClosed());
  return connectionPing(*record_, ctx);
}

Result<std::unique_ptr<sql::DriverStmt>> VarnConn::prepareInner(const Context& ctx,
                                                                std::string_view sql) {
  VARN_TRY(badIfClosed());
  return connectionPrepare(*record_, ctx, sql);
}

Result<std::unique_ptr<sql::DriverRows>> VarnConn::queryInner(const Context& ctx,
                                                              std::string_view sql,
                                                              std::span<const sql::Value> args) {
  VARN_TRY(badIfClosed());
  return connectionQuery(*record_, ctx, sql, args);
}

Result<sql::ExecResult> VarnConn::execInner(const Context& ctx, std::string_view sql,
                                            std::span<const sql::Value> args) {
  VARN_TRY(badIfClosed());
  return connectionExec(*record_, ctx, sql, args);
}

Status VarnConn::execInternal(std::string_view sql) {
  VARN_TRY(badIfClosed());
  VARN_TRY(connectionExec(*record_, Context::background(), sql, {}));
  return okStatus();
}

}  // namespace varn::driver
