// varnlite as a primary with standbys on one database file: what each server tells about itself
// and its peers (login reply, V$INSTANCE, the archive and MAL views, the cluster views), standbys
// that only read, the session routines both kinds of server run, and a member killed and
// restarted on its port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/connection.h"
#include "driver/driver.h"
#include "tests/integration/varnlite_cluster.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using testing::VarnliteCluster;

// The service file path leads nowhere, so the connection depends on the address given here and not
// on a file of the machine.
std::string dsnFor(const std::string& address) {
  return "varn://SYSDBA:SYSDBA@" + address + "?svcConfPath=/nonexistent/varn_svc.conf";
}

// Sets no limit on connections: a test that relies on the state of one session has to call
// setMaxOpenConns(1) itself.
sql::DB openDb(const std::string& address) {
  auto db = sql::open("varn", dsnFor(address));
  EXPECT_TRUE(db.ok()) << db.error().message();
  return std::move(db).value();
}

using ReadWriteServersTest = testing::VarnliteClusterSuite<2>;

// Asks each server twice what it is, through the login reply and through V$INSTANCE, then has the
// primary list its standbys by the query below.
TEST_F(ReadWriteServersTest, EachServerTellsItsModeAndThePrimaryItsStandbys) {
  driver::VarnDriver driver;
  for (std::size_t i = 0; i < cluster_->size(); ++i) {
    auto conn = driver.open(dsnFor(cluster_->address(i)));
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    // The login reply is reached through the driver's own connection type, so this part opens a
    // driver connection beside the sql::DB used for the views.
    const auto& record = static_cast<driver::VarnConn&>(**conn).record();
    EXPECT_EQ(record.login.svrMode, i == VarnliteCluster::kPrimary ? 1 : 2);
    // The primary names one standby at login, member 1, but counts both; a standby counts none.
    if (i == VarnliteCluster::kPrimary) {
      EXPECT_EQ(record.login.standbyHost + ":" + std::to_string(record.login.standbyPort),
                cluster_->address(1));
      EXPECT_EQ(record.login.standbyCount, 2);
    } else {
      EXPECT_EQ(record.login.standbyCount, 0);
    }
    sql::DB db = openDb(cluster_->address(i));
    std::string name, mode;
    std::int64_t oguid = 0;
    ASSERT_TRUE(db.queryRow("SELECT INSTANCE_NAME, MODE$, OGUID FROM V$INSTANCE")
                    .scan(name, mode, oguid)
                    .ok());
    EXPECT_EQ(name, cluster_->instanceName(i));
    EXPECT_EQ(mode, i == VarnliteCluster::kPrimary ? "PRIMARY" : "STANDBY");
    EXPECT_EQ(oguid, 453331);
  }

  // The standby list as a client asks for it, also restricted to given endpoints.
  const std::string standbyList =
      "select distinct mailIni.mal_inst_name, mailIni.mal_INST_HOST, mailIni.mal_INST_PORT, "
      "archIni.arch_status from v$arch_status archIni left join (select * from V$VARN_MAL_INI) "
      "mailIni on archIni.arch_dest = mailIni.mal_inst_name left join V$MAL_LINK_STATUS on "
      "CTL_LINK_STATUS  = 'CONNECTED' AND DATA_LINK_STATUS = 'CONNECTED' where archIni.arch_type "
      "in ('TIMELY', 'REALTIME') AND  archIni.arch_status = 'VALID'";
  sql::DB primary = openDb(cluster_->address(VarnliteCluster::kPrimary));
  // Each filter is appended to the WHERE clause, hence its leading " and"; the number is how many
  // standbys must remain. The join on V$MAL_LINK_STATUS tests only the two link states, so one
  // archive row can pair with several connected links, and DISTINCT folds those copies into one
  // row per standby.
  for (const auto& [filter, expected] : std::vector<std::pair<std::string, std::size_t>>{
           {"", 2},
           {" and (mailIni.mal_INST_HOST || ':'|| mailIni.mal_INST_PORT) in ('" +
                cluster_->address(2) + "')",
            1}}) {
    auto rows = primary.query(standbyList + filter);
    ASSERT_TRUE(rows.ok()) << rows.error().message();
    std::vector<std::string> found;
    while (rows->next()) {
      std::string inst, host, status;
      std::int64_t port = 0;
      ASSERT_TRUE(rows->scan(inst, host, port, status).ok());
      found.push_back(host + ":" + std::to_string(port));
    }
    EXPECT_EQ(found.size(), expected) << filter;
    if (expected == 1) {
      EXPECT_EQ(found.front(), cluster_->address(2));
    }
  }
}

