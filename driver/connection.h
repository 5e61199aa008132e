// A live session as the access layer sees it: the connection record and its operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "driver/session/connection_record.h"
#include "varn/context.h"
#include "varn/sql/driver.h"

namespace varn::driver {

class VarnConnector;

// "set schema" with the name in double quotes, each double quote inside it doubled.
std::string setSchemaStatement(std::string_view schema);

// Every public operation goes through the record's filter chain when it holds a filter, and
// straight to the inner operation of the same name otherwise.
class VarnConn final : public sql::Conn {
 public:
  // `record` has an Access; the connection owns it from now on.
  explicit VarnConn(std::shared_ptr<VarnConnection> record);
  ~VarnConn() override;
  VarnConn(const VarnConn&) = delete;
  VarnConn& operator=(const VarnConn&) = delete;

  VarnConnection& record() { return *record_; }
  const VarnConnection& record() const { return *record_; }

  Status close() override;
  Status resetSession(const Context& ctx) override;
  bool isValid() const override;
  bool autoCommits() const override { return record_->autoCommit; }
  Status ping(const Context& ctx) override;
  Result<std::unique_ptr<sql::DriverStmt>> prepare(const Context& ctx,
                                                   std::string_view sql) override;
  Result<std::unique_ptr<sql::DriverRows>> query(const Context& ctx, std::string_view sql,
                                                 std::span<const sql::Value> args) override;
  Result<sql::ExecResult> exec(const Context& ctx, std::string_view sql,
                               std::span<const sql::Value> args) override;
  Status checkNamedValue(sql::Value& value);
  Status begin(const Context& ctx, const sql::TxOptions& options) override;
  Status commit() override;
  Status rollback() override;

  // A direct statement that returns no rows, for the connection's own use (set schema, read-only
  // reset).
  Status execInternal(std::string_view sql);

  // Ends what the session left open before it is reused: outside auto-commit a rollback request;
  // in auto-commit mode RUZE_ROLLBACK_IN_AUTOCOMMIT_MODE unless the connector always allows
  // commits (AlwayseAllowCommit). In every case auto-commit is restored from the connector and a
  // read-only session is set back to read-write.
  Status rollbackStep();

 private:
  // Closes the socket only (no goodbye message). A second call does nothing.
  Status closeInner();
  // A closed session, or one the server has closed since its last call, is a bad connection;
  // nothing is sent.
  Status resetSessionInner(const Context& ctx);
  // The statement layer (statement_ops.h) does the work of these four, under a watch over the
  // caller's context; the connection adds the closed check.
  Status pingInner(const Context& ctx);
  Result<std::unique_ptr<sql::DriverStmt>> prepareInner(const Context& ctx, std::string_view sql);
  Result<std::unique_ptr<sql::DriverRows>> queryInner(const Context& ctx, std::string_view sql,
                                                      std::span<const sql::Value> args);
  Result<sql::ExecResult> execInner(const Context& ctx, std::string_view sql,
                                    std::span<const sql::Value> args);
  Status checkNamedValueInner(sql::Value& value);
  // A transaction: read-only and isolation as asked (`isolation` one of sql::IsolationLevel),
  // then every statement runs outside auto-commit until commit or rollback.
  Status beginTxInner(const Context& ctx, std::int32_t isolation, bool readOnly);
  // As the rollback step, with a COMMIT in place of the rollback request; a failed COMMIT is
  // followed by a rollback, so that the session never stays inside the transaction.
  Status commitInner();
  // Commit and rollback alike: in auto-commit mode `inAutoCommit` unless the connector always
  // allows commits, else `finish`; then endTransaction.
  Status finishTransaction(const ErrorTemplate& inAutoCommit,
                           const std::function<Status()>& finish);
  // What ends every transaction, whatever `outcome` it had: auto-commit as the connector has it
  // and a read-only session set back to read-write. Returns `outcome`, or the reset's failure.
  Status endTransaction(Status outcome);

  Status badIfClosed() const;

  std::shared_ptr<VarnConnection> record_;
};

}  // namespace varn::driver
