#include <fmt/format.h>

#include <atomic>
#include <deque>

#include "varn/sql/args.h"

#include "sql/pool.h"

namespace varn::sql {

using detail::ConnLease;
using detail::DBState;
using detail::DriverConn;
using detail::Strategy;

namespace {

// The rows destinations among a call's arguments (sql::out(&rows)). The driver delivers each
// cursor into rows of its own; they become Rows that share the call's connection, so that the
// pool hands it to no one else while a cursor still reads through it.
class CursorOutputs {
 public:
  explicit CursorOutputs(std::span<const Value> args) : args_(args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const Value& arg = args[i];
      const auto* own = arg.get<std::shared_ptr<const DriverValue>>();
      if (own == nullptr) continue;
      const auto* named = dynamic_cast<const NamedArg*>(own->get());
      const DriverValue* inner = own->get();
      if (named != nullptr) {
        const auto* value = named->value().get<std::shared_ptr<const DriverValue>>();
        inner = value != nullptr ? value->get() : nullptr;
      }
      const auto* out = dynamic_cast<const OutArg*>(inner);
      Rows* const* dest = out != nullptr ? std::get_if<Rows*>(&out->dest()) : nullptr;
      if (dest == nullptr) continue;
      dests_.push_back(*dest);
      Value driverDest = Value(std::shared_ptr<const DriverValue>(
          std::make_shared<OutArg>(OutTarget(&slots_.emplace_back()), false)));
      // Copied only for a call that has a cursor: most calls pass their arguments as they are.
      if (replaced_.empty()) replaced_.assign(args.begin(), args.end());
      if (named != nullptr) driverDest = sql::named(named->name(), std::move(driverDest));
      replaced_[i] = std::move(driverDest);
    }
    if (!replaced_.empty()) args_ = replaced_;
  }

  std::span<const Value> args() const { return args_; }

  // After a successful call: the caller's Rows, null for a NULL cursor.
  void deliver(const std::shared_ptr<ConnLease>& lease, const Context& ctx) {
    for (std::size_t i = 0; i < dests_.size(); ++i) {
      *dests_[i] = slots_[i] ? lease->db->makeRows(lease, std::move(slots_[i]), ctx) : Rows();
    }
  }

  // After a failed call, before its connection goes back: what was delivered is closed.
  void discard() {
    for (auto& slot : slots_) {
      if (slot) (void)slot->close();
      slot.reset();
    }
  }

