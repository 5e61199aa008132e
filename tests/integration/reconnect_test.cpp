// Reconnection against real varnlite processes: a server killed and restarted under a running
// workload, a session replaced in place (driverReconnect) with its prepared statements, a call
// whose reply is lost after the server ran it (never run twice), and a connection moved back to
// the first endpoint of a shared-storage cluster (doSwitch 2). Figures (operations, failures the
// application saw, recovery time) are printed for the record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/connection.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "tests/integration/varnlite_cluster.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::VarnliteCluster;
using testing::VarnliteProcess;

std::string dsnFor(const std::string& address, const std::string& options = "") {
  return "varn://SYSDBA:SYSDBA@" + address + "?svcConfPath=/nonexistent/varn_svc.conf" +
         (options.empty() ? "" : "&" + options);
}

std::string addressOf(const VarnliteProcess& server) {
  return server.host() + ":" + std::to_string(server.port());
}

sql::DB openDb(const std::string& dsn) {
  auto db = sql::open("varn", dsn);
  EXPECT_TRUE(db.ok()) << db.error().message();
  return std::move(db).value();
}

std::int64_t rowCount(const sql::DB& db, const std::string& table) {
  std::int64_t n = -1;
  Status st = db.queryRow("SELECT COUNT(*) FROM " + table).scan(n);
  EXPECT_TRUE(st.ok()) << st.error().message();
  return n;
}

class ReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    ASSERT_TRUE(driver::ensureRegistered().ok());
  }
};

// Inserts and counts run on a pool while the server is killed and, a moment later, restarted on
// its port with its database. Calls fail while no server is there; once it is back the pool's
// idle sessions, all dead, are noticed before use and the workload goes on without a failure.
TEST_F(ReconnectTest, ServerKilledAndRestartedMidWorkload) {
  auto cluster = VarnliteCluster::start(0);
  ASSERT_TRUE(cluster->failure().empty()) << cluster->failure();
  sql::DB db = openDb(dsnFor(cluster->address(VarnliteCluster::kPrimary)));
  db.setMaxOpenConns(2);
  ASSERT_TRUE(db.exec("CREATE TABLE WORK(N INT)").ok());

  constexpr int kOperations = 200;
  constexpr int kKillAt = 60;
  int failures = 0, failuresAfterRestart = 0, inserted = 0;
  std::optional<Clock::time_point> killedAt, recoveredAt;
  std::atomic<bool> restarted{false};
  Clock::time_point restartedAt;  // written before `restarted` is set
  std::jthread restarter;
  for (int i = 0; i < kOperations; ++i) {
    if (i == kKillAt) {
      cluster->kill(VarnliteCluster::kPrimary);
      killedAt = Clock::now();
      restarter = std::jthread([&] {
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(cluster->restart(VarnliteCluster::kPrimary)) << cluster->failure();
        restartedAt = Clock::now();
        restarted = true;
      });
    }
    const bool serverBack = restarted.load();
    auto done = db.exec("INSERT INTO WORK VALUES(?)", {i});
    std::int64_t n = 0;
    Status counted = done.ok() ? db.queryRow("SELECT COUNT(*) FROM WORK").scan(n) : okStatus();
    if (done.ok() && counted.ok()) {
      ++inserted;
      if (killedAt && !recoveredAt) recoveredAt = Clock::now();
    } else {
      ++failures;
      if (serverBack) ++failuresAfterRestart;
      std::this_thread::sleep_for(20ms);  // a client backing off while the server is away
    }
  }
  restarter.join();
  ASSERT_TRUE(recoveredAt.has_value());
  EXPECT_EQ(failuresAfterRestart, 0);
  EXPECT_EQ(rowCount(db, "WORK"), inserted);
  auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::cout << "[figures] kill and restart: " << kOperations << " operations, " << failures
            << " failures seen by the application (all while the server was down), first success "
            << ms(*recoveredAt - *killedAt) << " ms after the kill and "
            << ms(*recoveredAt - restartedAt) << " ms after the server was back\n";
}

