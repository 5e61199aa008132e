// Transactions of the access layer against the real varnlite: what a transaction commits is seen
// by every other session and what it rolls back or abandons by none, a connection comes back to
// the pool as it was before the transaction, read-only transactions refuse writes, the
// auto-commit property means what it says, and a deadline during a transaction's statement ends
// it with kind Canceled.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "driver/errors.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn {
namespace {

using namespace std::chrono_literals;
using sql::Value;

class TxTest : public testing::VarnliteSuite {
 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    ASSERT_TRUE(driver::ensureRegistered().ok());
    db_.emplace(open());
    // One connection: whatever a transaction leaves behind, the next call meets it.
    db_->setMaxOpenConns(1);
    table_ = "T_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(db_->exec("CREATE TABLE " + table_ + "(ID INT, NAME VARCHAR(20))").ok());
  }
  void TearDown() override {
    if (db_) (void)db_->close();
  }

  static sql::DB open(const std::string& options = "") {
    auto opened = sql::open("varn", "varn://SYSDBA:SYSDBA@" + server_->host() + ":" +
                                        std::to_string(server_->port()) +
                                        (options.empty() ? "" : "?" + options));
    EXPECT_TRUE(opened.ok()) << opened.error().message();
    return std::move(opened).value();
  }

  // The rows of the table as another session sees them.
  std::int64_t countElsewhere() const {
    sql::DB other = open();
    std::int64_t n = -1;
    Status counted = other.queryRow("SELECT COUNT(*) FROM " + table_).scan(n);
    EXPECT_TRUE(counted.ok()) << counted.error().message();
    return n;
  }

  std::string insert() const { return "INSERT INTO " + table_ + " VALUES(?, ?)"; }

  std::optional<sql::DB> db_;
  std::string table_;
};

TEST_F(TxTest, CommitKeepsRollbackAndAbandonDiscardAndTheConnectionComesBackClean) {
  {
    auto tx = db_->begin(Context::background());
    ASSERT_TRUE(tx.ok()) << tx.error().message();
    ASSERT_TRUE(tx->exec(insert(), {1, "kept"}).ok());
    EXPECT_EQ(countElsewhere(), 0);  // not yet committed
    Status committed = tx->commit();
    ASSERT_TRUE(committed.ok()) << committed.error().message();
  }
  EXPECT_EQ(countElsewhere(), 1);
  {
    auto tx = db_->begin(Context::background());
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->exec(insert(), {2, "rolled back"}).ok());
    ASSERT_TRUE(tx->rollback().ok());
  }
  {
    auto tx = db_->begin(Context::background());
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->exec(insert(), {3, "abandoned"}).ok());
  }  // destroyed while open
  EXPECT_EQ(countElsewhere(), 1);
  EXPECT_EQ(db_->stats().idle, 1);
  // The same connection, in auto-commit again: another session sees the row at once, and is not
  // kept waiting by a transaction left open.
  ASSERT_TRUE(db_->exec(insert(), {4, "auto"}).ok());
  EXPECT_EQ(countElsewhere(), 2);
}

TEST_F(TxTest, EveryFormRunsInsideTheTransaction) {
  auto tx = db_->begin(Context::background());
  ASSERT_TRUE(tx.ok());
  const Context ctx = Context::background().withTimeout(30s);
  ASSERT_TRUE(tx->exec(insert(), {1, "a"}).ok());
  ASSERT_TRUE(tx->exec(ctx, "INSERT INTO " + table_ + " VALUES(2, 'b')").ok());
  auto stmt = tx->prepare(ctx, insert());
  ASSERT_TRUE(stmt.ok()) << stmt.error().message();
  ASSERT_TRUE(stmt->exec(ctx, {3, "c"}).ok());
  auto batch = stmt->execBatch(ctx, {{4, "d"}, {5, "e"}});
  ASSERT_TRUE(batch.ok()) << batch.error().message();
  std::int64_t n = 0;
  ASSERT_TRUE(tx->queryRow("SELECT COUNT(*) FROM " + table_).scan(n).ok());
  EXPECT_EQ(n, 5);
  auto rows = tx->query(ctx, "SELECT NAME FROM " + table_ + " WHERE ID > ?", {3});
  ASSERT_TRUE(rows.ok());
  int seen = 0;
  while (rows->next()) ++seen;
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(countElsewhere(), 0);
  ASSERT_TRUE(tx->rollback().ok());
  EXPECT_EQ(countElsewhere(), 0);
  // The transaction's statement ended with it.
  EXPECT_FALSE(stmt->exec(ctx, {6, "f"}).ok());
}

