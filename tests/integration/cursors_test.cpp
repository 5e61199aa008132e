// Cursor output parameters end to end against a real varnlite: SP_OPEN_ROWS(N IN INT, C OUT
// CURSOR) hands back the rows 1..N, read through the access layer's rows (which keep the call's
// connection until closed) or, calling the driver's statement directly, its own rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "tests/integration/varnlite_suite.h"
#include "varn/sql/args.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using sql::Value;

const Context kCtx = Context::background();
constexpr const char* kOpenRows = "CALL SP_OPEN_ROWS(?, ?)";

class CursorsTest : public testing::VarnliteSuite {
 protected:
  static void SetUpTestSuite() {
    // Small pages, so that 250 rows take three fetches.
    startServer({"--rows-per-page", "100"});
  }
  void SetUp() override {
    VarnliteSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::ensureRegistered().ok());
    auto db = sql::open("varn", dsn());
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_ = std::move(db).value();
  }

  // The values of the cursor's one column, read to its end.
  static std::vector<std::int64_t> readAll(sql::Rows& rows) {
    std::vector<std::int64_t> values;
    while (rows.next()) {
      std::int64_t n = 0;
      Status scanned = rows.scan(n);
      EXPECT_TRUE(scanned.ok()) << scanned.error().message();
      values.push_back(n);
    }
    EXPECT_FALSE(rows.err().has_value()) << rows.err()->message();
    return values;
  }

  static std::vector<std::int64_t> upTo(std::int64_t n) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 1; i <= n; ++i) values.push_back(i);
    return values;
  }

  std::optional<sql::DB> db_;
};

TEST_F(CursorsTest, CursorOutputIsReadRowByRowAcrossPages) {
  // Through a prepared statement and through the connection's one-shot statement, which is freed
  // before the cursor is read; the cursor holds the connection until it is closed.
  auto stmt = db_->prepare(kOpenRows);
  ASSERT_TRUE(stmt.ok()) << stmt.error().message();
  for (bool prepared : {true, false}) {
    SCOPED_TRACE(prepared ? "prepared" : "one-shot");
    sql::Rows rows;
    auto done = prepared ? stmt->exec(kCtx, {250, sql::out(&rows)})
                         : db_->exec(kOpenRows, {250, sql::out(&rows)});
    ASSERT_TRUE(done.ok()) << done.error().message();
    ASSERT_FALSE(rows.isNull());
    EXPECT_EQ(rows.columns(), std::vector<std::string>{"N"});
    EXPECT_EQ(db_->stats().inUse, 1);
    EXPECT_EQ(readAll(rows), upTo(250));
    EXPECT_EQ(db_->stats().inUse, 0);
  }
}

TEST_F(CursorsTest, EmptyAndNullCursors) {
  sql::Rows empty;
  ASSERT_TRUE(db_->exec(kOpenRows, {0, sql::out(&empty)}).ok());
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(empty.columns(), std::vector<std::string>{"N"});
  EXPECT_TRUE(readAll(empty).empty());

  sql::Rows none;
  ASSERT_TRUE(db_->exec(kOpenRows, {Value(), sql::out(&none)}).ok());
  EXPECT_TRUE(none.isNull());
  EXPECT_FALSE(none.next());
  EXPECT_FALSE(none.err().has_value());
  EXPECT_EQ(db_->stats().inUse, 0);
}

TEST_F(CursorsTest, AnotherExecutionLeavesAnOpenCursorAlone) {
  // One connection, so both executions use the same server statement.
  auto stmt = db_->prepare(kOpenRows);
  ASSERT_TRUE(stmt.ok());
  sql::Rows first;
  sql::Rows second;
  ASSERT_TRUE(stmt->exec(kCtx, {3, sql::out(&first)}).ok());
  ASSERT_TRUE(first.next());
  ASSERT_TRUE(stmt->exec(kCtx, {5, sql::out(&second)}).ok());
  std::vector<std::int64_t> rest = readAll(first);
  EXPECT_EQ(rest, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(readAll(second), upTo(5));
}

TEST_F(CursorsTest, ClosingTheStatementLeavesItsCursorReadable) {
  auto stmt = db_->prepare(kOpenRows);
  ASSERT_TRUE(stmt.ok());
  sql::Rows rows;
  ASSERT_TRUE(stmt->exec(kCtx, {150, sql::out(&rows)}).ok());
  ASSERT_TRUE(rows.next());
  ASSERT_TRUE(stmt->close().ok());
  EXPECT_EQ(readAll(rows).size(), 149u);
  // The connection went back to the pool in working order.
  std::int64_t one = 0;
  ASSERT_TRUE(db_->queryRow("SELECT 1").scan(one).ok());
  EXPECT_EQ(one, 1);

  // The same on the driver's own statement, closed before its cursor is read at all.
  auto conn = sql::findDriver("varn")->open(dsn());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto prepared = (*conn)->prepare(kCtx, kOpenRows);
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  std::unique_ptr<sql::DriverRows> cursor;
  const std::vector<Value> args = {120, sql::out(&cursor)};
  ASSERT_TRUE((*prepared)->exec(kCtx, args).ok());
  ASSERT_NE(cursor, nullptr);
  ASSERT_TRUE((*prepared)->close().ok());
  std::vector<Value> row(1);
  std::int64_t count = 0;
  Status next = okStatus();
  while ((next = cursor->next(row)).ok()) {
    ++count;
    EXPECT_EQ(*row[0].get<std::int64_t>(), count);
  }
  EXPECT_TRUE(sql::isEndOfData(next.error())) << next.error().message();
  EXPECT_EQ(count, 120);
  EXPECT_TRUE(cursor->close().ok());
  EXPECT_TRUE((*conn)->close().ok());
}

TEST_F(CursorsTest, ACursorGoesOnlyToARowsDestination) {
  struct Discard : sql::Scanner {
    Status scan(const Value&) override { return okStatus(); }
  } scanner;
  Value value;
  std::int64_t number = 0;
  sql::Rows rows;
  const std::vector<std::pair<std::string, std::vector<Value>>> cases = {
      {"Value", {1, sql::out(&value)}},
      {"Scanner", {1, sql::out(&scanner)}},
      {"integer", {1, sql::out(&number)}},
  };
  for (const auto& [name, args] : cases) {
    auto done = db_->exec(kOpenRows, args);
    ASSERT_FALSE(done.ok()) << name;
    EXPECT_TRUE(errors::RUZE_UNSUPPORTED_OUTPARAM_TYPE.matches(done.error()))
        << name << ": " << done.error().message();
  }
  // And a rows destination takes nothing but a cursor.
  std::int64_t sum = 0;
  auto wrong = db_->exec("CALL SP_ADD(?, ?, ?)", {1, sql::inOut(&sum), sql::out(&rows)});
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(errors::RUZE_UNSUPPORTED_OUTPARAM_TYPE.matches(wrong.error()))
      << wrong.error().message();
  EXPECT_TRUE(rows.isNull());
  EXPECT_EQ(db_->stats().inUse, 0);
}

}  // namespace
}  // namespace varn