// The standby is read right after the primary's insert, without waiting, because the servers work
// on one database file.
TEST_F(ReadWriteServersTest, AStandbyReadsThePrimarysCommitsAndRefusesToWrite) {
  sql::DB primary = openDb(cluster_->address(VarnliteCluster::kPrimary));
  sql::DB standby = openDb(cluster_->address(1));
  ASSERT_TRUE(primary.exec("CREATE TABLE SHIPPED(N INT)").ok());
  ASSERT_TRUE(primary.exec("INSERT INTO SHIPPED VALUES(7)").ok());
  std::int64_t n = 0;
  ASSERT_TRUE(standby.queryRow("SELECT N FROM SHIPPED").scan(n).ok());
  EXPECT_EQ(n, 7);

  // The last two entries try to lift the restriction rather than to write. The routine comes last
  // so that the insert after the loop shows it changed nothing.
  for (const char* change : {"INSERT INTO SHIPPED VALUES(8)", "CREATE TABLE ON_STANDBY(N INT)",
                             "PRAGMA query_only = 0", "SP_SET_SESSION_READONLY(0)"}) {
    auto done = standby.exec(change);
    // The routine is accepted, and the session still only reads.
    if (std::string_view(change).starts_with("SP_")) {
      EXPECT_TRUE(done.ok()) << done.error().message();
      continue;
    }
    ASSERT_FALSE(done.ok()) << change;
    EXPECT_LT(done.error().code(), 0) << done.error().message();
  }
  // Checking the message tells a refusal by a server that only reads from an insert that failed
  // for some other reason.
  auto again = standby.exec("INSERT INTO SHIPPED VALUES(9)");
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().message().find("only reads"), std::string::npos)
      << again.error().message();
  // Still one row, the 7: neither the 8 nor the 9 got into the shared table.
  ASSERT_TRUE(primary.queryRow("SELECT COUNT(*) FROM SHIPPED").scan(n).ok());
  EXPECT_EQ(n, 1);
}

TEST_F(ReadWriteServersTest, SessionRoutinesSetReadOnlyAndParameters) {
  sql::DB primary = openDb(cluster_->address(VarnliteCluster::kPrimary));
  primary.setMaxOpenConns(1);  // the routine holds for its session only
  ASSERT_TRUE(primary.exec("CREATE TABLE GUARDED(N INT)").ok());
  // The same insert is refused and then accepted, so the flag alone makes the difference. The
  // routine is written once bare and once with call and a semicolon, and both forms must work.
  ASSERT_TRUE(primary.exec("SP_SET_SESSION_READONLY(1)").ok());
  EXPECT_FALSE(primary.exec("INSERT INTO GUARDED VALUES(1)").ok());
  ASSERT_TRUE(primary.exec("call SP_SET_SESSION_READONLY(0);").ok());
  EXPECT_TRUE(primary.exec("INSERT INTO GUARDED VALUES(1)").ok());

  ASSERT_TRUE(primary.exec("SP_SET_PARA_VALUE(1, 'ENABLE_MONITOR', 1)").ok());
  // A second handle has a session of its own, so finding the value there shows that a parameter
  // belongs to the server, unlike the read-only flag. Asking in lower case shows that the name's
  // case does not matter.
  sql::DB other = openDb(cluster_->address(VarnliteCluster::kPrimary));
  std::string value, unset;
  ASSERT_TRUE(other
                  .queryRow("SELECT SF_GET_PARA_VALUE(1, 'enable_monitor'), "
                            "SF_GET_PARA_VALUE(1, 'MAX_SESSIONS')")
                  .scan(value, unset)
                  .ok());
  EXPECT_EQ(value, "1");
  EXPECT_EQ(unset, "100");  // not set: the parameter view's value

  // In turn: a flag other than 0 or 1, a string for a number, a name without quotes, a missing
  // argument, and text after the call.
  for (const char* wrong : {"SP_SET_SESSION_READONLY(2)", "SP_SET_SESSION_READONLY('1')",
                            "SP_SET_PARA_VALUE(1, NAME, 2)", "SP_SET_PARA_VALUE(1, 'X')",
                            "SP_SET_SESSION_READONLY(1) extra"}) {
    auto done = primary.exec(wrong);
    EXPECT_FALSE(done.ok()) << wrong;
  }
}

