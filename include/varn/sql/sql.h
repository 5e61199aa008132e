// The generic database access layer: open a handle by driver name and DSN, then query through a
// pool of connections. Modelled on Go's database/sql: a handle is safe for many threads, every
// connection serves one caller at a time, and the bad-connection error makes the pool retry.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "varn/context.h"
#include "varn/result.h"
#include "varn/sql/driver.h"
#include "varn/sql/value.h"

namespace varn::sql {

namespace detail {
struct DBState;
}  // namespace detail

// Where Rows::scan may put a column.
using ScanTarget =
    std::variant<std::string*, std::optional<std::string>*, double*, std::optional<double>*,
                 std::int64_t*, std::optional<std::int64_t>*, bool*, std::optional<bool>*, Time*,
                 std::optional<Time>*, Bytes*, std::optional<Bytes>*, Value*>;

// Converts one column value into `dest`. NULL empties an optional target (and fails for a plain
// one); text, bytes, integers, booleans and floats become strings; a number's decimal text
// becomes a double or an integer; only a time becomes a time. Anything else fails.
Status convertAssign(const Value& src, ScanTarget dest);

// The access layer's error for a single-row query that found no row.
Error noRows();

// A result being read. Holds its connection until exhausted or closed. Use from one thread.
class Rows {
 public:
  // No result: what a NULL cursor output leaves. next() answers false at once.
  Rows();
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Advances to the next row; false at the end or on error (see err()). The connection goes back
  // to the pool as soon as this answers false.
  bool next();
  // The error that ended the iteration, if any (the end of data is not an error).
  std::optional<Error> err() const;
  const std::vector<std::string>& columns() const;

  // Converts the current row's columns, one target per column, with convertAssign.
  Status scanInto(std::span<const ScanTarget> dest);
  template <typename... T>
  Status scan(T&... dest) {
    const std::array<ScanTarget, sizeof...(T)> targets{ScanTarget(&dest)...};
    return scanInto(targets);
  }

  Status close();
  // True for rows that never had a result (a NULL cursor), not for an empty result.
  bool isNull() const { return !impl_; }

 private:
  friend struct detail::DBState;
  struct Impl;
  explicit Rows(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The result of a single-row query: its error, if any, shows at scan.
class Row {
 public:
  // Scans the first row and closes the result; noRows() when there is none.
  Status scanInto(std::span<const ScanTarget> dest);
  template <typename... T>
  Status scan(T&... dest) {
    const std::array<ScanTarget, sizeof...(T)> targets{ScanTarget(&dest)...};
    return scanInto(targets);
  }
  std::optional<Error> err() const;

 private:
  friend class DB;
  friend class Stmt;
  explicit Row(Result<Rows> rows) : rows_(std::move(rows)) {}
  Result<Rows> rows_;
};

// A prepared statement of a handle: prepared again on whichever pooled connection runs it.
// Safe for many threads; close() (or destruction) releases it on every connection.
class Stmt {
 public:
  Stmt(Stmt&&) noexcept;
  Stmt& operator=(Stmt&&) noexcept;
  ~Stmt();

  Result<Rows> query(const Context& ctx, const std::vector<Value>& args = {}) const;
  Row queryRow(const Context& ctx, const std::vector<Value>& args = {}) const;
  Result<ExecResult> exec(const Context& ctx, const std::vector<Value>& args = {}) const;
  // Runs the statement once per row, on one connection, as few requests as the driver can. Every
  // row has the statement's argument count. Rows that fail are reported in the result's
  // `failure` and `rowCounts`; an error result means the batch as a whole failed. An empty batch
  // does nothing.
  Result<BatchResult> execBatch(const Context& ctx,
                                const std::vector<std::vector<Value>>& rows) const;
  Status close();

 private:
  friend class DB;
  struct Shared;
  explicit Stmt(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// Pool counters, for monitoring and tests.
struct DBStats {
  int maxOpenConnections = 0;  // 0: unlimited
  int openConnections = 0;     // in use, idle, and being opened
  int inUse = 0;
  int idle = 0;
  std::int64_t waitCount = 0;  // callers that had to wait for a connection
  std::int64_t maxIdleClosed = 0;
  std::int64_t maxLifetimeClosed = 0;
};

// A handle on one data source: a connector and a pool. Copies share the same pool.
class DB {
 public:
  // At most `n` connections at a time (in use plus idle); n <= 0 means no limit. Lowers the idle
  // limit to `n` when it was higher.
  void setMaxOpenConns(int n);
  // At most `n` idle connections kept (default 2); n <= 0 keeps none. Never above the open limit.
  void setMaxIdleConns(int n);
  // Connections older than `d` are closed instead of reused; d <= 0 means they never expire.
  void setConnMaxLifetime(std::chrono::nanoseconds d);

  Status pingContext(const Context& ctx) const;
  Status ping() const { return pingContext(Context::background()); }

  Result<Rows> query(const Context& ctx, std::string_view sql,
                     const std::vector<Value>& args = {}) const;
  Result<Rows> query(std::string_view sql, const std::vector<Value>& args = {}) const {
    return query(Context::background(), sql, args);
  }
  Row queryRow(const Context& ctx, std::string_view sql, const std::vector<Value>& args = {}) const;
  Row queryRow(std::string_view sql, const std::vector<Value>& args = {}) const {
    return queryRow(Context::background(), sql, args);
  }
  Result<ExecResult> exec(const Context& ctx, std::string_view sql,
                          const std::vector<Value>& args = {}) const;
  Result<ExecResult> exec(std::string_view sql, const std::vector<Value>& args = {}) const {
    return exec(Context::background(), sql, args);
  }
  Result<Stmt> prepare(const Context& ctx, std::string_view sql) const;
  Result<Stmt> prepare(std::string_view sql) const { return prepare(Context::background(), sql); }

  DBStats stats() const;
  // Closes the idle connections at once and the busy ones as they come back; later calls fail.
  Status close();

 private:
  friend Result<DB> openDB(std::shared_ptr<Connector> connector);
  explicit DB(std::shared_ptr<detail::DBState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::DBState> state_;
};

// Finds the driver and builds its connector once, so a malformed DSN fails here. No connection
// is opened until one is needed.
Result<DB> open(std::string_view driverName, std::string_view dsn);

// A handle on a connector the program built itself, for settings a DSN cannot carry. Fails only
// for a null connector.
Result<DB> openDB(std::shared_ptr<Connector> connector);

}  // namespace varn::sql
