/*
 * Writes log lines for calls on connectors, connections, statements and rows. Each method builds a
 * Call before forwarding to the chain, lets the chain do the work, then passes the outcome to
 * Call::finish with a lambda that fills in the record. Finish decides by outcome and log level
 * whether a line is due, and hands the finished text to the process's LogWriter. The chain's
 * result goes back to the caller unchanged, whether or not a line was written. The source helpers
 * name the object in each line and give absent log information as "nil".
 */
#include "driver/filters/log_filter.h"

#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "driver/config/process_settings.h"
#include "driver/connection.h"
#include "driver/connector.h"
#include "driver/filter/chain.h"
#include "driver/filters/outcome.h"
#include "driver/observe/log/log_line.h"
#include "driver/observe/log/log_writer.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"

namespace varn::driver {
namespace {

using observe::LogRecord;
using Clock = std::chrono::steady_clock;

// Numbers an object the first time a line names it: a negative objId means none yet. With the
// generator at 4 the object gets 5 and keeps it, so later lines about it agree. An object that no
// written line mentions uses up no number.
std::int64_t numberOf(const filterable& object) {
  if (object.objId < 0) object.objId = ++*object.idGenerator;
  return object.objId;
}

// The session id is written in hexadecimal, so session 255 appears as "conn-0xff".
std::string connectionSource(const VarnConnection& connection) {
  if (!connection.logInfo) return "conn-nil";
  return fmt::format("conn-0x{:x}", connection.login.sessionId);
}

// Puts the connection's name in front, giving "conn-0xff, stmt-7", so that a statement's line can
// be matched with those of its connection. A statement without log information still shows its
// connection.
std::string statementSource(const VarnStatement& stmt) {
  std::string conn = connectionSource(stmt.connection());
  if (!stmt.logInfo) return conn + ", stmt-nil";
  return fmt::format("{}, stmt-{}", conn, stmt.id());
}

// Takes the session and statement numbers from the rows rather than through connectionSource,
// because rows can outlive their session. Unlike statementSource, missing log information blanks
// all the parts, not just the last.
std::string rowsSource(const VarnRows& rows) {
  if (!rows.logInfo) return "conn-nil, stmt-nil, rows-nil";
  return fmt::format("conn-0x{:x}, stmt-{}, rows-{}", rows.sessionId(), rows.statementId(),
                     numberOf(rows));
}

std::string connectorSource(const VarnConnector& connector) {
  if (!connector.logInfo) return "contor-nil";
  return fmt::format("contor-{}", numberOf(connector));
}

// A failure is always written, a SQL call from level sql, the rest from level info; the SQL calls
// that run a statement are timed (a prepare is a SQL call that runs nothing). Records are only
// built for lines that will be written.
struct Call {
  // A default time_point in start means "not timed". The level is read here, before the call runs,
  // so a SQL call that fails while the level is below sql is still logged, but without a duration.
  // The steady clock keeps the duration right when the system time is changed.
  Call(const filterable& object, bool sqlCall, bool timed = true)
      : object(object),
        sqlCall(sqlCall),
        start(sqlCall && timed && currentLogLevel() >= observe::kLogSql ? Clock::now()
                                                                        : Clock::time_point{}) {}

  bool writes(bool failed) const {
    if (failed) return true;
    return currentLogLevel() >= (sqlCall ? observe::kLogSql : observe::kLogInfo);
  }

  // `describe` fills the record's source, method, arguments and result.
  template <typename Describe>
  void finish(const Error* error, Describe&& describe) const {
    // The level is read again after the call, so a level changed while the call ran already counts
    // for its line.
    if (!writes(error != nullptr)) return;
    LogRecord record;
    // The lambda runs here, before finish returns, which is why callers may capture their locals
    // by reference. It runs for failed calls too, so it must check the result before reading a
    // value from it.
    describe(record);
    if (error != nullptr) record.error = error->message();
    if (start != Clock::time_point{}) record.usedTime = Clock::now() - start;
    // recordLine may give no line, and then nothing is submitted. The timestamp comes from the
    // system clock, as it is a time of day and not a duration.
    if (auto line =
            observe::recordLine(record, currentLogLevel(), std::chrono::system_clock::now())) {
      observe::LogWriter::instance().submit(std::move(*line));
    }
  }

