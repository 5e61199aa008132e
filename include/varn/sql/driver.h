// The interfaces a database driver implements to plug into the access layer (varn::sql).
// The access layer owns pooling, retries and scanning; a driver only opens and serves connections.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varn/context.h"
#include "varn/export.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::sql {

class Driver;

// What a statement that returns no rows reports.
struct ExecResult {
  std::int64_t rowsAffected = 0;
  std::optional<std::int64_t> lastInsertId;  // absent when the driver does not know one
};

// What a batch of parameter rows did.
struct BatchResult {
  // One entry per row: the rows it changed, kRowFailed for a row that failed, 0 for a row that was
  // not run because the batch stopped at an earlier failure.
  static constexpr std::int64_t kRowFailed = -1;
  std::vector<std::int64_t> rowCounts;
  std::int64_t rowsAffected = 0;  // the sum of the positive counts
  // Set when rows failed; rowCounts tells which. The rows that did not fail stay done.
  std::optional<Error> failure;
};

// The isolation a transaction asks for, numbered as the wire's login request reads them. A driver
// refuses a level its server does not offer.
enum class IsolationLevel : std::int32_t {
  Default = 0,  // whatever the session has
  ReadUncommitted = 1,
  ReadCommitted = 2,
  WriteCommitted = 3,
  RepeatableRead = 4,
  Snapshot = 5,
  Serializable = 6,
  Linearizable = 7,
};

struct TxOptions {
  IsolationLevel isolation = IsolationLevel::Default;
  bool readOnly = false;  // the transaction's writes are refused
};

// A result column as its description gives it; what a driver does not know stays empty.
struct ColumnType {
  std::string name;
  std::string databaseTypeName;           // the server's name of the type: "VARCHAR", "DECIMAL"
  std::optional<std::int64_t> length;     // declared length of a character or binary type
  std::optional<std::int64_t> precision;  // digits of a decimal type
  std::optional<std::int64_t> scale;      // digits after its point
  std::optional<bool> nullable;
};

// A driver's cursor over a result. Used by one caller at a time, like its connection.
class VARN_EXPORT DriverRows {
 public:
  virtual ~DriverRows() = default;
  virtual const std::vector<std::string>& columns() const = 0;
  // The default knows the names alone.
  virtual std::vector<ColumnType> columnTypes();
  // Fills `dest` (sized to columns() by the caller) with the next row; endOfData() after the last.
  // `dest` holds the values of the row before (NULL before the first), which a driver may reuse,
  // as Value::assignText does, and must overwrite, every one.
  virtual Status next(std::vector<Value>& dest) = 0;
  virtual Status close() = 0;
};

// A result set a column holds (a CURSOR column), as a row's value. Scanning the column into
// sql::Rows hands the rows over, once; rows never handed over are closed with the value.
class VARN_EXPORT DriverRowsValue final : public DriverValue {
 public:
  explicit DriverRowsValue(std::unique_ptr<DriverRows> rows);
  ~DriverRowsValue() override;
  DriverRowsValue(const DriverRowsValue&) = delete;
  DriverRowsValue& operator=(const DriverRowsValue&) = delete;
  std::string typeName() const override { return "cursor"; }
  // A cursor has no text: read it as Rows.
  std::string text() const override { return {}; }
  Result<std::string> load() const override;
  Result<Bytes> loadBytes() const override;
  // The rows, or nullptr once they have been taken.
  std::unique_ptr<DriverRows> take() const;

 private:
  // Values are shared as const; taking the rows is the one change a holder makes.
  mutable std::unique_ptr<DriverRows> rows_;
};

// A statement prepared on one connection; lives no longer than that connection.
class VARN_EXPORT DriverStmt {
 public:
  virtual ~DriverStmt() = default;
  virtual Status close() = 0;
  // The number of placeholders, or -1 when the driver does not know; the access layer checks
  // the argument count against it.
  virtual int numInput() const = 0;
  virtual Result<ExecResult> exec(const Context& ctx, std::span<const Value> args) = 0;
  virtual Result<std::unique_ptr<DriverRows>> query(const Context& ctx,
                                                    std::span<const Value> args) = 0;
  // Runs the statement once per row. The default executes the rows one by one and stops at the
  // first that fails; a driver that can send many rows in one request overrides it. An error
  // result means the batch as a whole failed (nothing, or nothing known, was done).
  virtual Result<BatchResult> execBatch(const Context& ctx,
                                        std::span<const std::vector<Value>> rows);
};

// One live session, used by one caller at a time (the pool guarantees it).
class VARN_EXPORT Conn {
 public:
  virtual ~Conn() = default;
  virtual Status ping(const Context& ctx) = 0;
  virtual Status close() = 0;
  // Called by the pool before a connection is reused; a failure discards it.
  virtual Status resetSession(const Context& ctx) = 0;
  // False once the session is known to be broken; the pool then drops it.
  virtual bool isValid() const = 0;
  // Whether each statement run outside begin() commits as it ends. One that does not (a session
  // whose driver was told not to) keeps its work until a commit, so the pool's one-call handles
  // refuse to run on it, and closing a pinned connection rolls back what it left.
  virtual bool autoCommits() const { return true; }

  // A driver that can prepare overrides this; the default answers that it cannot.
  virtual Result<std::unique_ptr<DriverStmt>> prepare(const Context& ctx, std::string_view sql);
  // Direct execution. The defaults prepare, run and close a statement; a driver overrides them
  // when the server can execute a text without a prepare round trip.
  virtual Result<std::unique_ptr<DriverRows>> query(const Context& ctx, std::string_view sql,
                                                    std::span<const Value> args);
  virtual Result<ExecResult> exec(const Context& ctx, std::string_view sql,
                                  std::span<const Value> args);

  // From begin until commit or rollback every statement of this connection runs in one
  // transaction; both end it and leave the connection as it was before begin. The defaults
  // answer that the driver has no transactions.
  virtual Status begin(const Context& ctx, const TxOptions& options);
  virtual Status commit();
  virtual Status rollback();
};

// Everything needed to open connections for one data source name; built once per handle.
class VARN_EXPORT Connector {
 public:
  virtual ~Connector() = default;
  virtual Result<std::unique_ptr<Conn>> connect(const Context& ctx) = 0;
  virtual Driver& driver() = 0;
};

class VARN_EXPORT Driver {
 public:
  virtual ~Driver() = default;
  // Builds a connector for `dsn` and opens one connection with it.
  virtual Result<std::unique_ptr<Conn>> open(std::string_view dsn) = 0;
  // Builds a connector for `dsn`: DSN and configuration errors surface here.
  virtual Result<std::shared_ptr<Connector>> openConnector(std::string_view dsn) = 0;
};

// Process-wide registry of drivers by name. Registering a name twice replaces nothing and fails.
VARN_EXPORT Status registerDriver(std::string name, std::shared_ptr<Driver> driver);
VARN_EXPORT std::shared_ptr<Driver> findDriver(std::string_view name);

// The access layer's distinguished error: the pool discards the connection and retries.
inline Error badConnection() {
  return Error::of(ErrorKind::BadConnection, "driver: bad connection");
}
inline bool isBadConnection(const Error& e) {
  return e.kind() == ErrorKind::BadConnection;
}

// What Rows::next answers after the last row.
inline Error endOfData() {
  return Error::of(ErrorKind::EndOfData, "EOF");
}
inline bool isEndOfData(const Error& e) {
  return e.kind() == ErrorKind::EndOfData;
}

}  // namespace varn::sql
