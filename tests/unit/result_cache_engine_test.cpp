// varnlite's table versions: which query results carry them, and when they move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/engine/database.h"

namespace varn::server {
namespace {

class ResultCacheEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineOptions options;
    options.versionResults = true;
    auto db = Database::open(std::move(options), {});
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_ = *db;
    for (auto* c : {&writer_, &reader_}) {
      auto connected = db_->connect("SYSDBA");
      ASSERT_TRUE(connected.ok()) << connected.error().message();
      *c = std::move(connected).value();
    }
    run(*writer_, "CREATE TABLE T(ID INT)");
    run(*writer_, "INSERT INTO T VALUES (1)");
  }

  ExecResult run(Connection& c, std::string_view sql) {
    auto r = c.execute(sql);
    EXPECT_TRUE(r.ok()) << sql << ": " << r.error().message();
    return r.ok() ? std::move(r).value() : ExecResult{};
  }

  // The one version a query of T reports; -1 when it reports none.
  std::int64_t versionSeenBy(Connection& c) {
    ExecResult r = run(c, "SELECT COUNT(*) FROM T");
    if (!r.tableVersions || r.tableVersions->size() != 1) return -1;
    return r.tableVersions->front().version;
  }

  std::shared_ptr<Database> db_;
  std::unique_ptr<Connection> writer_, reader_;
};

TEST_F(ResultCacheEngineTest, OnlyResultsTheirTablesDecideCarryVersions) {
  EXPECT_GT(versionSeenBy(*reader_), 0);
  for (const char* sql : {"SELECT 1", "SELECT RANDOM() FROM T", "SELECT COUNT(*) FROM V$SESSIONS",
                          "SELECT COUNT(*) FROM sqlite_schema"}) {
    EXPECT_FALSE(run(*reader_, sql).tableVersions) << sql;
  }
}

TEST_F(ResultCacheEngineTest, VersionsMoveWithEveryChangeAndAgainAtCommit) {
  const std::int64_t before = versionSeenBy(*reader_);
  run(*writer_, "UPDATE T SET ID = 2");
  const std::int64_t afterUpdate = versionSeenBy(*reader_);
  EXPECT_GT(afterUpdate, before);

  run(*writer_, "BEGIN");
  run(*writer_, "DELETE FROM T");
  // The writer's own uncommitted change is no result to keep; the reader still sees the old rows,
  // under a version the commit moves past.
  EXPECT_EQ(versionSeenBy(*writer_), -1);
  const std::int64_t duringTransaction = versionSeenBy(*reader_);
  run(*writer_, "COMMIT");
  EXPECT_GT(versionSeenBy(*reader_), duringTransaction);

  ExecResult seen = run(*reader_, "SELECT COUNT(*) FROM T");
  ASSERT_TRUE(seen.tableVersions);
  const TableVersion table = seen.tableVersions->front();
  ExecResult asked = run(*reader_, "SELECT SF_GET_TABLE_VERSION(" + std::to_string(table.id) +
                                       "), SF_GET_TABLE_VERSION(999999)");
  ASSERT_EQ(asked.rows.size(), 1u);
  EXPECT_EQ(asked.rows[0][0], Cell{table.version});
  EXPECT_TRUE(isNull(asked.rows[0][1]));
}

}  // namespace
}  // namespace varn::server
