// Read/write separation against a varnlite primary and standby on one database: reads spread by
// rwPercent, writes that never reach the standby, session changes run on both servers, reads
// that go on on the standby while the primary is away, a read the standby cannot answer run
// again on the primary, and a lost standby won back (and said so in the log, the statistics and
// the trace). Which server ran a statement is what V$INSTANCE says. Figures are printed for the
// record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/observe/log/log_writer.h"
#include "driver/observe/stat/stat_records.h"
#include "tests/integration/varnlite_cluster.h"
#include "varn/sql/sql.h"
#include "varn/trace.h"
#include "varn/varn.h"

namespace varn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::VarnliteCluster;

class ReadWriteTest : public testing::VarnliteClusterSuite<1> {
 protected:
  // A handle of one read/write connection to the primary. Each test takes its own rwPercent, as
  // the spread is counted per primary and percentage for the whole process.
  static sql::DB rwDb(const std::string& options) {
    auto db =
        sql::open("varn", "varn://SYSDBA:SYSDBA@" + cluster_->address(VarnliteCluster::kPrimary) +
                              "?svcConfPath=/nonexistent/varn_svc.conf&rwSeparate=1&" + options);
    EXPECT_TRUE(db.ok()) << db.error().message();
    db->setMaxOpenConns(1);
    return std::move(db).value();
  }
  static sql::DB directDb(std::size_t member) {
    auto db = sql::open("varn", "varn://SYSDBA:SYSDBA@" + cluster_->address(member) +
                                    "?svcConfPath=/nonexistent/varn_svc.conf");
    EXPECT_TRUE(db.ok()) << db.error().message();
    return std::move(db).value();
  }
  static std::map<std::string, int> spread(const sql::DB& db, int reads) {
    std::map<std::string, int> seen;
    for (int i = 0; i < reads; ++i) ++seen[whoAnswers(db)];
    return seen;
  }
};

TEST_F(ReadWriteTest, ReadsAreSpreadByRwPercent) {
  struct Case {
    int percent;
    int reads;
    int onPrimary;
  };
  for (const Case& c : {Case{25, 40, 10}, Case{0, 20, 0}, Case{100, 20, 20}, Case{50, 40, 20}}) {
    sql::DB db = rwDb("rwPercent=" + std::to_string(c.percent));
    std::map<std::string, int> seen = spread(db, c.reads);
    EXPECT_EQ(seen["PRIMARY"], c.onPrimary) << c.percent << "%";
    EXPECT_EQ(seen["STANDBY1"], c.reads - c.onPrimary) << c.percent << "%";
    std::cout << "[figures] rwPercent " << c.percent << ": " << c.reads << " reads, "
              << seen["PRIMARY"] << " on the primary, " << seen["STANDBY1"] << " on the standby\n";
  }
}

// Every way of writing goes to the primary (the standby would refuse it); a prepared read may go
// to the standby and finds what the primary committed.
TEST_F(ReadWriteTest, WritesNeverReachTheStandby) {
  sql::DB db = rwDb("rwPercent=0");
  ASSERT_TRUE(db.exec("CREATE TABLE ROUTED(N INT)").ok());
  EXPECT_EQ(whoAnswers(db), "STANDBY1");
  auto written = db.exec("INSERT INTO ROUTED VALUES(1)");
  EXPECT_TRUE(written.ok()) << written.error().message();
  auto insert = db.prepare("INSERT INTO ROUTED VALUES(?)");
  ASSERT_TRUE(insert.ok()) << insert.error().message();
  EXPECT_TRUE(insert->exec(Context::background(), {2}).ok());
  auto batch = insert->execBatch(Context::background(), {{3}, {4}});
  EXPECT_TRUE(batch.ok()) << batch.error().message();
  // A change sent as a query is refused before it runs, wherever it was routed.
  auto updated = db.query("UPDATE ROUTED SET N = N + 10 WHERE N = 4");
  EXPECT_FALSE(updated.ok());
  auto count = db.prepare("SELECT COUNT(*), MAX(N) FROM ROUTED");
  ASSERT_TRUE(count.ok()) << count.error().message();
  std::int64_t n = 0, top = 0;
  ASSERT_TRUE(count->queryRow(Context::background()).scan(n, top).ok());
  EXPECT_EQ(n, 4);
  EXPECT_EQ(top, 4);
  EXPECT_EQ(whoAnswers(db), "STANDBY1");
}

