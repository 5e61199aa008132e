/*
 * Counts and times what passes through the chain, per endpoint and per SQL text. An execution goes
 * through observed, which creates an Execution, runs the rest of the chain and reports a failed
 * result; the callback reports success, since it knows the row count. Result rows take over the
 * SQL record, so that closing them adds the fetch and hold time to the same entry. Counts of
 * active connections and statements rise on connect and prepare and fall on close, with guards
 * against falling twice.
 */
#include "driver/filters/stat_filter.h"

#include <algorithm>
#include <utility>

#include "driver/config/process_settings.h"
#include "driver/connection.h"
#include "driver/connector.h"
#include "driver/filter/chain.h"
#include "driver/filters/outcome.h"
#include "driver/observe/stat/stat_records.h"
#include "driver/observe/value_text.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"

namespace varn::driver {
namespace {

using observe::SqlStat;
using observe::unixNanosNow;

constexpr std::int64_t kQuery = 1;
constexpr std::int64_t kUpdate = 2;

// One execution on an object with a statistics record, from its start to its outcome.
class Execution {
 public:
  // Starts the clock and raises the running count. Exactly one call of succeeded or failed must
  // follow, or runningCount stays too high.
  Execution(StatInfo& info, std::string_view sql, std::int64_t type, bool autoCommit)
      : info_(info) {
    // Stored before the record is looked up below, because the lookup takes its key from this
    // field.
    info.lastExecuteSql = std::string(sql);
    info.lastExecuteType = type;
    info.firstResultSet = type == kQuery;
    if (info.connStat) ++info.connStat->executeCount;
    const std::int64_t now = unixNanosNow();
    info.lastExecuteStartNano = now;
    // The record of the previous execution serves again for the same text without a lookup.
    if (!info.sqlStat || info.sqlStat->sql != sql) {
      // Without endpoint statistics there is no record either. The methods below then still time
      // the call but skip the per-SQL figures.
      info.sqlStat = info.connStat ? info.connStat->sqlStat(info.lastExecuteSql) : nullptr;
    }
    sqlStat_ = info.sqlStat;
    if (!sqlStat_) return;
    sqlStat_->executeLastStartTime = now;
    // Incremented first, so the maximum includes this execution: with two already running, 3 is
    // offered as the new peak.
    observe::raiseMax(sqlStat_->concurrentMax, ++sqlStat_->runningCount);
    if (!autoCommit) ++sqlStat_->inTransactionCount;
  }

  const std::shared_ptr<SqlStat>& sqlStat() const { return sqlStat_; }

  // `updated`: the rows an update changed.
  void succeeded(const std::string& params, std::int64_t updated = 0) {
    // Runs before the check for a record, so the object's last execution time is updated in any
    // case.
    const std::int64_t nanos = finish();
    if (!sqlStat_) return;
    ++sqlStat_->executeSuccessCount;
    --sqlStat_->runningCount;
    account(nanos, params);
    // Rows count as changed only for an update; for a query `updated` keeps its default of 0.
    if (!info_.firstResultSet && info_.lastExecuteType == kUpdate) {
      sqlStat_->addUpdateCount(updated);
    }
  }

  void failed(const Error& error, const std::string& params) {
    // The endpoint's error count rises even when the SQL text has no record of its own.
    if (info_.connStat) ++info_.connStat->errorCount;
    const std::int64_t nanos = finish();
    if (!sqlStat_) return;
    // Undoes the constructor's increment, as succeeded does, so failed runs do not linger as
    // running.
    --sqlStat_->runningCount;
    sqlStat_->recordError(error.message());
    account(nanos, params);
  }

 private:
  std::int64_t finish() {
    info_.lastExecuteTimeNano = unixNanosNow() - info_.lastExecuteStartNano;
    return info_.lastExecuteTimeNano;
  }
  void account(std::int64_t nanos, const std::string& params) {
    sqlStat_->addExecuteTime(nanos, params,
                             info_.lastExecuteType != kQuery && !info_.firstResultSet);
  }

