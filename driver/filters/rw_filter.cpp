/*
 * Splits the calls of one connection between its primary session and an optional standby session.
 * The query and exec overrides hand execute two callbacks, one running the rest of the chain on
 * the primary and one running the same call directly on the standby. execute first tries to regain
 * a missing standby, lets route choose the session for queries, then mirrors or reruns the call as
 * its outcome demands. The routing state lives in the primary's rwInfo, which holds the standby,
 * the counter, and where the current transaction runs. Connections without rwInfo pass straight
 * down the chain, and the helpers that use rwOf rely on that check having been made.
 */
#include "driver/filters/rw_filter.h"

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/config/endpoint_selection.h"
#include "driver/connection.h"
#include "driver/connector.h"
#include "driver/errors.h"
#include "driver/filter/chain.h"
#include "driver/filters/rw_counter.h"
#include "driver/filters/session_facts.h"
#include "driver/filters/standby_notice.h"
#include "driver/parser/statement_kind.h"
#include "driver/protocol/access.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/session/connection_record.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"
#include "driver/statement/statement_ops.h"
#include "driver/util/strings.h"

namespace varn::driver {
namespace {

using Destination = RwCounter::Destination;

// An isolation level under which every read stays on the primary.
constexpr std::int32_t kPrimaryOnlyIsoLevel = 6;

// standbyFromPrimary reads the result by position, host at index 1 and port at index 2, so both
// spellings of the query must keep the same column order.
constexpr std::string_view kStandbyList =
    "select distinct mailIni.mal_inst_name, mailIni.mal_INST_HOST, mailIni.mal_INST_PORT, "
    "archIni.arch_status from v$arch_status archIni left join (select * from V$VARN_MAL_INI) "
    "mailIni on archIni.arch_dest = mailIni.mal_inst_name left join V$MAL_LINK_STATUS on "
    "CTL_LINK_STATUS  = 'CONNECTED' AND DATA_LINK_STATUS = 'CONNECTED' where archIni.arch_type in "
    "('TIMELY', 'REALTIME') AND  archIni.arch_status = 'VALID'";
constexpr std::string_view kStandbyListOldNames =
    "select distinct mailIni.inst_name, mailIni.INST_IP, mailIni.INST_PORT, archIni.arch_status "
    "from  v$arch_status archIni left join (select * from V$VARN_MAL_INI) mailIni on "
    "archIni.arch_dest = mailIni.inst_name left join V$MAL_LINK_STATUS on CTL_LINK_STATUS  = "
    "'CONNECTED' AND DATA_LINK_STATUS = 'CONNECTED' where archIni.arch_type in ('TIMELY', "
    "'REALTIME') AND  archIni.arch_status = 'VALID'";
// Extends the where clause that ends the list query. The parenthesis left open here is closed by
// standbyListQuery after the last endpoint.
constexpr std::string_view kGroupFilter =
    " and (mailIni.mal_INST_HOST || ':'|| mailIni.mal_INST_PORT) in (";
constexpr std::string_view kGroupFilterOldNames =
    " and (mailIni.INST_IP || ':'|| mailIni.INST_PORT) in (";

struct StandbyAddress {
  std::string host;
  std::int32_t port = 0;
};

// Requires rwInfo to be set. The result is mutable even from a const connection, because constness
// does not reach through the pointer.
RwInfo& rwOf(const VarnConnection& primary) {
  return *primary.rwInfo;
}

// The standby while it is usable; null both when there is none and when the one held is no longer
// valid. The pointer is borrowed from connStandby, so it must not be used after dropStandby.
VarnConnection* standbyOf(const VarnConnection& primary) {
  const auto& standby = primary.rwInfo ? primary.rwInfo->connStandby : nullptr;
  if (!standby || !standby->isValid()) return nullptr;
  return &standby->record();
}

std::string addressOf(const VarnConnection& session) {
  return session.access ? session.access->address() : std::string();
}

// The field is emptied before the close, so nothing that looks at the connection meanwhile finds a
// session that is going away. A failed close is ignored, since the standby is given up either way.
void dropStandby(VarnConnection& primary) {
  if (std::shared_ptr<VarnConn> standby = std::exchange(rwOf(primary).connStandby, nullptr)) {
    (void)standby->close();
  }
}

// Gives up the standby after `cause`, and says so.
void loseStandby(VarnConnection& primary, const Error& cause) {
  // This is a reference to the field itself, which dropStandby sets to null. The address therefore
  // has to be copied out before the drop for the notice to name it.
  const std::shared_ptr<VarnConn>& standby = rwOf(primary).connStandby;
  if (!standby) return;
  const std::string address = addressOf(standby->record());
  dropStandby(primary);
  noticeStandbyLost(primary, address, cause);
}

// afterExceptionOnStandby: a communication failure loses the standby, and so does any failure
// that left its session closed; other errors leave it.
void afterExceptionOnStandby(VarnConnection& primary, const Error& error) {
  // The field may already be empty when an earlier step dropped the standby; then there is nothing
  // left to lose and no second notice goes out.
  const std::shared_ptr<VarnConn>& standby = rwOf(primary).connStandby;
  if (standby && (errors::RUZE_COMMUNITION_ERROR.matches(error) || !standby->isValid())) {
    loseStandby(primary, error);
  }
}

// Sets the counter that route consults for the primary's address, the configured percentage and
// the number of standbys. It is called again whenever a new login or a standby list gives another
// number.
void attachCounter(VarnConnection& primary, std::int32_t standbyCount) {
  const ConnectorConfig& c = configOf(primary);
  rwOf(primary).rwCounter = rwCounterFor(addressOf(primary), c.rwPercent, standbyCount);
}

// A standby session at `address`; none when the server there is not an open standby.
Result<std::shared_ptr<VarnConn>> openStandby(const VarnConnection& primary,
                                              const StandbyAddress& address) {
  // The connect runs under a background context, not under the context of the call that led here.
  std::shared_ptr<VarnConnector> connector =
      primary.connector->standbyConnector(address.host, address.port);
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnConn> conn,
                        connector->connectSingle(Context::background()));
  const VarnConnection& session = conn->record();
  // Mode and status must both fit. A server that answers but fails the test is logged out again
  // and reported as success with a null pointer, so callers have to check for an error and for
  // null.
  if (session.login.svrMode != kModeStandby || session.login.svrStat != kStatusOpen) {
    (void)conn->close();
    return std::shared_ptr<VarnConn>();
  }
  return std::shared_ptr<VarnConn>(std::move(conn));
}

// Quotes text for use inside a statement, doubling single quotes so they cannot end the literal
// early: a'b becomes 'a''b'.
std::string sqlLiteral(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// The standby-list query with the filter that keeps only the connector's own endpoints.
std::string standbyListQuery(const VarnConnection& primary, bool newNames) {
  std::string sql(newNames ? kStandbyList : kStandbyListOldNames);
  const ConnectorConfig& c = configOf(primary);
  const std::shared_ptr<epGroup>& group = primary.connector->group();
  // The filter applies just to rwSeparate 2 with an endpoint group; other settings accept what the
  // primary lists. With endpoints a:1 and b:2 the query ends in ('a:1','b:2').
  if (c.rwSeparate != 2 || !group) return sql;
  sql += newNames ? kGroupFilter : kGroupFilterOldNames;
  for (std::size_t i = 0; i < group->epList.size(); ++i) {
    const ep& e = *group->epList[i];
    sql += (i == 0 ? "" : ",") + sqlLiteral(e.host + ":" + std::to_string(e.port));
  }
  return sql + ")";
}

// Standbys the primary reports valid, one picked at random.
Result<std::optional<StandbyAddress>> standbyFromPrimary(VarnConnection& primary) {
  // malini2 chooses which column naming is tried first. The second attempt follows a failed query
  // only; an empty list is a valid answer and is not asked for again.
  auto rows = driverQuery(primary, standbyListQuery(primary, primary.server.malini2));
  // A server of the other naming answers the other query.
  if (!rows.ok()) rows = driverQuery(primary, standbyListQuery(primary, !primary.server.malini2));
  if (!rows.ok()) {
    // By now `rows` holds the second attempt, so the message is the one for the alternative
    // naming.
    return Error::of(ErrorKind::Other, "choose valid standby error!" + rows.error().message());
  }
  // Must come before the pick below, whose upper bound size() - 1 would wrap around on an empty
  // list.
  if (rows->empty()) return std::optional<StandbyAddress>();
  // The counter learns the number of standbys listed, whichever one is picked and whether or not
  // it can be opened.
  attachCounter(primary, static_cast<std::int32_t>(rows->size()));
  // One generator per thread, seeded at its first use, so threads choose without sharing state or
  // taking a lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Both bounds are inclusive: three rows give an index from 0 to 2.
  std::uniform_int_distribution<std::size_t> pick(0, rows->size() - 1);
  const std::vector<sql::Value>& row = (*rows)[pick(random)];
  // The left join can return an archive entry without a matching host and port. Such a row, or one
  // with too few columns, counts as no standby found and not as an error.
  const auto* host = row.size() > 2 ? row[1].get<std::string>() : nullptr;
  const std::optional<std::int32_t> port = row.size() > 2 ? int32Of(row[2]) : std::nullopt;
  if (host == nullptr || !port) return std::optional<StandbyAddress>();
  return std::optional<StandbyAddress>(StandbyAddress{*host, *port});
}

// isAliveStandby: an open standby answers at the endpoint; the test session is closed.
bool isAliveStandby(const VarnConnection& primary, const ep& endpoint) {
  // The test is a complete connect and login, so its cost is that of a new session. An error and a
  // server in another role both read as not alive.
  auto standby = openStandby(primary, {endpoint.host, endpoint.port});
  if (!standby.ok() || !*standby) return false;
  (void)(*standby)->close();
  return true;
}

// chooseStandbyUserDefined: the connector's endpoints that answer as open standbys, in turn.
std::optional<StandbyAddress> standbyFromEndpoints(VarnConnection& primary) {
  const std::shared_ptr<epGroup>& group = primary.connector->group();
  // The counter supplies the turn, so without one no endpoint can be chosen.
  if (!group || !rwOf(primary).rwCounter) return std::nullopt;
  std::vector<StandbyAddress> alive;
  // The endpoints are tried one after another, each with its own test session, on every choice.
  for (const auto& e : group->epList) {
    if (isAliveStandby(primary, *e)) alive.push_back({e->host, e->port});
  }
  if (alive.empty()) return std::nullopt;
  // The turn is taken modulo the endpoints alive right now: with 3 alive, index 7 picks element 1.
  // When one drops out, the same index may land on a different endpoint.
  return alive[rwOf(primary).rwCounter->nextIndex() % alive.size()];
}

// chooseValidStandby.
Result<std::optional<StandbyAddress>> chooseValidStandby(VarnConnection& primary) {
  // Setting 5 probes the connector's own endpoints, 4 takes the address the primary gave at login,
  // and the remaining values ask the primary for its list.
  switch (configOf(primary).rwSeparate) {
    case 5:
      return standbyFromEndpoints(primary);
    case 4:
      if (primary.login.standbyHost.empty()) return std::optional<StandbyAddress>();
      return std::optional<StandbyAddress>(
          StandbyAddress{primary.login.standbyHost, primary.login.standbyPort});
    default:
      return standbyFromPrimary(primary);
  }
}

// connectStandby.
Status connectStandby(VarnConnection& primary) {
  // An ok status does not promise a standby. Without an address the field is left as it was, and
  // openStandby may yield null for a server in the wrong role, so callers that need a standby ask
  // standbyOf afterwards.
  VARN_ASSIGN_OR_RETURN(std::optional<StandbyAddress> address, chooseValidStandby(primary));
  if (!address) return okStatus();
  VARN_ASSIGN_OR_RETURN(std::shared_ptr<VarnConn> standby, openStandby(primary, *address));
  rwOf(primary).connStandby = std::move(standby);
  return okStatus();
}

// A failed query, an empty result and a value that does not fit 32 bits all give nullopt, meaning
// the identity is unknown.
std::optional<std::int32_t> identityOf(VarnConnection& session) {
  auto rows = driverQuery(session, "select oguid from v$instance");
  if (!rows.ok() || rows->empty() || rows->front().empty()) return std::nullopt;
  return int32Of(rows->front().front());
}

// checkStatusValid: both servers belong to one database (the same oguid).
bool sameDatabase(VarnConnection& primary) {
  VarnConnection* standby = standbyOf(primary);
  if (standby == nullptr) return false;
  const std::optional<std::int32_t> own = identityOf(primary);
  // Testing `own` first matters: two unknown identities would compare equal as empty optionals and
  // pass for the same database.
  return own && own == identityOf(*standby);
}

// recoverStandby: at most every rwStandbyRecoverTime milliseconds, a connection that has lost
// its standby looks for one again, and keeps it only when it serves the same database. A failed
// attempt leaves the call on the primary rather than failing it.
void recoverStandby(VarnConnection& primary) {
  const ConnectorConfig& c = configOf(primary);
  RwInfo& rw = rwOf(primary);
  // A recover time of zero or less turns recovery off. A usable standby ends the check here, so
  // the common case costs no clock reading.
  if (primary.closed.load() || standbyOf(primary) != nullptr || c.rwStandbyRecoverTime <= 0) {
    return;
  }
  const std::int64_t now = monotonicMillis();
  // With a recover time of 1000 and the last try at 5000, a call at 5600 returns here and one at
  // 6000 tries again.
  if (now - rw.tryRecoverTs < c.rwStandbyRecoverTime) return;
  // Stamped before the attempt, so a failed try also waits the full interval and calls do not each
  // pay for a connect to a dead server.
  rw.tryRecoverTs = now;
  // standbyOf also reports none for a session that is held but no longer valid; that one is closed
  // here before its replacement arrives.
  dropStandby(primary);
  noticeStandbyRecovery(primary, [&]() -> Result<std::string> {
    // The early return leaves just the lambda. The error becomes the notice's reason and the call
    // that triggered the recovery goes on.
    VARN_TRY(connectStandby(primary));
    VarnConnection* standby = standbyOf(primary);
    if (standby == nullptr) {
      return Error::of(ErrorKind::Other, "no open standby answers");
    }
    // Copied before the identity check, because dropStandby below ends the life of the session
    // `standby` points to.
    const std::string address = addressOf(*standby);
    if (!sameDatabase(primary)) {
      dropStandby(primary);
      return Error::of(ErrorKind::Other, "the standby at " + address + " serves another database");
    }
    return address;
  });
}

// toPrimary: a transaction that went to the standby ends there; the primary's is counted.
void toPrimary(VarnConnection& primary) {
  RwInfo& rw = rwOf(primary);
  // distribute is 1 while the current transaction runs on the standby and 0 while it is on the
  // primary. Calls that were on the primary already are not counted here.
  if (rw.distribute != 0 && rw.rwCounter) {
    rw.rwCounter->count(Destination::kPrimary, "");
  }
  rw.distribute = 0;
  rw.connCurrent = &primary;
}

// With rwIgnoreSql the text is not looked at and everything counts as a read. Blank text counts as
// a read too.
bool countsAsRead(const VarnConnection& primary, std::string_view sql) {
  return configOf(primary).rwIgnoreSql || trim(sql).empty() || !parser::routesAsWrite(sql);
}

// distributeSqlByConn: the session a call with `sql` runs on.
VarnConnection& route(VarnConnection& primary, std::string_view sql) {
  RwInfo& rw = rwOf(primary);
  VarnConnection* standby = standbyOf(primary);
  // A write goes to the primary even in the middle of a transaction that began on the standby;
  // toPrimary resets the routing so later calls start from there.
  if (standby == nullptr || !countsAsRead(primary, sql)) {
    toPrimary(primary);
    return primary;
  }
  // A new choice is allowed only when the session now in use has finished its transaction. With
  // distribute 1 and the standby's trxFinish false, the next read stays on the standby whatever
  // the counter would say.
  const bool boundary =
      (rw.distribute == 0 && primary.trxFinish) || (rw.distribute == 1 && standby->trxFinish);
  if (boundary) {
    if (primary.isoLevel == kPrimaryOnlyIsoLevel || !rw.rwCounter) {
      toPrimary(primary);
      return primary;
    }
    // count both records the transaction and returns the side it was given, so it must be called
    // once per boundary and not for the calls inside a transaction.
    rw.distribute =
        rw.rwCounter->count(Destination::kAutomatic, addressOf(*standby)) == Destination::kStandby
            ? 1
            : 0;
  }
  rw.connCurrent = rw.distribute == 1 ? standby : &primary;
  return *rw.connCurrent;
}

// What the statement the call ran asks of the other session.
enum class FollowUp { kNone, kMirror, kRerunOnPrimary };

// Judges by the statement type the server returned with the result, so it is meaningful only after
// a successful run. `ran` has to be the session that actually ran the call.
FollowUp followUpOf(const VarnConnection& ran, bool ranOnStandby, std::string_view sql) {
  using namespace protocol::sqltype;
  const LastExecInfo& last = ran.lastExecInfo;
  switch (last.retSqlType) {
    case 147:
    case 148:
    case 151:
    case kSetSchema:
    case kSetTimeZone:
    case kSetTransaction:
      return FollowUp::kMirror;
    case kSelect:
      // An empty result may mean that the standby lacks rows the primary already has. With rwHA
      // set, the read is therefore repeated there.
      return configOf(ran).rwHA && ranOnStandby && last.pageRows == 0 ? FollowUp::kRerunOnPrimary
                                                                      : FollowUp::kNone;
    case kCall: {
      std::string_view text = trim(sql);
      // The routine name ends at the first space or parenthesis: SP_SET_PARA_VALUE(1, 2) yields
      // SP_SET_PARA_VALUE. Text with neither is taken whole.
      std::string_view routine = text.substr(0, text.find_first_of(" ("));
      return equalsIgnoreCase(routine, "SP_SET_PARA_VALUE") ||
                     equalsIgnoreCase(routine, "SP_SET_SESSION_READONLY")
                 ? FollowUp::kMirror
                 : FollowUp::kNone;
    }
    default:
      return FollowUp::kNone;
  }
}

// executeByConn and executeByStmt, over the two ways to run the call: on the primary (the rest
// of the chain) and on a given standby session.
template <typename T, typename OnPrimary, typename OnStandby>
Result<T> execute(VarnConnection& primary, std::string_view sql, bool routed, OnPrimary onPrimary,
                  OnStandby onStandby) {
  // Comes before routing, so a standby won back here can already serve this call.
  recoverStandby(primary);
  // Calls that are not routed always start on the primary and end any transaction recorded on the
  // standby.
  if (!routed) toPrimary(primary);
  VarnConnection& current = routed ? route(primary, sql) : primary;
  const bool onStandbyFirst = &current != &primary;
  // A primary that went away while the standby served is found dead before anything is sent.
  if (!onStandbyFirst && primary.access && primary.access->peerClosed()) {
    closeSession(primary);
    return errors::RUZE_CONNECTION_CLOSED.raise().markSafeToRetry();
  }
  Result<T> result = onStandbyFirst ? onStandby(current) : onPrimary();
  bool rerun = false;
  if (!result.ok()) {
    // A failure on the primary is final, since there is no other session to fall back to.
    if (!onStandbyFirst) return result;
    const Error& failed = result.error();
    // May close and release the standby, after which `current` must not be used. `failed` stays
    // valid because it belongs to `result`, and the rest of this branch works on the primary
    // alone.
    afterExceptionOnStandby(primary, failed);
    // Running the rest of a transaction on the primary after its standby session broke would be
    // the session switch that ends a transaction (see RUZE_TRANSACTION_LOST).
    if (!primary.autoCommit && (errors::RUZE_COMMUNITION_ERROR.matches(failed) ||
                                errors::RUZE_CONNECTION_CLOSED.matches(failed))) {
      primary.transactionLost = true;
      return errors::RUZE_TRANSACTION_LOST.raise("\n" + failed.message());
    }
    // A read is run again whatever happened to it; anything else only when it cannot have run.
    if (!failed.safeToRetry() && !parser::certainlyReadOnly(sql)) return result;
    rerun = true;
  } else {
    // The caller gets the result of the first run. The mirrored run exists for its effect on the
    // other session.
    switch (followUpOf(current, onStandbyFirst, sql)) {
      case FollowUp::kMirror:
        if (onStandbyFirst) {
          (void)onPrimary();
        } else if (VarnConnection* standby = standbyOf(primary)) {
          // A mirror that fails does not fail the call, which has succeeded on the primary. It can
          // cost the standby, as decided by afterExceptionOnStandby.
          if (auto mirrored = onStandby(*standby); !mirrored.ok()) {
            afterExceptionOnStandby(primary, mirrored.error());
          }
        }
        break;
      case FollowUp::kRerunOnPrimary:
        rerun = true;
        break;
      case FollowUp::kNone:
        break;
    }
  }
  if (!rerun) return result;
  // Has to precede the rerun: it sets distribute to 0 and connCurrent to the primary, so the
  // routing state names the session that really serves the call, and counts it there.
  toPrimary(primary);
  return onPrimary();
}

// The statement's twin on `standby`, prepared there when missing.
Result<VarnStatement*> twinOn(VarnConnection& standby, VarnStatement& stmt) {
  VarnStatement::StandbyTwin& twin = stmt.standbyTwin();
  // A twin is reused only on the session it was prepared on. After a recovery the standby is a
  // different object, so the statement is prepared again.
  if (twin.statement && !twin.statement->closed() && twin.session.get() == &standby) {
    return twin.statement.get();
  }
  // Cleared first, so that a failed create or prepare leaves no twin behind instead of a stale
  // one.
  twin = {};
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<VarnStatement> made,
                        VarnStatement::create(standby, stmt.nativeSql()));
  VARN_TRY(made->prepare());
  // The twin shares ownership of its session. The record thus outlives the statement made on it,
  // and the address compared above cannot meanwhile belong to a newer session.
  twin = {standby.shared_from_this(), std::move(made)};
  return twin.statement.get();
}

}  // namespace

