/*
 * Wraps six chain calls, from connect to batch, so that an installed tracer hears of each one's
 * start, end, duration and failure. Each method hands traced a lambda that forwards to the next
 * link of the chain; traced runs it exactly once, with or without a tracer, and returns its
 * result. The filter keeps no state of its own: the tracer is looked up anew on every call.
 */
#include "driver/filters/trace_filter.h"

#include <chrono>
#include <string>
#include <vector>

#include "driver/filter/chain.h"
#include "driver/filters/outcome.h"
#include "driver/observe/tracer.h"
#include "driver/statement/statement.h"

namespace varn::driver {
namespace {

// Runs `call` between the installed tracer's start and end; straight through when none is.
template <typename Call>
auto traced(TraceOperation operation, std::string_view sql, Args args, Call&& call) {
  // The shared pointer is held until the call returns, so start and end reach the same tracer even
  // if another is installed meanwhile.
  std::shared_ptr<Tracer> tracer = observe::currentTracer();
  if (!tracer) return call();
  // The tracer is told the type names of the arguments, not their values.
  std::vector<std::string> kinds;
  kinds.reserve(args.size());
  for (const sql::Value& value : args) kinds.push_back(value.typeName());
  const TraceEvent event{operation, sql, kinds};
  tracer->start(event);
  // The clock starts after the tracer's own start has returned, so time spent there is not
  // counted; a steady clock is unaffected when the system time is set.
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  const auto duration = std::chrono::steady_clock::now() - start;
  tracer->end(event, duration, failureOf(result));
  return result;
}

}  // namespace

Result<std::unique_ptr<sql::Conn>> traceFilter::VarnConnectorConnect(FilterChain& chain,
                                                                     VarnConnector& connector,
                                                                     const Context& ctx) {
  return traced(TraceOperation::Connect, {}, {},
                [&] { return chain.VarnConnectorConnect(connector, ctx); });
}

RowsResult traceFilter::VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn,
                                                   const Context& ctx, std::string_view sql,
                                                   Args args) {
  // The duration covers obtaining the RowsResult; rows read from it later fall outside.
  return traced(TraceOperation::Query, sql, args,
                [&] { return chain.VarnConnectionQueryContext(conn, ctx, sql, args); });
}

Result<sql::ExecResult> traceFilter::VarnConnectionExecContext(FilterChain& chain, VarnConn& conn,
                                                               const Context& ctx,
                                                               std::string_view sql, Args args) {
  return traced(TraceOperation::Exec, sql, args,
                [&] { return chain.VarnConnectionExecContext(conn, ctx, sql, args); });
}

RowsResult traceFilter::VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt,
                                                  const Context& ctx, Args args) {
  return traced(TraceOperation::Query, stmt.nativeSql(), args,
                [&] { return chain.VarnStatementQueryContext(stmt, ctx, args); });
}

Result<sql::ExecResult> traceFilter::VarnStatementExecContext(FilterChain& chain,
                                                              VarnStatement& stmt,
                                                              const Context& ctx, Args args) {
  return traced(TraceOperation::Exec, stmt.nativeSql(), args,
                [&] { return chain.VarnStatementExecContext(stmt, ctx, args); });
}

Result<sql::BatchResult> traceFilter::VarnStatementExecBatch(FilterChain& chain,
                                                             VarnStatement& stmt,
                                                             const Context& ctx, BatchRows rows) {
  // One event stands for the whole batch and carries the first row's types; rows[0] exists only
  // when there is a row, so an empty batch reports no types.
  return traced(TraceOperation::Batch, stmt.nativeSql(), rows.empty() ? Args() : Args(rows[0]),
                [&] { return chain.VarnStatementExecBatch(stmt, ctx, rows); });
}

}  // namespace varn::driver
