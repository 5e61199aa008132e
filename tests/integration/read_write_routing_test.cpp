// Read/write separation over a varnlite primary and two standbys: a transaction's reads stay with
// its writes, every way of choosing the standby, routing by transaction state alone, and a
// standby of another database refused. Which server ran a statement is what V$INSTANCE says.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/filters/rw_counter.h"
#include "tests/integration/varnlite_cluster.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::VarnliteCluster;

constexpr const char* kNoServiceFile = "svcConfPath=/nonexistent/varn_svc.conf";

std::int64_t countOf(const sql::Querier& on, const std::string& table) {
  std::int64_t n = -1;
  Status st = on.queryRow("SELECT COUNT(*) FROM " + table).scan(n);
  EXPECT_TRUE(st.ok()) << st.error().message();
  return n;
}

class ReadWriteRoutingTest : public testing::VarnliteClusterSuite<2> {
 protected:
  // One read/write connection (mode 1 unless `options` names another); `host` is the primary's
  // address or the name of a group given in `options`. rwPercent 0 sends every read that may go
  // to a standby there.
  static sql::DB rwDb(const std::string& options, const std::string& host = "") {
    auto db =
        sql::open("varn", "varn://SYSDBA:SYSDBA@" +
                              (host.empty() ? cluster_->address(VarnliteCluster::kPrimary) : host) +
                              "?" + kNoServiceFile + "&rwSeparate=1&" + options);
    EXPECT_TRUE(db.ok()) << db.error().message();
    db->setMaxOpenConns(1);
    return std::move(db).value();
  }
  static bool isStandby(const std::string& name) {
    return name == "STANDBY1" || name == "STANDBY2";
  }
};

// Inside a transaction every read after a write runs where the write ran and sees it; once the
// transaction ends, reads go back to a standby and see what it committed (or not, after a
// rollback). A transaction may begin with a read on a standby: its writes still go to the
// primary, and the reads after them follow.
TEST_F(ReadWriteRoutingTest, ReadsInsideATransactionSeeItsOwnWrites) {
  struct Case {
    const char* name;
    bool readFirst;
    bool commit;
  };
  int table = 0;
  for (const Case& c :
       {Case{"write first, commit", false, true}, Case{"write first, rollback", false, false},
        Case{"read first, commit", true, true}, Case{"read first, rollback", true, false}}) {
    SCOPED_TRACE(c.name);
    sql::DB db = rwDb("rwPercent=0");
    const std::string t = "IN_TRX" + std::to_string(++table);
    ASSERT_TRUE(db.exec("CREATE TABLE " + t + "(N INT)").ok());
    ASSERT_TRUE(db.exec("INSERT INTO " + t + " VALUES(1)").ok());
    const std::string before = whoAnswers(db);
    ASSERT_TRUE(isStandby(before)) << before;
    auto tx = db.begin(Context::background());
    ASSERT_TRUE(tx.ok()) << tx.error().message();
    if (c.readFirst) {
      EXPECT_EQ(countOf(*tx, t), 1);
    }
    auto written = tx->exec("INSERT INTO " + t + " VALUES(2)");
    ASSERT_TRUE(written.ok()) << written.error().message();
    EXPECT_EQ(countOf(*tx, t), 2);
    EXPECT_EQ(whoAnswers(*tx), "PRIMARY");
    auto prepared = tx->prepare("SELECT MAX(N) FROM " + t);
    ASSERT_TRUE(prepared.ok()) << prepared.error().message();
    std::int64_t top = 0;
    ASSERT_TRUE(prepared->queryRow(Context::background()).scan(top).ok());
    EXPECT_EQ(top, 2);
    ASSERT_TRUE(prepared->close().ok());
    ASSERT_TRUE((c.commit ? tx->commit() : tx->rollback()).ok());
    EXPECT_TRUE(isStandby(whoAnswers(db)));
    EXPECT_EQ(countOf(db, t), c.commit ? 2 : 1);
  }
}