// With driverReconnect, the call that meets the dead session reports that the connection was
// switched; the same connection object then runs on a new session, and a statement prepared
// before the switch runs there without being prepared again by the caller.
TEST_F(ReconnectTest, DriverReconnectReplacesTheSessionInPlace) {
  auto cluster = VarnliteCluster::start(0);
  ASSERT_TRUE(cluster->failure().empty()) << cluster->failure();
  driver::VarnDriver driver;
  auto opened = driver.open(dsnFor(cluster->address(0), "driverReconnect=1"));
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  std::unique_ptr<sql::Conn> conn = std::move(opened).value();
  ASSERT_TRUE(conn->exec(Context::background(), "CREATE TABLE KEPT(N INT)", {}).ok());
  ASSERT_TRUE(conn->exec(Context::background(), "INSERT INTO KEPT VALUES(5)", {}).ok());
  auto prepared = conn->prepare(Context::background(), "SELECT N FROM KEPT WHERE N = ?");
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  const protocol::Access* before = static_cast<driver::VarnConn&>(*conn).record().access.get();

  cluster->kill(0);
  ASSERT_TRUE(cluster->restart(0)) << cluster->failure();
  const std::vector<sql::Value> five = {sql::Value(5)};
  auto switched = conn->query(Context::background(), "SELECT N FROM KEPT", {});
  ASSERT_FALSE(switched.ok());
  EXPECT_TRUE(errors::RUZE_CONNECTION_SWITCHED.matches(switched.error()))
      << switched.error().message();
  EXPECT_TRUE(switched.error().safeToRetry());  // a read: repeating it does nothing twice
  EXPECT_TRUE(conn->isValid());
  EXPECT_NE(static_cast<driver::VarnConn&>(*conn).record().access.get(), before);

  auto rows = (*prepared)->query(Context::background(), five);
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::vector<sql::Value> row(1);
  ASSERT_TRUE((*rows)->next(row).ok());
  EXPECT_EQ(row[0].get<std::int64_t>() ? *row[0].get<std::int64_t>() : -1, 5);
  ASSERT_TRUE((*rows)->close().ok());
  EXPECT_TRUE(conn->exec(Context::background(), "INSERT INTO KEPT VALUES(6)", {}).ok());

  // No server to switch to: the switch fails and the connection is closed.
  cluster->kill(0);
  auto failed = conn->query(Context::background(), "SELECT N FROM KEPT", {});
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(errors::RUZE_CONNECTION_SWITCH_FAILED.matches(failed.error()))
      << failed.error().message();
  EXPECT_FALSE(conn->isValid());
}

// driverReconnect with the server killed and restarted inside transactions, at every point of
// one: before its first insert, between inserts, before the commit. The application is the
// careless one: it repeats each failed call once, goes on whatever happened, and commits. A
// switched session must end the transaction: after each kill the commit either fails, and none
// of the transaction's rows is there, or it succeeded and all of them are. Half the rounds run a
// transaction of the access layer, half a pinned connection of an autoCommit=false handle that
// commits with a statement. Every failed transaction is then run again whole, and succeeds.
TEST_F(ReconnectTest, ASessionSwitchedInsideATransactionEndsIt) {
  auto cluster = VarnliteCluster::start(0);
  ASSERT_TRUE(cluster->failure().empty()) << cluster->failure();
  const std::string address = cluster->address(VarnliteCluster::kPrimary);
  sql::DB db = openDb(dsnFor(address, "driverReconnect=1"));
  db.setMaxOpenConns(1);
  sql::DB manual = openDb(dsnFor(address, "driverReconnect=1&autoCommit=false"));
  manual.setMaxOpenConns(1);
  ASSERT_TRUE(db.exec("CREATE TABLE TXROWS(TX INT, N INT)").ok());
  constexpr int kKills = 50;
  constexpr int kRows = 3;
  const std::string insert = "INSERT INTO TXROWS VALUES(?, ?)";

  // One transaction `tx`, the server killed and restarted before row `killBefore` (kRows: before
  // the commit; -1: never). Whether the commit succeeded.
  auto runTransaction = [&](int tx, int killBefore) -> bool {
    const bool pinned = tx % 2 == 1;
    std::optional<sql::Tx> t;
    std::optional<sql::PinnedConn> c;
    if (pinned) {
      auto got = manual.conn(Context::background());
      if (!got.ok()) return false;
      c.emplace(std::move(got).value());
    } else {
      auto got = db.begin(Context::background());
      if (!got.ok()) return false;
      t.emplace(std::move(got).value());
    }
    auto exec = [&](const std::string& sql, const std::vector<sql::Value>& args) {
      return pinned ? c->exec(sql, args).ok() : t->exec(sql, args).ok();
    };
    for (int n = 0; n <= kRows; ++n) {
      if (n == killBefore) {
        cluster->kill(VarnliteCluster::kPrimary);
        EXPECT_TRUE(cluster->restart(VarnliteCluster::kPrimary)) << cluster->failure();
      }
      if (n == kRows) break;
      if (!exec(insert, {tx, n})) (void)exec(insert, {tx, n});
    }
    return pinned ? exec("COMMIT", {}) : t->commit().ok();
  };
  auto rowsOf = [&](int tx) {
    std::int64_t n = -1;
    Status counted = db.queryRow("SELECT COUNT(*) FROM TXROWS WHERE TX = ?", {tx}).scan(n);
    if (!counted.ok())
      counted = db.queryRow("SELECT COUNT(*) FROM TXROWS WHERE TX = ?", {tx}).scan(n);
    EXPECT_TRUE(counted.ok()) << counted.error().message();
    return n;
  };

  int failedCommits = 0, lostRows = 0, partial = 0;
  std::vector<int> toRetry;
  for (int tx = 0; tx < kKills; ++tx) {
    const bool committed = runTransaction(tx, tx % (kRows + 1));
    const std::int64_t present = rowsOf(tx);
    if (committed) {
      lostRows += static_cast<int>(kRows - present);
    } else {
      ++failedCommits;
      if (present != 0) ++partial;
      toRetry.push_back(tx);
    }
    EXPECT_EQ(present, committed ? kRows : 0)
        << "transaction " << tx << " killed before row " << tx % (kRows + 1);
  }
  for (int tx : toRetry) EXPECT_TRUE(runTransaction(tx, -1)) << "transaction " << tx << " again";
  for (int tx = 0; tx < kKills; ++tx) EXPECT_EQ(rowsOf(tx), kRows) << "transaction " << tx;
  EXPECT_EQ(lostRows, 0);
  std::cout << "[figures] " << kKills << " kills inside transactions: " << failedCommits
            << " commits failed, " << lostRows << " acknowledged rows lost, " << partial
            << " failed transactions left rows behind\n";
}

