/*
 * Runs statements through whichever runner the handle has, a query giving Rows and exec a result.
 * Both wrap the arguments in CursorOutputs, make the driver call and settle the cursors before
 * returning.
 */
#include "sql/cursor_outputs.h"
#include "sql/runner.h"

namespace varn::sql {

using detail::ConnLease;
using detail::CursorOutputs;

Result<Rows> Querier::query(const Context& ctx, std::string_view sql,
                            const std::vector<Value>& args) const {
  return runner_->run(ctx, [&](const std::shared_ptr<ConnLease>& lease) -> Result<Rows> {
    VARN_TRY(detail::checkCommitsAlone(*runner_, *lease));
    // Built inside the callback and alive until settle is done, since the driver writes into its
    // slots.
    CursorOutputs cursors(args);
    VARN_ASSIGN_OR_RETURN(
        auto rows, cursors.settle(lease, lease->dc->conn->query(ctx, sql, cursors.args()), ctx));
    return lease->db->makeRows(lease, std::move(rows), ctx);
  });
}

Row Querier::queryRow(const Context& ctx, std::string_view sql,
                      const std::vector<Value>& args) const {
  // A failed query is kept in the Row and comes out of its scan or err.
  return Row(query(ctx, sql, args));
}

Result<ExecResult> Querier::exec(const Context& ctx, std::string_view sql,
                                 const std::vector<Value>& args) const {
  return runner_->run(ctx, [&](const std::shared_ptr<ConnLease>& lease) -> Result<ExecResult> {
    VARN_TRY(detail::checkCommitsAlone(*runner_, *lease));
    CursorOutputs cursors(args);
    return cursors.settle(lease, lease->dc->conn->exec(ctx, sql, cursors.args()), ctx);
  });
}

}  // namespace varn::sql
