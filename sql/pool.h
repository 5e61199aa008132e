// Inside the access layer: the connection pool behind a DB handle, and the state of open results.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "varn/sql/sql.h"

namespace varn::sql::detail {

using Clock = std::chrono::steady_clock;

// A driver connection as the pool keeps it. Owned by exactly one place at a time: the idle list
// or the caller using it, which is how one connection serves one caller at a time.
struct DriverConn {
  DriverConn(std::unique_ptr<Conn> c, Clock::time_point created)
      : conn(std::move(c)), createdAt(created) {}
  // Closes the statements prepared on it, then the connection.
  ~DriverConn();

  std::unique_ptr<Conn> conn;
  Clock::time_point createdAt;
  bool used = false;  // served a caller since it was opened: reset the session before reuse
  std::unordered_map<std::uint64_t, std::unique_ptr<DriverStmt>> stmts;  // by Stmt handle id
};

enum class Strategy { CachedOrNew, AlwaysNew };

inline constexpr int kDefaultMaxIdleConns = 2;
// Bad-connection retries on a cached connection before one last try on a new one.
inline constexpr int kMaxBadConnRetries = 2;

struct DBState : std::enable_shared_from_this<DBState> {
  explicit DBState(std::shared_ptr<Connector> c) : connector(std::move(c)) {}

  // A connection for one caller: an idle one (CachedOrNew) or a new one, waiting while the open
  // limit is reached, until `ctx` ends, the acquire timeout passes or the handle is closed. An
  // idle connection past its lifetime is closed, never handed out.
  Result<std::unique_ptr<DriverConn>> acquire(const Context& ctx, Strategy strategy);
  // Takes a connection back. `failure` is the error its last operation ended with, if any: the
  // bad-connection error, an invalid or expired connection, or a closed handle close it.
  void release(std::unique_ptr<DriverConn> dc, const Error* failure);

  // Closes the statement of Stmt handle `id` on every idle connection that has it prepared. Each
  // such connection is taken out of the idle list for the close, as a caller would take it, and
  // given back after: a connection serves one caller at a time, and a close is one. Connections
  // in use drop their copy when they come back (see release).
  void closeStmtOnIdle(std::uint64_t id);
  // Closes the statements on `dc` whose Stmt handle has been closed. The caller holds `dc`.
  void closeStaleStmts(DriverConn& dc);

  // Wraps a driver's rows read through `lease`'s connection.
  Rows makeRows(std::shared_ptr<struct ConnLease> lease, std::unique_ptr<DriverRows> rows,
                const Context& ctx);

  // The following need `mu` held. takeStaleStmtsLocked moves the statements of `dc` whose Stmt
  // handle has been closed into `out`. The others move the connections to close into `out`, to be
  // closed after unlocking so that a slow close never blocks the pool.
  void takeStaleStmtsLocked(DriverConn& dc, std::vector<std::unique_ptr<DriverStmt>>& out);
  void takeExpiredLocked(std::vector<std::unique_ptr<DriverConn>>& out);
  void trimIdleLocked(std::vector<std::unique_ptr<DriverConn>>& out);
  bool expiredLocked(const DriverConn& dc, Clock::time_point now) const {
    return maxLifetime > Clock::duration::zero() && dc.createdAt + maxLifetime < now;
  }

  const std::shared_ptr<Connector> connector;

  mutable std::mutex mu;
  std::condition_variable cv;  // a connection came back, a slot freed, a limit or context changed
  std::vector<std::unique_ptr<DriverConn>> idle;  // most recently used last
  int numOpen = 0;                                // idle + in use + being opened
  int waiting = 0;
  int maxOpen = 0;
  int maxIdle = kDefaultMaxIdleConns;
  Clock::duration maxLifetime{};
  Clock::duration acquireTimeout{};  // zero: only the caller's context bounds the wait
  Clock::duration pingTimeout{};     // zero: only the caller's context bounds a ping
  bool closed = false;
  std::int64_t waitCount = 0;
  Clock::duration waitDuration{};
  std::int64_t acquireTimeouts = 0;
  std::int64_t maxIdleClosed = 0;
  std::int64_t maxLifetimeClosed = 0;
  std::unordered_set<std::uint64_t> liveStmts;  // ids of Stmt handles not yet closed
  std::uint64_t nextStmtId = 1;
};

// A pooled connection taken out for a call and shared by what reads through it (a query's rows,
// the cursors a call handed back, a transaction or a pinned connection): it goes back to the
// pool when the last of them ends.
struct ConnLease {
  ConnLease(std::shared_ptr<DBState> d, std::unique_ptr<DriverConn> c)
      : db(std::move(d)), dc(std::move(c)) {}
  ~ConnLease();
  ConnLease(const ConnLease&) = delete;
  ConnLease& operator=(const ConnLease&) = delete;

  // Keeps the error a call or a result ended with for the pool's verdict: the first one, unless a
  // later one says the connection is broken.
  void note(const Error& error) {
    if (!failure || isBadConnection(error)) failure = error;
  }

  std::shared_ptr<DBState> db;
  std::unique_ptr<DriverConn> dc;
  std::optional<Error> failure;
};

Error dbClosed();

}  // namespace varn::sql::detail

namespace varn::sql {

struct Rows::Impl {
  ~Impl() { finish(nullptr); }
  // Closes the driver rows and gives the connection back, once.
  void finish(const Error* failure);
  // A CURSOR column's value into `dest`, as rows on this result's connection and context.
  Status adoptCursor(const Value& value, Rows& dest);

  std::shared_ptr<detail::ConnLease> lease;
  std::unique_ptr<DriverRows> rows;
  Context ctx = Context::background();
  std::vector<std::string> columns;
  std::vector<Value> current;
  bool hasRow = false;
  bool closed = false;
  std::optional<Error> err;
};

}  // namespace varn::sql