// How each mode finds its standby: the primary's list (1 and 3), the primary's list restricted
// to the configured endpoints (2), the standby the primary names at login (4), and the
// configured endpoints that answer as open standbys, in turn (5).
TEST_F(ReadWriteRoutingTest, EveryModeFindsItsStandby) {
  const std::string group = "RWGROUP";
  auto withGroup = [&](const std::vector<std::size_t>& members) {
    std::string list;
    for (std::size_t m : members) list += (list.empty() ? "" : ",") + cluster_->address(m);
    return "rwgroup=(" + list + ")";
  };
  struct Case {
    int mode;
    std::string host;
    std::string options;
    std::set<std::string> allowed;  // where reads may go
  };
  const std::vector<Case> cases = {
      {1, "", "", {"STANDBY1", "STANDBY2"}},
      {2, group, withGroup({VarnliteCluster::kPrimary, 2}), {"STANDBY2"}},
      {3, "", "", {"STANDBY1", "STANDBY2"}},
      {4, "", "", {"STANDBY1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rwSeparate=" + std::to_string(c.mode));
    std::set<std::string> seen;
    for (int connection = 0; connection < 6; ++connection) {
      sql::DB db = rwDb("rwPercent=0&rwSeparate=" + std::to_string(c.mode) +
                            (c.options.empty() ? "" : "&" + c.options),
                        c.host);
      const std::string first = whoAnswers(db);
      EXPECT_TRUE(c.allowed.contains(first)) << first;
      // A connection keeps the standby it found.
      EXPECT_EQ(whoAnswers(db), first);
      seen.insert(first);
    }
    if (c.allowed.size() == 1) {
      EXPECT_EQ(seen, c.allowed);
    }
  }

  // Mode 5 takes the listed endpoints that are open standbys (not the primary) in turn: each new
  // connection the next one.
  std::vector<std::string> order;
  for (int connection = 0; connection < 4; ++connection) {
    sql::DB db =
        rwDb("rwPercent=0&rwSeparate=5&" + withGroup({VarnliteCluster::kPrimary, 1, 2}), group);
    order.push_back(whoAnswers(db));
  }
  ASSERT_TRUE(isStandby(order[0])) << order[0];
  const std::string other = order[0] == "STANDBY1" ? "STANDBY2" : "STANDBY1";
  EXPECT_EQ(order, (std::vector<std::string>{order[0], other, order[0], other}));
}

// rwIgnoreSql routes by transaction state alone: a DELETE sent as a query is a read like any
// other and goes to the standby, which refuses it, so it runs again on the primary. Without it
// the text sends the DELETE to the primary at once. Either way the rows are gone.
TEST_F(ReadWriteRoutingTest, RwIgnoreSqlRoutesAChangeAsARead) {
  const std::string primary = cluster_->address(VarnliteCluster::kPrimary);
  for (bool ignoreSql : {false, true}) {
    SCOPED_TRACE(ignoreSql ? "rwIgnoreSql on" : "rwIgnoreSql off");
    // A percentage of its own: the counter belongs to the primary and percentage.
    const int percent = ignoreSql ? 3 : 4;
    sql::DB db =
        rwDb("rwPercent=" + std::to_string(percent) + "&rwIgnoreSql=" + (ignoreSql ? "1" : "0"));
    const std::string t = ignoreSql ? "IGNORED_SQL" : "ROUTED_SQL";
    ASSERT_TRUE(db.exec("CREATE TABLE " + t + "(N INT)").ok());
    ASSERT_TRUE(db.exec("INSERT INTO " + t + " VALUES(1)").ok());
    auto counter = driver::rwCounterFor(primary, percent, 2);
    const std::int64_t before = counter->totalTransactions();
    auto rows = db.query("DELETE FROM " + t + " RETURNING N");
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    while (rows->next()) {
    }
    ASSERT_TRUE(rows->close().ok());
    // Off: one transaction, the primary's. On: one routed as a read (to a standby at this
    // percentage, the credits being fresh) and one for its re-run on the primary.
    EXPECT_EQ(counter->totalTransactions() - before, ignoreSql ? 2 : 0);
    EXPECT_EQ(countOf(db, t), 0);
  }
}

// The standby a connection wins back must serve the primary's database (the same identity):
// one of another database is dropped, and the primary serves the reads until the right one is
// back.
TEST_F(ReadWriteRoutingTest, AStandbyOfAnotherDatabaseIsNotWonBack) {
  sql::DB db = rwDb("rwPercent=0&rwSeparate=4&rwStandbyRecoverTime=20");
  ASSERT_EQ(whoAnswers(db), "STANDBY1");
  cluster_->kill(1);
  EXPECT_EQ(whoAnswers(db), "PRIMARY");
  ASSERT_TRUE(cluster_->restart(1, {"--oguid", "1"})) << cluster_->failure();
  // Recovery is tried every 20 ms: reading for a second gives it many chances to take the
  // standby, none of which may succeed.
  const auto restarted = Clock::now();
  int reads = 0;
  while (Clock::now() - restarted < 1s) {
    ASSERT_EQ(whoAnswers(db), "PRIMARY") << "after " << reads << " reads";
    ++reads;
  }
  cluster_->kill(1);
  ASSERT_TRUE(cluster_->restart(1)) << cluster_->failure();
  const auto back = Clock::now();
  std::string answer;
  while ((answer = whoAnswers(db)) != "STANDBY1" && Clock::now() - back < 10s) {
    ASSERT_EQ(answer, "PRIMARY");
  }
  EXPECT_EQ(answer, "STANDBY1");
}

}  // namespace
}  // namespace varn
