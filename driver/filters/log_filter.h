// The logging link of the chain: describes each call in one LogRecord (who, what, arguments, SQL,
// result or error, time used) and hands the line to the process-wide log writer. The call's
// results pass through unchanged.
#pragma once

#include "driver/filter/filter.h"

namespace varn::driver {

// The class adds no fields of its own, so nothing is kept here from one call to the next. It
// overrides the same calls as reconnectFilter and four more: VarnConnectorConnect,
// VarnRowsColumns, VarnRowsHasNextResultSet and VarnStatementNumInput.
class logFilter final : public Filter {
 public:
  // value is a mutable reference, so the rest of the chain can change it in place: its text before
  // and after the call may differ.
  Status VarnConnectionCheckNamedValue(FilterChain& chain, VarnConn& conn,
                                       sql::Value& value) override;
  Status VarnConnectionClose(FilterChain& chain, VarnConn& conn) override;
  Result<sql::ExecResult> VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                    const Context& ctx, std::string_view sql,
                                                    Args args) override;
  Status VarnConnectionPing(FilterChain& chain, VarnConn& conn, const Context& ctx) override;
  StmtResult VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                          std::string_view sql) override;
  RowsResult VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                        std::string_view sql, Args args) override;
  Status VarnConnectionResetSession(FilterChain& chain, VarnConn& conn,
                                    const Context& ctx) override;
  // No connection exists before this call, so only the connector can identify it; the new
  // connection is known from a successful result.
  Result<std::unique_ptr<sql::Conn>> VarnConnectorConnect(FilterChain& chain,
                                                          VarnConnector& connector,
                                                          const Context& ctx) override;
  Status VarnRowsClose(FilterChain& chain, VarnRows& rows) override;
  // The result is a reference: it has to be the one the rest of the chain returns, since a
  // reference to a local copy would dangle.
  const std::vector<std::string>& VarnRowsColumns(FilterChain& chain,
                                                  const VarnRows& rows) override;
  bool VarnRowsHasNextResultSet(FilterChain& chain, VarnRows& rows) override;
  // dest is an output: the row's values are there only after the rest of the chain has run.
  Status VarnRowsNext(FilterChain& chain, VarnRows& rows, std::vector<sql::Value>& dest) override;
  Status VarnStatementCheckNamedValue(FilterChain& chain, VarnStatement& stmt,
                                      sql::Value& value) override;
  Status VarnStatementClose(FilterChain& chain, VarnStatement& stmt) override;
  Result<sql::ExecResult> VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                   const Context& ctx, Args args) override;
  int VarnStatementNumInput(FilterChain& chain, const VarnStatement& stmt) override;
  RowsResult VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt, const Context& ctx,
                                       Args args) override;
  // A batch that ran can still carry failed rows; failureOf in outcome.h reads that failure from
  // an ok result.
  Result<sql::BatchResult> VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                  const Context& ctx, BatchRows rows) override;
};

}  // namespace varn::driver