Status rwReconnect(VarnConnection& session) {
  RwInfo& rw = rwOf(session);
  // The standby goes first, so if replacing the primary fails the connection is left without one
  // and the error is returned.
  dropStandby(session);
  VARN_TRY(replaceSession(session));
  rw.distribute = 0;
  rw.connCurrent = &session;
  // Follows replaceSession because the standby count comes from the new login.
  attachCounter(session, session.login.standbyCount);
  // The primary is back; a standby that cannot be had is looked for again later.
  (void)connectStandby(session);
  return okStatus();
}

Result<std::unique_ptr<sql::Conn>> rwFilter::VarnConnectorConnect(FilterChain&,
                                                                  VarnConnector& connector,
                                                                  const Context& ctx) {
  // Asked for before connecting, so that establish looks for a primary. The connection comes from
  // the connector itself and not from a further link of the chain.
  connector.requirePrimary();
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<sql::Conn> conn, connector.establish(ctx));
  VarnConnection& primary = static_cast<VarnConn&>(*conn).record();
  if (!primary.rwInfo) return conn;
  attachCounter(primary, primary.login.standbyCount);
  rwOf(primary).connCurrent = &primary;
  // Starts the recovery interval now, so a failed first attempt below is not repeated by the very
  // next call.
  rwOf(primary).tryRecoverTs = monotonicMillis();
  // The primary serves everything while no standby can be had; one is looked for again later.
  (void)connectStandby(primary);
  return conn;
}

