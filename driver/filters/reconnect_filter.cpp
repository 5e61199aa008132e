#include "driver/filters/reconnect_filter.h"

#include <optional>
#include <string>
#include <utility>

#include "driver/connection.h"
#include "driver/connector.h"
#include "driver/errors.h"
#include "driver/filter/chain.h"
#include "driver/filters/rw_filter.h"
#include "driver/filters/session_facts.h"
#include "driver/i18n/catalogue.h"
#include "driver/parser/statement_kind.h"
#include "driver/protocol/access.h"
#include "driver/protocol/tcp.h"
#include "driver/session/connection_record.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"
#include "driver/statement/statement_ops.h"
#include "driver/util/strings.h"

namespace varn::driver {
namespace {

constexpr std::int32_t kClusterDsc = 3;

// healthyClusterEndpoints reads these columns by position: 0 sequence number, 1 host, 2 port, 3
// status. Reordering the select list means changing the indexes there.
constexpr std::string_view kDscEndpointsQuery =
    "SELECT dsc.ep_seqno, (CASE mal.MAL_INST_HOST WHEN '' THEN mal.MAL_HOST ELSE "
    "mal.MAL_INST_HOST END) as ep_host, dcr.EP_PORT, dsc.EP_STATUS FROM V$DSC_EP_INFO dsc LEFT "
    "join V$VARN_MAL_INI mal on dsc.EP_NAME = mal.MAL_INST_NAME LEFT join (SELECT grp.GROUP_TYPE "
    "GROUP_TYPE, ep.* FROM SYS.\"V$DCR_GROUP\" grp, SYS.\"V$DCR_EP\" ep where grp.GROUP_NAME = "
    "ep.GROUP_NAME) dcr on dsc.EP_NAME = dcr.EP_NAME and GROUP_TYPE = 'DB' order by  dsc.ep_seqno "
    "asc;";

// The cluster's endpoints that report themselves healthy, as "host:port"; none when the query
// fails.
std::vector<std::string> healthyClusterEndpoints(VarnConnection& session) {
  std::vector<std::string> healthy;
  auto rows = driverQuery(session, kDscEndpointsQuery);
  if (!rows.ok()) return healthy;
  for (const auto& row : *rows) {
    if (row.size() < 4) continue;
    const auto* host = row[1].get<std::string>();
    const auto* status = row[3].get<std::string>();
    const std::optional<std::int32_t> seqno = int32Of(row[0]);
    const std::optional<std::int32_t> port = int32Of(row[2]);
    // The left joins can leave host or port NULL for an endpoint without a match; such a row is
    // skipped, so it costs one endpoint and not the whole list.
    if (host == nullptr || status == nullptr || !seqno || !port) continue;
    if (equalsIgnoreCase(*status, "OK")) healthy.push_back(*host + ":" + std::to_string(*port));
  }
  return healthy;
}

// checkAndRecover: with doSwitch 2 on a shared-storage cluster, outside a transaction, moves a
// session that is not on its group's first endpoint back to an earlier one the cluster reports
// healthy, at most once every switchInterval milliseconds. The session's own address is
// compared, not the connector's latest attempt, which another connection may have moved.
Status checkAndRecover(VarnConnection& session) {
  const ConnectorConfig& c = configOf(session);
  if (c.doSwitch != 2 || !session.trxFinish || !session.connector || !session.access ||
      !session.recoverInfo) {
    return okStatus();
  }
  const std::shared_ptr<epGroup>& group = session.connector->group();
  if (!group) return okStatus();
  const std::string& current = session.access->address();
  std::size_t position = 0;
  while (position < group->epList.size() &&
         group->epList[position]->host + ":" + std::to_string(group->epList[position]->port) !=
             current) {
    ++position;
  }
  if (position == 0 || position == group->epList.size()) return okStatus();
  const std::int64_t now = monotonicMillis();
  if (now - session.recoverInfo->checkEpRecoverTs < c.switchInterval) return okStatus();
  if (c.cluster != kClusterDsc) return okStatus();
  const std::vector<std::string> healthy = healthyClusterEndpoints(session);
  if (healthy.empty()) return okStatus();
  session.recoverInfo->checkEpRecoverTs = now;
  bool earlierIsBack = false;
  for (std::size_t i = 0; i < position && !earlierIsBack; ++i) {
    const std::string address =
        group->epList[i]->host + ":" + std::to_string(group->epList[i]->port);
    for (const std::string& h : healthy) earlierIsBack = earlierIsBack || h == address;
  }
  if (!earlierIsBack) return okStatus();
  if (c.driverReconnect) return replaceSession(session);
  (void)session.access->close();
  return errors::RUZE_CONNECTION_CLOSED.raise().markSafeToRetry();
}

// The call's error goes through autoReconnect.
template <typename T>
Result<T> recovered(VarnConnection& session, Result<T> result, CallEffect effect) {
  if (result.ok()) return result;
  return autoReconnect(session, std::move(result).error(), effect);
}

// SQL the parser is not certain about counts as changing data, so in doubt a request that was sent
// is not repeated.
CallEffect effectOf(std::string_view sql) {
  return parser::certainlyReadOnly(sql) ? CallEffect::kReads : CallEffect::kMayChangeData;
}

// While a transaction is lost every call fails. A rollback, in a statement or as the call, ends
// it; so does a commit, which fails because what it was to commit is gone.
Status gateLostTransaction(VarnConnection& session, std::string_view sql) {
  if (!session.transactionLost) return okStatus();
  const std::string_view word = parser::firstWord(sql);
  if (equalsIgnoreCase(word, "ROLLBACK")) {
    session.transactionLost = false;
    return okStatus();
  }
  if (equalsIgnoreCase(word, "COMMIT")) session.transactionLost = false;
  return errors::RUZE_TRANSACTION_LOST.raise();
}

// Rows outlive their session in the access layer's hands; a vanished one has nothing to replace.
Status recoveredRows(VarnRows& rows, Status result) {
  if (result.ok()) return result;
  // The shared_ptr keeps the session alive while autoReconnect works on it.
  std::shared_ptr<VarnConnection> session = rows.session();
  if (!session) return result;
  return autoReconnect(*session, std::move(result).error(), CallEffect::kReads);
}

}  // namespace

Error autoReconnect(VarnConnection& session, Error error, CallEffect effect) {
  if (!errors::RUZE_COMMUNITION_ERROR.matches(error) &&
      !errors::RUZE_CONNECTION_CLOSED.matches(error)) {
    return error;
  }
  // A server that does not answer within socketTimeout is not known to be gone: running the call
  // again would only multiply the time the caller set, so the time-out is the call's error. The
  // session, out of step, is closed already.
  if (error.detail().ends_with(protocol::kIoTimeout)) return error;
  const bool mayHaveRun = effect == CallEffect::kMayChangeData && !error.safeToRetry();
  const ConnectorConfig& c = configOf(session);
  if (c.driverReconnect) {
    // Outside auto-commit the old session held work not yet committed, which went with it: the
    // new session must not carry on as if the transaction were whole.
    const bool inTransaction = !session.autoCommit;
    const std::string reason = "\n" + i18n::get(error.text(), i18n::currentLanguage());
    Status replaced = c.rwSeparate >= 1 ? rwReconnect(session) : replaceSession(session);
    if (!replaced.ok()) {
      closeSession(session);
      return errors::RUZE_CONNECTION_SWITCH_FAILED.raise(reason);
    }
    if (inTransaction) {
      session.autoCommit = false;  // the transaction ends with the caller's commit or rollback
      session.transactionLost = true;
      return errors::RUZE_TRANSACTION_LOST.raise(reason);
    }
    Error switched = errors::RUZE_CONNECTION_SWITCHED.raise(reason);
    if (!mayHaveRun) switched.markSafeToRetry();
    return switched;
  }
  closeSession(session);
  // The server may have run the request: running it again elsewhere could do it twice.
  if (mayHaveRun) return error;
  return sql::badConnection();
}

Status reconnectFilter::VarnConnectionCheckNamedValue(FilterChain& chain, VarnConn& conn,
                                                      sql::Value& value) {
  return recovered(conn.record(), chain.VarnConnectionCheckNamedValue(conn, value),
                   CallEffect::kReads);
}

Status reconnectFilter::VarnConnectionClose(FilterChain& chain, VarnConn& conn) {
  return recovered(conn.record(), chain.VarnConnectionClose(conn), CallEffect::kReads);
}

Status reconnectFilter::VarnConnectionCommit(FilterChain& chain, VarnConn& conn) {
  if (Status gate = gateLostTransaction(conn.record(), "COMMIT"); !gate.ok()) {
    (void)chain.VarnConnectionRollback(conn);  // ends the transaction on the new session
    return gate;
  }
  return chain.VarnConnectionCommit(conn);
}

Status reconnectFilter::VarnConnectionRollback(FilterChain& chain, VarnConn& conn) {
  VARN_TRY(gateLostTransaction(conn.record(), "ROLLBACK"));
  return chain.VarnConnectionRollback(conn);
}

Result<sql::ExecResult> reconnectFilter::VarnConnectionExecContext(
    FilterChain& chain, VarnConn& conn, const Context& ctx, std::string_view sql, Args args) {
  VARN_TRY(gateLostTransaction(conn.record(), sql));
  return recovered(conn.record(), chain.VarnConnectionExecContext(conn, ctx, sql, args),
                   effectOf(sql));
}

Status reconnectFilter::VarnConnectionPing(FilterChain& chain, VarnConn& conn, const Context& ctx) {
  return recovered(conn.record(), chain.VarnConnectionPing(conn, ctx), CallEffect::kReads);
}

StmtResult reconnectFilter::VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn,
                                                         const Context& ctx, std::string_view sql) {
  VARN_TRY(gateLostTransaction(conn.record(), sql));
  return recovered(conn.record(), chain.VarnConnectionPrepareContext(conn, ctx, sql),
                   CallEffect::kReads);
}