TEST_F(ReadWriteServersTest, AKilledMemberRestartsOnItsPortWithTheData) {
  sql::DB primary = openDb(cluster_->address(VarnliteCluster::kPrimary));
  ASSERT_TRUE(primary.exec("CREATE TABLE DURABLE(N INT)").ok());
  ASSERT_TRUE(primary.exec("INSERT INTO DURABLE VALUES(1)").ok());
  // The standby goes first and is back before the primary is killed. Each member must answer at
  // the address it had before and still find the row.
  for (std::size_t member : {std::size_t{1}, VarnliteCluster::kPrimary}) {
    cluster_->kill(member);
    ASSERT_TRUE(cluster_->restart(member)) << cluster_->failure();
    sql::DB db = openDb(cluster_->address(member));
    EXPECT_EQ(whoAnswers(db), cluster_->instanceName(member));
    std::int64_t n = 0;
    ASSERT_TRUE(db.queryRow("SELECT COUNT(*) FROM DURABLE").scan(n).ok());
    EXPECT_EQ(n, 1);
  }
}

// A cluster endpoint view as a client of a shared-storage cluster reads it, schema-qualified.
TEST(ReadWriteClusterViews, TheEndpointsOfASharedStorageClusterAreListedInOrder) {
  ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
  ASSERT_TRUE(driver::ensureRegistered().ok());
  // The test connects to the server's own port; the two endpoints are only entries for the views
  // to list. A third part sets the status, which is OK without it, and brackets enclose an IPv6
  // host: "[::1]:5302:ERROR" is listed as host ::1, port 5302, status ERROR.
  auto server = testing::VarnliteProcess::start(
      {"--dsc-ep", "127.0.0.1:5301", "--dsc-ep", "[::1]:5302:ERROR"});
  ASSERT_TRUE(server.running()) << server.failure();
  sql::DB db = openDb(server.host() + ":" + std::to_string(server.port()));
  // An empty MAL_INST_HOST falls back to MAL_HOST. GROUP_TYPE = 'DB' stands in the join condition,
  // not in a WHERE clause, so it picks the port of the matching group without dropping an endpoint
  // that has none.
  auto rows = db.query(
      "SELECT dsc.ep_seqno, (CASE mal.MAL_INST_HOST WHEN '' THEN mal.MAL_HOST ELSE "
      "mal.MAL_INST_HOST END) as ep_host, dcr.EP_PORT, dsc.EP_STATUS FROM V$DSC_EP_INFO dsc LEFT "
      "join V$VARN_MAL_INI mal on dsc.EP_NAME = mal.MAL_INST_NAME LEFT join (SELECT "
      "grp.GROUP_TYPE GROUP_TYPE, ep.* FROM SYS.\"V$DCR_GROUP\" grp, SYS.\"V$DCR_EP\" ep where "
      "grp.GROUP_NAME = ep.GROUP_NAME) dcr on dsc.EP_NAME = dcr.EP_NAME and GROUP_TYPE = 'DB' "
      "order by  dsc.ep_seqno asc;");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::vector<std::string> seen;
  while (rows->next()) {
    std::int64_t seqno = 0, port = 0;
    std::string host, status;
    ASSERT_TRUE(rows->scan(seqno, host, port, status).ok());
    seen.push_back(std::to_string(seqno) + " " + host + ":" + std::to_string(port) + " " + status);
  }
  // Sequence numbers start at 0 in the order of the arguments; the comparison depends on the
  // query's order by.
  EXPECT_EQ(seen, (std::vector<std::string>{"0 127.0.0.1:5301 OK", "1 ::1:5302 ERROR"}));
}

}  // namespace
}  // namespace varn