TEST_F(TxTest, AnEndedTransactionRefusesEverythingClearly) {
  auto tx = db_->begin(Context::background());
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(tx->commit().ok());
  const std::string ended = "sql: transaction has already been committed or rolled back";
  Status again = tx->commit();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), ended);
  EXPECT_EQ(tx->rollback().error().message(), ended);
  auto late = tx->exec(insert(), {1, "late"});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), ended);
  EXPECT_EQ(countElsewhere(), 0);
}

TEST_F(TxTest, ReadOnlyTransactionRefusesWritesAndTheSessionWritesAgainAfterIt) {
  ASSERT_TRUE(db_->exec(insert(), {1, "before"}).ok());
  auto tx = db_->begin(Context::background(), {.readOnly = true});
  ASSERT_TRUE(tx.ok()) << tx.error().message();
  std::int64_t n = 0;
  ASSERT_TRUE(tx->queryRow("SELECT COUNT(*) FROM " + table_).scan(n).ok());
  EXPECT_EQ(n, 1);
  for (const std::string& write :
       {"INSERT INTO " + table_ + " VALUES(2, 'x')", "UPDATE " + table_ + " SET ID = 9",
        "DELETE FROM " + table_, "CREATE TABLE " + table_ + "_2(A INT)"}) {
    auto refused = tx->exec(write);
    ASSERT_FALSE(refused.ok()) << write;
    EXPECT_NE(refused.error().message().find("read-only"), std::string::npos)
        << refused.error().message();
  }
  ASSERT_TRUE(tx->commit().ok());
  auto written = db_->exec(insert(), {3, "after"});
  EXPECT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(countElsewhere(), 2);
}

TEST_F(TxTest, IsolationLevelsTheServerOffersAndOneItDoesNot) {
  for (sql::IsolationLevel level :
       {sql::IsolationLevel::ReadUncommitted, sql::IsolationLevel::ReadCommitted,
        sql::IsolationLevel::RepeatableRead, sql::IsolationLevel::Serializable}) {
    auto tx = db_->begin(Context::background(), {.isolation = level});
    ASSERT_TRUE(tx.ok()) << static_cast<int>(level) << ": " << tx.error().message();
    ASSERT_TRUE(tx->exec(insert(), {static_cast<int>(level), "x"}).ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(countElsewhere(), 4);
  auto refused = db_->begin(Context::background(), {.isolation = sql::IsolationLevel::Snapshot});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_TRAN_ISOLATION.matches(refused.error()))
      << refused.error().message();
}

TEST_F(TxTest, AutoCommitOffLeavesChangesUncommittedUntilTheSessionCommits) {
  sql::DB manual = open("autoCommit=false");
  auto conn = manual.conn(Context::background());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  ASSERT_TRUE(conn->exec(insert(), {1, "pending"}).ok());
  EXPECT_EQ(countElsewhere(), 0);
  ASSERT_TRUE(conn->exec("COMMIT").ok());
  EXPECT_EQ(countElsewhere(), 1);
  ASSERT_TRUE(conn->exec(insert(), {2, "dropped"}).ok());
  ASSERT_TRUE(conn->exec("ROLLBACK").ok());
  EXPECT_EQ(countElsewhere(), 1);
  // A transaction of such a handle commits as any other.
  auto tx = manual.begin(Context::background());
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(tx->exec(insert(), {3, "committed"}).ok());
  ASSERT_TRUE(tx->commit().ok());
  EXPECT_EQ(countElsewhere(), 2);
}

// On the pool itself nothing could ever commit a call's work: the call is refused before it runs,
// and a pinned connection closed with work left rolls it back, so the write lock does not go
// back to the pool with it and the next transaction on that session is its own.
TEST_F(TxTest, AutoCommitOffWorkNeverGoesBackToThePoolUncommitted) {
  sql::DB manual = open("autoCommit=false");
  manual.setMaxOpenConns(1);
  auto refused = manual.exec(insert(), {1, "refused"});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("autoCommit=false"), std::string::npos)
      << refused.error().message();
  std::int64_t n = -1;
  EXPECT_FALSE(manual.queryRow("SELECT COUNT(*) FROM " + table_).scan(n).ok());
  auto stmt = manual.prepare(insert());
  ASSERT_TRUE(stmt.ok()) << stmt.error().message();
  EXPECT_FALSE(stmt->exec(Context::background(), {Value(2), Value("refused")}).ok());
  EXPECT_EQ(countElsewhere(), 0);

  {
    auto conn = manual.conn(Context::background());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec(insert(), {3, "left"}).ok());
  }  // closed without a commit
  // Another handle writes at once: no lock was left behind.
  ASSERT_TRUE(db_->exec(insert(), {4, "elsewhere"}).ok());
  auto tx = manual.begin(Context::background());
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(tx->exec(insert(), {5, "committed"}).ok());
  ASSERT_TRUE(tx->commit().ok());
  EXPECT_EQ(countElsewhere(), 2);
  std::string name;
  ASSERT_TRUE(db_->queryRow("SELECT MIN(NAME) FROM " + table_).scan(name).ok());
  EXPECT_EQ(name, "committed");
}