  StatInfo& info_;
  std::shared_ptr<SqlStat> sqlStat_;
};

// The rows take the SQL and its record: closing them counts the fetch against it.
void adoptRows(const RowsResult& rows, const Execution& execution, std::string_view sql) {
  // Rows of another type, or without statistics, are left alone; their close then adds nothing to
  // this SQL.
  if (!rows.ok()) return;
  const auto* varn = dynamic_cast<const VarnRows*>(rows->get());
  if (varn == nullptr || !varn->statInfo) return;
  varn->statInfo->sql = std::string(sql);
  // Shared ownership keeps the record usable until the rows are closed, even if the store has let
  // it go by then.
  varn->statInfo->sqlStat = execution.sqlStat();
  // Starts the hold time that VarnRowsClose measures.
  varn->statInfo->setConstructNano();
}

// The arguments the statement takes; the rest are not its parameters.
Args ownArgs(const VarnStatement& stmt, Args args) {
  // first must not be asked for more than there is, and a negative count is raised to 0. Three
  // arguments for two parameters give two, one argument for two parameters gives one, and a count
  // of -1 gives none.
  return args.first(
      std::min(args.size(), static_cast<std::size_t>(std::max(0, stmt.paramCount()))));
}

// Runs one call with its bookkeeping. With no statistics the callback receives a null execution
// and must check for it. A failed result is reported here, so the callback must report only when
// its result is ok, or the execution would be counted twice.
template <typename R, typename Run>
R observed(StatInfo* info, std::string_view sql, std::int64_t type, bool autoCommit,
           const std::string& params, Run&& run) {
  if (info == nullptr) return run(static_cast<Execution*>(nullptr));
  Execution execution(*info, sql, type, autoCommit);
  R result = run(&execution);
  if (!result.ok()) execution.failed(result.error(), params);
  return result;
}

}  // namespace

Result<std::unique_ptr<sql::Conn>> statFilter::VarnConnectorConnect(FilterChain& chain,
                                                                    VarnConnector& connector,
                                                                    const Context& ctx) {
  auto conn = chain.VarnConnectorConnect(connector, ctx);
  if (!conn.ok()) return conn;
  auto* varn = dynamic_cast<VarnConn*>(conn->get());
  // Without a statistics object the connection is returned uncounted, and the other methods find
  // the same null and skip their work.
  if (varn == nullptr || !varn->record().statInfo) return conn;
  const ConnectorConfig& config = connector.config();
  // Connections with the same configured host and port share one record, keyed as in db1:1234.
  auto stat = observe::StatStore::instance().connectionStat(
      config.host + ":" + std::to_string(config.port), observabilitySettings().statSqlMaxCount,
      config.statSqlRemoveMode == 1);
  StatInfo& info = *varn->record().statInfo;
  info.connStat = stat;
  info.setConstructNano();
  ++stat->connCount;
  observe::raiseMax(stat->maxActiveConnCount, ++stat->activeConnCount);
  return conn;
}

Status statFilter::VarnConnectionClose(FilterChain& chain, VarnConn& conn) {
  StatInfo* info = conn.record().statInfo.get();
  // Read before the chain closes the connection. The closed flag and connStat together keep a
  // repeated close, or a connection that was not counted, from lowering the active count.
  if (info != nullptr && info->connStat && !conn.record().closed.load()) {
    // Takes all statements still open off the endpoint at once and sets the connection's own count
    // to 0. With 3 open, the active count falls by 3, and closing those statements later changes
    // nothing because VarnStatementClose finds 0.
    info->connStat->activeStmtCount -= std::exchange(info->openStatements, 0);
    --info->connStat->activeConnCount;
  }
  return chain.VarnConnectionClose(conn);
}

StmtResult statFilter::VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn,
                                                    const Context& ctx, std::string_view sql) {
  StmtResult stmt = chain.VarnConnectionPrepareContext(conn, ctx, sql);
  StatInfo* info = conn.record().statInfo.get();
  if (!stmt.ok() || info == nullptr) return stmt;
  if (const auto* varn = dynamic_cast<const VarnStatement*>(stmt->get()); varn && varn->statInfo) {
    varn->statInfo->setConstructNano();
  }
  // Kept per connection as well as per endpoint, so that closing the connection knows how many
  // statements to take off.
  ++info->openStatements;
  if (info->connStat) {
    ++info->connStat->stmtCount;
    observe::raiseMax(info->connStat->maxActiveStmtCount, ++info->connStat->activeStmtCount);
  }
  return stmt;
}

Status statFilter::VarnStatementClose(FilterChain& chain, VarnStatement& stmt) {
  // Checked before the chain runs, while the flag still tells whether this is the first close.
  if (stmt.statInfo && !stmt.closed()) {
    StatInfo& connection = stmt.statInfo->connectionInfo();
    // A count of 0 means the connection's close has already settled its statements.
    if (connection.openStatements > 0) {
      --connection.openStatements;
      if (stmt.statInfo->connStat) --stmt.statInfo->connStat->activeStmtCount;
    }
  }
  return chain.VarnStatementClose(stmt);
}

RowsResult statFilter::VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn,
                                                  const Context& ctx, std::string_view sql,
                                                  Args args) {
  // The text is built before the call and serves success and failure alike.
  const std::string params = observe::parametersText(args);
  return observed<RowsResult>(conn.record().statInfo.get(), sql, kQuery, conn.record().autoCommit,
                              params, [&](Execution* execution) {
                                RowsResult rows =
                                    chain.VarnConnectionQueryContext(conn, ctx, sql, args);
                                if (execution != nullptr && rows.ok()) {
                                  adoptRows(rows, *execution, sql);
                                  execution->succeeded(params);
                                }
                                return rows;
                              });
}