 private:
  std::span<const Value> args_;
  std::vector<Value> replaced_;
  std::vector<Rows*> dests_;
  std::deque<std::unique_ptr<DriverRows>> slots_;  // stable addresses for the driver to fill
};

// Ends a call that returned `result`: on failure the connection goes back with the error; on
// success it goes to the call's results and cursors, and back when the last of them ends.
template <typename R>
std::shared_ptr<ConnLease> settle(DBState& db, std::unique_ptr<DriverConn> dc,
                                  CursorOutputs& cursors, const R& result, const Context& ctx) {
  if (!result.ok()) {
    cursors.discard();
    db.release(std::move(dc), &result.error());
    return nullptr;
  }
  auto lease = std::make_shared<ConnLease>(db.shared_from_this(), std::move(dc));
  cursors.deliver(lease, ctx);
  return lease;
}

Status checkArgCount(const DriverStmt& stmt, std::size_t given) {
  const int want = stmt.numInput();
  if (want < 0 || static_cast<std::size_t>(want) == given) return okStatus();
  return Error::of(ErrorKind::Other,
                   fmt::format("sql: expected {} arguments, got {}", want, given));
}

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

Result<DB> openDB(std::shared_ptr<Connector> connector) {
  if (!connector) return Error::of(ErrorKind::Other, "sql: no connector");
  return DB(std::make_shared<DBState>(std::move(connector)));
}

void DB::setMaxOpenConns(int n) {
  std::vector<std::unique_ptr<DriverConn>> toClose;
  {
    std::lock_guard lock(state_->mu);
    state_->maxOpen = std::max(n, 0);
    if (state_->maxOpen > 0 && state_->maxIdle > state_->maxOpen) {
      state_->maxIdle = state_->maxOpen;
      state_->trimIdleLocked(toClose);
    }
  }
  state_->cv.notify_all();
}

void DB::setMaxIdleConns(int n) {
  std::vector<std::unique_ptr<DriverConn>> toClose;
  std::lock_guard lock(state_->mu);
  state_->maxIdle = std::max(n, 0);
  if (state_->maxOpen > 0) state_->maxIdle = std::min(state_->maxIdle, state_->maxOpen);
  state_->trimIdleLocked(toClose);
}

void DB::setConnMaxLifetime(std::chrono::nanoseconds d) {
  std::vector<std::unique_ptr<DriverConn>> toClose;
  std::lock_guard lock(state_->mu);
  state_->maxLifetime = std::max(std::chrono::duration_cast<detail::Clock::duration>(d),
                                 detail::Clock::duration::zero());
  state_->takeExpiredLocked(toClose);
}

Status DB::pingContext(const Context& ctx) const {
  return state_->withRetry([&](Strategy strategy) -> Status {
    VARN_ASSIGN_OR_RETURN(auto dc, state_->acquire(ctx, strategy));
    Status s = dc->conn->ping(ctx);
    state_->release(std::move(dc), s.ok() ? nullptr : &s.error());
    return s;
  });
}

Result<Rows> DB::query(const Context& ctx, std::string_view sql,
                       const std::vector<Value>& args) const {
  return state_->withRetry([&](Strategy strategy) -> Result<Rows> {
    VARN_ASSIGN_OR_RETURN(auto dc, state_->acquire(ctx, strategy));
    CursorOutputs cursors(args);
    auto rows = dc->conn->query(ctx, sql, cursors.args());
    auto lease = settle(*state_, std::move(dc), cursors, rows, ctx);
    if (!rows.ok()) return std::move(rows).error();
    return state_->makeRows(std::move(lease), std::move(rows).value(), ctx);
  });
}

Row DB::queryRow(const Context& ctx, std::string_view sql, const std::vector<Value>& args) const {
  return Row(query(ctx, sql, args));
}

Result<ExecResult> DB::exec(const Context& ctx, std::string_view sql,
                            const std::vector<Value>& args) const {
  return state_->withRetry([&](Strategy strategy) -> Result<ExecResult> {
    VARN_ASSIGN_OR_RETURN(auto dc, state_->acquire(ctx, strategy));
    CursorOutputs cursors(args);
    auto result = dc->conn->exec(ctx, sql, cursors.args());
    settle(*state_, std::move(dc), cursors, result, ctx);
    return result;
  });
}

struct Stmt::Shared {
  std::shared_ptr<DBState> db;
  std::string sql;
  std::uint64_t id = 0;
  std::atomic<bool> closed{false};

  // Runs `use` with this statement prepared on a pooled connection, preparing it there first
  // when that connection has not seen it, and the argument count checked; `use` gives the
  // connection back itself.
  template <typename Use>
  auto run(const Context& ctx, std::size_t argCount, Use use)
      -> decltype(use(std::unique_ptr<DriverConn>(), nullptr)) {
    using R = decltype(use(std::unique_ptr<DriverConn>(), nullptr));
    if (closed) return Error::of(ErrorKind::Other, "sql: statement is closed");
    return db->withRetry([&](Strategy strategy) -> R {
      VARN_ASSIGN_OR_RETURN(auto dc, db->acquire(ctx, strategy));
      auto found = dc->stmts.find(id);
      if (found == dc->stmts.end()) {
        auto prepared = dc->conn->prepare(ctx, sql);
        if (!prepared.ok()) {
          db->release(std::move(dc), &prepared.error());
          return std::move(prepared).error();
        }
        found = dc->stmts.emplace(id, std::move(prepared).value()).first;
      }
      DriverStmt* stmt = found->second.get();
      if (Status counted = checkArgCount(*stmt, argCount); !counted.ok()) {
        db->release(std::move(dc), nullptr);
        return std::move(counted).error();
      }
      return use(std::move(dc), stmt);
    });
  }
};

Result<Stmt> DB::prepare(const Context& ctx, std::string_view sql) const {
  return state_->withRetry([&](Strategy strategy) -> Result<Stmt> {
    VARN_ASSIGN_OR_RETURN(auto dc, state_->acquire(ctx, strategy));
    auto prepared = dc->conn->prepare(ctx, sql);
    if (!prepared.ok()) {
      state_->release(std::move(dc), &prepared.error());
      return std::move(prepared).error();
    }
    auto shared = std::make_shared<Stmt::Shared>();
    shared->db = state_;
    shared->sql = std::string(sql);
    {
      std::lock_guard lock(state_->mu);
      shared->id = state_->nextStmtId++;
      state_->liveStmts.insert(shared->id);
    }
    dc->stmts.emplace(shared->id, std::move(prepared).value());
    state_->release(std::move(dc), nullptr);
    return Stmt(std::move(shared));
  });
}

Stmt::Stmt(Stmt&&) noexcept = default;
Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    (void)close();
    shared_ = std::move(other.shared_);
  }
  return *this;
}
Stmt::~Stmt() {
  (void)close();
}

