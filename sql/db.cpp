/*
 * Implements the handles callers hold: the pooled DB, a pinned connection and a transaction. The
 * DB setters change limits in the shared DBState under its mutex, and connections they drop are
 * destroyed after unlocking. begin and conn take a lease from a runner and wrap it in a PinRunner,
 * which keeps the connection out of the pool. Ending the handle releases that lease, and a failed
 * commit or rollback first marks it with a bad-connection error so that the pool closes the
 * connection.
 */
#include <fmt/format.h>

#include "sql/runner.h"

namespace varn::sql {

using detail::ConnLease;
using detail::DBState;
using detail::DriverConn;
using detail::noted;
using detail::PinRunner;

namespace {
constexpr const char* kTxEnded = "sql: transaction has already been committed or rolled back";
constexpr const char* kConnClosed = "sql: connection is already closed";
}  // namespace

Result<DB> open(std::string_view driverName, std::string_view dsn) {
  auto driver = findDriver(driverName);
  if (!driver) {
    return Error::of(
        ErrorKind::Other,
        fmt::format("sql: unknown driver \"{}\" (forgotten registration?)", driverName));
  }
  VARN_ASSIGN_OR_RETURN(auto connector, driver->openConnector(dsn));
  return openDB(std::move(connector));
}

// No connection is opened here; acquire does that on demand. The state must be owned by a
// shared_ptr, because acquire wakes waiters through weak_from_this.
Result<DB> openDB(std::shared_ptr<Connector> connector) {
  if (!connector) return Error::of(ErrorKind::Other, "sql: no connector");
  return DB(std::make_shared<DBState>(std::move(connector)));
}

DB::DB(std::shared_ptr<DBState> state)
    : Querier(std::make_shared<detail::PoolRunner>(std::move(state))) {}

DBState& DB::state() const {
  return runner_->db();
}

void DB::setMaxOpenConns(int n) {
  DBState& db = state();
  std::vector<std::unique_ptr<DriverConn>> toClose;
  {
    std::lock_guard lock(db.mu);
    // Zero or less means no limit. With maxIdle at 5, a call with 3 lowers maxIdle to 3, and a
    // later higher limit does not raise it again. Connections in use are not closed here.
    db.maxOpen = std::max(n, 0);
    if (db.maxOpen > 0 && db.maxIdle > db.maxOpen) {
      db.maxIdle = db.maxOpen;
      db.trimIdleLocked(toClose);
    }
  }
  // A higher limit or trimmed idle connections may let a waiter in acquire open one.
  db.cv.notify_all();
}

void DB::setMaxIdleConns(int n) {
  DBState& db = state();
  // Declared before the lock, so it is destroyed after it: the connections close once the mutex is
  // free.
  std::vector<std::unique_ptr<DriverConn>> toClose;
  std::lock_guard lock(db.mu);
  db.maxIdle = std::max(n, 0);
  if (db.maxOpen > 0) db.maxIdle = std::min(db.maxIdle, db.maxOpen);
  db.trimIdleLocked(toClose);
}

void DB::setConnMaxLifetime(std::chrono::nanoseconds d) {
  DBState& db = state();
  std::vector<std::unique_ptr<DriverConn>> toClose;
  std::lock_guard lock(db.mu);
  // A negative lifetime becomes zero, which turns expiry off.
  db.maxLifetime = std::max(std::chrono::duration_cast<detail::Clock::duration>(d),
                            detail::Clock::duration::zero());
  db.takeExpiredLocked(toClose);
}

void DB::setConnAcquireTimeout(std::chrono::nanoseconds d) {
  DBState& db = state();
  std::lock_guard lock(db.mu);
  // acquire reads this once at its start, so calls already waiting keep their old limit.
  db.acquireTimeout = std::max(std::chrono::duration_cast<detail::Clock::duration>(d),
                               detail::Clock::duration::zero());
}

void DB::setPingTimeout(std::chrono::nanoseconds d) {
  DBState& db = state();
  std::lock_guard lock(db.mu);
  db.pingTimeout = std::max(std::chrono::duration_cast<detail::Clock::duration>(d),
                            detail::Clock::duration::zero());
}

Status DB::pingContext(const Context& ctx) const {
  return detail::pingOn(*runner_, ctx);
}

namespace {

// A transaction on the connection a call of `runner` gets.
Result<Tx> beginOn(detail::Runner& runner, const Context& ctx, const TxOptions& options,
                   auto makeTx) {
  return runner.run(ctx, [&](const std::shared_ptr<ConnLease>& lease) -> Result<Tx> {
    VARN_TRY(noted(*lease, lease->dc->conn->begin(ctx, options)));
    // The lease is pinned only after the driver has begun the transaction; the PinRunner then
    // keeps it beyond this callback.
    return makeTx(std::make_shared<PinRunner>(lease, kTxEnded));
  });
}

}  // namespace

Result<Tx> DB::begin(const Context& ctx, const TxOptions& options) const {
  return beginOn(*runner_, ctx, options, [](auto runner) { return Tx(std::move(runner)); });
}

Result<PinnedConn> DB::conn(const Context& ctx) const {
  return runner_->run(ctx, [&](const std::shared_ptr<ConnLease>& lease) -> Result<PinnedConn> {
    return PinnedConn(std::make_shared<PinRunner>(lease, kConnClosed));
  });
}

Result<Tx> PinnedConn::begin(const Context& ctx, const TxOptions& options) const {
  return beginOn(*runner_, ctx, options, [](auto runner) { return Tx(std::move(runner)); });
}

Status PinnedConn::pingContext(const Context& ctx) const {
  return detail::pingOn(*runner_, ctx);
}

PinnedConn::PinnedConn(PinnedConn&&) noexcept = default;
PinnedConn& PinnedConn::operator=(PinnedConn&& other) noexcept {
  // Without this check a self-assignment would close the connection it means to keep.
  if (this != &other) {
    (void)close();
    runner_ = std::move(other.runner_);
  }
  return *this;
}
PinnedConn::~PinnedConn() {
  (void)close();
}

Status PinnedConn::close() {
  // The local lease holds the connection until this method returns, so a failed rollback can still
  // be noted before the pool takes it back.
  std::shared_ptr<ConnLease> lease =
      runner_ ? static_cast<PinRunner&>(*runner_).release() : nullptr;
  if (!lease || lease->dc->conn->autoCommits()) return okStatus();
  // What a session outside auto-commit did not commit must not go back to the pool with it,
  // holding its locks until another caller's transaction ends it.
  if (Status undone = lease->dc->conn->rollback(); !undone.ok()) lease->note(badConnection());
  return okStatus();
}

Tx::Tx(Tx&&) noexcept = default;
Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    (void)rollback();
    runner_ = std::move(other.runner_);
  }
  return *this;
}
Tx::~Tx() {
  (void)rollback();
}

