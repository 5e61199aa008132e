/*
 * Supplies the pass-through behaviour of a filter: a call comes in with its chain, goes on to that
 * chain with the remaining arguments in the same order, and the answer travels back as it came. No
 * state is kept between calls and no argument or result is inspected. An override that wants the
 * call to proceed has to invoke the chain itself; one that returns without doing so ends the call
 * there, and whatever lies further along does not run.
 */
#include "driver/filter/filter.h"

#include "driver/filter/chain.h"

namespace varn::driver {

Status Filter::VarnConnectionBegin(FilterChain& chain, VarnConn& conn) {
  return chain.VarnConnectionBegin(conn);
}

// The isolation number and the read-only flag go on as given; neither is validated or mapped at
// this step.
Status Filter::VarnConnectionBeginTx(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                     std::int32_t isolation, bool readOnly) {
  return chain.VarnConnectionBeginTx(conn, ctx, isolation, readOnly);
}

// The value travels by mutable reference, so a conversion made further along is visible to the
// caller and to a filter that resumes afterwards. logFilter relies on this reference when it logs
// the value after its chain call.
Status Filter::VarnConnectionCheckNamedValue(FilterChain& chain, VarnConn& conn,
                                             sql::Value& value) {
  return chain.VarnConnectionCheckNamedValue(conn, value);
}

Status Filter::VarnConnectionClose(FilterChain& chain, VarnConn& conn) {
  return chain.VarnConnectionClose(conn);
}

Status Filter::VarnConnectionCommit(FilterChain& chain, VarnConn& conn) {
  return chain.VarnConnectionCommit(conn);
}

// The SQL text and the arguments are views, so the caller's buffers must stay alive until the call
// returns. An empty argument span is forwarded like one with values.
Result<sql::ExecResult> Filter::VarnConnectionExec(FilterChain& chain, VarnConn& conn,
                                                   std::string_view sql, Args args) {
  return chain.VarnConnectionExec(conn, sql, args);
}

Result<sql::ExecResult> Filter::VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                          const Context& ctx, std::string_view sql,
                                                          Args args) {
  return chain.VarnConnectionExecContext(conn, ctx, sql, args);
}

Status Filter::VarnConnectionPing(FilterChain& chain, VarnConn& conn, const Context& ctx) {
  return chain.VarnConnectionPing(conn, ctx);
}

// The statement comes back owned by the Result, which is returned directly, so ownership goes to
// the caller and nothing here keeps a pointer to it.
StmtResult Filter::VarnConnectionPrepare(FilterChain& chain, VarnConn& conn, std::string_view sql) {
  return chain.VarnConnectionPrepare(conn, sql);
}

StmtResult Filter::VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn,
                                                const Context& ctx, std::string_view sql) {
  return chain.VarnConnectionPrepareContext(conn, ctx, sql);
}

RowsResult Filter::VarnConnectionQuery(FilterChain& chain, VarnConn& conn, std::string_view sql,
                                       Args args) {
  return chain.VarnConnectionQuery(conn, sql, args);
}

RowsResult Filter::VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn,
                                              const Context& ctx, std::string_view sql, Args args) {
  return chain.VarnConnectionQueryContext(conn, ctx, sql, args);
}

Status Filter::VarnConnectionResetSession(FilterChain& chain, VarnConn& conn, const Context& ctx) {
  return chain.VarnConnectionResetSession(conn, ctx);
}

Status Filter::VarnConnectionRollback(FilterChain& chain, VarnConn& conn) {
  return chain.VarnConnectionRollback(conn);
}

// A failed connect comes back in the same Result as a connection would, so an override must test
// it before touching the connection.
Result<std::unique_ptr<sql::Conn>> Filter::VarnConnectorConnect(FilterChain& chain,
                                                                VarnConnector& connector,
                                                                const Context& ctx) {
  return chain.VarnConnectorConnect(connector, ctx);
}

// The pointer is handed back untested, so a null one reaches the caller.
sql::Driver* Filter::VarnConnectorDriver(FilterChain& chain, VarnConnector& connector) {
  return chain.VarnConnectorDriver(connector);
}

Result<std::unique_ptr<sql::Conn>> Filter::VarnDriverOpen(FilterChain& chain, VarnDriver& driver,
                                                          std::string_view dsn) {
  return chain.VarnDriverOpen(driver, dsn);
}

// The connector comes back in a shared pointer, so several holders may keep it, unlike the
// uniquely owned connection of VarnDriverOpen.
Result<std::shared_ptr<sql::Connector>> Filter::VarnDriverOpenConnector(FilterChain& chain,
                                                                        VarnDriver& driver,
                                                                        std::string_view dsn) {
  return chain.VarnDriverOpenConnector(driver, dsn);
}

