// The driver registry, and the direct-execution fallbacks of Conn for drivers that only prepare.
#include "varn/sql/driver.h"

#include <fmt/format.h>

#include <map>
#include <shared_mutex>

namespace varn::sql {

namespace {

// Lookups take mu shared and registration takes it exclusively. The transparent std::less<> lets
// find search by string_view without building a string.
struct Registry {
  std::shared_mutex mu;
  std::map<std::string, std::shared_ptr<Driver>, std::less<>> drivers;
};

Registry& registry() {
  // Built on first use, so a driver may register itself from another file's static initializer.
  static Registry r;
  return r;
}

// Rows that also own the statement they came from, so a direct query leaves nothing behind.
class StmtOwningRows final : public DriverRows {
 public:
  StmtOwningRows(std::unique_ptr<DriverStmt> stmt, std::unique_ptr<DriverRows> rows)
      : stmt_(std::move(stmt)), rows_(std::move(rows)) {}
  ~StmtOwningRows() override { (void)close(); }

  const std::vector<std::string>& columns() const override { return rows_->columns(); }
  Status next(std::vector<Value>& dest) override { return rows_->next(dest); }
  // A reset stmt_ marks the rows as closed, so the destructor's call does nothing after an
  // explicit close. The rows are closed before the statement they came from, the statement is
  // closed even if that fails, and the earlier error wins.
  Status close() override {
    if (!stmt_) return okStatus();
    Status rowsClosed = rows_->close();
    Status stmtClosed = stmt_->close();
    stmt_.reset();
    return rowsClosed.ok() ? stmtClosed : rowsClosed;
  }

 private:
  std::unique_ptr<DriverStmt> stmt_;
  std::unique_ptr<DriverRows> rows_;
};

}  // namespace

Status registerDriver(std::string name, std::shared_ptr<Driver> driver) {
  if (!driver) return Error::of(ErrorKind::Other, "sql: Register driver is nil");
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  if (r.drivers.contains(name)) {
    return Error::of(ErrorKind::Other,
                     fmt::format("sql: Register called twice for driver {}", name));
  }
  r.drivers.emplace(std::move(name), std::move(driver));
  return okStatus();
}

std::shared_ptr<Driver> findDriver(std::string_view name) {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = r.drivers.find(name);
  // The copied pointer keeps the driver alive after the lock is gone.
  return it == r.drivers.end() ? nullptr : it->second;
}

Result<std::unique_ptr<DriverStmt>> Conn::prepare(const Context&, std::string_view) {
  return Error::of(ErrorKind::Other, "driver: prepare is not supported");
}

Result<std::unique_ptr<DriverRows>> Conn::query(const Context& ctx, std::string_view sql,
                                                std::span<const Value> args) {
  // With a driver that does not override prepare, this returns the base version's error.
  VARN_ASSIGN_OR_RETURN(auto stmt, prepare(ctx, sql));
  auto rows = stmt->query(ctx, args);
  if (!rows.ok()) {
    (void)stmt->close();
    return std::move(rows).error();
  }
  // From here on the rows own the statement; on the error path above it had to be closed by hand.
  return std::unique_ptr<DriverRows>(
      std::make_unique<StmtOwningRows>(std::move(stmt), std::move(rows).value()));
}

Result<ExecResult> Conn::exec(const Context& ctx, std::string_view sql,
                              std::span<const Value> args) {
  VARN_ASSIGN_OR_RETURN(auto stmt, prepare(ctx, sql));
  auto result = stmt->exec(ctx, args);
  Status closed = stmt->close();
  // The statement is closed either way, but a close error is reported only when the execution
  // itself succeeded.
  if (result.ok() && !closed.ok()) return std::move(closed).error();
  return result;
}

namespace {
Error noTransactions() {
  return Error::of(ErrorKind::Other, "driver: transactions are not supported");
}
}  // namespace

std::vector<ColumnType> DriverRows::columnTypes() {
  std::vector<ColumnType> types;
  for (const std::string& name : columns()) {
    ColumnType& type = types.emplace_back();
    type.name = name;
  }
  return types;
}

Status Conn::begin(const Context&, const TxOptions&) {
  return noTransactions();
}

Status Conn::commit() {
  return noTransactions();
}

Status Conn::rollback() {
  return noTransactions();
}

// Runs the rows one by one and stops at the first failure. If three rows are given, the first
// changes 2 and the second fails, the returned Result is still ok: rowCounts is {2, kRowFailed,
// 0}, rowsAffected is 2 and failure holds the error.
Result<BatchResult> DriverStmt::execBatch(const Context& ctx,
                                          std::span<const std::vector<Value>> rows) {
  BatchResult batch;
  batch.rowCounts.assign(rows.size(), 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto result = exec(ctx, rows[i]);
    if (!result.ok()) {
      // Before the first row nothing was done, so even a broken connection may be retried.
      if (i == 0) return std::move(result).error();
      batch.rowCounts[i] = BatchResult::kRowFailed;
      batch.failure = std::move(result).error();
      break;
    }
    batch.rowCounts[i] = result->rowsAffected;
    // A negative count stays in rowCounts but is kept out of the total.
    if (result->rowsAffected > 0) batch.rowsAffected += result->rowsAffected;
  }
  return batch;
}

}  // namespace varn::sql