Status Tx::commit() {
  return end(true);
}

Status Tx::rollback() {
  return end(false);
}

Status Tx::end(bool commit) {
  std::shared_ptr<ConnLease> lease =
      runner_ ? static_cast<PinRunner&>(*runner_).release() : nullptr;
  // With the lease gone there is nothing to end. The destructor's rollback ignores this error, so
  // it needs no check whether commit ran before.
  if (!lease) return Error::of(ErrorKind::Other, kTxEnded);
  Conn& conn = *lease->dc->conn;
  Status ended = commit ? conn.commit() : conn.rollback();
  // A session whose transaction did not end as asked may still be inside it: the pool must not
  // hand it to anyone else.
  if (!ended.ok()) lease->note(badConnection());
  return ended;
}

DBStats DB::stats() const {
  DBState& db = state();
  std::lock_guard lock(db.mu);
  DBStats s;
  s.maxOpenConnections = db.maxOpen;
  s.openConnections = db.numOpen;
  s.idle = static_cast<int>(db.idle.size());
  // Connections still being opened count as in use: numOpen 5 with 2 idle gives 3.
  s.inUse = s.openConnections - s.idle;
  s.waitCount = db.waitCount;
  s.waitDuration = db.waitDuration;
  s.acquireTimeouts = db.acquireTimeouts;
  s.maxIdleClosed = db.maxIdleClosed;
  s.maxLifetimeClosed = db.maxLifetimeClosed;
  return s;
}

Status DB::close() {
  DBState& db = state();
  std::vector<std::unique_ptr<DriverConn>> toClose;
  {
    std::lock_guard lock(db.mu);
    if (db.closed) return okStatus();
    // Only idle connections close here; those in use close when release sees this flag.
    db.closed = true;
    toClose = std::move(db.idle);
    db.idle.clear();
    db.numOpen -= static_cast<int>(toClose.size());
  }
  // Wakes the waiters in acquire, which then return the closed error.
  db.cv.notify_all();
  return okStatus();
}

}  // namespace varn::sql