Result<std::int64_t> Filter::VarnResultLastInsertId(FilterChain& chain, VarnResult& result) {
  return chain.VarnResultLastInsertId(result);
}

// Result keeps a failure apart from a count, so 0 rows is an ordinary answer and not an error.
Result<std::int64_t> Filter::VarnResultRowsAffected(FilterChain& chain, VarnResult& result) {
  return chain.VarnResultRowsAffected(result);
}

Status Filter::VarnRowsClose(FilterChain& chain, VarnRows& rows) {
  return chain.VarnRowsClose(rows);
}

// The index is not compared with the number of columns here, nor in the other column type
// operations below.
std::string Filter::VarnRowsColumnTypeDatabaseTypeName(FilterChain& chain, VarnRows& rows,
                                                       std::size_t index) {
  return chain.VarnRowsColumnTypeDatabaseTypeName(rows, index);
}

std::optional<std::int64_t> Filter::VarnRowsColumnTypeLength(FilterChain& chain, VarnRows& rows,
                                                             std::size_t index) {
  return chain.VarnRowsColumnTypeLength(rows, index);
}

// There are three answers: true, false and nullopt. An override must test for a value first,
// because an optional holding false still converts to true in a condition.
std::optional<bool> Filter::VarnRowsColumnTypeNullable(FilterChain& chain, VarnRows& rows,
                                                       std::size_t index) {
  return chain.VarnRowsColumnTypeNullable(rows, index);
}

// One optional wraps the pair, so both numbers are known or neither is.
std::optional<std::pair<std::int64_t, std::int64_t>> Filter::VarnRowsColumnTypePrecisionScale(
    FilterChain& chain, VarnRows& rows, std::size_t index) {
  return chain.VarnRowsColumnTypePrecisionScale(rows, index);
}

std::string Filter::VarnRowsColumnTypeScanType(FilterChain& chain, VarnRows& rows,
                                               std::size_t index) {
  return chain.VarnRowsColumnTypeScanType(rows, index);
}

// Returns a reference, so the names must live longer than the call. An override that built a local
// vector and returned it would leave the caller with a dangling reference.
const std::vector<std::string>& Filter::VarnRowsColumns(FilterChain& chain, const VarnRows& rows) {
  return chain.VarnRowsColumns(rows);
}

bool Filter::VarnRowsHasNextResultSet(FilterChain& chain, VarnRows& rows) {
  return chain.VarnRowsHasNextResultSet(rows);
}

// The row is delivered through dest, while the Status also reports the end of the data as an
// error. An override has to tell that case from a real failure, as logFilter does with
// isEndOfData.
Status Filter::VarnRowsNext(FilterChain& chain, VarnRows& rows, std::vector<sql::Value>& dest) {
  return chain.VarnRowsNext(rows, dest);
}

Status Filter::VarnRowsNextResultSet(FilterChain& chain, VarnRows& rows) {
  return chain.VarnRowsNextResultSet(rows);
}

Status Filter::VarnStatementCheckNamedValue(FilterChain& chain, VarnStatement& stmt,
                                            sql::Value& value) {
  return chain.VarnStatementCheckNamedValue(stmt, value);
}

Status Filter::VarnStatementClose(FilterChain& chain, VarnStatement& stmt) {
  return chain.VarnStatementClose(stmt);
}

Result<sql::ExecResult> Filter::VarnStatementExec(FilterChain& chain, VarnStatement& stmt,
                                                  Args args) {
  return chain.VarnStatementExec(stmt, args);
}

Result<sql::ExecResult> Filter::VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                         const Context& ctx, Args args) {
  return chain.VarnStatementExecContext(stmt, ctx, args);
}

// A plain int leaves no room for an error, so an override can only pass on or replace the number.
int Filter::VarnStatementNumInput(FilterChain& chain, const VarnStatement& stmt) {
  return chain.VarnStatementNumInput(stmt);
}

RowsResult Filter::VarnStatementQuery(FilterChain& chain, VarnStatement& stmt, Args args) {
  return chain.VarnStatementQuery(stmt, args);
}

RowsResult Filter::VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt,
                                             const Context& ctx, Args args) {
  return chain.VarnStatementQueryContext(stmt, ctx, args);
}

// Each element of rows is one set of parameters: three sets of two values arrive as a span of
// three vectors. The span is forwarded whole, so a batch passes through here once and not once per
// set.
Result<sql::BatchResult> Filter::VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                        const Context& ctx, BatchRows rows) {
  return chain.VarnStatementExecBatch(stmt, ctx, rows);
}

}  // namespace varn::driver
