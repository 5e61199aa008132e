/*
 * Gives each interceptable operation a named entry that passes its arguments to step with the
 * matching Filter method. step calls the filter at the current position with a copy of the chain
 * moved one place on, and past the last filter it runs the operation given to start. With two
 * filters, position 0 calls the first, position 1 the second, and position 2 the object itself.
 * That operation lives on the stack of start, so a filter must not keep the chain after its call
 * returns.
 */
#include "driver/filter/chain.h"

namespace varn::driver {

// The slot named in the template argument must match the method's own name. Begin, Close, Commit
// and Rollback share one signature, so a mix-up would compile, yet run the wrong filter method and
// then fail the slot check at the end of the chain.
Status FilterChain::VarnConnectionBegin(VarnConn& conn) {
  return step<&Filter::VarnConnectionBegin>(conn);
}

// Later filters and the connection see the isolation and read-only values the previous filter
// handed on, which need not be those the caller gave.
Status FilterChain::VarnConnectionBeginTx(VarnConn& conn, const Context& ctx,
                                          std::int32_t isolation, bool readOnly) {
  return step<&Filter::VarnConnectionBeginTx>(conn, ctx, isolation, readOnly);
}

// The value travels by reference, so a conversion made further down the chain is visible to the
// earlier filters once the call returns.
Status FilterChain::VarnConnectionCheckNamedValue(VarnConn& conn, sql::Value& value) {
  return step<&Filter::VarnConnectionCheckNamedValue>(conn, value);
}

// A filter that returns without continuing ends the call there: the filters after it and the
// connection's own close do not run.
Status FilterChain::VarnConnectionClose(VarnConn& conn) {
  return step<&Filter::VarnConnectionClose>(conn);
}

Status FilterChain::VarnConnectionCommit(VarnConn& conn) {
  return step<&Filter::VarnConnectionCommit>(conn);
}

Result<sql::ExecResult> FilterChain::VarnConnectionExec(VarnConn& conn, std::string_view sql,
                                                        Args args) {
  return step<&Filter::VarnConnectionExec>(conn, sql, args);
}

// A separate slot from VarnConnectionExec. A filter that is inside an Exec call and continues with
// this one still passes the remaining filters, but ends in the not-supported error, because the
// call was started for the other slot.
Result<sql::ExecResult> FilterChain::VarnConnectionExecContext(VarnConn& conn, const Context& ctx,
                                                               std::string_view sql, Args args) {
  return step<&Filter::VarnConnectionExecContext>(conn, ctx, sql, args);
}

Status FilterChain::VarnConnectionPing(VarnConn& conn, const Context& ctx) {
  return step<&Filter::VarnConnectionPing>(conn, ctx);
}

StmtResult FilterChain::VarnConnectionPrepare(VarnConn& conn, std::string_view sql) {
  return step<&Filter::VarnConnectionPrepare>(conn, sql);
}

StmtResult FilterChain::VarnConnectionPrepareContext(VarnConn& conn, const Context& ctx,
                                                     std::string_view sql) {
  return step<&Filter::VarnConnectionPrepareContext>(conn, ctx, sql);
}

// A filter may continue the same call more than once, for instance to repeat it. step advances
// only its copy, so each attempt starts again at the filter after the caller, and the arguments
// are passed as lvalues, so the first attempt does not move them away.
RowsResult FilterChain::VarnConnectionQuery(VarnConn& conn, std::string_view sql, Args args) {
  return step<&Filter::VarnConnectionQuery>(conn, sql, args);
}

RowsResult FilterChain::VarnConnectionQueryContext(VarnConn& conn, const Context& ctx,
                                                   std::string_view sql, Args args) {
  return step<&Filter::VarnConnectionQueryContext>(conn, ctx, sql, args);
}

Status FilterChain::VarnConnectionResetSession(VarnConn& conn, const Context& ctx) {
  return step<&Filter::VarnConnectionResetSession>(conn, ctx);
}

Status FilterChain::VarnConnectionRollback(VarnConn& conn) {
  return step<&Filter::VarnConnectionRollback>(conn);
}

// The connection comes back by unique ownership, so a filter that wraps or replaces it must pass a
// unique_ptr on to its caller.
Result<std::unique_ptr<sql::Conn>> FilterChain::VarnConnectorConnect(VarnConnector& connector,
                                                                     const Context& ctx) {
  return step<&Filter::VarnConnectorConnect>(connector, ctx);
}

// A raw pointer cannot carry an error, so a call that ends on a slot it was not started for yields
// null.
sql::Driver* FilterChain::VarnConnectorDriver(VarnConnector& connector) {
  return step<&Filter::VarnConnectorDriver>(connector);
}

Result<std::unique_ptr<sql::Conn>> FilterChain::VarnDriverOpen(VarnDriver& driver,
                                                               std::string_view dsn) {
  return step<&Filter::VarnDriverOpen>(driver, dsn);
}

Result<std::shared_ptr<sql::Connector>> FilterChain::VarnDriverOpenConnector(VarnDriver& driver,
                                                                             std::string_view dsn) {
  return step<&Filter::VarnDriverOpenConnector>(driver, dsn);
}

Result<std::int64_t> FilterChain::VarnResultLastInsertId(VarnResult& result) {
  return step<&Filter::VarnResultLastInsertId>(result);
}

Result<std::int64_t> FilterChain::VarnResultRowsAffected(VarnResult& result) {
  return step<&Filter::VarnResultRowsAffected>(result);
}

Status FilterChain::VarnRowsClose(VarnRows& rows) {
  return step<&Filter::VarnRowsClose>(rows);
}

std::string FilterChain::VarnRowsColumnTypeDatabaseTypeName(VarnRows& rows, std::size_t index) {
  return step<&Filter::VarnRowsColumnTypeDatabaseTypeName>(rows, index);
}

// An empty optional is also the answer when the call was started for another slot, so callers
// cannot tell that case from a column without a length.
std::optional<std::int64_t> FilterChain::VarnRowsColumnTypeLength(VarnRows& rows,
                                                                  std::size_t index) {
  return step<&Filter::VarnRowsColumnTypeLength>(rows, index);
}

std::optional<bool> FilterChain::VarnRowsColumnTypeNullable(VarnRows& rows, std::size_t index) {
  return step<&Filter::VarnRowsColumnTypeNullable>(rows, index);
}

std::optional<std::pair<std::int64_t, std::int64_t>> FilterChain::VarnRowsColumnTypePrecisionScale(
    VarnRows& rows, std::size_t index) {
  return step<&Filter::VarnRowsColumnTypePrecisionScale>(rows, index);
}

// The return type has no room for an error, so when no filter supplies an answer the result is an
// empty string.
std::string FilterChain::VarnRowsColumnTypeScanType(VarnRows& rows, std::size_t index) {
  return step<&Filter::VarnRowsColumnTypeScanType>(rows, index);
}

// Returns a reference through the whole chain, so a filter must answer with a vector that outlives
// the call. The unsupported case refers to a static empty vector for the same reason.
const std::vector<std::string>& FilterChain::VarnRowsColumns(const VarnRows& rows) {
  return step<&Filter::VarnRowsColumns>(rows);
}

bool FilterChain::VarnRowsHasNextResultSet(VarnRows& rows) {
  return step<&Filter::VarnRowsHasNextResultSet>(rows);
}

// The row is delivered through `dest`, so a filter sees the fetched values only after its
// continued call returns.
Status FilterChain::VarnRowsNext(VarnRows& rows, std::vector<sql::Value>& dest) {
  return step<&Filter::VarnRowsNext>(rows, dest);
}

// Unlike VarnRowsHasNextResultSet, which can only fall back to false, this can report an
// unsupported call as an error.
Status FilterChain::VarnRowsNextResultSet(VarnRows& rows) {
  return step<&Filter::VarnRowsNextResultSet>(rows);
}

Status FilterChain::VarnStatementCheckNamedValue(VarnStatement& stmt, sql::Value& value) {
  return step<&Filter::VarnStatementCheckNamedValue>(stmt, value);
}

Status FilterChain::VarnStatementClose(VarnStatement& stmt) {
  return step<&Filter::VarnStatementClose>(stmt);
}

Result<sql::ExecResult> FilterChain::VarnStatementExec(VarnStatement& stmt, Args args) {
  return step<&Filter::VarnStatementExec>(stmt, args);
}

Result<sql::ExecResult> FilterChain::VarnStatementExecContext(VarnStatement& stmt,
                                                              const Context& ctx, Args args) {
  return step<&Filter::VarnStatementExecContext>(stmt, ctx, args);
}

// The const object is part of the slot's signature, so filters can inspect the statement here but
// not change it through this reference.
int FilterChain::VarnStatementNumInput(const VarnStatement& stmt) {
  return step<&Filter::VarnStatementNumInput>(stmt);
}

RowsResult FilterChain::VarnStatementQuery(VarnStatement& stmt, Args args) {
  return step<&Filter::VarnStatementQuery>(stmt, args);
}

RowsResult FilterChain::VarnStatementQueryContext(VarnStatement& stmt, const Context& ctx,
                                                  Args args) {
  return step<&Filter::VarnStatementQueryContext>(stmt, ctx, args);
}

// The batch passes the filters once as a whole, not once per row, so a filter that counts or times
// calls sees a single operation.
Result<sql::BatchResult> FilterChain::VarnStatementExecBatch(VarnStatement& stmt,
                                                             const Context& ctx, BatchRows rows) {
  return step<&Filter::VarnStatementExecBatch>(stmt, ctx, rows);
}

}  // namespace varn::driver