TEST_F(TxTest, PinnedConnectionKeepsItsSessionAndCarriesATransaction) {
  db_->setMaxOpenConns(2);
  auto conn = db_->conn(Context::background());
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->exec("CREATE TEMP TABLE SCRATCH(A INT)").ok());
  ASSERT_TRUE(conn->exec("INSERT INTO SCRATCH VALUES(1)").ok());
  std::int64_t n = 0;
  ASSERT_TRUE(conn->queryRow("SELECT COUNT(*) FROM SCRATCH").scan(n).ok());  // same session
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(conn->ping().ok());
  {
    auto tx = conn->begin(Context::background());
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->exec(insert(), {1, "pinned"}).ok());
  }  // abandoned: rolled back, and the pinned connection stays pinned
  ASSERT_TRUE(conn->queryRow("SELECT COUNT(*) FROM SCRATCH").scan(n).ok());
  EXPECT_EQ(countElsewhere(), 0);
  ASSERT_TRUE(conn->close().ok());
  EXPECT_FALSE(conn->exec("SELECT 1").ok());
  EXPECT_EQ(db_->stats().inUse, 0);
}

// The server keeps 4096 statements per session: a statement closed, or dropped, on a pinned
// connection must give its handle back at once, or the session stops preparing after that many.
TEST_F(TxTest, StatementsClosedOnAPinnedConnectionFreeTheirServerHandles) {
  auto conn = db_->conn(Context::background());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  constexpr int kCycles = 4096 + 8;
  for (int i = 0; i < kCycles; ++i) {
    auto stmt = conn->prepare("SELECT ? + 1");
    ASSERT_TRUE(stmt.ok()) << "cycle " << i << ": " << stmt.error().message();
    std::int64_t n = -1;
    ASSERT_TRUE(stmt->queryRow(Context::background(), {Value(i)}).scan(n).ok()) << "cycle " << i;
    ASSERT_EQ(n, i + 1);
    if (i % 2 == 0) {
      ASSERT_TRUE(stmt->close().ok());  // the odd ones are dropped
    }
  }
  std::int64_t n = -1;
  EXPECT_TRUE(conn->queryRow("SELECT 1").scan(n).ok());
  // A statement whose result is still being read lives until the result ends.
  auto stmt = conn->prepare("SELECT ? + 1");
  ASSERT_TRUE(stmt.ok());
  auto rows = stmt->query(Context::background(), {Value(1)});
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_TRUE(stmt->close().ok());
  ASSERT_TRUE(rows->next());
  ASSERT_TRUE(rows->scan(n).ok());
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(rows->close().ok());
  EXPECT_TRUE(conn->queryRow("SELECT 1").scan(n).ok());
}

// Every reply after login comes late, so a statement is still running when its deadline passes.
class TxDeadlineTest : public TxTest {
 public:
  static void SetUpTestSuite() { startServer({"--fault-delay-ms", "500"}); }
};

TEST_F(TxDeadlineTest, DeadlineDuringAStatementIsCanceledAndNothingIsKept) {
  auto tx = db_->begin(Context::background());
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(tx->exec(insert(), {1, "lost"}).ok());
  auto late = tx->exec(Context::background().withTimeout(100ms), insert(), {2, "late"});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().kind(), ErrorKind::Canceled) << late.error().message();
  EXPECT_FALSE(tx->commit().ok());  // the session went with the deadline
  EXPECT_EQ(db_->stats().openConnections, 0);
  EXPECT_EQ(countElsewhere(), 0);
}

}  // namespace
}  // namespace varn
