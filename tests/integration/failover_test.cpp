// A group DSN naming a primary and a standby, the primary killed and back: where the sessions of
// each DSN form go, and when writes succeed again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "driver/driver.h"
#include "tests/integration/varnlite_cluster.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using testing::VarnliteCluster;

class FailoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    ASSERT_TRUE(driver::ensureRegistered().ok());
    cluster_ = VarnliteCluster::start(1);
    ASSERT_TRUE(cluster_->failure().empty()) << cluster_->failure();
  }

  sql::DB groupDb(const std::string& options) {
    auto db = sql::open("varn", "varn://SYSDBA:SYSDBA@pair?pair=(" +
                                    cluster_->address(VarnliteCluster::kPrimary) + "," +
                                    cluster_->address(1) +
                                    ")&svcConfPath=/nonexistent/varn_svc.conf" + options);
    EXPECT_TRUE(db.ok()) << db.error().message();
    db->setMaxOpenConns(1);
    return std::move(db).value();
  }

  static std::string instance(const sql::DB& db) {
    std::string name;
    Status st = db.queryRow("SELECT INSTANCE_NAME FROM V$INSTANCE").scan(name);
    return st.ok() ? name : "error: " + st.error().message();
  }

  std::unique_ptr<VarnliteCluster> cluster_;
};

// Taken on the standby only because the last pass accepts any mode, the session gives way at
// the first write the standby refuses once the primary is back: that write itself succeeds.
TEST_F(FailoverTest, AStandbyTakenInPlaceOfThePrimaryGivesWayAtTheFirstRefusedWrite) {
  sql::DB db = groupDb("");
  ASSERT_TRUE(db.exec("CREATE TABLE FAILOVER_T (ID INT)").ok());
  EXPECT_EQ(instance(db), "PRIMARY");

  cluster_->kill(VarnliteCluster::kPrimary);
  EXPECT_EQ(instance(db), "STANDBY1");
  ASSERT_TRUE(cluster_->restart(VarnliteCluster::kPrimary)) << cluster_->failure();
  EXPECT_EQ(instance(db), "STANDBY1") << "reads stay where they are";
  auto written = db.exec("INSERT INTO FAILOVER_T VALUES (2)");
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(instance(db), "PRIMARY");
  std::int64_t rows = 0;
  ASSERT_TRUE(db.queryRow("SELECT COUNT(*) FROM FAILOVER_T").scan(rows).ok());
  EXPECT_EQ(rows, 1);
}

// A standby the DSN asks for is no stand-in: its refusals stay refusals, and it stays.
TEST_F(FailoverTest, AStandbyChosenByLoginModeStaysOnARefusedWrite) {
  sql::DB db = groupDb("&loginMode=2");
  EXPECT_EQ(instance(db), "STANDBY1");
  auto refused = db.exec("CREATE TABLE FAILOVER_U (ID INT)");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), -6010) << refused.error().message();
  EXPECT_EQ(instance(db), "STANDBY1");
}

}  // namespace
}  // namespace varn