Status rwFilter::VarnConnectionClose(FilterChain& chain, VarnConn& conn) {
  // The standby is closed before the chain closes the primary that owns it.
  if (conn.record().rwInfo) dropStandby(conn.record());
  return chain.VarnConnectionClose(conn);
}

Status rwFilter::VarnConnectionResetSession(FilterChain& chain, VarnConn& conn,
                                            const Context& ctx) {
  VarnConnection& primary = conn.record();
  if (!primary.rwInfo) return chain.VarnConnectionResetSession(conn, ctx);
  if (const auto& standby = rwOf(primary).connStandby; standby) {
    // The standby is reset first. If that fails it is given up with a notice, and the reset of the
    // primary decides the outcome.
    if (Status reset = standby->resetSession(ctx); !reset.ok()) loseStandby(primary, reset.error());
  }
  Status reset = chain.VarnConnectionResetSession(conn, ctx);
  // A connection whose primary went away still reads on its standby; a write will find out.
  if (!reset.ok() && !primary.closed.load() && standbyOf(primary) != nullptr) return okStatus();
  return reset;
}

RowsResult rwFilter::VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn,
                                                const Context& ctx, std::string_view sql,
                                                Args args) {
  VarnConnection& primary = conn.record();
  if (!primary.rwInfo) return chain.VarnConnectionQueryContext(conn, ctx, sql, args);
  // Passing true lets route choose the session. The callbacks capture by reference, which holds
  // because execute runs them before it returns.
  return execute<std::unique_ptr<sql::DriverRows>>(
      primary, sql, true, [&] { return chain.VarnConnectionQueryContext(conn, ctx, sql, args); },
      [&](VarnConnection& standby) { return connectionQuery(standby, ctx, sql, args); });
}

