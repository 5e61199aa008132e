// The generic database access layer: open a handle by driver name and DSN, then query through a
// pool of connections. Modelled on Go's database/sql: a handle is safe for many threads, every
// connection serves one caller at a time, and the bad-connection error makes the pool retry.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "varn/context.h"
#include "varn/export.h"
#include "varn/result.h"
#include "varn/sql/driver.h"
#include "varn/sql/scan_target.h"
#include "varn/sql/value.h"

namespace varn::sql {

namespace detail {
struct DBState;
class Runner;
}  // namespace detail

// The access layer's error for a single-row query that found no row.
VARN_EXPORT Error noRows();

// What as<T...>() gives: the value itself for one type, a std::tuple for several, so that
//
//   auto row = rows->as<std::int64_t, std::string>();
//   if (row.ok()) { auto& [id, name] = *row; ... }
//
// One struct of plain members (struct Order { std::int64_t id; std::string name; }) is read
// member by member, one column each, in declaration order.
template <typename... T>
using RowOf = std::conditional_t<sizeof...(T) == 1, std::tuple_element_t<0, std::tuple<T...>>,
                                 std::tuple<T...>>;

namespace row_detail {

// Stands for any member in the count of an aggregate's members; never called.
struct AnyMember {
  template <typename T>
  operator T() const;  // NOLINT: converts to every member type
};

template <typename T, typename... Members>
constexpr std::size_t memberCount() {
  if constexpr (requires { T{Members{}..., AnyMember{}}; }) {
    return memberCount<T, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

// A struct of plain members read column by column: not itself a scan target.
template <typename T>
concept RowAggregate = std::is_aggregate_v<T> && !std::is_array_v<T> &&
                       !std::is_constructible_v<ScanTarget, T*> && memberCount<T>() > 0;

template <typename T, typename Scan>
Status scanMembers(T& row, Scan& scan) {
  constexpr std::size_t n = memberCount<T>();
  static_assert(n <= 8, "a row struct has at most 8 members; read a longer row with scan()");
  if constexpr (n == 1) {
    auto& [a] = row;
    return scan(a);
  } else if constexpr (n == 2) {
    auto& [a, b] = row;
    return scan(a, b);
  } else if constexpr (n == 3) {
    auto& [a, b, c] = row;
    return scan(a, b, c);
  } else if constexpr (n == 4) {
    auto& [a, b, c, d] = row;
    return scan(a, b, c, d);
  } else if constexpr (n == 5) {
    auto& [a, b, c, d, e] = row;
    return scan(a, b, c, d, e);
  } else if constexpr (n == 6) {
    auto& [a, b, c, d, e, f] = row;
    return scan(a, b, c, d, e, f);
  } else if constexpr (n == 7) {
    auto& [a, b, c, d, e, f, g] = row;
    return scan(a, b, c, d, e, f, g);
  } else {
    auto& [a, b, c, d, e, f, g, h] = row;
    return scan(a, b, c, d, e, f, g, h);
  }
}

// Scans into fresh variables of the given types with `scan(T&...)`; one struct type is read
// member by member, one column each.
template <typename... T, typename Scan>
Result<RowOf<T...>> scanAs(Scan&& scan) {
  if constexpr (sizeof...(T) == 1 && (RowAggregate<T> && ...)) {
    RowOf<T...> row{};
    VARN_TRY(scanMembers(row, scan));
    return row;
  } else {
    std::tuple<T...> values;
    VARN_TRY(std::apply([&](auto&... dest) { return scan(dest...); }, values));
    if constexpr (sizeof...(T) == 1) {
      return std::move(std::get<0>(values));
    } else {
      return values;
    }
  }
}

}  // namespace row_detail

// A result being read. Holds its connection until exhausted or closed. Use from one thread.
class VARN_EXPORT Rows {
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
  // The columns' names, types, sizes and nullability as the result describes them; fails once
  // the rows are closed (next() closes them when it answers false).
  Result<std::vector<ColumnType>> columnTypes() const;

  // Converts the current row's columns, one target per column, with convertAssign.
  Status scanInto(std::span<const ScanTarget> dest);
  template <typename... T>
  Status scan(T&... dest) {
    const std::array<ScanTarget, sizeof...(T)> targets{ScanTarget(&dest)...};
    return scanInto(targets);
  }

  // The current row as fresh variables of these types (one per column, converted as scan does).
  template <typename... T>
  Result<RowOf<T...>> as() {
    return row_detail::scanAs<T...>([this](auto&... dest) { return this->scan(dest...); });
  }

  // Range-for over the rows: each step is next(), the element the rows themselves, on the new
  // row. As with next(), check err() after the loop:
  //
  //   for (auto& row : *rows) { auto v = row.as<std::int64_t>(); ... }
  //   if (rows->err()) ...
  class Iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = Rows;
    explicit Iterator(Rows* rows = nullptr) : rows_(rows) {}
    Rows& operator*() const { return *rows_; }
    Iterator& operator++() {
      if (!rows_->next()) rows_ = nullptr;
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return rows_ == nullptr; }

   private:
    Rows* rows_;
  };
  Iterator begin() { return Iterator(next() ? this : nullptr); }
  std::default_sentinel_t end() const { return {}; }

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
class VARN_EXPORT Row {
 public:
  // Scans the first row and closes the result; noRows() when there is none.
  Status scanInto(std::span<const ScanTarget> dest);
  template <typename... T>
  Status scan(T&... dest) {
    const std::array<ScanTarget, sizeof...(T)> targets{ScanTarget(&dest)...};
    return scanInto(targets);
  }
  // The first row as fresh variables of these types; noRows() when there is none.
  template <typename... T>
  Result<RowOf<T...>> as() {
    return row_detail::scanAs<T...>([this](auto&... dest) { return this->scan(dest...); });
  }
  std::optional<Error> err() const;

 private:
  friend class Querier;
  friend class Stmt;
  explicit Row(Result<Rows> rows) : rows_(std::move(rows)) {}
  Result<Rows> rows_;
};

// A prepared statement. One of a DB is prepared again on whichever pooled connection runs it, and
// is safe for many threads; one of a Tx or a PinnedConn runs on that connection and ends with it.
// close() (or destruction) releases it on every connection.
class VARN_EXPORT Stmt {
 public:
  Stmt(Stmt&&) noexcept;
  Stmt& operator=(Stmt&&) noexcept;
  ~Stmt();

  Result<Rows> query(const Context& ctx, const std::vector<Value>& args = {}) const;
  Row queryRow(const Context& ctx, const std::vector<Value>& args = {}) const;
  // One row as fresh variables, as Querier::queryRow<T...>.
  template <typename T0, typename... T>
  Result<RowOf<T0, T...>> queryRow(const Context& ctx, const std::vector<Value>& args = {}) const {
    return queryRow(ctx, args).template as<T0, T...>();
  }
  Result<ExecResult> exec(const Context& ctx, const std::vector<Value>& args = {}) const;
  // Runs the statement once per row, on one connection, as few requests as the driver can. Every
  // row has the statement's argument count. Rows that fail are reported in the result's
  // `failure` and `rowCounts`; an error result means the batch as a whole failed. An empty batch
  // does nothing.
  Result<BatchResult> execBatch(const Context& ctx,
                                const std::vector<std::vector<Value>>& rows) const;
  Status close();

 private:
  friend class Querier;
  struct Shared;
  explicit Stmt(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// The statements a handle runs: DB on a pooled connection per call, Tx and PinnedConn on their
// one connection. A failure of a DB's call on a broken connection is retried on another; a Tx
// or PinnedConn has no other and reports it.
class VARN_EXPORT Querier {
 public:
  Result<Rows> query(const Context& ctx, std::string_view sql,
                     const std::vector<Value>& args = {}) const;
  Result<Rows> query(std::string_view sql, const std::vector<Value>& args = {}) const {
    return query(Context::background(), sql, args);
  }
  Row queryRow(const Context& ctx, std::string_view sql, const std::vector<Value>& args = {}) const;
  Row queryRow(std::string_view sql, const std::vector<Value>& args = {}) const {
    return queryRow(Context::background(), sql, args);
  }
  // One row as fresh variables: db.queryRow<std::int64_t, std::string>("select ...", {id}).
  template <typename T0, typename... T>
  Result<RowOf<T0, T...>> queryRow(const Context& ctx, std::string_view sql,
                                   const std::vector<Value>& args = {}) const {
    return queryRow(ctx, sql, args).template as<T0, T...>();
  }
  template <typename T0, typename... T>
  Result<RowOf<T0, T...>> queryRow(std::string_view sql,
                                   const std::vector<Value>& args = {}) const {
    return queryRow(Context::background(), sql, args).template as<T0, T...>();
  }
  Result<ExecResult> exec(const Context& ctx, std::string_view sql,
                          const std::vector<Value>& args = {}) const;
  Result<ExecResult> exec(std::string_view sql, const std::vector<Value>& args = {}) const {
    return exec(Context::background(), sql, args);
  }
  Result<Stmt> prepare(const Context& ctx, std::string_view sql) const;
  Result<Stmt> prepare(std::string_view sql) const { return prepare(Context::background(), sql); }

 protected:
  explicit Querier(std::shared_ptr<detail::Runner> runner) : runner_(std::move(runner)) {}
  std::shared_ptr<detail::Runner> runner_;
};

// A transaction on one connection, from DB::begin or PinnedConn::begin; use it from one thread.
// commit() or rollback() ends it, and either gives the connection back clean; a Tx destroyed
// while open rolls back. Once ended, every call fails, commit and rollback included. The
// context given to begin bounds begin; each call takes its own.
class VARN_EXPORT Tx : public Querier {
 public:
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;
  ~Tx();

  // A commit that fails leaves nothing of the transaction: it is rolled back.
  Status commit();
  Status rollback();

 private:
  friend class DB;
  friend class PinnedConn;
  explicit Tx(std::shared_ptr<detail::Runner> runner) : Querier(std::move(runner)) {}
  Status end(bool commit);
};

// One connection of a DB's pool kept for this handle alone, for work that lives in a session (a
// schema set, a temporary table). It goes back to the pool on close() or destruction with the
// session as it was left. Use it from one thread.
class VARN_EXPORT PinnedConn : public Querier {
 public:
  PinnedConn(PinnedConn&&) noexcept;
  PinnedConn& operator=(PinnedConn&&) noexcept;
  ~PinnedConn();

  // A transaction on this connection; the connection's own calls run inside it until it ends.
  Result<Tx> begin(const Context& ctx, const TxOptions& options = {}) const;
  Status pingContext(const Context& ctx) const;
  Status ping() const { return pingContext(Context::background()); }
  Status close();

 private:
  friend class DB;
  explicit PinnedConn(std::shared_ptr<detail::Runner> runner) : Querier(std::move(runner)) {}
};

// Pool counters, for monitoring and tests.
struct DBStats {
  int maxOpenConnections = 0;  // 0: unlimited
  int openConnections = 0;     // in use, idle, and being opened
  int inUse = 0;
  int idle = 0;
  std::int64_t waitCount = 0;               // callers that had to wait for a connection
  std::chrono::nanoseconds waitDuration{};  // the time they waited, all together
  std::int64_t acquireTimeouts = 0;         // callers given up on by the acquire timeout
  std::int64_t maxIdleClosed = 0;
  std::int64_t maxLifetimeClosed = 0;  // closed past their lifetime, on return or before hand-out
};

// A handle on one data source: a connector and a pool. Copies share the same pool.
class VARN_EXPORT DB : public Querier {
 public:
  // At most `n` connections at a time (in use plus idle); n <= 0 means no limit. Lowers the idle
  // limit to `n` when it was higher.
  void setMaxOpenConns(int n);
  // At most `n` idle connections kept (default 2); n <= 0 keeps none. Never above the open limit.
  void setMaxIdleConns(int n);
  // Connections older than `d` are closed instead of reused; d <= 0 means they never expire.
  void setConnMaxLifetime(std::chrono::nanoseconds d);
  // A call waits at most `d` for a connection (a free slot, then opening one) and then fails as
  // canceled; the caller's context still ends it earlier. d <= 0 (the default): no limit of its
  // own.
  void setConnAcquireTimeout(std::chrono::nanoseconds d);
  // A ping (of the handle or a pinned connection) ends after `d` even when the caller's context
  // has no deadline. d <= 0 (the default): no limit of its own.
  void setPingTimeout(std::chrono::nanoseconds d);

  Status pingContext(const Context& ctx) const;
  Status ping() const { return pingContext(Context::background()); }

  // A transaction on a connection of the pool, which it keeps until the transaction ends.
  Result<Tx> begin(const Context& ctx, const TxOptions& options = {}) const;
  // A connection of the pool kept for the caller until it is closed.
  Result<PinnedConn> conn(const Context& ctx) const;

  DBStats stats() const;
  // Closes the idle connections at once and the busy ones as they come back; later calls fail.
  Status close();

 private:
  friend Result<DB> openDB(std::shared_ptr<Connector> connector);
  explicit DB(std::shared_ptr<detail::DBState> state);
  detail::DBState& state() const;
};

// Finds the driver and builds its connector once, so a malformed DSN fails here. No connection
// is opened until one is needed.
VARN_EXPORT Result<DB> open(std::string_view driverName, std::string_view dsn);

// A handle on a connector the program built itself, for settings a DSN cannot carry. Fails only
// for a null connector.
VARN_EXPORT Result<DB> openDB(std::shared_ptr<Connector> connector);

}  // namespace varn::sql
