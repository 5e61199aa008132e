// The statistics link of the chain: counts connections and statements per endpoint and the
// executions of each SQL text in the process-wide records. It only observes: every result and
// error passes through unchanged.
#pragma once

#include "driver/filter/filter.h"

namespace varn::driver {

class statFilter final : public Filter {
 public:
  Result<std::unique_ptr<sql::Conn>> VarnConnectorConnect(FilterChain& chain,
                                                          VarnConnector& connector,
                                                          const Context& ctx) override;
  Status VarnConnectionClose(FilterChain& chain, VarnConn& conn) override;
  StmtResult VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                          std::string_view sql) override;
  RowsResult VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                        std::string_view sql, Args args) override;
  Result<sql::ExecResult> VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                    const Context& ctx, std::string_view sql,
                                                    Args args) override;
  Status VarnStatementClose(FilterChain& chain, VarnStatement& stmt) override;
  RowsResult VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt, const Context& ctx,
                                       Args args) override;
  Result<sql::ExecResult> VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                   const Context& ctx, Args args) override;
  Result<sql::BatchResult> VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                  const Context& ctx, BatchRows rows) override;
  Status VarnRowsClose(FilterChain& chain, VarnRows& rows) override;
};

}  // namespace varn::driver
