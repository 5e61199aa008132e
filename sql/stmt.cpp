#include <fmt/format.h>

#include <atomic>

#include "sql/cursor_outputs.h"
#include "sql/runner.h"

namespace varn::sql {

using detail::ConnLease;
using detail::CursorOutputs;
using detail::DBState;
using detail::noted;

namespace {

Status checkArgCount(const DriverStmt& stmt, std::size_t given) {
  const int want = stmt.numInput();
  if (want < 0 || static_cast<std::size_t>(want) == given) return okStatus();
  return Error::of(ErrorKind::Other,
                   fmt::format("sql: expected {} arguments, got {}", want, given));
}

}  // namespace

struct Stmt::Shared {
  std::shared_ptr<detail::Runner> runner;
  std::string sql;
  std::uint64_t id = 0;
  std::atomic<bool> closed{false};

  // Runs `use` with this statement prepared on the connection a call gets, preparing it there
  // first when that connection has not seen it, and the argument count checked.
  template <typename Use>
  auto run(const Context& ctx, std::size_t argCount, Use use)
      -> decltype(use(std::shared_ptr<ConnLease>(), nullptr)) {
    using R = decltype(use(std::shared_ptr<ConnLease>(), nullptr));
    if (closed) return Error::of(ErrorKind::Other, "sql: statement is closed");
    return runner->run(ctx, [&](const std::shared_ptr<ConnLease>& lease) -> R {
      VARN_TRY(detail::checkCommitsAlone(*runner, *lease));
      auto& stmts = lease->dc->stmts;
      auto found = stmts.find(id);
      if (found == stmts.end()) {
        VARN_ASSIGN_OR_RETURN(auto prepared, noted(*lease, lease->dc->conn->prepare(ctx, sql)));
        found = stmts.emplace(id, std::move(prepared)).first;
      }
      DriverStmt* stmt = found->second.get();
      VARN_TRY(checkArgCount(*stmt, argCount));
      return use(lease, stmt);
    });
  }
};

Result<Stmt> Querier::prepare(const Context& ctx, std::string_view sql) const {
  return runner_->run(ctx, [&](const std::shared_ptr<ConnLease>& lease) -> Result<Stmt> {
    VARN_ASSIGN_OR_RETURN(auto prepared, noted(*lease, lease->dc->conn->prepare(ctx, sql)));
    auto shared = std::make_shared<Stmt::Shared>();
    shared->runner = runner_;
    shared->sql = std::string(sql);
    DBState& db = runner_->db();
    {
      std::lock_guard lock(db.mu);
      shared->id = db.nextStmtId++;
      db.liveStmts.insert(shared->id);
    }
    lease->dc->stmts.emplace(shared->id, std::move(prepared));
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
  return shared_->run(ctx, args.size(), [&](const auto& lease, DriverStmt* stmt) -> Result<Rows> {
    CursorOutputs cursors(args);
    VARN_ASSIGN_OR_RETURN(auto rows, cursors.settle(lease, stmt->query(ctx, cursors.args()), ctx));
    return lease->db->makeRows(lease, std::move(rows), ctx);
  });
}

Row Stmt::queryRow(const Context& ctx, const std::vector<Value>& args) const {
  return Row(query(ctx, args));
}

Result<ExecResult> Stmt::exec(const Context& ctx, const std::vector<Value>& args) const {
  return shared_->run(ctx, args.size(), [&](const auto& lease, DriverStmt* stmt) {
    CursorOutputs cursors(args);
    return cursors.settle(lease, stmt->exec(ctx, cursors.args()), ctx);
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
  return shared_->run(ctx, rows.front().size(), [&](const auto& lease, DriverStmt* stmt) {
    auto result = noted(*lease, stmt->execBatch(ctx, rows));
    if (result.ok() && result->failure) lease->note(*result->failure);
    return result;
  });
}

Status Stmt::close() {
  if (!shared_ || shared_->closed.exchange(true)) return okStatus();
  {
    DBState& db = shared_->runner->db();
    std::lock_guard lock(db.mu);
    db.liveStmts.erase(shared_->id);
  }
  shared_->runner->closeStmt(shared_->id);
  return okStatus();
}

}  // namespace varn::sql
