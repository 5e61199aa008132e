// Statistics of live sessions against varnlite: the records the filter keeps per endpoint and per
// SQL text, and the file the flusher writes from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/observe/stat/stat_flusher.h"
#include "driver/observe/stat/stat_records.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn::driver {
namespace {

namespace fs = std::filesystem;
using observe::StatStore;

class StatSession : public testing::VarnliteSuite {
 protected:
  void SetUp() override {
    testing::VarnliteSuite::SetUp();
    ASSERT_TRUE(ensureRegistered().ok());
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    // The process id keeps test processes running side by side out of one another's files.
    dir_ = fs::temp_directory_path() / ("stat-session-" + std::to_string(::getpid()));
    // Leftovers of an earlier process with the same id go first, so the files read later are from
    // this run.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The same text serves in the DSN and as the url under which the store keeps the connection's
  // record, so both must be built the same way.
  std::string endpoint() const { return server_->host() + ":" + std::to_string(server_->port()); }

  fs::path dir_;
};

TEST_F(StatSession, CountsConnectionsStatementsAndEachSqlTextAndWritesThemOut) {
  // Statistics are switched on and given their directory by the DSN.
  auto db = sql::open(
      "varn", "varn://SYSDBA:SYSDBA@" + endpoint() + "?statEnable=true&statDir=" + dir_.string());
  ASSERT_TRUE(db.ok()) << db.error().message();
  ASSERT_TRUE(db->exec("create table STAT_T(A INT)").ok());
  // The three runs differ in their argument but share one SQL text, so they add up in one record.
  // They store 0, 1 and 2.
  for (std::int64_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(db->exec("insert into STAT_T values(?)", {i}).ok());
  }
  auto rows = db->query("select A from STAT_T");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  // Reading to the end makes the fetched row count reach 3.
  while (rows->next()) {
  }
  auto prepared = db->prepare("select A from STAT_T where A > ?");
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  std::int64_t a = 0;
  // Of the stored values just 2 is above 1, so a single row answers.
  ASSERT_TRUE(prepared->queryRow(Context::background(), {std::int64_t{1}}).scan(a).ok());
  ASSERT_TRUE(prepared->close().ok());
  EXPECT_FALSE(db->query("select B from NO_SUCH_STAT_TABLE").ok());
  // Closed before the counters are read, because the active counts are expected back at zero.
  ASSERT_TRUE(db->close().ok());

  std::shared_ptr<observe::ConnectionStat> stat;
  // The store is shared by the process, so the record is picked out by endpoint.
  for (const auto& each : StatStore::instance().connectionStats()) {
    if (each->url == endpoint()) stat = each;
  }
  ASSERT_NE(stat, nullptr);
  // Lower bounds, as the pool may use more than one connection.
  EXPECT_GE(stat->connCount.load(), 1);
  EXPECT_EQ(stat->activeConnCount.load(), 0);
  EXPECT_GE(stat->stmtCount.load(), 1);
  EXPECT_EQ(stat->activeStmtCount.load(), 0);
  EXPECT_GE(stat->errorCount.load(), 1);
  auto insert = stat->sqlStat("insert into STAT_T values(?)");
  EXPECT_EQ(insert->executeSuccessCount.load(), 3);
  EXPECT_EQ(insert->updateCount.load(), 3);
  auto select = stat->sqlStat("select A from STAT_T");
  EXPECT_EQ(select->executeSuccessCount.load(), 1);
  EXPECT_EQ(select->fetchRowCount.load(), 3);
  // One execution that fetched 3 rows adds one to the bucket at index 1.
  EXPECT_EQ(select->fetchRowCountHistogram[1].load(), 1);
  EXPECT_EQ(stat->sqlStat("select A from STAT_T where A > ?")->executeSuccessCount.load(), 1);
  EXPECT_EQ(stat->sqlStat("select B from NO_SUCH_STAT_TABLE")->executeErrorCount.load(), 1);

  // Flushed by hand, so the test need not wait for a write.
  observe::StatFlusher::instance().flush();
  // Fatal, since iterating over a missing directory would throw.
  ASSERT_TRUE(fs::exists(dir_));
  // The texts of the files are joined, so the checks do not depend on which file holds which
  // section.
  std::string text;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("varn_go_stat_"));
    std::ifstream in(entry.path());
    text.append(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(text.find("#connection stat\n+"), std::string::npos) << text;
  EXPECT_NE(text.find("|" + endpoint()), std::string::npos) << text;
  EXPECT_NE(text.find("#top 100 high freq sql stat\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#top 100 slow sql stat\n"), std::string::npos) << text;
  EXPECT_NE(text.find("|insert into STAT_T values(?)"), std::string::npos) << text;
}

}  // namespace
}  // namespace varn::driver
