// A DECIMAL value written as SQL text keeps every digit whichever way the text reaches the
// database: the seed script, a column default, INSERT ... SELECT, a view, a trigger, an UPDATE's
// SET, an upsert and a cast. A double would keep 15 of a 38-digit value's digits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/integration/varnlite_process.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWide = "12345678901234567890123456789012345678";
constexpr const char* kWideNegative = "-9876543210987654321098765432.1234567891";

class VarnliteDecimalPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    ASSERT_TRUE(driver::ensureRegistered().ok());
    std::string pattern = (fs::temp_directory_path() / "varnlite-decimal-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "seed.sql")
        << "CREATE TABLE SEEDED(ID INT, D DECIMAL(38,0), E DECIMAL(38,10));\n"
        << "INSERT INTO SEEDED VALUES(1, " << kWide << ", " << kWideNegative << ");\n"
        << "INSERT INTO SEEDED VALUES(2, CAST(" << kWide << " AS DECIMAL(38,0)), CAST("
        << kWideNegative << " AS NUMBER(38,10)));\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
};

TEST_F(VarnliteDecimalPathsTest, EveryPathKeepsEveryDigit) {
  auto server = testing::VarnliteProcess::start({"--seed-sql", (dir_ / "seed.sql").string()});
  ASSERT_TRUE(server.running()) << server.failure();
  auto db = sql::open("varn", "varn://SYSDBA:SYSDBA@" + server.host() + ":" +
                                  std::to_string(server.port()) +
                                  "?svcConfPath=/nonexistent/varn_svc.conf");
  ASSERT_TRUE(db.ok()) << db.error().message();
  const std::string wide = kWide;
  const std::string negative = kWideNegative;
  const std::vector<std::string> setup = {
      "CREATE TABLE T(ID INT PRIMARY KEY, D DECIMAL(38,0) DEFAULT " + wide + ", E DECIMAL(38,10))",
      "INSERT INTO T(ID) VALUES(1)",
      "INSERT INTO T SELECT 2, " + wide + ", " + negative,
      "CREATE VIEW V AS SELECT " + wide + " AS D, " + negative + " AS E",
      "INSERT INTO T SELECT 3, D, E FROM V",
      "CREATE TABLE L(ID INT, D DECIMAL(38,0), E DECIMAL(38,10))",
      "CREATE TRIGGER TR AFTER INSERT ON T WHEN NEW.ID = 4 BEGIN INSERT INTO L VALUES(NEW.ID, " +
          wide + ", " + negative + "); END",
      "INSERT INTO T VALUES(4, 0, 0)",
      "INSERT INTO T VALUES(5, 1, 1)",
      "UPDATE T SET D = " + wide + ", E = " + negative + " WHERE ID = 5",
      "INSERT INTO T VALUES(6, 1, 1) ON CONFLICT(ID) DO NOTHING",
      "INSERT INTO T VALUES(6, 2, 2) ON CONFLICT(ID) DO UPDATE SET D = " + wide +
          ", E = " + negative,
      "INSERT INTO T VALUES(7, CAST(" + wide + " AS DECIMAL(38,0)), CAST(" + negative +
          " AS DEC(38, 10)))",
      "ALTER TABLE T ADD COLUMN F DECIMAL(38,10) DEFAULT " + negative,
  };
  for (const std::string& sql : setup) {
    auto done = db->exec(sql);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message();
  }

  struct Case {
    const char* path;
    std::string query;  // one row: a DECIMAL(38,0) value, then a DECIMAL(38,10) one
  };
  const std::vector<Case> cases = {
      {"seed script", "SELECT D, E FROM SEEDED WHERE ID = 1"},
      {"seed script, cast", "SELECT D, E FROM SEEDED WHERE ID = 2"},
      {"column default", "SELECT D, F FROM T WHERE ID = 1"},
      {"INSERT ... SELECT of literals", "SELECT D, E FROM T WHERE ID = 2"},
      {"view", "SELECT D, E FROM V"},
      {"INSERT ... SELECT from a view", "SELECT D, E FROM T WHERE ID = 3"},
      {"trigger", "SELECT D, E FROM L WHERE ID = 4"},
      {"UPDATE ... SET", "SELECT D, E FROM T WHERE ID = 5"},
      {"upsert DO UPDATE SET", "SELECT D, E FROM T WHERE ID = 6"},
      {"cast", "SELECT D, E FROM T WHERE ID = 7"},
      {"cast in a query",
       "SELECT CAST(" + wide + " AS DECIMAL(38,0)), CAST(" + negative + " AS NUMERIC(38,10))"},
  };
  for (const Case& c : cases) {
    std::string d, e;
    Status st = db->queryRow(c.query).scan(d, e);
    ASSERT_TRUE(st.ok()) << c.path << ": " << st.error().message();
    EXPECT_EQ(d, wide) << c.path;
    EXPECT_EQ(e, negative) << c.path;
  }
}

}  // namespace
}  // namespace varn