Result<sql::ExecResult> statFilter::VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                              const Context& ctx,
                                                              std::string_view sql, Args args) {
  const std::string params = observe::parametersText(args);
  return observed<Result<sql::ExecResult>>(
      conn.record().statInfo.get(), sql, kUpdate, conn.record().autoCommit, params,
      [&](Execution* execution) {
        auto done = chain.VarnConnectionExecContext(conn, ctx, sql, args);
        // Only a successful update knows its row count; a failure is left to observed.
        if (execution != nullptr && done.ok()) execution->succeeded(params, done->rowsAffected);
        return done;
      });
}

RowsResult statFilter::VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt,
                                                 const Context& ctx, Args args) {
  const std::string params = observe::parametersText(ownArgs(stmt, args));
  // The statement's own statistics object is used here, not the connection's, so its cached SQL
  // record fits the statement's text on repeated runs.
  return observed<RowsResult>(stmt.statInfo.get(), stmt.nativeSql(), kQuery,
                              stmt.connection().autoCommit, params, [&](Execution* execution) {
                                RowsResult rows = chain.VarnStatementQueryContext(stmt, ctx, args);
                                if (execution != nullptr && rows.ok()) {
                                  adoptRows(rows, *execution, stmt.nativeSql());
                                  execution->succeeded(params);
                                }
                                return rows;
                              });
}

Result<sql::ExecResult> statFilter::VarnStatementExecContext(FilterChain& chain,
                                                             VarnStatement& stmt,
                                                             const Context& ctx, Args args) {
  const std::string params = observe::parametersText(ownArgs(stmt, args));
  return observed<Result<sql::ExecResult>>(
      stmt.statInfo.get(), stmt.nativeSql(), kUpdate, stmt.connection().autoCommit, params,
      [&](Execution* execution) {
        auto done = chain.VarnStatementExecContext(stmt, ctx, args);
        if (execution != nullptr && done.ok()) execution->succeeded(params, done->rowsAffected);
        return done;
      });
}

Result<sql::BatchResult> statFilter::VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                            const Context& ctx, BatchRows rows) {
  return observed<Result<sql::BatchResult>>(
      stmt.statInfo.get(), stmt.nativeSql(), kUpdate, stmt.connection().autoCommit, {},
      [&](Execution* execution) {
        auto done = chain.VarnStatementExecBatch(stmt, ctx, rows);
        if (execution == nullptr || !done.ok()) return done;
        // The size is recorded whenever the batch returned a result, including one that carries a
        // failure.
        if (execution->sqlStat()) {
          execution->sqlStat()->addBatchSize(static_cast<std::int64_t>(rows.size()));
        }
        // A batch can return ok and still hold a failure. It is reported here because observed
        // looks only at ok and would miss it; as the result is ok, it is not reported a second
        // time.
        if (const Error* failure = failureOf(done)) {
          execution->failed(*failure, {});
        } else {
          execution->succeeded({}, done->rowsAffected);
        }
        return done;
      });
}

Status statFilter::VarnRowsClose(FilterChain& chain, VarnRows& rows) {
  StatInfo* info = rows.statInfo.get();
  // The increment comes after the comparison, so just the first close is counted and later ones
  // pass straight to the chain.
  if (info != nullptr && info->closeCount++ == 0 && info->sqlStat) {
    SqlStat& stat = *info->sqlStat;
    // The position counts from 0, so position 4 of 10 means 5 rows fetched; position 10, past the
    // last row, is capped at 10.
    stat.addFetchRowCount(std::min(rows.position() + 1, rows.totalRowCount()));
    // Measured from the moment adoptRows stamped the rows after the query returned.
    const std::int64_t held = unixNanosNow() - info->constructNano;
    stat.resultSetHoldTimeNano += held;
    stat.executeAndResultSetHoldTime += held;
    ++stat.executeAndResultHoldTimeHistogram[observe::millisBucket(held)];
    ++stat.updateCountHistogram[0];
    // Leaves the shared atomic untouched when there is nothing to add.
    auto add = [](std::int64_t count, std::atomic<std::int64_t>& into) {
      if (count > 0) into += count;
    };
    add(info->readStringLength, stat.readStringLength);
    add(info->readBytesLength, stat.readBytesLength);
    add(info->openInputStreamCount, stat.inputStreamOpenCount);
    add(info->openReaderCount, stat.readerOpenCount);
  }
  return chain.VarnRowsClose(rows);
}

}  // namespace varn::driver