// The server runs the request and the connection breaks before its reply arrives. A change is
// reported to the application as the communication failure it was, never run again on another
// connection; a read is run again and succeeds. The faulty server drops one reply in its life: an
// insert's execution (after the allocation and the prepare of its statement), a query's direct
// execution (after the allocation). A second server on the same database file counts the rows.
TEST_F(ReconnectTest, ALostReplyNeverRunsAChangeTwice) {
  auto cluster = VarnliteCluster::start(0);
  ASSERT_TRUE(cluster->failure().empty()) << cluster->failure();
  sql::DB clean = openDb(dsnFor(cluster->address(0)));
  ASSERT_TRUE(clean.exec("CREATE TABLE ONCE(N INT)").ok());

  auto changes =
      VarnliteProcess::start({"--database", cluster->databaseFile(), "--fault-drop-reply", "3"});
  ASSERT_TRUE(changes.running()) << changes.failure();
  auto lost = openDb(dsnFor(addressOf(changes))).exec("INSERT INTO ONCE VALUES(?)", {7});
  ASSERT_FALSE(lost.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(lost.error())) << lost.error().message();
  EXPECT_EQ(rowCount(clean, "ONCE"), 1);  // run by the server once, never again by the pool

  auto reads =
      VarnliteProcess::start({"--database", cluster->databaseFile(), "--fault-drop-reply", "2"});
  ASSERT_TRUE(reads.running()) << reads.failure();
  std::int64_t n = 0;
  Status read = openDb(dsnFor(addressOf(reads))).queryRow("SELECT COUNT(*) FROM ONCE").scan(n);
  EXPECT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(n, 1);
  for (const VarnliteProcess* server : {&changes, &reads}) {
    EXPECT_NE(server->errorOutput().find("instead of sending reply"), std::string::npos);
  }
}

// doSwitch 2 on a shared-storage cluster: a connection made while the first endpoint was down
// sits on the second; once the cluster reports the first healthy, the next query outside a
// transaction moves the connection back there. The session's own copy of the cluster view is
// where the test makes the cluster report it.
TEST_F(ReconnectTest, AClusterConnectionMovesBackToTheFirstEndpoint) {
  std::optional<testing::RefusingLoopbackPort> firstPort(std::in_place);
  const std::string first = "127.0.0.1:" + std::to_string(firstPort->port());
  auto second = VarnliteProcess::start(
      {"--instance-name", "SECOND", "--dsc-ep", first + ":ERROR", "--dsc-ep", "127.0.0.1:1"});
  ASSERT_TRUE(second.running()) << second.failure();
  sql::DB db = openDb("varn://SYSDBA:SYSDBA@dsc?dsc=(" + first + "," + addressOf(second) +
                      ")&svcConfPath=/nonexistent/varn_svc.conf&epSelector=1&doSwitch=2&"
                      "cluster=DSC&switchInterval=100");
  db.setMaxOpenConns(1);
  auto instance = [&db] {
    std::string name;
    Status st = db.queryRow("SELECT INSTANCE_NAME FROM V$INSTANCE").scan(name);
    return st.ok() ? name : "error: " + st.error().message();
  };
  EXPECT_EQ(instance(), "SECOND");

  firstPort.reset();
  auto back = VarnliteProcess::start(
      {"--port", first.substr(first.find(':') + 1), "--instance-name", "FIRST"});
  ASSERT_TRUE(back.running()) << back.failure();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(instance(), "SECOND");  // the cluster has not reported it yet
  ASSERT_TRUE(db.exec("UPDATE V$DSC_EP_INFO SET EP_STATUS = 'OK' WHERE EP_SEQNO = 0").ok());
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(instance(), "FIRST");
  EXPECT_EQ(instance(), "FIRST");
}

}  // namespace
}  // namespace varn