Result<Rows> Stmt::query(const Context& ctx, const std::vector<Value>& args) const {
  return shared_->run(ctx, args.size(), [&](auto dc, DriverStmt* stmt) -> Result<Rows> {
    CursorOutputs cursors(args);
    auto rows = stmt->query(ctx, cursors.args());
    auto lease = settle(*shared_->db, std::move(dc), cursors, rows, ctx);
    if (!rows.ok()) return std::move(rows).error();
    return shared_->db->makeRows(std::move(lease), std::move(rows).value(), ctx);
  });
}

Row Stmt::queryRow(const Context& ctx, const std::vector<Value>& args) const {
  return Row(query(ctx, args));
}

Result<ExecResult> Stmt::exec(const Context& ctx, const std::vector<Value>& args) const {
  return shared_->run(ctx, args.size(), [&](auto dc, DriverStmt* stmt) -> Result<ExecResult> {
    CursorOutputs cursors(args);
    auto result = stmt->exec(ctx, cursors.args());
    settle(*shared_->db, std::move(dc), cursors, result, ctx);
    return result;
  });
}

Result<BatchResult> Stmt::execBatch(const Context& ctx,
                                    const std::vector<std::vector<Value>>& rows) const {
  if (rows.empty()) return BatchResult{};
  for (const std::vector<Value>& row : rows) {
    if (row.size() != rows.front().size()) {
      return Error::of(ErrorKind::Other, fmt::format("sql: batch rows of {} and {} arguments",
                                                     rows.front().size(), row.size()));
    }
  }
  return shared_->run(ctx, rows.front().size(),
                      [&](auto dc, DriverStmt* stmt) -> Result<BatchResult> {
                        auto result = stmt->execBatch(ctx, rows);
                        const Error* failure = nullptr;
                        if (!result.ok()) {
                          failure = &result.error();
                        } else if (result->failure) {
                          failure = &*result->failure;
                        }
                        shared_->db->release(std::move(dc), failure);
                        return result;
                      });
}

Status Stmt::close() {
  if (!shared_ || shared_->closed.exchange(true)) return okStatus();
  std::vector<std::unique_ptr<DriverStmt>> toClose;
  {
    DBState& db = *shared_->db;
    std::lock_guard lock(db.mu);
    db.liveStmts.erase(shared_->id);
    // Busy connections drop their copy when they come back to the pool.
    for (auto& dc : db.idle) {
      if (auto node = dc->stmts.extract(shared_->id)) toClose.push_back(std::move(node.mapped()));
    }
  }
  for (auto& stmt : toClose) (void)stmt->close();
  return okStatus();
}

DBStats DB::stats() const {
  std::lock_guard lock(state_->mu);
  DBStats s;
  s.maxOpenConnections = state_->maxOpen;
  s.openConnections = state_->numOpen;
  s.idle = static_cast<int>(state_->idle.size());
  s.inUse = s.openConnections - s.idle;
  s.waitCount = state_->waitCount;
  s.maxIdleClosed = state_->maxIdleClosed;
  s.maxLifetimeClosed = state_->maxLifetimeClosed;
  return s;
}

Status DB::close() {
  std::vector<std::unique_ptr<DriverConn>> toClose;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return okStatus();
    state_->closed = true;
    toClose = std::move(state_->idle);
    state_->idle.clear();
    state_->numOpen -= static_cast<int>(toClose.size());
  }
  state_->cv.notify_all();
  return okStatus();
}

}  // namespace varn::sql