// Session changes run on both sessions: a parameter set through the read/write connection is set
// on both servers.
TEST_F(ReadWriteTest, SessionChangesAreRunOnBothServers) {
  sql::DB db = rwDb("rwPercent=1");
  ASSERT_TRUE(db.exec("SP_SET_PARA_VALUE(1, 'RW_MIRRORED', 42)").ok());
  for (std::size_t member = 0; member < cluster_->size(); ++member) {
    std::string value;
    Status st = directDb(member).queryRow("SELECT SF_GET_PARA_VALUE(1, 'RW_MIRRORED')").scan(value);
    ASSERT_TRUE(st.ok()) << st.error().message();
    EXPECT_EQ(value, "42") << cluster_->instanceName(member);
  }
}

// rwHA: a query that finds no rows on the standby is run again on the primary.
TEST_F(ReadWriteTest, WithRwHAAReadWithoutRowsOnTheStandbyRunsOnThePrimary) {
  sql::DB db = rwDb("rwPercent=2&rwHA=1");
  std::string name;
  Status st =
      db.queryRow("SELECT INSTANCE_NAME FROM V$INSTANCE WHERE MODE$ = 'PRIMARY'").scan(name);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(name, "PRIMARY");
}

// The primary goes away: reads go on on the standby, a write fails, and once the primary is back
// the pool's next connection writes again.
TEST_F(ReadWriteTest, ReadsContinueOnTheStandbyWhileThePrimaryIsAway) {
  sql::DB db = rwDb("rwPercent=0");
  ASSERT_EQ(whoAnswers(db), "STANDBY1");
  cluster_->kill(VarnliteCluster::kPrimary);
  constexpr int kReads = 50;
  int failed = 0;
  for (int i = 0; i < kReads; ++i) {
    if (whoAnswers(db) != "STANDBY1") ++failed;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_FALSE(db.exec("CREATE TABLE WHILE_AWAY(N INT)").ok());
  ASSERT_TRUE(cluster_->restart(VarnliteCluster::kPrimary)) << cluster_->failure();
  const auto restarted = Clock::now();
  auto written = db.exec("CREATE TABLE AFTER_RETURN(N INT)");
  EXPECT_TRUE(written.ok()) << written.error().message();
  std::cout
      << "[figures] primary away: " << kReads << " reads on the standby, " << failed
      << " failures; first write "
      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted).count()
      << " ms after the restart\n";
}

// The standby goes away: reads run on the primary without a failure, and the standby is won
// back within rwStandbyRecoverTime once it returns.
TEST_F(ReadWriteTest, ALostStandbyIsReplacedByThePrimaryAndWonBack) {
  sql::DB db = rwDb("rwPercent=0&rwStandbyRecoverTime=200");
  ASSERT_EQ(whoAnswers(db), "STANDBY1");
  cluster_->kill(1);
  std::map<std::string, int> whileAway = spread(db, 20);
  EXPECT_EQ(whileAway["PRIMARY"], 20);
  ASSERT_TRUE(cluster_->restart(1)) << cluster_->failure();
  const auto restarted = Clock::now();
  std::string answer;
  int reads = 0;
  while ((answer = whoAnswers(db)) != "STANDBY1" && Clock::now() - restarted < 5s) {
    ASSERT_EQ(answer, "PRIMARY");
    ++reads;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(answer, "STANDBY1");
  std::cout
      << "[figures] standby away: 20 reads served by the primary, 0 failures; standby back "
      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted).count()
      << " ms after its restart (" << reads << " reads on the primary meanwhile)\n";
}

// A transaction whose reads went to the standby does not go on on the primary when the standby
// breaks: that would be the session switch that ends a transaction. The read and the commit fail
// with the lost-transaction error; the next transaction runs as usual.
TEST_F(ReadWriteTest, AStandbyLostInsideATransactionEndsIt) {
  sql::DB db = rwDb("rwPercent=0&rwStandbyRecoverTime=200");
  auto tx = db.begin(Context::background());
  ASSERT_TRUE(tx.ok()) << tx.error().message();
  std::string name;
  ASSERT_TRUE(tx->queryRow(kWhoAnswers).scan(name).ok());
  ASSERT_EQ(name, "STANDBY1");
  cluster_->kill(1);
  Status read = tx->queryRow(kWhoAnswers).scan(name);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(errors::RUZE_TRANSACTION_LOST.matches(read.error())) << read.error().message();
  Status committed = tx->commit();
  ASSERT_FALSE(committed.ok());
  EXPECT_TRUE(errors::RUZE_TRANSACTION_LOST.matches(committed.error()))
      << committed.error().message();
  ASSERT_TRUE(cluster_->restart(1)) << cluster_->failure();
  auto next = db.begin(Context::background());
  ASSERT_TRUE(next.ok()) << next.error().message();
  EXPECT_TRUE(next->queryRow(kWhoAnswers).scan(name).ok());
  EXPECT_TRUE(next->commit().ok());
}

