// The connection's SQL operations, for VarnConnection's query, exec, prepare and ping: direct
// execution with a statement made for the one call, or prepare-then-run when there are arguments.
// Each runs under a watch over the caller's context: the context ending closes the session, and
// the call ends with the context's error (kind Canceled).
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "varn/context.h"
#include "varn/result.h"
#include "varn/sql/driver.h"

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

// A result that is no result set fails with RUZE_NOT_QUERY_SQL. The rows keep watching `ctx`
// until they are closed, so that fetching a later page is cancelled too.
Result<std::unique_ptr<sql::DriverRows>> connectionQuery(VarnConnection& connection,
                                                         const Context& ctx, std::string_view sql,
                                                         std::span<const sql::Value> args);
// A statement that returns rows runs all the same; its rows are closed unread.
Result<sql::ExecResult> connectionExec(VarnConnection& connection, const Context& ctx,
                                       std::string_view sql, std::span<const sql::Value> args);
Result<std::unique_ptr<sql::DriverStmt>> connectionPrepare(VarnConnection& connection,
                                                           const Context& ctx,
                                                           std::string_view sql);
// "select 1" executed directly, its rows closed at once.
Status connectionPing(VarnConnection& connection, const Context& ctx);

// driverQuery: the driver's own catalogue query, past the filters, escape processing and the
// result-set cache, with every row read (at most `maxRows`; a longer result is an error) and the
// statement freed. Values come as the cursor decodes them.
Result<std::vector<std::vector<sql::Value>>> driverQuery(VarnConnection& connection,
                                                         std::string_view sql,
                                                         std::size_t maxRows = 1024);

}  // namespace varn::driver
