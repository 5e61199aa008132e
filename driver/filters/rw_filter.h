// The read/write separation link of the chain (rwSeparate above 0). Each connection is a pair: a
// session on the primary and, when one can be found, one on a standby. Statements that only read
// go to the standby in the proportion rwPercent leaves it, each transaction staying where it
// began; everything else goes to the primary. Session changes (set schema, time zone,
// transaction settings, SP_SET_SESSION_READONLY, SP_SET_PARA_VALUE) are run on both sessions; a
// read that fails on the standby (and with rwHA, one that finds no rows there) runs again on the
// primary; a lost standby is won back at most every rwStandbyRecoverTime milliseconds.
#pragma once

#include "driver/filter/filter.h"

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

class rwFilter final : public Filter {
 public:
  Status VarnConnectionClose(FilterChain& chain, VarnConn& conn) override;
  Result<sql::ExecResult> VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                    const Context& ctx, std::string_view sql,
                                                    Args args) override;
  StmtResult VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                          std::string_view sql) override;
  RowsResult VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                        std::string_view sql, Args args) override;
  Status VarnConnectionResetSession(FilterChain& chain, VarnConn& conn,
                                    const Context& ctx) override;
  Result<std::unique_ptr<sql::Conn>> VarnConnectorConnect(FilterChain& chain,
                                                          VarnConnector& connector,
                                                          const Context& ctx) override;
  Status VarnStatementClose(FilterChain& chain, VarnStatement& stmt) override;
  Result<sql::ExecResult> VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                   const Context& ctx, Args args) override;
  RowsResult VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt, const Context& ctx,
                                       Args args) override;
  Result<sql::BatchResult> VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                  const Context& ctx, BatchRows rows) override;
};

// rwUtil.reconnect: drops the standby session, replaces the primary session, starts the routing
// afresh and looks for a standby again.
Status rwReconnect(VarnConnection& session);

}  // namespace varn::driver
