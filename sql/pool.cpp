#include "sql/pool.h"

#include <algorithm>
#include <optional>
#include <string>

namespace varn::sql::detail {

Error dbClosed() {
  return Error::of(ErrorKind::Other, "sql: database is closed");
}

DriverConn::~DriverConn() {
  for (auto& [id, stmt] : stmts) (void)stmt->close();
  stmts.clear();
  if (conn) (void)conn->close();
}

void DBState::takeStaleStmtsLocked(DriverConn& dc, std::vector<std::unique_ptr<DriverStmt>>& out) {
  for (auto it = dc.stmts.begin(); it != dc.stmts.end();) {
    if (liveStmts.contains(it->first)) {
      ++it;
    } else {
      out.push_back(std::move(it->second));
      it = dc.stmts.erase(it);
    }
  }
}

void DBState::closeStaleStmts(DriverConn& dc) {
  std::vector<std::unique_ptr<DriverStmt>> stale;
  {
    std::lock_guard lock(mu);
    takeStaleStmtsLocked(dc, stale);
  }
  for (auto& stmt : stale) (void)stmt->close();
}

void DBState::closeStmtOnIdle(std::uint64_t id) {
  std::vector<std::unique_ptr<DriverConn>> holding;
  {
    std::lock_guard lock(mu);
    auto taken = std::stable_partition(idle.begin(), idle.end(),
                                       [&](const auto& dc) { return !dc->stmts.contains(id); });
    std::move(taken, idle.end(), std::back_inserter(holding));
    idle.erase(taken, idle.end());
  }
  // Still counted open while out of the list: release puts each back, or hands it to a waiter.
  for (auto& dc : holding) {
    std::unique_ptr<DriverStmt> stmt = std::move(dc->stmts.extract(id).mapped());
    Status closed = stmt->close();
    release(std::move(dc), closed.ok() ? nullptr : &closed.error());
  }
}

namespace {

Error acquireTimedOut(Clock::duration limit) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  return Error::of(ErrorKind::Canceled, "sql: no connection within the pool's acquire timeout (" +
                                            std::to_string(ms) + " ms)")
      .markSafeToRetry();
}

}  // namespace

void DBState::takeExpiredLocked(std::vector<std::unique_ptr<DriverConn>>& out) {
  if (maxLifetime <= Clock::duration::zero()) return;
  const auto now = Clock::now();
  auto expired = std::stable_partition(idle.begin(), idle.end(),
                                       [&](const auto& dc) { return !expiredLocked(*dc, now); });
  const auto n = idle.end() - expired;
  std::move(expired, idle.end(), std::back_inserter(out));
  idle.erase(expired, idle.end());
  numOpen -= static_cast<int>(n);
  maxLifetimeClosed += n;
}

void DBState::trimIdleLocked(std::vector<std::unique_ptr<DriverConn>>& out) {
  // The least recently used go first.
  while (static_cast<int>(idle.size()) > maxIdle) {
    out.push_back(std::move(idle.front()));
    idle.erase(idle.begin());
    --numOpen;
    ++maxIdleClosed;
  }
}

Result<std::unique_ptr<DriverConn>> DBState::acquire(const Context& ctx, Strategy strategy) {
  // Wakes this waiter when the context ends. Registered before taking `mu`: a context that has
  // already ended runs the callback at once, and the callback takes `mu` itself.
  const std::uint64_t wakeId = ctx.onDone([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mu);
      self->cv.notify_all();
    }
  });
  struct Unregister {
    const Context& ctx;
    std::uint64_t id;
    ~Unregister() { ctx.removeCallback(id); }
  } unregister{ctx, wakeId};

  std::vector<std::unique_ptr<DriverConn>> toClose;
  std::unique_ptr<DriverConn> dc;
  Clock::duration limit{};
  std::optional<Clock::time_point> deadline;
  {
    std::unique_lock lock(mu);
    limit = acquireTimeout;
    if (limit > Clock::duration::zero()) deadline = Clock::now() + limit;
    bool waited = false;
    for (;;) {
      if (closed) return dbClosed();
      if (auto err = ctx.err()) return *err;
      takeExpiredLocked(toClose);
      // After a wait any free connection will do, even for AlwaysNew: it would otherwise wait for
      // a slot that the idle connection itself is holding.
      if (!idle.empty() && (strategy == Strategy::CachedOrNew || waited)) {
        dc = std::move(idle.back());
        idle.pop_back();
        break;
      }
      if (maxOpen <= 0 || numOpen < maxOpen) {
        ++numOpen;
        break;
      }
      if (deadline && Clock::now() >= *deadline) {
        ++acquireTimeouts;
        return acquireTimedOut(limit);
      }
      if (!waited) ++waitCount;
      waited = true;
      ++waiting;
      const auto waitStart = Clock::now();
      if (deadline) {
        cv.wait_until(lock, *deadline);
      } else {
        cv.wait(lock);
      }
      waitDuration += Clock::now() - waitStart;
      --waiting;
    }
  }
  toClose.clear();

  if (dc) {
    if (!dc->used) return dc;
    if (dc->conn->resetSession(ctx).ok()) return dc;
    dc.reset();
    {
      std::lock_guard lock(mu);
      --numOpen;
    }
    cv.notify_all();
    return badConnection();
  }

  // The acquire timeout bounds opening a connection too; a deadline of its own costs a timer, so
  // only a connect gets one.
  auto conn = connector->connect(deadline ? ctx.withDeadline(*deadline) : ctx);
  if (!conn.ok()) {
    const bool timedOut = deadline && Clock::now() >= *deadline && !ctx.err();
    {
      std::lock_guard lock(mu);
      --numOpen;
      if (timedOut) ++acquireTimeouts;
    }
    cv.notify_all();
    if (timedOut) return acquireTimedOut(limit);
    return std::move(conn).error();
  }
  return std::make_unique<DriverConn>(std::move(conn).value(), Clock::now());
}

void DBState::release(std::unique_ptr<DriverConn> dc, const Error* failure) {
  // Statements whose handle was closed while this connection was busy, closed while it is still
  // this caller's: once in the idle list another caller may be using it.
  closeStaleStmts(*dc);
  bool discard = (failure && isBadConnection(*failure)) || !dc->conn->isValid();
  dc->used = true;
  std::unique_ptr<DriverConn> toClose;
  {
    std::lock_guard lock(mu);
    if (!discard && expiredLocked(*dc, Clock::now())) {
      discard = true;
      ++maxLifetimeClosed;
    }
    if (discard || closed) {
      --numOpen;
      toClose = std::move(dc);
    } else if (waiting > 0 || static_cast<int>(idle.size()) < maxIdle) {
      // A waiter takes it even when no idle connection may be kept.
      idle.push_back(std::move(dc));
    } else {
      --numOpen;
      ++maxIdleClosed;
      toClose = std::move(dc);
    }
  }
  cv.notify_all();
}

ConnLease::~ConnLease() {
  db->release(std::move(dc), failure ? &*failure : nullptr);
}

Rows DBState::makeRows(std::shared_ptr<ConnLease> lease, std::unique_ptr<DriverRows> rows,
                       const Context& ctx) {
  auto impl = std::make_unique<Rows::Impl>();
  impl->lease = std::move(lease);
  impl->columns = rows->columns();
  impl->rows = std::move(rows);
  impl->ctx = ctx;
  return Rows(std::move(impl));
}

}  // namespace varn::sql::detail