RowsResult reconnectFilter::VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn,
                                                       const Context& ctx, std::string_view sql,
                                                       Args args) {
  VARN_TRY(gateLostTransaction(conn.record(), sql));
  if (Status checked = checkAndRecover(conn.record()); !checked.ok()) {
    return autoReconnect(conn.record(), std::move(checked).error(), CallEffect::kReads);
  }
  return recovered(conn.record(), chain.VarnConnectionQueryContext(conn, ctx, sql, args),
                   effectOf(sql));
}

Status reconnectFilter::VarnConnectionResetSession(FilterChain& chain, VarnConn& conn,
                                                   const Context& ctx) {
  return recovered(conn.record(), chain.VarnConnectionResetSession(conn, ctx), CallEffect::kReads);
}

Status reconnectFilter::VarnRowsClose(FilterChain& chain, VarnRows& rows) {
  return recoveredRows(rows, chain.VarnRowsClose(rows));
}

Status reconnectFilter::VarnRowsNext(FilterChain& chain, VarnRows& rows,
                                     std::vector<sql::Value>& dest) {
  return recoveredRows(rows, chain.VarnRowsNext(rows, dest));
}

Status reconnectFilter::VarnStatementCheckNamedValue(FilterChain& chain, VarnStatement& stmt,
                                                     sql::Value& value) {
  return recovered(stmt.connection(), chain.VarnStatementCheckNamedValue(stmt, value),
                   CallEffect::kReads);
}

