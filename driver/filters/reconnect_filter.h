// The reconnection link of the chain. A call that fails because its session broke (a
// communication error, or a session found closed) either gets its session replaced in place
// (driverReconnect: the call still fails, with RUZE_CONNECTION_SWITCHED, and may be repeated when
// that error is safe to retry), or closes the connection. A session replaced outside auto-commit
// loses the transaction instead: RUZE_TRANSACTION_LOST for that call and every later one until a
// rollback or commit ends it. A closed connection answers the access layer's bad-connection
// error, on which the pool runs the call again elsewhere, only when the call cannot have run: its
// error is safe to retry, or the call only reads. Otherwise the communication error itself is
// returned, so a change the server may have made is never made twice. A time-out (socketTimeout) is
// returned as it is: the caller's time limit is not run again.
//
// With doSwitch 2 on a shared-storage cluster, a query outside a transaction first moves a
// connection that is not on the first endpoint of its group back there once the cluster reports
// that endpoint healthy.
#pragma once

#include "driver/filter/filter.h"

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

class reconnectFilter final : public Filter {
 public:
  Status VarnConnectionCheckNamedValue(FilterChain& chain, VarnConn& conn,
                                       sql::Value& value) override;
  Status VarnConnectionClose(FilterChain& chain, VarnConn& conn) override;
  Status VarnConnectionCommit(FilterChain& chain, VarnConn& conn) override;
  Status VarnConnectionRollback(FilterChain& chain, VarnConn& conn) override;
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
  Status VarnRowsClose(FilterChain& chain, VarnRows& rows) override;
  Status VarnRowsNext(FilterChain& chain, VarnRows& rows, std::vector<sql::Value>& dest) override;
  Status VarnStatementCheckNamedValue(FilterChain& chain, VarnStatement& stmt,
                                      sql::Value& value) override;
  Status VarnStatementClose(FilterChain& chain, VarnStatement& stmt) override;
  Result<sql::ExecResult> VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                   const Context& ctx, Args args) override;
  RowsResult VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt, const Context& ctx,
                                       Args args) override;
  Result<sql::BatchResult> VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                  const Context& ctx, BatchRows rows) override;
};

// Whether a failed call may have changed data on the server.
enum class CallEffect { kReads, kMayChangeData };

// autoReconnect: what a call that failed with `error` on `session` reports, after replacing or
// closing a broken session as above. Any other error is returned unchanged.
Error autoReconnect(VarnConnection& session, Error error, CallEffect effect);

}  // namespace varn::driver
