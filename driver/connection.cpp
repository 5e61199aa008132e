#include "driver/connection.h"

#include <fmt/format.h>

#include <functional>
#include <optional>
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
    // Doubling keeps a quote inside the name from ending it: a"b becomes set schema "a""b".
    if (c == '"') sql += '"';
    sql += c;
  }
  sql += '"';
  return sql;
}

VarnConn::VarnConn(std::shared_ptr<VarnConnection> record) : record_(std::move(record)) {}

VarnConn::~VarnConn() {
  // Destruction bypasses the filters and goes straight to the session; after an explicit close
  // this does nothing more.
  closeSession(*record_);
}

Status VarnConn::close() {
  return record_->throughChain<&Filter::VarnConnectionClose>(&VarnConn::closeInner, *this);
}

Status VarnConn::resetSession(const Context& ctx) {
  // Without filters the inner error reaches the caller unchanged, for example the error of an
  // ended context; with filters every failure is turned into a bad connection.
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

Status VarnConn::begin(const Context& ctx, const sql::TxOptions& options) {
  return record_->throughChain<&Filter::VarnConnectionBeginTx>(
      &VarnConn::beginTxInner, *this, ctx, static_cast<std::int32_t>(options.isolation),
      options.readOnly);
}

Status VarnConn::commit() {
  return record_->throughChain<&Filter::VarnConnectionCommit>(&VarnConn::commitInner, *this);
}

Status VarnConn::rollback() {
  return record_->throughChain<&Filter::VarnConnectionRollback>(&VarnConn::rollbackStep, *this);
}

Status VarnConn::closeInner() {
  closeSession(*record_);
  return okStatus();
}

Status VarnConn::badIfClosed() const {
  // The null test must precede the call on access; a record without one counts as closed.
  if (record_->closed.load() || !record_->access || record_->access->closed()) {
    return sql::badConnection();
  }
  return okStatus();
}

bool VarnConn::isValid() const {
  return badIfClosed().ok();
}

Status VarnConn::resetSessionInner(const Context& ctx) {
  // An ended context is reported first, so its own error is returned even when the session is
  // closed as well.
  if (std::optional<Error> ended = ctx.err()) return *ended;
  VARN_TRY(badIfClosed());
  // A session the server ended while it sat idle (a restart, an idle time-out) is noticed before
  // the pool hands it out again, so the call goes to a new session instead of failing on it.
  if (record_->access->peerClosed()) return sql::badConnection();
  return okStatus();
}

Status VarnConn::checkNamedValueInner(sql::Value& value) {
  return convertNamedValue(value);
}

namespace {

// The clause of a SET TRANSACTION statement for an isolation level; nullopt for the default,
// which leaves the session's level as it is.
Result<std::optional<std::string_view>> isolationClause(std::int32_t isolation) {
  switch (static_cast<sql::IsolationLevel>(isolation)) {
    case sql::IsolationLevel::Default:
      // An empty optional is a success that sends no SET TRANSACTION, unlike the error raised for
      // a level outside the cases here.
      return std::optional<std::string_view>();
    case sql::IsolationLevel::ReadUncommitted:
      return std::optional<std::string_view>("READ UNCOMMITTED");
    case sql::IsolationLevel::ReadCommitted:
      return std::optional<std::string_view>("READ COMMITTED");
    case sql::IsolationLevel::RepeatableRead:
      return std::optional<std::string_view>("REPEATABLE READ");
    case sql::IsolationLevel::Serializable:
      return std::optional<std::string_view>("SERIALIZABLE");
    default:
      return errors::RUZE_INVALID_TRAN_ISOLATION.raise(fmt::format("\tlevel {}", isolation));
  }
}

}  // namespace

Status VarnConn::beginTxInner(const Context& ctx, std::int32_t isolation, bool readOnly) {
  VARN_TRY(badIfClosed());
  // The level is checked before anything is sent, so an unsupported one fails with the session's
  // modes untouched.
  VARN_ASSIGN_OR_RETURN(std::optional<std::string_view> clause, isolationClause(isolation));
  auto run = [&](std::string_view sql) -> Status {
    VARN_TRY(connectionExec(*record_, ctx, sql, {}));
    return okStatus();
  };
  if (readOnly) {
    VARN_TRY(run("SP_SET_SESSION_READONLY(1)"));
    // The routine answers as a call, which carries no mode: the session records it here.
    record_->readOnly = true;
  }
  if (clause) {
    if (Status set = run(fmt::format("SET TRANSACTION ISOLATION LEVEL {}", *clause)); !set.ok()) {
      // The session may already be read-only here. endTransaction takes that back and still
      // returns this failure, so a begin that fails does not leave the mode to the next user.
      return endTransaction(std::move(set));
    }
  }
  // Auto-commit is switched off last, once each requested mode is set; an earlier failure must not
  // leave the record looking as if a transaction were open.
  record_->autoCommit = false;
  return okStatus();
}

Status VarnConn::commitInner() {
  return finishTransaction(errors::RUZE_COMMIT_IN_AUTOCOMMIT_MODE, [this]() -> Status {
    Status committed = execInternal("COMMIT");
    // A commit that failed may leave the transaction open on the server: it must not outlive the
    // call, so it is rolled back.
    if (!committed.ok() && badIfClosed().ok()) (void)protocol::rollback(*record_->access);
    // The caller gets the COMMIT's own error; the outcome of the rollback after it is dropped.
    return committed;
  });
}

Status VarnConn::rollbackStep() {
  return finishTransaction(errors::RUZE_ROLLBACK_IN_AUTOCOMMIT_MODE,
                           [this] { return protocol::rollback(*record_->access); });
}

Status VarnConn::finishTransaction(const ErrorTemplate& inAutoCommit,
                                   const std::function<Status()>& finish) {
  // A closed session returns here, before endTransaction, since no statement could reach the
  // server to reset its modes.
  VARN_TRY(badIfClosed());
  Status result = okStatus();
  if (record_->autoCommit) {
    // With alwayseAllowCommit the result stays ok and finish is not run: no COMMIT or rollback
    // request is sent for a session in auto-commit.
    if (!record_->config->alwayseAllowCommit) result = inAutoCommit.raise();
  } else {
    result = finish();
    if (result.ok()) record_->trxFinish = true;
  }
  return endTransaction(std::move(result));
}

Status VarnConn::endTransaction(Status outcome) {
  // Restored from the connector's setting rather than set to true: a connector with autoCommit off
  // stays outside auto-commit between transactions, and its next commit reaches finish.
  record_->autoCommit = record_->config->autoCommit;
  if (record_->readOnly) {
    Status reset = execInternal("SP_SET_SESSION_READONLY(0)");
    // When the reset fails the flag stays set, so the next transaction's end tries again.
    if (reset.ok()) record_->readOnly = false;
    // An earlier failure takes precedence over the reset's; the reset's status is returned only
    // when the transaction itself ended well.
    if (outcome.ok()) return reset;
  }
  return outcome;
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

namespace {

// The server's refusal of a change in a read-only session: the request did not run.
constexpr std::int32_t kReadOnlyRefusal = -6010;

}  // namespace

Result<sql::ExecResult> VarnConn::execInner(const Context& ctx, std::string_view sql,
                                            std::span<const sql::Value> args) {
  VARN_TRY(badIfClosed());
  Result<sql::ExecResult> done = connectionExec(*record_, ctx, sql, args);
  // A standby taken while the primary was away gives way once a write needs the primary: the
  // session ends and the call fails as on a broken connection, which the pool answers with a new
  // session, on the primary when it is back. The write did not run, so trying it again is safe.
  // Waiting for a refused write rather than checking the primary on a timer costs nothing while
  // all is well, and reads the standby answers need not move at all.
  if (!done.ok() && record_->standbyInPlaceOfPrimary && !record_->readOnly &&
      done.error().kind() == ErrorKind::Varn && done.error().code() == kReadOnlyRefusal) {
    closeSession(*record_);
    return sql::badConnection();
  }
  return done;
}

Status VarnConn::execInternal(std::string_view sql) {
  VARN_TRY(badIfClosed());
  // The background context keeps a caller's cancellation from stopping the session's own clean-up,
  // such as the read-only reset. The statement's result is dropped and only its status is kept.
  VARN_TRY(connectionExec(*record_, Context::background(), sql, {}));
  return okStatus();
}

}  // namespace varn::driver