// Standby events as a tracer sees them: the operation, the standby's address, whether it failed.
class StandbyTracer final : public driver::Tracer {
 public:
  struct Seen {
    driver::TraceOperation operation;
    std::string server;
    bool failed;
  };
  void start(const driver::TraceEvent&) override {}
  void end(const driver::TraceEvent& event, std::chrono::nanoseconds, const Error* error) override {
    if (event.operation != driver::TraceOperation::StandbyLost &&
        event.operation != driver::TraceOperation::StandbyRecover) {
      return;
    }
    std::lock_guard lock(mu_);
    seen_.push_back({event.operation, std::string(event.server), error != nullptr});
  }
  int count(driver::TraceOperation operation, const std::string& server, bool failed) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const Seen& s : seen_) {
      n += s.operation == operation && s.failed == failed && (server.empty() || s.server == server);
    }
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
};

// An operator sees a standby go and come back: the loss as an ERROR line, the failed tries while
// it is away and the recovery as INFO lines, each counted in the primary's statistics record and
// reported to the tracer.
TEST_F(ReadWriteTest, StandbyLossAndRecoveryAreLoggedCountedAndTraced) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("rw-standby-log-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto tracer = std::make_shared<StandbyTracer>();
  driver::setTracer(tracer);
  const std::string standby = cluster_->address(1);
  {
    sql::DB db = rwDb("rwPercent=0&rwStandbyRecoverTime=1&statEnable=true&logLevel=info&logDir=" +
                      dir.string());
    ASSERT_EQ(whoAnswers(db), "STANDBY1");
    std::shared_ptr<driver::observe::ConnectionStat> stat;
    for (const auto& each : driver::observe::StatStore::instance().connectionStats()) {
      if (each->url == cluster_->address(VarnliteCluster::kPrimary)) stat = each;
    }
    ASSERT_NE(stat, nullptr);
    cluster_->kill(1);
    EXPECT_EQ(whoAnswers(db), "PRIMARY");
    EXPECT_EQ(stat->standbyLostCount.load(), 1);
    // Every call tries again (rwStandbyRecoverTime=1) and fails while the standby is away.
    for (int i = 0; i < 5000 && stat->standbyRecoverErrorCount.load() == 0; ++i) {
      ASSERT_EQ(whoAnswers(db), "PRIMARY");
    }
    EXPECT_GE(stat->standbyRecoverErrorCount.load(), 1);
    EXPECT_EQ(stat->standbyRecoverCount.load(), 0);
    ASSERT_TRUE(cluster_->restart(1)) << cluster_->failure();
    std::string answer;
    for (int i = 0; i < 5000 && (answer = whoAnswers(db)) != "STANDBY1"; ++i) {
      ASSERT_EQ(answer, "PRIMARY");
    }
    ASSERT_EQ(answer, "STANDBY1");
    EXPECT_EQ(stat->standbyRecoverCount.load(), 1);
    EXPECT_EQ(stat->standbyLostCount.load(), 1);
  }
  driver::setTracer(nullptr);
  EXPECT_EQ(tracer->count(driver::TraceOperation::StandbyLost, standby, true), 1);
  EXPECT_GE(tracer->count(driver::TraceOperation::StandbyRecover, "", true), 1);
  EXPECT_EQ(tracer->count(driver::TraceOperation::StandbyRecover, standby, false), 1);

  driver::observe::LogWriter::instance().flush();
  std::string log;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    log.append(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove_all(dir);
  const auto lost = log.find("standby lost: " + standby);
  ASSERT_NE(lost, std::string::npos) << log;
  EXPECT_EQ(log.rfind("[ERROR", lost), log.rfind('[', lost)) << log;
  EXPECT_NE(log.find("standby recovery failed", lost), std::string::npos) << log;
  EXPECT_NE(log.find("standby recovered: " + standby, lost), std::string::npos) << log;
}

}  // namespace
}  // namespace varn