Status reconnectFilter::VarnStatementClose(FilterChain& chain, VarnStatement& stmt) {
  return recovered(stmt.connection(), chain.VarnStatementClose(stmt), CallEffect::kReads);
}

Result<sql::ExecResult> reconnectFilter::VarnStatementExecContext(FilterChain& chain,
                                                                  VarnStatement& stmt,
                                                                  const Context& ctx, Args args) {
  VARN_TRY(gateLostTransaction(stmt.connection(), stmt.nativeSql()));
  return recovered(stmt.connection(), chain.VarnStatementExecContext(stmt, ctx, args),
                   effectOf(stmt.nativeSql()));
}

RowsResult reconnectFilter::VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt,
                                                      const Context& ctx, Args args) {
  VARN_TRY(gateLostTransaction(stmt.connection(), stmt.nativeSql()));
  if (Status checked = checkAndRecover(stmt.connection()); !checked.ok()) {
    return autoReconnect(stmt.connection(), std::move(checked).error(), CallEffect::kReads);
  }
  return recovered(stmt.connection(), chain.VarnStatementQueryContext(stmt, ctx, args),
                   effectOf(stmt.nativeSql()));
}

Result<sql::BatchResult> reconnectFilter::VarnStatementExecBatch(FilterChain& chain,
                                                                 VarnStatement& stmt,
                                                                 const Context& ctx,
                                                                 BatchRows rows) {
  VARN_TRY(gateLostTransaction(stmt.connection(), stmt.nativeSql()));
  return recovered(stmt.connection(), chain.VarnStatementExecBatch(stmt, ctx, rows),
                   CallEffect::kMayChangeData);
}

}  // namespace varn::driver
