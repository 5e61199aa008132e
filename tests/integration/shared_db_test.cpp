// Several threads share one sql::DB against one varnlite: batches and queries on a pool smaller
// than the number of callers, and a call whose context is cancelled while the others run. Under
// ThreadSanitizer a data race in the pool, the connections or the cancellation watcher fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/varnlite_suite.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using sql::Value;

class SharedDbTest : public testing::VarnliteSuite {
 public:
  // Every reply waits a little, so the cancelled call is still in flight when its context ends.
  static void SetUpTestSuite() { startServer({"--fault-delay-ms", "250"}); }
};

TEST_F(SharedDbTest, ThreadsShareOneHandleAndACancelledCallLeavesTheOthersAlone) {
  ASSERT_TRUE(driver::ensureRegistered().ok());
  auto opened =
      sql::open("varn", "varn://SYSDBA:SYSDBA@" + server_->host() + ":" +
                            std::to_string(server_->port()) + "?svcConfPath=/nonexistent");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  sql::DB db = std::move(opened).value();
  db.setMaxOpenConns(3);  // fewer than the callers, so they also wait for each other
  ASSERT_TRUE(db.exec("CREATE TABLE SHARED(T INT, N INT)").ok());
  auto insert = db.prepare("INSERT INTO SHARED VALUES(?, ?)");
  ASSERT_TRUE(insert.ok()) << insert.error().message();

  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  constexpr int kRows = 5;
  std::atomic<int> failures{0};
  const Context cancellable = Context::background().withCancel();
  Status cancelled;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          std::vector<std::vector<Value>> rows;
          for (int i = 0; i < kRows; ++i) rows.push_back({Value(t), Value(round * kRows + i)});
          auto batch = insert->execBatch(Context::background(), rows);
          if (!batch.ok()) {
            ADD_FAILURE() << "batch of thread " << t << ": " << batch.error().message();
            ++failures;
          }
          // Each thread sees all of its own rows so far, whichever connection it gets.
          std::int64_t n = -1;
          Status counted =
              db.queryRow("SELECT COUNT(*) FROM SHARED WHERE T = ?", {Value(t)}).scan(n);
          if (!counted.ok() || n != (round + 1) * kRows) {
            ADD_FAILURE() << "thread " << t << " round " << round << " counted " << n;
            ++failures;
          }
        }
      });
    }
    threads.emplace_back([&] {
      std::int64_t n = 0;
      cancelled = db.queryRow(cancellable, "SELECT COUNT(*) FROM SHARED").scan(n);
    });
    // The call cannot finish before this: its reply alone waits 250 ms.
    cancellable.cancel();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(cancelled.ok());
  // The handle outlives the cancelled call: every row is there, seen through any connection.
  std::int64_t total = -1;
  ASSERT_TRUE(db.queryRow("SELECT COUNT(*) FROM SHARED").scan(total).ok());
  EXPECT_EQ(total, kThreads * kRounds * kRows);
  EXPECT_LE(db.stats().openConnections, 3);
}

// 16 threads prepare a statement each on one handle of at most 8 connections, read a row through
// it and let it go, so closes race with the calls that take the same connections from the pool.
// The rounds bound the run; VARN_STRESS_SECONDS=60 runs it for a minute instead, for a soak.
class SharedDbStressTest : public testing::VarnliteSuite {};

TEST_F(SharedDbStressTest, StatementsPreparedAndDroppedByManyThreadsOnOneHandle) {
  ASSERT_TRUE(driver::ensureRegistered().ok());
  auto opened = sql::open("varn", dsn());
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  sql::DB db = std::move(opened).value();
  db.setMaxOpenConns(8);
  db.setMaxIdleConns(8);

  constexpr int kThreads = 16;
  constexpr int kRounds = 200;
  const char* soak = std::getenv("VARN_STRESS_SECONDS");
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::seconds(soak != nullptr ? std::atoi(soak) : 0);
  std::atomic<int> failures{0};
  std::atomic<std::int64_t> calls{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0;
             soak != nullptr ? std::chrono::steady_clock::now() < until : round < kRounds;
             ++round) {
          auto stmt = db.prepare("SELECT ? + 1");
          if (!stmt.ok()) {
            ADD_FAILURE() << "prepare: " << stmt.error().message();
            ++failures;
            return;
          }
          std::int64_t n = -1;
          Status read = stmt->queryRow(Context::background(), {Value(t * 1000 + round)}).scan(n);
          if (!read.ok() || n != t * 1000 + round + 1) {
            ADD_FAILURE() << "thread " << t << " round " << round << ": "
                          << (read.ok() ? std::to_string(n) : read.error().message());
            ++failures;
            return;
          }
          ++calls;
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(calls.load(), soak != nullptr ? 1 : kThreads * kRounds);
  EXPECT_LE(db.stats().openConnections, 8);
  std::int64_t n = -1;
  EXPECT_TRUE(db.queryRow("SELECT 1").scan(n).ok());
}

}  // namespace
}  // namespace varn