  const filterable& object;
  bool sqlCall;
  Clock::time_point start;
};

void addParams(LogRecord& record, Args args) {
  for (const sql::Value& value : args) record.addParam(value);
}

// Setting logSql is what separates this from the prepare call, which fills only sql because its
// text is already there as the argument.
void setSql(LogRecord& record, std::string_view sql) {
  record.sql = std::string(sql);
  record.logSql = true;
}

}  // namespace

// The new connection is named through its record, which only a VarnConn has; a connection of
// another type is logged as "unknown". A failed connect returns from the lambda before conn is
// dereferenced.
Result<std::unique_ptr<sql::Conn>> logFilter::VarnConnectorConnect(FilterChain& chain,
                                                                   VarnConnector& connector,
                                                                   const Context& ctx) {
  Call call(connector, false);
  auto conn = chain.VarnConnectorConnect(connector, ctx);
  call.finish(failureOf(conn), [&](LogRecord& r) {
    r.source = connectorSource(connector);
    r.method = "connect";
    if (!conn.ok()) return;
    const auto* varn = dynamic_cast<const VarnConn*>(conn->get());
    r.returnValue = varn != nullptr ? connectionSource(varn->record()) : "unknown";
  });
  return conn;
}

// The source is built after the chain has closed the connection, so its record must still be
// readable then. The same holds for closed statements and rows below.
Status logFilter::VarnConnectionClose(FilterChain& chain, VarnConn& conn) {
  Call call(conn.record(), false);
  Status closed = chain.VarnConnectionClose(conn);
  call.finish(failureOf(closed), [&](LogRecord& r) {
    r.source = connectionSource(conn.record());
    r.method = "close";
  });
  return closed;
}

Status logFilter::VarnConnectionPing(FilterChain& chain, VarnConn& conn, const Context& ctx) {
  Call call(conn.record(), false);
  Status pinged = chain.VarnConnectionPing(conn, ctx);
  call.finish(failureOf(pinged), [&](LogRecord& r) {
    r.source = connectionSource(conn.record());
    r.method = "ping";
  });
  return pinged;
}

Status logFilter::VarnConnectionResetSession(FilterChain& chain, VarnConn& conn,
                                             const Context& ctx) {
  Call call(conn.record(), false);
  Status reset = chain.VarnConnectionResetSession(conn, ctx);
  call.finish(failureOf(reset), [&](LogRecord& r) {
    r.source = connectionSource(conn.record());
    r.method = "resetSession";
  });
  return reset;
}

// The chain may change the value through the reference, and the line shows it as the chain left
// it.
Status logFilter::VarnConnectionCheckNamedValue(FilterChain& chain, VarnConn& conn,
                                                sql::Value& value) {
  Call call(conn.record(), false);
  Status checked = chain.VarnConnectionCheckNamedValue(conn, value);
  call.finish(failureOf(checked), [&](LogRecord& r) {
    r.source = connectionSource(conn.record());
    r.method = "checkNamedValue";
    r.addParam(value);
  });
  return checked;
}

StmtResult logFilter::VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn,
                                                   const Context& ctx, std::string_view sql) {
  Call call(conn.record(), true, /*timed=*/false);
  StmtResult stmt = chain.VarnConnectionPrepareContext(conn, ctx, sql);
  call.finish(failureOf(stmt), [&](LogRecord& r) {
    r.source = connectionSource(conn.record());
    r.method = "prepareCtx";
    r.addParam(sql::Value(sql));
    r.sql = std::string(sql);  // a SQL line, the text shown once, as the argument
    if (!stmt.ok()) return;
    const auto* varn = dynamic_cast<const VarnStatement*>(stmt->get());
    r.returnValue = varn != nullptr ? statementSource(*varn) : "unknown";
  });
  return stmt;
}

// The duration covers the query call alone. Fetching happens in later VarnRowsNext calls, which
// are not timed.
RowsResult logFilter::VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn,
                                                 const Context& ctx, std::string_view sql,
                                                 Args args) {
  Call call(conn.record(), true);
  RowsResult rows = chain.VarnConnectionQueryContext(conn, ctx, sql, args);
  call.finish(failureOf(rows), [&](LogRecord& r) {
    r.source = connectionSource(conn.record());
    r.method = "queryCtx";
    addParams(r, args);
    setSql(r, sql);
    if (!rows.ok()) return;
    const auto* varn = dynamic_cast<const VarnRows*>(rows->get());
    r.returnValue = varn != nullptr ? rowsSource(*varn) : "unknown";
  });
  return rows;
}

// The affected-row count is read only on success, as a failed result holds no value.
Result<sql::ExecResult> logFilter::VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                             const Context& ctx,
                                                             std::string_view sql, Args args) {
  Call call(conn.record(), true);
  auto done = chain.VarnConnectionExecContext(conn, ctx, sql, args);
  call.finish(failureOf(done), [&](LogRecord& r) {
    r.source = connectionSource(conn.record());
    r.method = "execCtx";
    addParams(r, args);
    setSql(r, sql);
    if (done.ok()) r.returnValue = std::to_string(done->rowsAffected);
  });
  return done;
}

Status logFilter::VarnStatementClose(FilterChain& chain, VarnStatement& stmt) {
  Call call(stmt, false);
  Status closed = chain.VarnStatementClose(stmt);
  call.finish(failureOf(closed), [&](LogRecord& r) {
    r.source = statementSource(stmt);
    r.method = "close";
  });
  return closed;
}

// This call returns a plain count and cannot report an error, so finish gets nullptr and the line
// depends on the level alone.
int logFilter::VarnStatementNumInput(FilterChain& chain, const VarnStatement& stmt) {
  Call call(stmt, false);
  const int count = chain.VarnStatementNumInput(stmt);
  call.finish(nullptr, [&](LogRecord& r) {
    r.source = statementSource(stmt);
    r.method = "numInput";
    r.returnValue = std::to_string(count);
  });
  return count;
}

