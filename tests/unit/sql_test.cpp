/*
 * Runs the access layer against a fake driver, so no server is needed: a handler function answers
 * the SQL, and the fake counts what the layer opens, prepares and closes. A typical test opens a
 * handle with openFake(), sets pool limits on the handle or faults on the driver, and then
 * compares what the caller got with what the driver counted. Step order matters in the pool tests,
 * because a ping leaves an idle connection behind that later steps build on. The conversion and
 * time tests use neither a handle nor a driver.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "fake_sql_driver.h"
#include "varn/sql/sql.h"

namespace varn::sql {
namespace {

using namespace std::chrono_literals;
using testing::FakeDriver;
using testing::FakeResult;
using testing::registerFake;

// Answers "one" with one row, "two" with two, "none" with nothing and anything else with an error.
Result<FakeResult> numbers(std::string_view sql, std::span<const Value>) {
  // The first list holds the column names, the second the rows; the update answer below adds the
  // number of affected rows.
  if (sql == "one") return FakeResult{{"N", "NAME"}, {{Value(1), Value("a")}}};
  if (sql == "two") return FakeResult{{"N"}, {{Value(1)}, {Value(2)}}};
  if (sql == "none") return FakeResult{{"N"}, {}};
  if (sql.starts_with("update")) return FakeResult{{}, {}, 3};
  return Error::of(ErrorKind::Other, "no such table");
}

struct Opened {
  // The driver comes along with the handle so that a test can set faults and read counters after
  // opening.
  DB db;
  std::shared_ptr<FakeDriver> driver;
};

Opened openFake(FakeDriver::Handler handler = numbers) {
  // A name can be registered only once, so it comes from registerFake() and is not fixed here.
  auto [name, driver] = registerFake(std::move(handler));
  auto db = open(name, "fake://dsn");
  // This only records a failure; value() below would then end the process with the message of the
  // open error.
  EXPECT_TRUE(db.ok());
  return {std::move(db).value(), driver};
}

TEST(SqlRegistryTest, NamesAreTakenOnceAndLookedUp) {
  auto [name, driver] = registerFake(numbers);
  EXPECT_EQ(findDriver(name), driver);
  // Refused although the driver object is a new one: the name alone decides.
  EXPECT_FALSE(registerDriver(name, std::make_shared<FakeDriver>(numbers)).ok());
  EXPECT_FALSE(registerDriver("nil-driver", nullptr).ok());
  EXPECT_EQ(findDriver("no-such-driver"), nullptr);
}

TEST(SqlOpenTest, UnknownDriverAndDsnErrorsSurfaceAtOpenWithoutConnecting) {
  auto unknown = open("no-such-driver", "x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(),
            "sql: unknown driver \"no-such-driver\" (forgotten registration?)");

  auto [name, driver] = registerFake(numbers);
  auto bad = open(name, "bad dsn");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "fake: malformed DSN");
  auto good = open(name, "fake://x");
  ASSERT_TRUE(good.ok());
  // The DSN has already been handed to the driver, yet no connection exists until the first use.
  EXPECT_EQ(driver->opened, 0);
  EXPECT_EQ(driver->lastDsn, "fake://x");
}

// A program's own connector needs no driver name and no DSN; connecting waits for the first use.
TEST(SqlOpenTest, OpenDBTakesAConnectorAsItIs) {
  auto missing = openDB(nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "sql: no connector");

  auto driver = std::make_shared<FakeDriver>(numbers);
  auto db = openDB(*driver->openConnector("fake://x"));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(driver->opened, 0);
  EXPECT_TRUE(db->ping().ok());
  EXPECT_EQ(driver->opened, 1);
}

struct ConvertCase {
  const char* what;
  Value src;
  std::function<Status(const Value&)> scan;  // scans and checks, answering the scan's status
  bool ok;
};

template <typename T>
std::function<Status(const Value&)> expect(T want) {
  // The wanted value is copied into the function, which outlives this call. The comparison is made
  // only after a successful scan; the status goes back to the table loop, which judges success
  // against the row's flag.
  return [want](const Value& v) -> Status {
    T got{};
    Status s = convertAssign(v, &got);
    if (s.ok()) {
      EXPECT_EQ(got, want);
    }
    return s;
  };
}

// Only the target type matters here, as there is no value to compare.
template <typename T>
std::function<Status(const Value&)> failsInto() {
  return [](const Value& v) -> Status {
    T got{};
    return convertAssign(v, &got);
  };
}

// Offers nothing but a type name and a text, so when 12345.678 arrives in a double it was read
// from that text.
class DecimalText final : public DriverValue {
 public:
  explicit DecimalText(std::string t) : t_(std::move(t)) {}
  std::string typeName() const override { return "decimal"; }
  std::string text() const override { return t_; }

 private:
  std::string t_;
};

TEST(SqlConvertTest, ConversionRules) {
  const Time t = Time::fromCivil({2024, 2, 29, 13, 5, 9, 0}, 480);
  const auto decimal = std::make_shared<const DecimalText>("12345.678");
  using OptS = std::optional<std::string>;
  using OptD = std::optional<double>;
  using OptT = std::optional<Time>;
  // Text has to be a number from end to end: "+3" passes, "1.5 " with its blank does not. A double
  // prints as the shortest text for its value, 0.1 and not a long row of digits. 1 << 63 is
  // 9223372036854775808, one more than an int64 holds. For a bool, 0 is accepted but 2 is not.
  const ConvertCase cases[] = {
      {"text to string", Value("abc"), expect(OptS("abc")), true},
      {"bytes to string", Value(Bytes{'h', 'i'}), expect(OptS("hi")), true},
      {"int64 to string", Value(-42), expect(OptS("-42")), true},
      {"uint64 to string", Value(std::uint64_t{18446744073709551615u}),
       expect(OptS("18446744073709551615")), true},
      {"bool to string", Value(true), expect(OptS("true")), true},
      {"float to string, shortest", Value(0.1), expect(OptS("0.1")), true},
      {"time to string", Value(t), expect(OptS("2024-02-29T13:05:09+08:00")), true},
      {"decimal text to double", Value("12.50"), expect(OptD(12.5)), true},
      {"driver decimal to double", Value(decimal), expect(OptD(12345.678)), true},
      {"driver decimal to string", Value(decimal), expect(OptS("12345.678")), true},
      {"int64 to double", Value(7), expect(OptD(7.0)), true},
      {"plus sign accepted", Value("+3"), expect(OptD(3.0)), true},
      {"no number", Value("abc"), failsInto<OptD>(), false},
      {"trailing blank", Value("1.5 "), failsInto<OptD>(), false},
      {"comma decimal", Value("1,5"), failsInto<OptD>(), false},
      {"out of range", Value("1e999"), failsInto<OptD>(), false},
      {"bool is no number", Value(true), failsInto<OptD>(), false},
      {"time is no number", Value(t), failsInto<OptD>(), false},
      {"time to time", Value(t), expect(OptT(t)), true},
      {"text is no time", Value("2024-02-29 13:05:09"), failsInto<OptT>(), false},
      {"text to int64", Value("12"), expect(std::int64_t{12}), true},
      {"integral double to int64", Value(3.0), expect(std::int64_t{3}), true},
      {"fractional double to int64", Value(3.5), failsInto<std::int64_t>(), false},
      {"huge uint64 to int64", Value(std::uint64_t{1} << 63), failsInto<std::int64_t>(), false},
      {"word to bool", Value("TRUE"), expect(true), true},
      {"zero to bool", Value(0), expect(false), true},
      {"two to bool", Value(2), failsInto<bool>(), false},
      {"NULL into plain string", Value(), failsInto<std::string>(), false},
      {"NULL into plain double", Value(), failsInto<double>(), false},
  };
  for (const auto& c : cases) {
    Status s = c.scan(c.src);
    // The message is read only on failure, because error() of a successful status ends the
    // process.
    EXPECT_EQ(s.ok(), c.ok) << c.what << (s.ok() ? "" : ": " + s.error().message());
    if (!s.ok()) {
      EXPECT_EQ(s.error().kind(), ErrorKind::UnsupportedScan) << c.what;
    }
  }
}

TEST(SqlConvertTest, NullEmptiesOptionalsAndFailureLeavesTargetAlone) {
  std::optional<std::string> s = "old";
  std::optional<double> d = 1.0;
  std::optional<Time> t = Time{};
  for (ScanTarget target : {ScanTarget(&s), ScanTarget(&d), ScanTarget(&t)}) {
    EXPECT_TRUE(convertAssign(Value(), target).ok());
  }
  // True if even one of the three still held its old value.
  EXPECT_FALSE(s || d || t);
  // A driver value object that holds nothing is a NULL as well.
  d = 2.0;
  EXPECT_TRUE(convertAssign(Value(std::shared_ptr<const DriverValue>()), &d).ok());
  EXPECT_FALSE(d);
  d = 2.0;
  EXPECT_FALSE(convertAssign(Value("x"), &d).ok());
  // The 2.0 set before the failed scan is still there: text that is no number neither changes nor
  // empties the target.
  EXPECT_EQ(d, 2.0);
}

TEST(SqlTimeTest, CivilViewRoundTripsAcrossTheCalendar) {
  // The calendar's difficult spots: the last nanosecond before 1970, where rounding toward zero
  // would land on the wrong day, a year before zero, and February 29 of a century year that is a
  // leap year.
  const Time::Civil cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},           {1969, 12, 31, 23, 59, 59, 999999999},
      {-4712, 1, 1, 12, 0, 0, 0},         {9999, 12, 31, 23, 59, 59, 0},
      {2000, 2, 29, 8, 30, 0, 123000000},
  };
  for (const auto& c : cases) {
    // Offsets are minutes, on both sides of UTC; -330 is not a whole number of hours.
    for (int offset : {0, 480, -330}) {
      const Time t = Time::fromCivil(c, offset);
      const Time::Civil back = t.civil();
      EXPECT_EQ(back.year, c.year);
      EXPECT_EQ(back.month, c.month);
      EXPECT_EQ(back.day, c.day);
      EXPECT_EQ(back.hour, c.hour);
      EXPECT_EQ(back.second, c.second);
      EXPECT_EQ(back.nanos, c.nanos);
    }
  }
  // 08:00 at +08:00 is midnight UTC, the epoch itself.
  EXPECT_EQ(Time::fromCivil({1970, 1, 1, 8, 0, 0, 0}, 480).unixSeconds, 0);
  // 500 nanoseconds print as .0000005, without zeros at the end, and -90 minutes as -01:30.
  EXPECT_EQ(Time::fromCivil({2024, 1, 2, 3, 4, 5, 500}, -90).rfc3339(),
            "2024-01-02T03:04:05.0000005-01:30");
  EXPECT_EQ(Time::fromCivil({2024, 1, 2, 3, 4, 5, 0}).dateTimeText(), "2024-01-02 03:04:05");
}

TEST(SqlRowsTest, IteratesScansAndGivesTheConnectionBack) {
  auto [db, driver] = openFake();
  auto rows = db.query("two");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->columns(), std::vector<std::string>{"N"});
  std::int64_t n = 0;
  // A fresh result stands before its first row, so scanning needs a next() first and answers with
  // an error otherwise.
  EXPECT_EQ(rows->scan(n).error().message(), "sql: Scan called without calling Next");
  std::vector<std::int64_t> seen;
  while (rows->next()) {
    ASSERT_TRUE(rows->scan(n).ok());
    seen.push_back(n);
  }
  // The loop ends when next() answers false; with no error held here, that was the end of the rows
  // and not a failure.
  EXPECT_FALSE(rows->err());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
  // Nothing closed the result by hand: reading it to the end gave the connection back, and it now
  // sits idle.
  EXPECT_EQ(db.stats().inUse, 0);
  EXPECT_EQ(db.stats().idle, 1);
}

TEST(SqlRowsTest, SingleRowQueries) {
  auto [db, driver] = openFake();
  std::optional<std::string> n, name;
  ASSERT_TRUE(db.queryRow("one").scan(n, name).ok());
  EXPECT_EQ(n, "1");
  EXPECT_EQ(name, "a");

  Status none = db.queryRow("none").scan(n);
  EXPECT_EQ(none.error().kind(), ErrorKind::NoRows);
  EXPECT_EQ(none.error().message(), "sql: no rows in result set");

  // queryRow() itself reports nothing; the error of the query waits until scan() is called.
  Status failed = db.queryRow("missing").scan(n);
  EXPECT_EQ(failed.error().message(), "no such table");

  std::optional<double> number, word;
  // Column 0 converts and column 1, the text "a", does not. The message counts columns from zero.
  Status bad = db.queryRow("one").scan(number, word);
  EXPECT_EQ(bad.error().kind(), ErrorKind::UnsupportedScan);
  EXPECT_EQ(bad.error().message(),
            "sql: Scan error on column index 1, name \"NAME\": converting string (\"a\") to a "
            "float64: invalid syntax");
  EXPECT_EQ(db.queryRow("one").scan(n).error().message(),
            "sql: expected 2 destination arguments in Scan, not 1");
  // The failed scans above must give their connections back just like the successful ones.
  EXPECT_EQ(db.stats().inUse, 0);
}

TEST(SqlRowsTest, DirectQueriesFallBackToPrepareWhenTheDriverOnlyPrepares) {
  auto [db, driver] = openFake();
  driver->directQueries = false;
  std::int64_t n = 0;
  std::optional<std::string> name;
  ASSERT_TRUE(db.queryRow("one").scan(n, name).ok());
  EXPECT_EQ(db.exec("update t").value().rowsAffected, 3);
  // Each fallback prepares a statement for a single use; equal counts mean that none stays open.
  EXPECT_EQ(driver->prepared, driver->stmtsClosed);
}

TEST(SqlPoolTest, BadConnectionRetriesTwiceOnCachedThenOnANewConnection) {
  auto [db, driver] = openFake();
  // Leaves one idle connection, so the retries below begin with a cached one.
  ASSERT_TRUE(db.ping().ok());

  // Two bad answers use up the two ordinary tries; the third, on a new connection, succeeds, which
  // makes three calls.
  driver->badAnswers = 2;
  std::int64_t n = 0;
  std::optional<std::string> name;
  ASSERT_TRUE(db.queryRow("one").scan(n, name).ok());
  EXPECT_EQ(driver->calls().size(), 3u);

  // Now the last try on a new connection fails as well, and the error reaches the caller.
  driver->badAnswers = 3;
  Status s = db.queryRow("one").scan(n, name);
  EXPECT_EQ(s.error().kind(), ErrorKind::BadConnection);
  EXPECT_EQ(s.error().message(), "driver: bad connection");
  // Every broken connection was closed, none leaked.
  EXPECT_EQ(driver->opened - driver->closed, db.stats().openConnections);
  EXPECT_EQ(db.stats().openConnections, 0);
}

TEST(SqlPoolTest, FailedSessionResetDiscardsTheConnection) {
  auto [db, driver] = openFake();
  ASSERT_TRUE(db.ping().ok());
  // The idle connection is reset when it is taken again. As that fails, it is closed and the ping
  // goes through on a second connection, without the caller seeing an error.
  driver->badResets = 1;
  ASSERT_TRUE(db.ping().ok());
  EXPECT_EQ(driver->opened, 2);
  EXPECT_EQ(driver->closed, 1);
}

TEST(SqlPoolTest, IdleAndLifetimeLimits) {
  auto [db, driver] = openFake();
  // With no room for idle connections, the one used by the ping is closed as soon as it comes
  // back.
  db.setMaxIdleConns(0);
  ASSERT_TRUE(db.ping().ok());
  EXPECT_EQ(db.stats().openConnections, 0);
  EXPECT_EQ(db.stats().maxIdleClosed, 1);

  db.setMaxIdleConns(1);
  db.setConnMaxLifetime(1ms);
  ASSERT_TRUE(db.ping().ok());
  // The second connection waits idle for longer than its 1 ms lifetime, so the next ping has to
  // open a third.
  std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(db.ping().ok());
  EXPECT_EQ(driver->opened, 3);
  // At least one, not exactly one: on a slow machine a connection can outlive 1 ms during its own
  // ping.
  EXPECT_GE(db.stats().maxLifetimeClosed, 1);

  // The idle limit never exceeds the open limit.
  db.setConnMaxLifetime(0ns);
  db.setMaxIdleConns(5);
  db.setMaxOpenConns(1);
  ASSERT_TRUE(db.ping().ok());
  EXPECT_LE(db.stats().idle, 1);
}

TEST(SqlPoolTest, ManyThreadsShareAHandleWithinTheOpenLimit) {
  auto [db, driver] = openFake([](std::string_view sql, std::span<const Value> args) {
    // Makes the calls last long enough to overlap, so that six threads on two connections really
    // have to wait.
    std::this_thread::sleep_for(200us);
    return numbers(sql, args);
  });
  db.setMaxOpenConns(2);
  db.setMaxIdleConns(1);
  std::atomic<int> failures{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < 6; ++t) {
    // Each thread works on its own copy of the handle. The copies share one pool, which is why the
    // open limit below holds across all the threads.
    threads.emplace_back([&, db = db] {
      for (int i = 0; i < 25; ++i) {
        std::int64_t n = 0;
        std::optional<std::string> name;
        if (!db.queryRow("one").scan(n, name).ok()) ++failures;
      }
    });
  }
  // Destroying a jthread joins it, so the figures below are read after the last call has ended.
  threads.clear();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(driver->maxLive, 2);
  EXPECT_FALSE(driver->sharedUse);
  EXPECT_GT(db.stats().waitCount, 0);
  EXPECT_LE(db.stats().idle, 1);
}

TEST(SqlPoolTest, WaitingForAConnectionEndsWithTheContext) {
  auto [db, driver] = openFake();
  db.setMaxOpenConns(1);
  auto held = db.query("two");  // keeps the only connection busy
  ASSERT_TRUE(held.ok());

  // The held result is not closed until later, so only the deadline can end this wait.
  Context ctx = Context::background().withTimeout(20ms);
  Status s = db.pingContext(ctx);
  EXPECT_EQ(s.error().kind(), ErrorKind::Canceled);

  Context canceled = Context::background().withCancel();
  canceled.cancel();
  EXPECT_EQ(db.query(canceled, "one").error().message(), "context canceled");

  ASSERT_TRUE(held->close().ok());
  // The two calls that gave up must not have left a claim on the connection; once it is back, this
  // ping gets it.
  EXPECT_TRUE(db.ping().ok());
}

// The pool's own limits end a call whose context would let it wait for good; the caller's own
// end is still reported as the caller's. The figures count the waits and their time.
TEST(SqlPoolTest, AcquireAndPingEndAtTheirOwnTimeouts) {
  auto [db, driver] = openFake();
  db.setMaxOpenConns(1);
  {
    auto pinned = db.conn(Context::background());  // holds the only connection
    ASSERT_TRUE(pinned.ok());
    db.setConnAcquireTimeout(1ms);
    // This ping's context has no end of its own, so the pool's limit of 1 ms is what stops the
    // wait.
    Status waited = db.ping();
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().kind(), ErrorKind::Canceled);
    EXPECT_EQ(waited.error().message(),
              "sql: no connection within the pool's acquire timeout (1 ms)");
    // No connection was obtained, so nothing has been sent that a second try could repeat.
    EXPECT_TRUE(waited.error().safeToRetry());

    // An hour rules the pool's limit out: the error below can only come from the caller's context.
    db.setConnAcquireTimeout(1h);
    Context canceled = Context::background().withCancel();
    canceled.cancel();
    EXPECT_EQ(db.pingContext(canceled).error().message(), "context canceled");

    const DBStats stats = db.stats();
    EXPECT_EQ(stats.openConnections, 1);
    EXPECT_EQ(stats.inUse, 1);
    EXPECT_EQ(stats.idle, 0);
    // The call with the canceled context gave up before it began to wait, so only the first ping
    // is counted.
    EXPECT_EQ(stats.waitCount, 1);
    EXPECT_EQ(stats.acquireTimeouts, 1);
    EXPECT_GT(stats.waitDuration.count(), 0);

    driver->hangPings = true;
    db.setPingTimeout(1ms);
    // The ping limit applies to a connection the caller holds as well as to a ping through the
    // handle.
    Status hungPinned = pinned->ping();
    ASSERT_FALSE(hungPinned.ok());
    EXPECT_EQ(hungPinned.error().message(), "context deadline exceeded");
  }
  // The end of the block gave the pinned connection back; if it were still held, this ping would
  // wait for a connection instead of reaching the driver.
  Status hung = db.ping();
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error().message(), "context deadline exceeded");
  driver->hangPings = false;
  // Without the limit: a ping that answers must not depend on answering within 1 ms.
  db.setPingTimeout(0ms);
  EXPECT_TRUE(db.ping().ok());
  // Pings that ran into the ping limit are not counted as acquire timeouts.
  EXPECT_EQ(db.stats().acquireTimeouts, 1);
}

// A connection past its lifetime is closed when it would be handed out, whether it waited in the
// idle list or comes back to a caller waiting for it.
TEST(SqlPoolTest, AnExpiredConnectionIsNeverHandedOut) {
  auto [db, driver] = openFake();
  db.setMaxOpenConns(1);
  // One nanosecond has passed by the time a connection is next asked for, so each ping in the loop
  // opens a new one.
  db.setConnMaxLifetime(1ns);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(db.ping().ok());
  EXPECT_EQ(driver->opened, 3);

  auto pinned = db.conn(Context::background());
  ASSERT_TRUE(pinned.ok());
  std::jthread waiter([db = db] { EXPECT_TRUE(db.ping().ok()); });
  while (db.stats().waitCount == 0) std::this_thread::yield();
  // Closed only after the waiter is counted as waiting, so the connection comes back to a caller
  // in need of it. It has expired, so it is closed, and the waiter gets a fresh one: three from
  // the loop, the pinned one and this make five.
  ASSERT_TRUE(pinned->close().ok());
  waiter.join();
  EXPECT_EQ(driver->opened, 5);
  EXPECT_EQ(db.stats().maxLifetimeClosed, 5);
  EXPECT_EQ(driver->live, 0);
}

TEST(SqlPoolTest, ConnectErrorsAreReturnedAndFreeTheSlot) {
  auto [db, driver] = openFake();
  db.setMaxOpenConns(1);
  // With an open limit of one, a failed connect that kept its slot would leave the second ping
  // waiting with nothing to end it.
  driver->refuseConnect = true;
  EXPECT_EQ(db.ping().error().message(), "connection refused");
  driver->refuseConnect = false;
  EXPECT_TRUE(db.ping().ok());
}

TEST(SqlPoolTest, CloseEndsTheHandleAndClosesBusyConnectionsOnReturn) {
  auto [db, driver] = openFake();
  ASSERT_TRUE(db.ping().ok());
  auto rows = db.query("two");
  ASSERT_TRUE(rows.ok());
  ASSERT_TRUE(db.close().ok());
  EXPECT_EQ(db.ping().error().message(), "sql: database is closed");
  EXPECT_TRUE(rows->next());  // an open result still reads
  ASSERT_TRUE(rows->close().ok());
  // The connection behind the open result outlived close() and was closed when the result gave it
  // back.
  EXPECT_EQ(driver->closed, driver->opened);
}

TEST(SqlStmtTest, PreparedOnEachConnectionAndReleasedEverywhereOnClose) {
  auto [db, driver] = openFake([](std::string_view, std::span<const Value> args) {
    return Result<FakeResult>(FakeResult{{"ARG"}, {{args.empty() ? Value() : args[0]}}});
  });
  auto stmt = db.prepare("select ?");
  ASSERT_TRUE(stmt.ok());
  std::optional<std::string> got;
  ASSERT_TRUE(stmt->queryRow(Context::background(), {Value("x")}).scan(got).ok());
  EXPECT_EQ(got, "x");
  // The argument count is checked against the one placeholder in the statement.
  EXPECT_EQ(stmt->exec(Context::background(), {}).error().message(),
            "sql: expected 1 arguments, got 0");

  // A second connection busy elsewhere makes the statement prepare again there.
  auto busy = db.query("any");
  auto held = stmt->query(Context::background(), {Value(1)});
  ASSERT_TRUE(held.ok());
  // The busy query took the connection on which the statement was first prepared, so the held
  // query needed a second connection and a second prepare.
  EXPECT_EQ(driver->prepared, 2);
  // Puts the first connection back in the idle list, so that closing the statement finds one copy
  // idle and the other in use.
  ASSERT_TRUE(busy->close().ok());
  ASSERT_TRUE(stmt->close().ok());
  EXPECT_EQ(stmt->exec(Context::background(), {Value(1)}).error().message(),
            "sql: statement is closed");
  EXPECT_EQ(driver->stmtsClosed, 1);  // the idle connection's copy
  ASSERT_TRUE(held->close().ok());
  EXPECT_EQ(driver->stmtsClosed, 2);  // the busy one's, when it came back
}

// A driver without batches of its own runs the rows one by one and stops at the first failure;
// a failure before any row ran is the batch's own error.
TEST(SqlStmtTest, BatchesRunRowByRowByDefault) {
  auto [db, driver] = openFake([](std::string_view, std::span<const Value> args) {
    // An argument of 0 makes the row fail; another number is reported as the count of affected
    // rows, so each row can be recognized in the result.
    if (args[0] == Value(0)) return Result<FakeResult>(Error::of(ErrorKind::Other, "zero"));
    return Result<FakeResult>(FakeResult{{}, {}, *args[0].get<std::int64_t>()});
  });
  auto stmt = db.prepare("update ?");
  ASSERT_TRUE(stmt.ok());
  const Context ctx = Context::background();
  auto done = stmt->execBatch(ctx, {{Value(2)}, {Value(3)}, {Value(0)}, {Value(4)}});
  // The call counts as a success because two rows ran before the failure, so a caller has to look
  // at the failure member as well.
  ASSERT_TRUE(done.ok());
  // Rows 2 and 3 ran, the third failed and the fourth was never sent, which leaves its count at 0.
  // The sum below is 2 + 3 = 5, and the driver saw three calls.
  EXPECT_EQ(done->rowCounts, (std::vector<std::int64_t>{2, 3, BatchResult::kRowFailed, 0}));
  EXPECT_EQ(done->rowsAffected, 5);
  ASSERT_TRUE(done->failure.has_value());
  EXPECT_EQ(done->failure->message(), "zero");
  EXPECT_EQ(driver->calls().size(), 3u);

  EXPECT_FALSE(stmt->execBatch(ctx, {{Value(0)}, {Value(1)}}).ok());
  // Rows of different lengths are refused with an error about the batch as a whole, although the
  // first row would run on its own.
  EXPECT_EQ(stmt->execBatch(ctx, {{Value(1)}, {}}).error().message(),
            "sql: batch rows of 1 and 0 arguments");
  auto empty = stmt->execBatch(ctx, {});
  // A batch without rows is a success with no counts, not an error.
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->rowCounts.empty());
  EXPECT_EQ(db.stats().inUse, 0);
}

}  // namespace
}  // namespace varn::sql
