// A scripted driver for tests of the access layer and of its users: each SQL text is answered by a
// handler; the driver counts connections and notices a connection used by two callers at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "varn/sql/driver.h"

namespace varn::sql::testing {

struct FakeResult {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  std::int64_t rowsAffected = 0;
};

class FakeDriver;

class FakeRows final : public DriverRows {
 public:
  explicit FakeRows(FakeResult result) : result_(std::move(result)) {}
  const std::vector<std::string>& columns() const override { return result_.columns; }
  Status next(std::vector<Value>& dest) override {
    if (next_ >= result_.rows.size()) return endOfData();
    const auto& row = result_.rows[next_++];
    std::copy(row.begin(), row.end(), dest.begin());
    return okStatus();
  }
  Status close() override { return okStatus(); }

 private:
  FakeResult result_;
  std::size_t next_ = 0;
};

class FakeDriver : public Driver, public std::enable_shared_from_this<FakeDriver> {
 public:
  using Handler = std::function<Result<FakeResult>(std::string_view sql, std::span<const Value>)>;

  explicit FakeDriver(Handler handler) : handler_(std::move(handler)) {}

  Result<std::unique_ptr<Conn>> open(std::string_view dsn) override;
  Result<std::shared_ptr<Connector>> openConnector(std::string_view dsn) override;

  // Runs one statement; every connection calls this, so the handler sees them all.
  Result<FakeResult> answer(std::string_view sql, std::span<const Value> args) {
    {
      std::lock_guard lock(mu_);
      calls_.emplace_back(std::string(sql), std::vector<Value>(args.begin(), args.end()));
    }
    if (badAnswers > 0 && badAnswers.fetch_sub(1) > 0) return badConnection();
    return handler_(sql, args);
  }
  std::vector<std::pair<std::string, std::vector<Value>>> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> statements() const {
    std::vector<std::string> out;
    for (auto& call : calls()) out.push_back(call.first);
    return out;
  }

  // Knobs and counters, all safe to touch from any thread.
  std::atomic<int> badAnswers{0};         // the next N statements answer the bad-connection error
  std::atomic<int> badResets{0};          // the next N session resets fail
  std::atomic<bool> directQueries{true};  // false: connections only prepare (Conn's defaults run)
  std::atomic<bool> refuseConnect{false};
  std::atomic<bool> hangPings{false};          // a ping answers only when its context ends
  std::string refusal = "connection refused";  // set before connections are opened
  bool rejectDsn = false;                      // openConnector fails, as with a malformed DSN
  std::atomic<int> opened{0}, closed{0}, live{0}, maxLive{0};
  std::atomic<int> prepared{0}, stmtsClosed{0};
  std::atomic<bool> sharedUse{false};  // a connection was ever used by two callers at once
  std::string lastDsn;

 private:
  Handler handler_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::vector<Value>>> calls_;
};

class FakeStmt final : public DriverStmt {
 public:
  FakeStmt(FakeDriver& d, std::string sql) : driver_(d), sql_(std::move(sql)) {}
  Status close() override {
    ++driver_.stmtsClosed;
    return okStatus();
  }
  int numInput() const override {
    return static_cast<int>(std::count(sql_.begin(), sql_.end(), '?'));
  }
  Result<ExecResult> exec(const Context&, std::span<const Value> args) override {
    VARN_ASSIGN_OR_RETURN(auto r, driver_.answer(sql_, args));
    return ExecResult{r.rowsAffected, std::nullopt};
  }
  Result<std::unique_ptr<DriverRows>> query(const Context&, std::span<const Value> args) override {
    VARN_ASSIGN_OR_RETURN(auto r, driver_.answer(sql_, args));
    return std::unique_ptr<DriverRows>(std::make_unique<FakeRows>(std::move(r)));
  }

 private:
  FakeDriver& driver_;
  std::string sql_;
};

class FakeConn final : public Conn {
 public:
  explicit FakeConn(std::shared_ptr<FakeDriver> d) : driver_(std::move(d)) {
    ++driver_->opened;
    int now = ++driver_->live;
    for (int seen = driver_->maxLive;
         now > seen && !driver_->maxLive.compare_exchange_weak(seen, now);) {
    }
  }
  ~FakeConn() override { (void)close(); }

