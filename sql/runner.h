// How a handle of the access layer gets a connection for one call: a DB from its pool for each
// call, a Tx or a PinnedConn the one connection it holds.
#pragma once

#include <memory>
#include <string>

#include "sql/pool.h"

namespace varn::sql::detail {

// `result`, after `lease`'s connection has learnt how the call on it ended.
template <typename R>
R noted(ConnLease& lease, R result) {
  if (!result.ok()) lease.note(result.error());
  return result;
}

class Runner {
 public:
  explicit Runner(std::shared_ptr<DBState> db) : db_(std::move(db)) {}
  virtual ~Runner() = default;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  DBState& db() const { return *db_; }

  // Closes the statements of closed Stmt handle `id` that this runner's connections hold, each on
  // a connection while no one else is using it.
  virtual void closeStmt(std::uint64_t id) = 0;

  // A DB's: each call gets a connection of its own, and is run again on a bad connection.
  virtual bool pooled() const = 0;

  // Runs `op` with a lease on a connection. A pooled call that meets the bad-connection error is
  // run again: twice on a cached connection, then once on a new one.
  template <typename Op>
  auto run(const Context& ctx, Op op) -> decltype(op(std::shared_ptr<ConnLease>())) {
    const int attempts = pooled() ? kMaxBadConnRetries + 1 : 1;
    for (int i = 0;; ++i) {
      const bool last = i + 1 == attempts;
      const Strategy strategy =
          i < kMaxBadConnRetries ? Strategy::CachedOrNew : Strategy::AlwaysNew;
      auto leased = lease(ctx, strategy);
      if (!leased.ok()) {
        if (last || !isBadConnection(leased.error())) return std::move(leased).error();
        continue;
      }
      auto result = op(std::move(leased).value());
      if (result.ok() || last || !isBadConnection(result.error())) return result;
    }
  }

 protected:
  virtual Result<std::shared_ptr<ConnLease>> lease(const Context& ctx, Strategy strategy) = 0;

 private:
  std::shared_ptr<DBState> db_;
};

// A DB's: a connection of the pool for each call, back to the pool when the call and its
// results are done.
class PoolRunner final : public Runner {
 public:
  explicit PoolRunner(std::shared_ptr<DBState> db) : Runner(std::move(db)) {}
  void closeStmt(std::uint64_t id) override { db().closeStmtOnIdle(id); }
  bool pooled() const override { return true; }

 protected:
  Result<std::shared_ptr<ConnLease>> lease(const Context& ctx, Strategy strategy) override;
};

// A Tx's or a PinnedConn's: one connection for every call until released.
class PinRunner final : public Runner {
 public:
  // `endedText` is the error of a call after release.
  PinRunner(std::shared_ptr<ConnLease> pinned, std::string endedText);
  bool pooled() const override { return false; }

  // Gives the connection up: it goes back to the pool when the last result read through it ends.
  // Null once released.
  std::shared_ptr<ConnLease> release() { return std::move(pinned_); }
  // On the pinned connection at once, unless results are still being read through it: their
  // statement must outlive them, and the next call closes it instead.
  void closeStmt(std::uint64_t id) override;

 protected:
  Result<std::shared_ptr<ConnLease>> lease(const Context& ctx, Strategy strategy) override;

 private:
  // Closes the statements of closed handles on the pinned connection when nothing reads through it.
  void closeStaleStmtsIfIdle();

  std::shared_ptr<ConnLease> pinned_;
  std::string endedText_;
};

// A statement of a pooled call on a connection that does not auto-commit is refused before it
// runs: its work would go back to the pool uncommitted, where no later call of the caller could
// commit it and the next caller's would end it, and committing it on the way back would report
// a commit that failed after the call had answered that all was well.
Status checkCommitsAlone(const Runner& runner, const ConnLease& lease);

// Pings the connection a call of `runner` gets.
Status pingOn(Runner& runner, const Context& ctx);

}  // namespace varn::sql::detail
