#include "driver/filter/chain.h"

#include <functional>
#include <type_traits>

#include "driver/connection.h"
#include "driver/connector.h"
#include "driver/driver.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"

namespace varn::driver {
namespace {

// The last link of an operation this access layer does not offer.
struct NotOffered {};

template <typename R>
R notSupported() {
  if constexpr (std::is_same_v<R, Status>) {
    return Error::of(ErrorKind::Other, "varn: operation not supported");
  } else {
    return R{};
  }
}

}  // namespace

template <typename R, typename Obj, typename... P, typename Last>
R FilterChain::step(R (Filter::*slot)(FilterChain&, Obj&, P...), Last last, Obj& obj,
                    std::type_identity_t<P>... args) {
  if (fpos_ < static_cast<std::int64_t>(filters_.size())) {
    Filter& next = *filters_[static_cast<std::size_t>(fpos_++)];
    return (next.*slot)(*this, obj, args...);
  }
  if constexpr (std::is_same_v<Last, NotOffered>) {
    return notSupported<R>();
  } else {
    return std::invoke(last, obj, args...);
  }
}

Status FilterChain::VarnConnectionBegin(VarnConn& conn) {
  return step(&Filter::VarnConnectionBegin, NotOffered{}, conn);
}

Status FilterChain::VarnConnectionBeginTx(VarnConn& conn, const Context& ctx,
                                          std::int32_t isolation, bool readOnly) {
  return step(&Filter::VarnConnectionBeginTx, &VarnConn::beginTxInner, conn, ctx, isolation,
              readOnly);
}

Status FilterChain::VarnConnectionCheckNamedValue(VarnConn& conn, sql::Value& value) {
  return step(&Filter::VarnConnectionCheckNamedValue, &VarnConn::checkNamedValueInner, conn, value);
}

Status FilterChain::VarnConnectionClose(VarnConn& conn) {
  return step(&Filter::VarnConnectionClose, &VarnConn::closeInner, conn);
}

Status FilterChain::VarnConnectionCommit(VarnConn& conn) {
  return step(&Filter::VarnConnectionCommit, &VarnConn::commitInner, conn);
}

// The forms without a context run the same operation under a context that never ends.

Result<sql::ExecResult> FilterChain::VarnConnectionExec(VarnConn& conn, std::string_view sql,
                                                        Args args) {
  auto last = [](VarnConn& c, std::string_view s, Args a) {
    return c.execInner(Context::background(), s, a);
  };
  return step(&Filter::VarnConnectionExec, last, conn, sql, args);
}

Result<sql::ExecResult> FilterChain::VarnConnectionExecContext(VarnConn& conn, const Context& ctx,
                                                               std::string_view sql, Args args) {
  return step(&Filter::VarnConnectionExecContext, &VarnConn::execInner, conn, ctx, sql, args);
}

Status FilterChain::VarnConnectionPing(VarnConn& conn, const Context& ctx) {
  return step(&Filter::VarnConnectionPing, &VarnConn::pingInner, conn, ctx);
}

StmtResult FilterChain::VarnConnectionPrepare(VarnConn& conn, std::string_view sql) {
  auto last = [](VarnConn& c, std::string_view s) {
    return c.prepareInner(Context::background(), s);
  };
  return step(&Filter::VarnConnectionPrepare, last, conn, sql);
}

StmtResult FilterChain::VarnConnectionPrepareContext(VarnConn& conn, const Context& ctx,
                                                     std::string_view sql) {
  return step(&Filter::VarnConnectionPrepareContext, &VarnConn::prepareInner, conn, ctx, sql);
}

RowsResult FilterChain::VarnConnectionQuery(VarnConn& conn, std::string_view sql, Args args) {
  auto last = [](VarnConn& c, std::string_view s, Args a) {
    return c.queryInner(Context::background(), s, a);
  };
  return step(&Filter::VarnConnectionQuery, last, conn, sql, args);
}

RowsResult FilterChain::VarnConnectionQueryContext(VarnConn& conn, const Context& ctx,
                                                   std::string_view sql, Args args) {
  return step(&Filter::VarnConnectionQueryContext, &VarnConn::queryInner, conn, ctx, sql, args);
}

Status FilterChain::VarnConnectionResetSession(VarnConn& conn, const Context& ctx) {
  return step(&Filter::VarnConnectionResetSession, &VarnConn::resetSessionInner, conn, ctx);
}

Status FilterChain::VarnConnectionRollback(VarnConn& conn) {
  return step(&Filter::VarnConnectionRollback, &VarnConn::rollbackStep, conn);
}

Result<std::unique_ptr<sql::Conn>> FilterChain::VarnConnectorConnect(VarnConnector& connector,
                                                                     const Context& ctx) {
  return step(&Filter::VarnConnectorConnect, &VarnConnector::establish, connector, ctx);
}

// The connector's driver and the driver's own operations never start a call on their chains;
// these are their last links all the same.

sql::Driver& FilterChain::VarnConnectorDriver(VarnConnector& connector) {
  return step(&Filter::VarnConnectorDriver, &VarnConnector::driver, connector);
}

Result<std::unique_ptr<sql::Conn>> FilterChain::VarnDriverOpen(VarnDriver& driver,
                                                               std::string_view dsn) {
  return step(&Filter::VarnDriverOpen, &VarnDriver::open, driver, dsn);
}

Result<std::shared_ptr<sql::Connector>> FilterChain::VarnDriverOpenConnector(VarnDriver& driver,
                                                                             std::string_view dsn) {
  return step(&Filter::VarnDriverOpenConnector, &VarnDriver::openConnector, driver, dsn);
}

Result<std::int64_t> FilterChain::VarnResultLastInsertId(VarnResult& result) {
  return step(&Filter::VarnResultLastInsertId, &VarnResult::lastInsertIdInner, result);
}

Result<std::int64_t> FilterChain::VarnResultRowsAffected(VarnResult& result) {
  return step(&Filter::VarnResultRowsAffected, &VarnResult::rowsAffectedInner, result);
}

Status FilterChain::VarnRowsClose(VarnRows& rows) {
  return step(&Filter::VarnRowsClose, &VarnRows::closeInner, rows);
}

std::string FilterChain::VarnRowsColumnTypeDatabaseTypeName(VarnRows& rows, std::size_t index) {
  return step(&Filter::VarnRowsColumnTypeDatabaseTypeName, &VarnRows::columnTypeDatabaseTypeNameInner, rows, index);
}

std::optional<std::int64_t> FilterChain::VarnRowsColumnTypeLength(VarnRows& rows,
                                                                  std::size_t index) {
  return step(&Filter::VarnRowsColumnTypeLength, &VarnRows::columnTypeLengthInner, rows, index);
}

std::optional<bool> FilterChain::VarnRowsColumnTypeNullable(VarnRows& rows, std::size_t index) {
  return step(&Filter::VarnRowsColumnTypeNullable, &VarnRows::columnTypeNullableInner, rows, index);
}

std::optional<std::pair<std::int64_t, std::int64_t>> FilterChain::VarnRowsColumnTypePrecisionScale(
    VarnRows& rows, std::size_t index) {
  return step(&Filter::VarnRowsColumnTypePrecisionScale, &VarnRows::columnTypePrecisionScaleInner, rows, index);
}

std::string FilterChain::VarnRowsColumnTypeScanType(VarnRows& rows, std::size_t index) {
  return step(&Filter::VarnRowsColumnTypeScanType, NotOffered{}, rows, index);
}

const std::vector<std::string>& FilterChain::VarnRowsColumns(const VarnRows& rows) {
  return step(&Filter::VarnRowsColumns, &VarnRows::columnsInner, rows);
}

bool FilterChain::VarnRowsHasNextResultSet(VarnRows& rows) {
  return step(&Filter::VarnRowsHasNextResultSet, &VarnRows::hasNextResultSetInner, rows);
}

Status FilterChain::VarnRowsNext(VarnRows& rows, std::vector<sql::Value>& dest) {
  return step(&Filter::VarnRowsNext, &VarnRows::nextInner, rows, dest);
}

Status FilterChain::VarnRowsNextResultSet(VarnRows& rows) {
  return step(&Filter::VarnRowsNextResultSet, NotOffered{}, rows);
}

Status FilterChain::VarnStatementCheckNamedValue(VarnStatement& stmt, sql::Value& value) {
  return step(&Filter::VarnStatementCheckNamedValue, &VarnStatement::checkNamedValueInner, stmt,
              value);
}

Status FilterChain::VarnStatementClose(VarnStatement& stmt) {
  return step(&Filter::VarnStatementClose, &VarnStatement::closeInner, stmt);
}

Result<sql::ExecResult> FilterChain::VarnStatementExec(VarnStatement& stmt, Args args) {
  auto last = [](VarnStatement& s, Args a) { return s.execInner(Context::background(), a); };
  return step(&Filter::VarnStatementExec, last, stmt, args);
}

Result<sql::ExecResult> FilterChain::VarnStatementExecContext(VarnStatement& stmt,
                                                              const Context& ctx, Args args) {
  return step(&Filter::VarnStatementExecContext, &VarnStatement::execInner, stmt, ctx, args);
}

int FilterChain::VarnStatementNumInput(const VarnStatement& stmt) {
  return step(&Filter::VarnStatementNumInput, &VarnStatement::numInputInner, stmt);
}

RowsResult FilterChain::VarnStatementQuery(VarnStatement& stmt, Args args) {
  auto last = [](VarnStatement& s, Args a) { return s.queryInner(Context::background(), a); };
  return step(&Filter::VarnStatementQuery, last, stmt, args);
}

RowsResult FilterChain::VarnStatementQueryContext(VarnStatement& stmt, const Context& ctx,
                                                  Args args) {
  return step(&Filter::VarnStatementQueryContext, &VarnStatement::queryInner, stmt, ctx, args);
}

Result<sql::BatchResult> FilterChain::VarnStatementExecBatch(VarnStatement& stmt,
                                                             const Context& ctx, BatchRows rows) {
  return step(&Filter::VarnStatementExecBatch, &VarnStatement::execBatchInner, stmt, ctx, rows);
}

}  // namespace varn::driver
