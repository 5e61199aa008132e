// Values whose client form depends on more than their bytes, end to end against a real varnlite:
// date-times without a zone, which both row layouts must leave in the client's zone, and decimals,
// whose text keeps the scale of the column they came from.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/integration/varnlite_suite.h"
#include "varn/composite.h"
#include "varn/decimal.h"
#include "varn/sql/args.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using sql::Value;

const Context kCtx = Context::background();

// The client's zone differs from the server's, and both from UTC, so that a value read in the
// wrong one is hours off.
constexpr int kClientZone = -300;

class ValueFormsTest : public testing::VarnliteSuite {
 protected:
  static void SetUpTestSuite() { startServer({"--batch-rows", "on", "--db-time-zone", "+08:00"}); }

  void SetUp() override {
    VarnliteSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::ensureRegistered().ok());
  }

  // A client in kClientZone that reads rows in the batch layout or in the row layout.
  static sql::DB open(bool batch) {
    const std::string zone = "timeZone=" + std::to_string(kClientZone);
    auto db = sql::open("varn", dsn(batch ? zone + "&isBdtaRS=true" : zone));
    EXPECT_TRUE(db.ok()) << db.error().message();
    return std::move(db).value();
  }
};

TEST_F(ValueFormsTest, DateTimesShowTheSameFieldsAndInstantInBothLayouts) {
  struct Case {
    const char* type;
    const char* stored;
    sql::Time::Civil civil;
    int offsetMinutes;
  };
  // Zone-less values read in the client's zone; the time of a TIME falls on January 1 of year 0.
  const std::vector<Case> cases = {
      {"DATE", "2024-02-29", {2024, 2, 29, 0, 0, 0, 0}, kClientZone},
      {"TIME(3)", "23:30:15.250", {0, 1, 1, 23, 30, 15, 250000000}, kClientZone},
      {"TIMESTAMP(6)",
       "2024-12-31 23:59:59.123456",
       {2024, 12, 31, 23, 59, 59, 123456000},
       kClientZone},
      {"DATETIME", "-0044-03-15 00:00:01", {-44, 3, 15, 0, 0, 1, 0}, kClientZone},
      {"TIMESTAMP WITH TIME ZONE", "2024-03-15 13:45:30 +05:30", {2024, 3, 15, 13, 45, 30, 0}, 330},
      {"TIME WITH TIME ZONE", "08:00:00 -03:30", {0, 1, 1, 8, 0, 0, 0}, -210},
  };
  sql::DB setup = open(false);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string table = "WHEN_" + std::to_string(i);
    ASSERT_TRUE(setup.exec(kCtx, "CREATE TABLE " + table + "(V " + cases[i].type + ")").ok());
    // A literal, stored as written: a bound text would first be moved into the client's zone.
    ASSERT_TRUE(
        setup.exec(kCtx, "INSERT INTO " + table + " VALUES('" + cases[i].stored + "')").ok());
  }
  for (bool batch : {false, true}) {
    sql::DB db = open(batch);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.type) + (batch ? " in the batch layout" : " in the row layout"));
      auto rows = db.query(kCtx, "SELECT V FROM WHEN_" + std::to_string(i));
      ASSERT_TRUE(rows.ok()) << rows.error().message();
      ASSERT_TRUE(rows->next());
      Value v;
      ASSERT_TRUE(rows->scan(v).ok());
      ASSERT_TRUE(v.get<sql::Time>()) << v.typeName();
      const sql::Time read = *v.get<sql::Time>();
      EXPECT_EQ(read.offsetMinutes, c.offsetMinutes);
      const sql::Time::Civil civil = read.civil();
      EXPECT_EQ(civil.year, c.civil.year);
      EXPECT_EQ(civil.month, c.civil.month);
      EXPECT_EQ(civil.day, c.civil.day);
      EXPECT_EQ(civil.hour, c.civil.hour);
      EXPECT_EQ(civil.minute, c.civil.minute);
      EXPECT_EQ(civil.second, c.civil.second);
      EXPECT_EQ(civil.nanos, c.civil.nanos);
      EXPECT_EQ(read, sql::Time::fromCivil(c.civil, c.offsetMinutes));
    }
  }
}