Status logFilter::VarnStatementCheckNamedValue(FilterChain& chain, VarnStatement& stmt,
                                               sql::Value& value) {
  Call call(stmt, false);
  Status checked = chain.VarnStatementCheckNamedValue(stmt, value);
  call.finish(failureOf(checked), [&](LogRecord& r) {
    r.source = statementSource(stmt);
    r.method = "checkNamedValue";
    r.addParam(value);
  });
  return checked;
}

// The call carries no SQL text, so the line takes it from the statement.
RowsResult logFilter::VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt,
                                                const Context& ctx, Args args) {
  Call call(stmt, true);
  RowsResult rows = chain.VarnStatementQueryContext(stmt, ctx, args);
  call.finish(failureOf(rows), [&](LogRecord& r) {
    r.source = statementSource(stmt);
    r.method = "queryCtx";
    addParams(r, args);
    setSql(r, stmt.nativeSql());
    if (!rows.ok()) return;
    const auto* varn = dynamic_cast<const VarnRows*>(rows->get());
    r.returnValue = varn != nullptr ? rowsSource(*varn) : "unknown";
  });
  return rows;
}

Result<sql::ExecResult> logFilter::VarnStatementExecContext(FilterChain& chain, VarnStatement& stmt,
                                                            const Context& ctx, Args args) {
  Call call(stmt, true);
  auto done = chain.VarnStatementExecContext(stmt, ctx, args);
  call.finish(failureOf(done), [&](LogRecord& r) {
    r.source = statementSource(stmt);
    r.method = "execCtx";
    addParams(r, args);
    setSql(r, stmt.nativeSql());
    if (done.ok()) r.returnValue = std::to_string(done->rowsAffected);
  });
  return done;
}

// Only the number of rows is logged as the argument, so a batch of 500 rows shows 500 and none of
// their values. A batch that ran but had failing rows counts as failed in failureOf while done is
// still ok, so its line carries both the error and the affected-row count.
Result<sql::BatchResult> logFilter::VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                           const Context& ctx, BatchRows rows) {
  Call call(stmt, true);
  auto done = chain.VarnStatementExecBatch(stmt, ctx, rows);
  call.finish(failureOf(done), [&](LogRecord& r) {
    r.source = statementSource(stmt);
    r.method = "execBatch";
    r.addParam(sql::Value(static_cast<std::int64_t>(rows.size())));
    setSql(r, stmt.nativeSql());
    if (done.ok()) r.returnValue = std::to_string(done->rowsAffected);
  });
  return done;
}

// The names stay a reference all the way through, since the caller receives the chain's own vector
// and not a copy. Columns ID and NAME are logged as "[ID NAME]", and no columns as "[]".
const std::vector<std::string>& logFilter::VarnRowsColumns(FilterChain& chain,
                                                           const VarnRows& rows) {
  Call call(rows, false);
  const std::vector<std::string>& names = chain.VarnRowsColumns(rows);
  call.finish(nullptr, [&](LogRecord& r) {
    r.source = rowsSource(rows);
    r.method = "columns";
    r.returnValue = fmt::format("[{}]", fmt::join(names, " "));
  });
  return names;
}

Status logFilter::VarnRowsClose(FilterChain& chain, VarnRows& rows) {
  Call call(rows, false);
  Status closed = chain.VarnRowsClose(rows);
  call.finish(failureOf(closed), [&](LogRecord& r) {
    r.source = rowsSource(rows);
    r.method = "close";
  });
  return closed;
}

Status logFilter::VarnRowsNext(FilterChain& chain, VarnRows& rows, std::vector<sql::Value>& dest) {
  Call call(rows, false);
  // The destinations as they stood before the call, kept only when a success line is written.
  std::optional<std::vector<sql::Value>> before;
  // The chain overwrites dest with the fetched row, so the earlier values must be copied before
  // the call. Doing it only when needed spares a copy for each row fetched.
  if (call.writes(false)) before = dest;
  Status moved = chain.VarnRowsNext(rows, dest);
  const Error* error = failureOf(moved);
  // End of data is how a normal fetch loop stops, so it is logged like a success, without an error
  // and only from level info. The caller still gets it in moved.
  if (error != nullptr && sql::isEndOfData(*error)) error = nullptr;
  call.finish(error, [&](LogRecord& r) {
    r.source = rowsSource(rows);
    r.method = "next";
    // Without a copy, as for a failure below level info, the line shows dest as it stands after
    // the call.
    addParams(r, before ? Args(*before) : Args(dest));
  });
  return moved;
}

// Like numInput, this has no error to report, so the line is written only from level info.
bool logFilter::VarnRowsHasNextResultSet(FilterChain& chain, VarnRows& rows) {
  Call call(rows, false);
  const bool more = chain.VarnRowsHasNextResultSet(rows);
  call.finish(nullptr, [&](LogRecord& r) {
    r.source = rowsSource(rows);
    r.method = "hasNextResultSet";
    r.returnValue = more ? "true" : "false";
  });
  return more;
}

}  // namespace varn::driver