  Status ping(const Context& ctx) override {
    Use use(*this);
    // Bounded so that a ping nothing ends fails the test instead of hanging it.
    if (driver_->hangPings) ctx.waitUntil(Context::Clock::now() + std::chrono::seconds(30));
    if (auto err = ctx.err()) return *err;
    if (driver_->hangPings) return Error::of(ErrorKind::Other, "fake: the ping was never ended");
    return valid_ ? okStatus() : Status(badConnection());
  }
  Status close() override {
    if (closed_) return okStatus();
    closed_ = true;
    ++driver_->closed;
    --driver_->live;
    return okStatus();
  }
  Status resetSession(const Context&) override {
    if (driver_->badResets > 0 && driver_->badResets.fetch_sub(1) > 0) return badConnection();
    return okStatus();
  }
  bool isValid() const override { return valid_; }

  Result<std::unique_ptr<DriverStmt>> prepare(const Context&, std::string_view sql) override {
    Use use(*this);
    ++driver_->prepared;
    return std::unique_ptr<DriverStmt>(std::make_unique<FakeStmt>(*driver_, std::string(sql)));
  }
  Result<std::unique_ptr<DriverRows>> query(const Context& ctx, std::string_view sql,
                                            std::span<const Value> args) override {
    if (!driver_->directQueries) return Conn::query(ctx, sql, args);
    Use use(*this);
    auto r = driver_->answer(sql, args);
    if (!r.ok()) return settle(std::move(r).error());
    return std::unique_ptr<DriverRows>(std::make_unique<FakeRows>(std::move(r).value()));
  }
  Result<ExecResult> exec(const Context& ctx, std::string_view sql,
                          std::span<const Value> args) override {
    if (!driver_->directQueries) return Conn::exec(ctx, sql, args);
    Use use(*this);
    auto r = driver_->answer(sql, args);
    if (!r.ok()) return settle(std::move(r).error());
    return ExecResult{r->rowsAffected, std::nullopt};
  }

 private:
  // Marks the span of one call; two overlapping spans on one connection are a pool fault.
  struct Use {
    explicit Use(FakeConn& c) : conn(c) {
      if (conn.users_.fetch_add(1) != 0) conn.driver_->sharedUse = true;
    }
    ~Use() { conn.users_.fetch_sub(1); }
    FakeConn& conn;
  };
  Error settle(Error e) {
    if (isBadConnection(e)) valid_ = false;
    return e;
  }

  std::shared_ptr<FakeDriver> driver_;
  std::atomic<int> users_{0};
  bool valid_ = true;
  bool closed_ = false;
};

class FakeConnector final : public Connector {
 public:
  explicit FakeConnector(std::shared_ptr<FakeDriver> d) : driver_(std::move(d)) {}
  Result<std::unique_ptr<Conn>> connect(const Context& ctx) override {
    if (auto err = ctx.err()) return *err;
    if (driver_->refuseConnect) return Error::of(ErrorKind::Other, driver_->refusal);
    return std::unique_ptr<Conn>(std::make_unique<FakeConn>(driver_));
  }
  Driver& driver() override { return *driver_; }

 private:
  std::shared_ptr<FakeDriver> driver_;
};

inline Result<std::shared_ptr<Connector>> FakeDriver::openConnector(std::string_view dsn) {
  lastDsn = std::string(dsn);
  if (rejectDsn || dsn.starts_with("bad"))
    return Error::of(ErrorKind::Other, "fake: malformed DSN");
  return std::shared_ptr<Connector>(std::make_shared<FakeConnector>(shared_from_this()));
}

inline Result<std::unique_ptr<Conn>> FakeDriver::open(std::string_view dsn) {
  VARN_ASSIGN_OR_RETURN(auto connector, openConnector(dsn));
  return connector->connect(Context::background());
}

// Registers a new fake driver under a name no other test uses.
inline std::pair<std::string, std::shared_ptr<FakeDriver>> registerFake(FakeDriver::Handler h) {
  static std::atomic<int> counter{0};
  std::string name = "fake-" + std::to_string(++counter);
  auto driver = std::make_shared<FakeDriver>(std::move(h));
  (void)registerDriver(name, driver);
  return {name, driver};
}

}  // namespace varn::sql::testing