Result<sql::ExecResult> rwFilter::VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                            const Context& ctx,
                                                            std::string_view sql, Args args) {
  VarnConnection& primary = conn.record();
  if (!primary.rwInfo) return chain.VarnConnectionExecContext(conn, ctx, sql, args);
  // Passing false keeps the first run on the primary; the standby callback then serves only to
  // mirror session changes.
  return execute<sql::ExecResult>(
      primary, sql, false, [&] { return chain.VarnConnectionExecContext(conn, ctx, sql, args); },
      [&](VarnConnection& standby) { return connectionExec(standby, ctx, sql, args); });
}

StmtResult rwFilter::VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn,
                                                  const Context& ctx, std::string_view sql) {
  // The statement the caller holds is always the primary's; the standby gets at most a twin
  // attached to it.
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<sql::DriverStmt> prepared,
                        chain.VarnConnectionPrepareContext(conn, ctx, sql));
  VarnConnection& primary = conn.record();
  if (!primary.rwInfo) return prepared;
  auto& stmt = static_cast<VarnStatement&>(*prepared);
  rwOf(primary).readOnly = countsAsRead(primary, stmt.nativeSql());
  // Prepares the twin ahead of the first read. A failure here does not fail the prepare, since
  // twinOn tries again when a query is routed to the standby.
  if (VarnConnection* standby = standbyOf(primary); standby && rwOf(primary).readOnly) {
    if (auto twin = twinOn(*standby, stmt); !twin.ok())
      afterExceptionOnStandby(primary, twin.error());
  }
  return prepared;
}