TEST_F(ValueFormsTest, DecimalTextsKeepTheColumnScale) {
  struct Case {
    const char* type;
    const char* stored;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"DECIMAL(12,2)", "1000.50", "1000.50"},
      {"DECIMAL(12,2)", "0.10", "0.10"},
      {"DECIMAL(12,2)", "7", "7.00"},
      {"DECIMAL(12,2)", "0", "0.00"},
      {"DECIMAL(10,3)", "-0.5", "-0.500"},
      {"DECIMAL(10,0)", "-120", "-120"},
      {"DECIMAL(38,0)", "12345678901234567890123456789012345670",
       "12345678901234567890123456789012345670"},
      {"DECIMAL(38,2)", "-123456789012345678901234567890123456.70",
       "-123456789012345678901234567890123456.70"},
      // No declared precision: no fixed scale, the digits as stored.
      {"DECIMAL", "2.50", "2.5"},
  };
  sql::DB setup = open(false);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string table = "AMOUNT_" + std::to_string(i);
    ASSERT_TRUE(setup.exec(kCtx, "CREATE TABLE " + table + "(V " + cases[i].type + ")").ok());
    ASSERT_TRUE(setup.exec(kCtx, "INSERT INTO " + table + " VALUES(" + cases[i].stored + ")").ok());
  }
  for (bool batch : {false, true}) {
    sql::DB db = open(batch);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(cases[i].type) + " " + cases[i].stored +
                   (batch ? " in the batch layout" : " in the row layout"));
      auto rows = db.query(kCtx, "SELECT V FROM AMOUNT_" + std::to_string(i));
      ASSERT_TRUE(rows.ok()) << rows.error().message();
      ASSERT_TRUE(rows->next());
      std::string text;
      ASSERT_TRUE(rows->scan(text).ok());
      EXPECT_EQ(text, cases[i].shown);
    }
  }
}

// Composite members are CompositeTest's.
TEST_F(ValueFormsTest, DecimalOutputsKeepTheirScale) {
  sql::DB db = open(false);
  // SP_ECHO_DECIMAL's output is a DECIMAL(20,4).
  const std::vector<std::pair<std::string, std::string>> echoes = {
      {"1000.5", "1000.5000"}, {"-0.5", "-0.5000"}, {"3", "3.0000"}, {"0.1234", "0.1234"}};
  for (const auto& [sent, shown] : echoes) {
    std::optional<std::string> back;
    auto done = db.exec(kCtx, "CALL SP_ECHO_DECIMAL(?, ?)", {sent, sql::out(&back)});
    ASSERT_TRUE(done.ok()) << done.error().message();
    EXPECT_EQ(back.value_or("NULL"), shown) << sent;
  }
}

// A DECIMAL keeps every digit on its way into a VarnDecimal, whatever brought it: a column, an
// output parameter, a composite's member.
TEST_F(ValueFormsTest, DecimalsScannedIntoVarnDecimalKeepEveryDigit) {
  sql::DB db = open(false);
  ASSERT_TRUE(db.exec(kCtx, "CREATE TABLE WIDE_DECIMALS(V DECIMAL(20,4))").ok());
  for (const std::string wide : {"9999999999999999.9999", "-1234567890123456.7891"}) {
    SCOPED_TRACE(wide);
    ASSERT_TRUE(db.exec(kCtx, "DELETE FROM WIDE_DECIMALS").ok());
    ASSERT_TRUE(db.exec(kCtx, "INSERT INTO WIDE_DECIMALS VALUES(" + wide + ")").ok());
    types::VarnDecimal column;
    ASSERT_TRUE(db.queryRow(kCtx, "SELECT V FROM WIDE_DECIMALS").scan(column).ok());
    EXPECT_EQ(column.toString(), wide);

    Value echo;
    auto echoed = db.exec(kCtx, "CALL SP_ECHO_DECIMAL(?, ?)", {wide, sql::out(&echo)});
    ASSERT_TRUE(echoed.ok()) << echoed.error().message();
    types::VarnDecimal output;
    ASSERT_TRUE(output.scan(echo).ok());
    EXPECT_EQ(output.toString(), wide);

    types::VarnStruct item;
    auto item_echoed = db.exec(kCtx, "CALL SP_ECHO_VL_ITEM(?, ?)",
                               {types::VarnStruct("VL_ITEM", {std::int64_t{1}, "pen", wide, Value(),
                                                              true, Value(), Value()})
                                    .value(),
                                sql::out(&item)});
    ASSERT_TRUE(item_echoed.ok()) << item_echoed.error().message();
    ASSERT_GE(item.getAttributes().size(), 3u);
    types::VarnDecimal member;
    ASSERT_TRUE(member.scan(item.getAttributes()[2]).ok());
    EXPECT_EQ(member.toString(), wide);
  }
}

}  // namespace
}  // namespace varn
