// The tracing link of the chain, present when an application had installed a tracer when the
// object was made: tells the tracer installed at the time of each call when a connect, query, exec
// or batch starts and ends.
#pragma once

#include "driver/filter/filter.h"

namespace varn::driver {

class traceFilter final : public Filter {
 public:
  Result<std::unique_ptr<sql::Conn>> VarnConnectorConnect(FilterChain& chain,
                                                          VarnConnector& connector,
                                                          const Context& ctx) override;
  RowsResult VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                        std::string_view sql, Args args) override;
  Result<sql::ExecResult> VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                    const Context& ctx, std::string_view sql,
                                                    Args args) override;
  RowsResult VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt, const Context& ctx,
                                       Args args) override;
  Result<sql::ExecResult> VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                   const Context& ctx, Args args) override;
  Result<sql::BatchResult> VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                  const Context& ctx, BatchRows rows) override;
};

}  // namespace varn::driver