Status rwFilter::VarnStatementClose(FilterChain& chain, VarnStatement& stmt) {
  // Taken out of the statement before closing, so the twin is gone even when its close fails, and
  // its hold on the standby session ends with this call.
  VarnStatement::StandbyTwin twin = std::exchange(stmt.standbyTwin(), {});
  if (twin.statement && !twin.statement->closed()) {
    // A connection without rwInfo has no standby state to update, and afterExceptionOnStandby
    // would reach through a null pointer.
    if (Status closed = twin.statement->close(); !closed.ok() && stmt.connection().rwInfo) {
      afterExceptionOnStandby(stmt.connection(), closed.error());
    }
  }
  return chain.VarnStatementClose(stmt);
}

RowsResult rwFilter::VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt,
                                               const Context& ctx, Args args) {
  VarnConnection& primary = stmt.connection();
  if (!primary.rwInfo) return chain.VarnStatementQueryContext(stmt, ctx, args);
  return execute<std::unique_ptr<sql::DriverRows>>(
      primary, stmt.nativeSql(), true,
      [&] { return chain.VarnStatementQueryContext(stmt, ctx, args); },
      [&](VarnConnection& standby) -> RowsResult {
        // A prepare that fails here returns as the failure of the standby run, so execute applies
        // the same rules to it as to a failed query.
        VARN_ASSIGN_OR_RETURN(VarnStatement * twin, twinOn(standby, stmt));
        return twin->query(ctx, args);
      });
}

Result<sql::ExecResult> rwFilter::VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                           const Context& ctx, Args args) {
  VarnConnection& primary = stmt.connection();
  if (!primary.rwInfo) return chain.VarnStatementExecContext(stmt, ctx, args);
  return execute<sql::ExecResult>(
      primary, stmt.nativeSql(), false,
      [&] { return chain.VarnStatementExecContext(stmt, ctx, args); },
      [&](VarnConnection& standby) -> Result<sql::ExecResult> {
        // Reached when an exec is mirrored; the twin is prepared now if the prepare call made
        // none.
        VARN_ASSIGN_OR_RETURN(VarnStatement * twin, twinOn(standby, stmt));
        return twin->exec(ctx, args);
      });
}

Result<sql::BatchResult> rwFilter::VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                          const Context& ctx, BatchRows rows) {
  // A batch bypasses execute, so it neither triggers a recovery nor is mirrored. The routing state
  // must still be moved back to the primary.
  if (stmt.connection().rwInfo) toPrimary(stmt.connection());
  return chain.VarnStatementExecBatch(stmt, ctx, rows);
}

}  // namespace varn::driver
