#include "sql/runner.h"

namespace varn::sql::detail {

Result<std::shared_ptr<ConnLease>> PoolRunner::lease(const Context& ctx, Strategy strategy) {
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<DriverConn> dc, db().acquire(ctx, strategy));
  return std::make_shared<ConnLease>(db().shared_from_this(), std::move(dc));
}

// The base class is initialized first, so pinned->db is read before pinned is moved from.
PinRunner::PinRunner(std::shared_ptr<ConnLease> pinned, std::string endedText)
    : Runner(pinned->db), pinned_(std::move(pinned)), endedText_(std::move(endedText)) {}

Result<std::shared_ptr<ConnLease>> PinRunner::lease(const Context& ctx, Strategy) {
  if (!pinned_) return Error::of(ErrorKind::Other, endedText_);
  if (std::optional<Error> ended = ctx.err()) return *ended;
  closeStaleStmtsIfIdle();
  return pinned_;
}

void PinRunner::closeStaleStmtsIfIdle() {
  if (pinned_ && pinned_.use_count() == 1) db().closeStaleStmts(*pinned_->dc);
}

void PinRunner::closeStmt(std::uint64_t id) {
  closeStaleStmtsIfIdle();
  // Released already: the connection went back to the pool with the statement on it.
  if (!pinned_) db().closeStmtOnIdle(id);
}

Status checkCommitsAlone(const Runner& runner, const ConnLease& lease) {
  if (!runner.pooled() || lease.dc->conn->autoCommits()) return okStatus();
  return Error::of(ErrorKind::Other,
                   "sql: the connection does not commit by itself (autoCommit=false): a statement "
                   "on the pool would leave its work uncommitted; run it in a transaction "
                   "(begin) or on a pinned connection (conn)");
}

Status pingOn(Runner& runner, const Context& ctx) {
  Clock::duration limit{};
  {
    std::lock_guard lock(runner.db().mu);
    limit = runner.db().pingTimeout;
  }
  // A health check must answer even when the caller gave no deadline: a stalled server would
  // otherwise hold it for good.
  const Context bounded = limit > Clock::duration::zero() ? ctx.withTimeout(limit) : ctx;
  return runner.run(bounded, [&](const std::shared_ptr<ConnLease>& lease) {
    return noted(*lease, lease->dc->conn->ping(bounded));
  });
}

}  // namespace varn::sql::detail
