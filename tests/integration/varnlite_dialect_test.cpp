// The SQL a developer writes for this database, run by varnlite on SQLite: numbers compared with
// texts, exact decimals, declared types that refuse what does not fit, the clock in the database
// time zone, and the functions, sequences and row limits of the dialect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/varnlite_suite.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

// 5 * 60 + 30 = 330 minutes, the same offset as the "+05:30" the suite's server is started with;
// the two have to change together.
constexpr int kZoneMinutes = 5 * 60 + 30;

// A query and the text of its one value.
struct TextCase {
  const char* sql;
  const char* expected;
};

// One server serves all tests here, and each test opens its own connection. The tests do not drop
// the tables they create, so each one uses table names that no other test uses.
class VarnliteDialectTest : public testing::VarnliteSuite {
 public:
  static void SetUpTestSuite() { startServer({"--db-time-zone", "+05:30"}); }

 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    // An ASSERT that fails in the base SetUp does not stop this function, so it is asked for
    // before a connection is tried.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(driver::ensureRegistered().ok());
    auto db = sql::open("varn", dsn());
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_ = std::move(db).value();
    // One session, so that what a session remembers (CURRVAL) stays.
    db_->setMaxOpenConns(1);
  }
  void TearDown() override {
    // db_ is empty when SetUp stopped early, and TearDown runs all the same.
    if (db_) (void)db_->close();
  }

  void exec(const std::string& sql) {
    auto done = db_->exec(sql);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message();
  }
  // The first column of the only row, as text; the error's code and message when it fails.
  Result<std::string> text(const std::string& sql, const std::vector<sql::Value>& args = {}) {
    // The optional takes a NULL, which then becomes the text "NULL". A failed query leaves through
    // VARN_TRY instead, so a test can tell an error from a NULL by ok().
    std::optional<std::string> value;
    VARN_TRY(db_->queryRow(sql, args).scan(value));
    return value.value_or("NULL");
  }
  void expectTexts(std::initializer_list<TextCase> cases) {
    for (const auto& c : cases) {
      auto got = text(c.sql);
      // A query that fails ends this list at once, while a wrong value is only recorded and the
      // remaining cases still run.
      ASSERT_TRUE(got.ok()) << c.sql << ": " << got.error().message();
      EXPECT_EQ(*got, c.expected) << c.sql;
    }
  }
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    auto rows = db_->query(sql);
    EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error().message();
    // rows.ok() is tested again because the EXPECT above does not stop the function; after a
    // failed query the loop is skipped and the list comes back empty.
    while (rows.ok() && rows->next()) {
      std::string v;
      EXPECT_TRUE(rows->scan(v).ok());
      out.push_back(v);
    }
    return out;
  }

  std::optional<sql::DB> db_;
};

TEST_F(VarnliteDialectTest, TextComparedWithANumberIsReadAsANumber) {
  exec("CREATE TABLE CODES(CODE VARCHAR(10))");
  // '07' and '7.0' are both 7 when read as numbers and 'x7' is no number, so the comparison with 7
  // finds two rows. Compared with the text '7', none of the three matches.
  exec("INSERT INTO CODES VALUES('07'), ('7.0'), ('x7')");
  // Comparing as texts would get some of these wrong: '1.0' is not the text '1', and '-2' sorts
  // after '-1.5'. A text that is no number, as in 'abc' = 0, makes the comparison false and raises
  // no error.
  expectTexts({
      {"select 1 = '1'", "1"},
      {"select '1.0' = 1", "1"},
      {"select 11 > '10'", "1"},
      {"select -2 < '-1.5'", "1"},
      {"select 'abc' = 0", "0"},
      {"select count(*) from CODES where CODE = 7", "2"},
      {"select count(*) from CODES where CODE = '7'", "0"},  // two texts compare as texts
  });
}

TEST_F(VarnliteDialectTest, DecimalLiteralsKeepEveryDigitAndTheDeclaredScale) {
  // The columns differ in scale so that each shows another rule: none, ten digits, four, two, and
  // FREE with no declared scale.
  exec(
      "CREATE TABLE AMOUNTS(ID INT, WHOLE DECIMAL(38,0), FRACTION DECIMAL(38,10), "
      "MONEY DECIMAL(20,4), PRICE DECIMAL(12,2), FREE DECIMAL)");
  // WHOLE fills all 38 digits and FRACTION splits them into 28 before the point and 10 after. A
  // double keeps about 17 digits, so a value that passed through one on the way would come back
  // changed.
  exec(
      "INSERT INTO AMOUNTS VALUES(1, 12345678901234567890123456789012345678, "
      "1234567890123456789012345678.9012345678, -12345678901234.5678, 1000.50, "
      "-0.00000000000000000000000000000000000001)");
  // 1000.555 has a digit more than PRICE keeps, so it is rounded to 1000.56, whereas 0.5 and 0
  // have fewer digits than their columns and are padded when read.
  exec(
      "INSERT INTO AMOUNTS VALUES(2, -99999999999999999999999999999999999999, 0.5, 0, 1000.555, "
      "99999999999999999999999999999999999999)");
  // FREE has no declared scale, so its values come back with the digits they were written with.
  // The literal ending in .5 has 39 digits and belongs to no column, so it must survive without a
  // declaration. PRICE > 1000.52 leaves out 1000.50 and finds only row 2.
  expectTexts({
      {"select WHOLE from AMOUNTS where ID = 1", "12345678901234567890123456789012345678"},
      {"select FRACTION from AMOUNTS where ID = 1", "1234567890123456789012345678.9012345678"},
      {"select MONEY from AMOUNTS where ID = 1", "-12345678901234.5678"},
      // The wire carries the value rounded to the column's scale; the client's text shows that
      // scale.
      {"select PRICE from AMOUNTS where ID = 1", "1000.50"},
      {"select FREE from AMOUNTS where ID = 1", "-0.00000000000000000000000000000000000001"},
      {"select WHOLE from AMOUNTS where ID = 2", "-99999999999999999999999999999999999999"},
      {"select FRACTION from AMOUNTS where ID = 2", "0.5000000000"},
      {"select MONEY from AMOUNTS where ID = 2", "0.0000"},
      {"select PRICE from AMOUNTS where ID = 2", "1000.56"},
      {"select FREE from AMOUNTS where ID = 2", "99999999999999999999999999999999999999"},
      {"select 12345678901234567890123456789012345678.5",
       "12345678901234567890123456789012345678.5"},
      {"select ID from AMOUNTS where MONEY = -12345678901234.5678", "1"},
      {"select ID from AMOUNTS where PRICE > 1000.52", "2"},
  });
}

TEST_F(VarnliteDialectTest, DeclaredTypesRefuseWhatDoesNotFitOnEveryWritePath) {
  exec(
      "CREATE TABLE TYPED(ID INT PRIMARY KEY, NAME VARCHAR(3), N INT, D DECIMAL(5,2), "
      "T DATETIME, SMALL SMALLINT)");
  // The text '12' goes into an INT column on purpose: a text that reads as a number is accepted
  // and converted, as the typeof check at the end confirms.
  exec("INSERT INTO TYPED VALUES(1, 'abc', '12', 1.5, '2024-03-15 10:00:00', 7)");
  // Texts that are too long give -6108, and values that cannot be read as the type or lie outside
  // its range give -6111. 3000000000 is above the INT limit of 2147483647, 40000 above the
  // SMALLINT limit of 32767, and DECIMAL(5,2) leaves three digits before the point, so 1000.5 is
  // too large. 1.5 is refused for an INT instead of being rounded. The last three cases reach the
  // check through UPDATE, a bound value and INSERT ... SELECT.
  struct Case {
    std::string sql;
    std::vector<sql::Value> args;
    std::int32_t code;
  } cases[] = {
      {"INSERT INTO TYPED(ID, NAME) VALUES(2, 'toolong')", {}, -6108},
      {"INSERT INTO TYPED(ID, NAME) VALUES(2, 'äbc')", {}, -6108},  // four bytes
      {"INSERT INTO TYPED(ID, N) VALUES(2, 'not a number')", {}, -6111},
      {"INSERT INTO TYPED(ID, N) VALUES(2, 3000000000)", {}, -6111},
      {"INSERT INTO TYPED(ID, N) VALUES(2, 1.5)", {}, -6111},
      {"INSERT INTO TYPED(ID, SMALL) VALUES(2, 40000)", {}, -6111},
      {"INSERT INTO TYPED(ID, D) VALUES(2, 'abc')", {}, -6111},
      {"INSERT INTO TYPED(ID, D) VALUES(2, 1000.5)", {}, -6111},
      {"INSERT INTO TYPED(ID, T) VALUES(2, 'yesterday')", {}, -6111},
      {"UPDATE TYPED SET NAME = NAME || 'd' WHERE ID = 1", {}, -6108},
      {"UPDATE TYPED SET N = ? WHERE ID = 1", {sql::Value("twelve")}, -6111},
      {"INSERT INTO TYPED(ID, NAME) SELECT 3, 'four'", {}, -6108},
  };
  for (const auto& c : cases) {
    auto done = db_->exec(c.sql, c.args);
    ASSERT_FALSE(done.ok()) << c.sql;
    EXPECT_EQ(done.error().code(), c.code) << c.sql << ": " << done.error().message();
  }
  // Nothing of the refused writes was kept; the text that read as a number was made one.
  EXPECT_EQ(column("select ID || ' ' || NAME || ' ' || N || ' ' || SMALL from TYPED"),
            std::vector<std::string>{"1 abc 12 7"});
  // SQLite could have kept the text '12' in the column; "integer" shows that the value was
  // converted before it was stored.
  EXPECT_EQ(*text("select typeof(N) from TYPED"), "integer");
}

// An array insert checks each of its rows against the declaration of the table it writes: two
// tables whose columns share a name but not a length, in one session, each keep their own limit.
TEST_F(VarnliteDialectTest, ArrayInsertsCheckEveryRowAgainstItsOwnTable) {
  exec("CREATE TABLE NARROW(ID INT, NAME VARCHAR(3), D DECIMAL(4,1))");
  exec("CREATE TABLE WIDE(ID INT, NAME VARCHAR(5), D DECIMAL(6,1))");
  // Both statements are prepared before either runs, so their declarations have to be kept apart
  // within the one session.
  auto narrow = db_->prepare("INSERT INTO NARROW VALUES(?, ?, ?)");
  auto wide = db_->prepare("INSERT INTO WIDE VALUES(?, ?, ?)");
  ASSERT_TRUE(narrow.ok() && wide.ok());
  const Context ctx = Context::background();
  // These rows sit at NARROW's limits: three characters, and 999.9 as the largest DECIMAL(4,1).
  // The ID columns have no key, so the second round can insert the same rows again.
  const std::vector<std::vector<sql::Value>> fits = {{1, "abc", "999.9"}, {2, "ab", "-1.5"}};
  const std::vector<std::vector<sql::Value>> wider = {{3, "abc", "1.0"}, {4, "abcde", "12345.6"}};
  // The second round uses the prepared statements again after two refused batches, which must not
  // have spoilt them.
  for (int round = 0; round < 2; ++round) {
    // A batch can return a result that still carries a failure, so both are checked.
    auto kept = narrow->execBatch(ctx, fits);
    ASSERT_TRUE(kept.ok() && !kept->failure) << (kept.ok() ? "" : kept.error().message());
    auto widened = wide->execBatch(ctx, wider);
    ASSERT_TRUE(widened.ok() && !widened->failure);
    // The same rows that fit WIDE do not fit NARROW, in the batch's last row.
    auto refused = narrow->execBatch(ctx, {{5, "ab", "1.0"}, {6, "abcde", "1.0"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), -6108) << refused.error().message();
    // Here the names fit and 12345.6 does not: it needs five digits before the point and
    // DECIMAL(4,1) has room for three. The code is therefore the numeric one, -6111, and not the
    // one for texts.
    refused = narrow->execBatch(ctx, {{5, "ab", "1.0"}, {6, "ab", "12345.6"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), -6111) << refused.error().message();
  }
  // Two rows in each of two rounds make four. The refused batches left nothing behind, not even
  // their first row, which would have fitted.
  EXPECT_EQ(column("select count(*) from NARROW"), std::vector<std::string>{"4"});
  EXPECT_EQ(column("select count(*) from WIDE"), std::vector<std::string>{"4"});
}

// The clock of the database time zone, +05:30 here, read as the texts the functions give.
TEST_F(VarnliteDialectTest, ClockFollowsTheDatabaseTimeZone) {
  // The shift is added to the clock itself, so the value is the zone's wall time counted as if it
  // were UTC: at 10:00 UTC it stands for 15:30.
  const auto expected = std::chrono::floor<std::chrono::seconds>(
      std::chrono::system_clock::now() + std::chrono::minutes(kZoneMinutes));
  auto secondsOff = [&](const std::string& wallClock) -> std::int64_t {
    std::tm tm{};
    // A text that cannot be read counts as infinitely far off and so fails the limit of 120
    // seconds below.
    if (::strptime(wallClock.c_str(), "%Y-%m-%d %H:%M:%S", &tm) == nullptr) return INT64_MAX;
    // timegm reads the fields as UTC, which matches the shifted value above. mktime would apply
    // the time zone of the machine running the test as well.
    const auto read = std::chrono::system_clock::from_time_t(::timegm(&tm));
    return std::abs(std::chrono::duration_cast<std::chrono::seconds>(read - expected).count());
  };
  // These are the different ways to ask for the present time; each has to follow the database
  // zone, SQLite's own datetime and strftime with 'now' included.
  for (const char* sql :
       {"select SYSDATE", "select SYSDATE from dual", "select NOW()", "select CURRENT_TIMESTAMP",
        "select datetime('now')", "select strftime('%Y-%m-%d %H:%M:%S', 'now')",
        "select CURRENT_DATE || ' ' || CURRENT_TIME", "select SYSTIMESTAMP"}) {
    auto got = text(sql);
    ASSERT_TRUE(got.ok()) << sql << ": " << got.error().message();
    // The first 19 characters are the date and time without fraction or offset, as in 2024-03-15
    // 10:00:00. Two minutes leave room for a slow run, while a clock left in UTC would be 19800
    // seconds off.
    EXPECT_LT(secondsOff(got->substr(0, 19)), 120) << sql << ": " << *got;
  }
  EXPECT_TRUE(text("select SYSTIMESTAMP")->ends_with(" +05:30"));
  // Zone-free readings stay so.
  auto epoch = text("select strftime('%s', 'now') - unixepoch()");
  ASSERT_TRUE(epoch.ok()) << epoch.error().message();
  // Both sides count seconds since 1970 in UTC. If the zone shift got into only one of them, the
  // difference would be 19800 instead of about 0.
  EXPECT_LT(std::abs(std::stoll(*epoch)), 5);
}

TEST_F(VarnliteDialectTest, FunctionsOfTheDialect) {
  // DECODE takes pairs of search and result, and an argument left over at the end is the default:
  // DECODE(9, 1, 'one', 'many') finds no 9 and gives 'many', and without a default the answer is
  // NULL. Unlike '=', it lets NULL match NULL. NVL2 tests for NULL only, so 0 takes the first
  // choice. A date without a time becomes midnight, and hour 13 prints as 01 with PM.
  expectTexts({
      {"select NVL2(NULL, 'a', 'b') || NVL2(0, 'a', 'b')", "ba"},
      {"select DECODE(2, 1, 'one', 2, 'two', 'many')", "two"},
      {"select DECODE(9, 1, 'one', 'many')", "many"},
      {"select DECODE(NULL, NULL, 'null matches', 'no')", "null matches"},
      {"select DECODE('2', 2, 'read as a number', 'no')", "read as a number"},
      {"select DECODE(3, 1, 'one')", "NULL"},
      {"select TO_DATE('15/03/2024 13:45', 'DD/MM/YYYY HH24:MI')", "2024-03-15 13:45:00"},
      {"select TO_DATE('2024-03-15')", "2024-03-15 00:00:00"},
      {"select TO_CHAR(TO_DATE('2024-03-15 13:45:30'), 'DD.MM.YYYY HH12:MI:SS AM')",
       "15.03.2024 01:45:30 PM"},
      {"select TO_CHAR(TO_DATE('2024-03-15'), 'DD MON YYYY')", "15 MAR 2024"},
      {"select TO_CHAR(12.5)", "12.5"},
  });
  // Refused are a text that does not follow its format, a text that is no date, a number with a
  // format, and a DECODE with no result to give.
  for (const char* refused :
       {"select TO_DATE('15/03/2024', 'YYYY-MM-DD')", "select TO_DATE('not a date')",
        "select TO_CHAR(12.5, '999.9')", "select DECODE(1, 2)"}) {
    EXPECT_FALSE(text(refused).ok()) << refused;
  }
}

TEST_F(VarnliteDialectTest, SequencesStepForEverySessionAndRememberTheirLastValue) {
  exec("CREATE SEQUENCE ORDER_IDS START WITH 10 INCREMENT BY 5");
  EXPECT_FALSE(text("select ORDER_IDS.CURRVAL").ok());  // no NEXTVAL in this session yet
  // The first NEXTVAL returns the start value itself; the step of 5 counts from the second call
  // on, which gives 15.
  EXPECT_EQ(*text("select ORDER_IDS.NEXTVAL"), "10");
  // Sequence names are found whatever their case, with or without FROM dual.
  EXPECT_EQ(*text("select order_ids.nextval from dual"), "15");
  EXPECT_EQ(*text("select ORDER_IDS.CURRVAL"), "15");
  exec("CREATE TABLE ORDERS_SEQ(ID BIGINT)");
  // A NEXTVAL inside an INSERT steps the sequence as well, from 15 to 20, and that becomes this
  // session's CURRVAL.
  exec("INSERT INTO ORDERS_SEQ VALUES(ORDER_IDS.NEXTVAL)");
  EXPECT_EQ(*text("select ID from ORDERS_SEQ"), "20");

  // Another session steps the same sequence but has no CURRVAL of its own yet.
  auto other = sql::open("varn", dsn());
  ASSERT_TRUE(other.ok());
  std::string next;
  ASSERT_TRUE(other->queryRow("select ORDER_IDS.NEXTVAL").scan(next).ok());
  // The sequence belongs to the database, so the other session continues after 20 with 25.
  EXPECT_EQ(next, "25");
  (void)other->close();
  // CURRVAL is the last value this session drew, so it stays 20 although the sequence itself has
  // moved on to 25.
  EXPECT_EQ(*text("select ORDER_IDS.CURRVAL"), "20");

  // A second sequence of the same name is refused, and once it is dropped neither NEXTVAL nor
  // another DROP finds it.
  EXPECT_FALSE(db_->exec("CREATE SEQUENCE ORDER_IDS").ok());
  exec("DROP SEQUENCE ORDER_IDS");
  EXPECT_FALSE(text("select ORDER_IDS.NEXTVAL").ok());
  EXPECT_FALSE(db_->exec("DROP SEQUENCE ORDER_IDS").ok());
}

TEST_F(VarnliteDialectTest, TopAndFetchFirstLimitRows) {
  exec("CREATE TABLE NUMBERS(N INT)");
  exec("INSERT INTO NUMBERS VALUES(1), (2), (3), (4), (5), (6)");
  // The rows are sorted first and cut afterwards: the three largest come back, not the first three
  // inserted.
  EXPECT_EQ(column("select top 3 N from NUMBERS order by N desc"),
            (std::vector<std::string>{"6", "5", "4"}));
  // The offset skips 1 and 2, and the next two rows are 3 and 4.
  EXPECT_EQ(column("select N from NUMBERS order by N offset 2 rows fetch next 2 rows only"),
            (std::vector<std::string>{"3", "4"}));
  // TOP has to work inside a subquery while the outer query has a limit of its own: the inner one
  // gives 1 and 2, and the outer keeps 1.
  EXPECT_EQ(column("select N from NUMBERS where N in (select top 2 N from NUMBERS order by N) "
                   "order by N fetch first row only"),
            (std::vector<std::string>{"1"}));
}

// The dialect's date arithmetic, with the values it gives written out by hand.
TEST_F(VarnliteDialectTest, DateArithmeticOfTheDialect) {
  // ADD_MONTHS moves to the last day when the target month is shorter, so January 31 becomes
  // February 29. MONTHS_BETWEEN counts whole months for equal days or two last days and otherwise
  // adds a part of 31 days: from January 1 to February 16 it is 1 + 15/31 = 1.483871. TRUNC cuts
  // towards zero, so -7.9 gives -7. INTERVAL '1-2' is one year and two months, and a DATE plus
  // hours gains a time of day.
  expectTexts({
      {"select ADD_MONTHS(DATE '2024-01-31', 1)", "2024-02-29"},
      {"select ADD_MONTHS(DATE '2024-02-29', 12)", "2025-02-28"},
      {"select ADD_MONTHS(DATE '2024-04-30', 1)", "2024-05-31"},  // a last day stays last
      {"select ADD_MONTHS(TIMESTAMP '2024-03-15 10:30:00', -3)", "2023-12-15 10:30:00"},
      {"select ADD_MONTHS(DATETIME '2024-03-15 10:30:00', -3)", "2023-12-15 10:30:00"},
      {"select MONTHS_BETWEEN(DATE '2024-03-15', DATE '2024-01-15')", "2"},
      {"select MONTHS_BETWEEN(DATE '2024-03-31', DATE '2024-02-29')", "1"},
      {"select round(MONTHS_BETWEEN(DATE '2024-02-16', DATE '2024-01-01'), 6)", "1.483871"},
      {"select MONTHS_BETWEEN(DATE '2024-01-15', DATE '2024-03-15')", "-2"},
      {"select LAST_DAY(DATE '2023-02-10')", "2023-02-28"},
      {"select LAST_DAY(DATE '2024-02-10')", "2024-02-29"},
      {"select TRUNC(TIMESTAMP '2024-05-17 13:45:12')", "2024-05-17 00:00:00"},
      {"select TRUNC(TIMESTAMP '2024-05-17 13:45:12', 'MM')", "2024-05-01 00:00:00"},
      {"select TRUNC(DATE '2024-05-17', 'YYYY')", "2024-01-01"},
      {"select TRUNC(TIMESTAMP '2024-05-17 13:45:12', 'HH24')", "2024-05-17 13:00:00"},
      {"select TRUNC(12.789, 1)", "12.7"},
      {"select TRUNC(-7.9)", "-7"},
      {"select EXTRACT(YEAR FROM DATE '2024-05-17')", "2024"},
      {"select EXTRACT(MONTH FROM TIMESTAMP '2024-05-17 13:45:12')", "5"},
      {"select EXTRACT(DAY FROM DATE '2024-05-17')", "17"},
      {"select EXTRACT(HOUR FROM TIMESTAMP '2024-05-17 13:45:12')", "13"},
      {"select EXTRACT(SECOND FROM TIMESTAMP '2024-05-17 13:45:12.5')", "12.5"},
      {"select DATE '2024-01-31' + INTERVAL '1' DAY", "2024-02-01"},
      {"select TIMESTAMP '2024-01-31 23:30:00' + INTERVAL '45' MINUTE", "2024-02-01 00:15:00"},
      {"select DATE '2024-01-15' - INTERVAL '1-2' YEAR TO MONTH", "2022-11-15"},
      {"select DATE '2024-01-10' + INTERVAL '1 02:00:00' DAY TO SECOND", "2024-01-11 02:00:00"},
      {"select DATE '2024-03-01' - INTERVAL '1' DAY + INTERVAL '6' HOUR", "2024-02-29 06:00:00"},
      {"select ADD_MONTHS(DATE '2024-01-10', 1) + INTERVAL '2' HOUR", "2024-02-10 02:00:00"},
  });
  // As the dialect has it: a month added to a day the next month lacks is an error.
  for (const char* refused :
       {"select DATE '2024-01-31' + INTERVAL '1' MONTH", "select DATE '2024-02-30'",
        "select TIMESTAMP '2024-02-01 25:00:00'", "select ADD_MONTHS('soon', 1)",
        "select TRUNC(DATE '2024-05-17', 'Q')", "select EXTRACT(WEEK FROM DATE '2024-05-17')"}) {
    // Other cases here are a day or an hour that does not exist, a text that is no date, and units
    // the functions do not know. ADD_MONTHS accepts the step from January 31 that the interval
    // refuses.
    EXPECT_FALSE(text(refused).ok()) << refused;
  }
}

TEST_F(VarnliteDialectTest, StatementsOfTheDialect) {
  exec("CREATE TABLE STAFF(ID INT PRIMARY KEY, DEPT INT, NAME VARCHAR(10))");
  exec("INSERT INTO STAFF VALUES(1, 10, 'b'), (2, 10, 'a'), (3, 20, 'c'), (4, 10, 'c')");
  // The ORDER BY inside WITHIN GROUP sorts the names within one department, and the outer one
  // sorts the departments. Department 10 therefore reads c,b,a although its rows were inserted as
  // b, a, c.
  EXPECT_EQ(column("select DEPT || ':' || LISTAGG(NAME, ',') WITHIN GROUP (ORDER BY NAME DESC) "
                   "from STAFF group by DEPT order by DEPT"),
            (std::vector<std::string>{"10:c,b,a", "20:c"}));
  // Without a GROUP BY the whole table is one group, and the numeric IDs are joined as texts.
  EXPECT_EQ(column("select LISTAGG(ID, '-') WITHIN GROUP (ORDER BY ID) from STAFF"),
            std::vector<std::string>{"1-2-3-4"});
  EXPECT_EQ(*text("select USER"), "SYSDBA");
  EXPECT_EQ(*text("select USER from dual"), "SYSDBA");

  exec("CREATE VIEW STAFF_NAMES AS SELECT NAME FROM STAFF");
  // The replacement has other columns than the first view, so the ID selected below exists only if
  // the view was really replaced.
  exec("CREATE OR REPLACE VIEW STAFF_NAMES AS SELECT ID, NAME FROM STAFF WHERE DEPT = 20");
  EXPECT_EQ(column("select ID || NAME from STAFF_NAMES"), std::vector<std::string>{"3c"});
  // A replacement that fails leaves the view it would have replaced.
  EXPECT_FALSE(db_->exec("CREATE OR REPLACE VIEW STAFF_NAMES AS SELECT NOPE FROM STAFF").ok());
  EXPECT_EQ(column("select ID || NAME from STAFF_NAMES"), std::vector<std::string>{"3c"});

  exec("CREATE TABLE BONUS(ID INT PRIMARY KEY, AMOUNT INT)");
  exec("INSERT INTO BONUS VALUES(1, 100)");
  // Department 10 has the IDs 1, 2 and 4. ID 1 is already in BONUS and goes from 100 to 100 + 10 =
  // 110; 2 and 4 are new and get 10 * 2 = 20.
  auto merged = db_->exec(
      "MERGE INTO BONUS b USING (SELECT ID, DEPT FROM STAFF WHERE DEPT = 10) s ON (b.ID = s.ID) "
      "WHEN MATCHED THEN UPDATE SET b.AMOUNT = b.AMOUNT + s.DEPT "
      "WHEN NOT MATCHED THEN INSERT (ID, AMOUNT) VALUES (s.ID, s.DEPT * 2)");
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  // Updated and inserted rows count together: one update and two inserts.
  EXPECT_EQ(merged->rowsAffected, 3);
  EXPECT_EQ(column("select ID || '=' || AMOUNT from BONUS order by ID"),
            (std::vector<std::string>{"1=110", "2=20", "4=20"}));
  merged = db_->exec(
      "MERGE INTO BONUS USING STAFF ON (BONUS.ID = STAFF.ID) WHEN NOT MATCHED THEN INSERT "
      "VALUES (STAFF.ID, 0)");
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  // BONUS holds 1, 2 and 4 by now, so only staff member 3 is inserted. The matched rows have no
  // branch and do not count.
  EXPECT_EQ(merged->rowsAffected, 1);

  // Statements run as parts of a script still hold one statement only.
  for (const char* smuggled :
       {"CREATE OR REPLACE VIEW STAFF_NAMES AS SELECT 1; DROP TABLE STAFF",
        "MERGE INTO BONUS USING STAFF ON (BONUS.ID = STAFF.ID) WHEN NOT MATCHED THEN INSERT "
        "VALUES (STAFF.ID, 0); DROP TABLE STAFF",
        "ALTER TABLE BONUS MODIFY AMOUNT BIGINT); DROP TABLE STAFF; --",
        "TRUNCATE TABLE BONUS; DROP TABLE STAFF"}) {
    // The whole text has to be refused before its first part takes effect. These statements are
    // ones the server handles specially, and the third also brings a stray closing bracket and a
    // comment mark along.
    auto done = db_->exec(smuggled);
    ASSERT_FALSE(done.ok()) << smuggled;
    EXPECT_EQ(done.error().code(), -2007) << smuggled << ": " << done.error().message();
  }
  // All four staff rows are still there, so no DROP TABLE was run.
  EXPECT_EQ(*text("select count(*) from STAFF"), "4");
  auto truncated = db_->exec("TRUNCATE TABLE BONUS");
  ASSERT_TRUE(truncated.ok()) << truncated.error().message();
  EXPECT_EQ(*text("select count(*) from BONUS"), "0");
}

TEST_F(VarnliteDialectTest, IdentityColumnsNumberRowsAndReportTheirIds) {
  // Four spellings of an identity column have to behave alike: numbering starts at 1, goes up by
  // 1, and the new number is reported to the client.
  for (const char* table :
       {"CREATE TABLE ID_SERIAL(ID serial primary key, V text)",
        "CREATE TABLE ID_TSQL(ID INT IDENTITY(1,1), V VARCHAR(5))",
        "CREATE TABLE ID_STD(ID BIGINT GENERATED ALWAYS AS IDENTITY (START WITH 1 INCREMENT BY 1) "
        "NOT NULL, V VARCHAR(5))",
        "CREATE TABLE ID_BY_DEFAULT(ID INT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, V INT)"}) {
    exec(table);
    // The name starts after the 13 characters of "CREATE TABLE " and ends at the first bracket:
    // for ID_SERIAL the bracket is at 22, and 22 - 13 = 9 characters. The statements must
    // therefore have no space before that bracket.
    const std::string name = std::string(table).substr(13, std::string(table).find('(') - 13);
    for (std::int64_t expected : {1, 2}) {
      // Only V is named, so the ID has to come from the column. The text '7' suits V in all four
      // tables, the one where V is an INT included.
      auto done = db_->exec("INSERT INTO " + name + "(V) VALUES('7')");
      ASSERT_TRUE(done.ok()) << name << ": " << done.error().message();
      ASSERT_TRUE(done->lastInsertId.has_value()) << name;
      EXPECT_EQ(*done->lastInsertId, expected) << name;
    }
    EXPECT_EQ(column("select ID from " + name + " order by ID"),
              (std::vector<std::string>{"1", "2"}))
        << name;
  }
  for (const char* refused :
       {"CREATE TABLE ID_TEN(ID INT IDENTITY(10,1))", "CREATE TABLE ID_STEP(ID INT IDENTITY(1,2))",
        "CREATE TABLE ID_TWO_KEYS(ID INT IDENTITY, K INT PRIMARY KEY)",
        "CREATE TABLE ID_TEXT(ID VARCHAR(5) GENERATED ALWAYS AS IDENTITY)"}) {
    // Refused are a start other than 1, a step other than 1, an identity next to another primary
    // key, and an identity on a text column.
    auto done = db_->exec(refused);
    ASSERT_FALSE(done.ok()) << refused;
    EXPECT_EQ(done.error().code(), -6613) << refused << ": " << done.error().message();
  }
}

// Each kind of constraint refuses with its own error, on every session (foreign keys too).
TEST_F(VarnliteDialectTest, ConstraintsRefuseWithTheirOwnErrors) {
  exec("CREATE TABLE PARENT(ID INT PRIMARY KEY, CODE VARCHAR(5) NOT NULL UNIQUE)");
  exec(
      "CREATE TABLE CHILD(ID INT, PARENT_ID INT REFERENCES PARENT(ID), QTY INT CHECK (QTY > 0), "
      "PRIMARY KEY (ID))");
  // The cases below need this pair of rows: a code to duplicate, a parent that is in use and a
  // child to update.
  exec("INSERT INTO PARENT VALUES(1, 'a')");
  exec("INSERT INTO CHILD VALUES(1, 1, 5)");
  // The message has to name the kind of constraint as well as carry its code; says is the part
  // looked for.
  struct Case {
    const char* sql;
    std::int32_t code;
    const char* says;
  } cases[] = {
      {"INSERT INTO PARENT VALUES(2, NULL)", -6610, "NOT NULL"},
      {"INSERT INTO PARENT VALUES(NULL, 'b')", -6610, "NOT NULL"},  // a key is never NULL
      {"INSERT INTO CHILD VALUES(NULL, 1, 1)", -6610, "NOT NULL"},
      {"INSERT INTO PARENT VALUES(2, 'a')", -6602, "UNIQUE"},
      {"INSERT INTO PARENT VALUES(1, 'b')", -6602, "UNIQUE"},
      {"INSERT INTO CHILD VALUES(2, 1, 0)", -6611, "CHECK"},
      {"INSERT INTO CHILD VALUES(2, 99, 1)", -6612, "FOREIGN KEY"},
      {"DELETE FROM PARENT WHERE ID = 1", -6612, "FOREIGN KEY"},
      {"UPDATE CHILD SET PARENT_ID = 42", -6612, "FOREIGN KEY"},
  };
  for (const auto& c : cases) {
    auto done = db_->exec(c.sql);
    ASSERT_FALSE(done.ok()) << c.sql;
    EXPECT_EQ(done.error().code(), c.code) << c.sql << ": " << done.error().message();
    EXPECT_NE(done.error().message().find(c.says), std::string::npos) << done.error().message();
  }
  // Only the first child is left, and it survived the refused DELETE of its parent too.
  EXPECT_EQ(*text("select count(*) from CHILD"), "1");
  // The session switch the server allows reads and takes a value.
  EXPECT_EQ(*text("pragma foreign_keys"), "1");
  exec("pragma foreign_keys = 0");
  // There is no parent 99, so this row goes in only because the switch is off.
  exec("INSERT INTO CHILD VALUES(3, 99, 1)");
  exec("pragma foreign_keys = 1");
  // SQLite does not check existing rows when the switch is turned on again, so the orphan is
  // removed by hand.
  exec("DELETE FROM CHILD WHERE ID = 3");
}

TEST_F(VarnliteDialectTest, UnsupportedConstructsFailNamingThem) {
  exec("CREATE TABLE PLAIN(ID INT, V VARCHAR(5))");
  // names is the part of the message that tells a developer which construct was not understood;
  // the code is the same for every case.
  struct Case {
    const char* sql;
    const char* names;
  } cases[] = {
      {"CREATE SCHEMA SALES", "CREATE SCHEMA"},
      {"ALTER TABLE PLAIN ALTER COLUMN V SET DEFAULT 'x'", "ALTER COLUMN other than"},
      {"ALTER TABLE PLAIN DROP PRIMARY KEY", "DROP other than DROP CONSTRAINT"},
      {"select INTERVAL '1' DAY", "INTERVAL"},
      {"select LISTAGG(V, ',') WITHIN GROUP (ORDER BY ID, V) from PLAIN", "LISTAGG"},
      {"MERGE INTO PLAIN USING PLAIN s ON (PLAIN.ID = s.ID) WHEN MATCHED THEN UPDATE SET V = ? ",
       "MERGE with parameter markers"},
      {"MERGE INTO PLAIN USING PLAIN s ON (PLAIN.ID = s.ID) WHEN MATCHED THEN DELETE",
       "MERGE with DELETE"},
  };
  // An INTERVAL is refused as a value on its own, although adding one to a date works, and LISTAGG
  // is refused with two sort keys, although it takes one.
  for (const auto& c : cases) {
    auto done = db_->exec(c.sql);
    ASSERT_FALSE(done.ok()) << c.sql;
    EXPECT_EQ(done.error().code(), -6613) << c.sql << ": " << done.error().message();
    EXPECT_NE(done.error().message().find(c.names), std::string::npos) << done.error().message();
  }
  // DDL answers as DDL, with no result of the check SQLite compiles into it.
  auto added = db_->exec("ALTER TABLE PLAIN ADD AMOUNT DECIMAL(12,2)");
  ASSERT_TRUE(added.ok()) << added.error().message();
  EXPECT_EQ(added->rowsAffected, 0);
}

// ALTER TABLE forms SQLite lacks rebuild the table: its rows, indexes and the rows of other
// tables that refer to it stay; a change the rows do not fit leaves it as it was.
TEST_F(VarnliteDialectTest, AlterTableChangesColumnsAndConstraints) {
  exec("CREATE TABLE R_PARENT(ID INT PRIMARY KEY, NAME VARCHAR(5))");
  // ON DELETE CASCADE makes these rows the witnesses for a rebuild of R_PARENT: if the old parent
  // table were emptied or dropped with the foreign keys in force, its children would go with it.
  exec(
      "CREATE TABLE R_CHILD(ID INT PRIMARY KEY, PARENT_ID INT REFERENCES R_PARENT(ID) ON DELETE "
      "CASCADE, CODE VARCHAR(3) CONSTRAINT R_CODE CHECK (CODE <> 'x'), AMOUNT DECIMAL(6,2))");
  exec("CREATE INDEX R_CHILD_PARENT ON R_CHILD(PARENT_ID)");
  exec("INSERT INTO R_PARENT VALUES(1, 'one')");
  exec("INSERT INTO R_CHILD VALUES(1, 1, 'ab', 12.5), (2, 1, 'cd', 1.25)");
  // This and the next two statements use three spellings of the same change. The first one also
  // adds NOT NULL, which the only row satisfies.
  exec("ALTER TABLE R_PARENT MODIFY NAME VARCHAR(10) NOT NULL");
  exec("ALTER TABLE R_CHILD ALTER COLUMN CODE TYPE VARCHAR(10)");
  exec("ALTER TABLE R_CHILD MODIFY (AMOUNT DECIMAL(10,3))");
  // Sorting goes by the joined text and so by column name. The new lengths are 10 in each case,
  // and only NAME has become N.
  EXPECT_EQ(
      column("select COLUMN_NAME || ' ' || DATA_TYPE || ' ' || DATA_LENGTH || ' ' || "
             "NULLABLE from USER_TAB_COLUMNS where TABLE_NAME in ('R_PARENT', 'R_CHILD') "
             "and COLUMN_NAME in ('NAME', 'CODE', 'AMOUNT') order by 1"),
      (std::vector<std::string>{"AMOUNT DECIMAL 10 Y", "CODE VARCHAR 10 Y", "NAME VARCHAR 10 N"}));
  // The server joins these texts itself, so the amounts appear without being padded to the new
  // scale of 3.
  EXPECT_EQ(column("select ID || ':' || CODE || ':' || AMOUNT from R_CHILD order by ID"),
            (std::vector<std::string>{"1:ab:12.5", "2:cd:1.25"}));
  EXPECT_EQ(*text("select count(*) from R_PARENT"), "1");  // nothing cascaded
  EXPECT_EQ(*text("select count(*) from USER_INDEXES where INDEX_NAME = 'R_CHILD_PARENT'"), "1");
  exec("INSERT INTO R_CHILD VALUES(3, 1, 'longer', 1)");  // the new length holds
  EXPECT_FALSE(db_->exec("INSERT INTO R_CHILD VALUES(4, 2, 'ef', 1)").ok());  // still a key

  // The value 'x' was what R_CODE refused, so the next INSERT succeeds only if the constraint is
  // really gone.
  exec("ALTER TABLE R_CHILD DROP CONSTRAINT R_CODE");
  exec("INSERT INTO R_CHILD VALUES(4, 1, 'x', 1)");
  // The existing codes ab, cd, longer and x are all different, so the new constraint fits the
  // rows. The next INSERT repeats 'ab' to show that it is in force.
  exec("ALTER TABLE R_CHILD ADD CONSTRAINT R_CODE_UNIQUE UNIQUE (CODE)");
  auto duplicate = db_->exec("INSERT INTO R_CHILD VALUES(5, 1, 'ab', 1)");
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().code(), -6602);
  // The first two changes fail on the rows themselves: 'ab' cannot become an INT, and an amount of
  // 12.5 breaks AMOUNT < 5. The other three name a constraint, a table and a column that do not
  // exist and share one code.
  struct Case {
    const char* sql;
    std::int32_t code;
  } refused[] = {
      {"ALTER TABLE R_CHILD MODIFY CODE INT", -6111},  // 'ab' is no INT
      {"ALTER TABLE R_CHILD ADD CONSTRAINT R_SMALL CHECK (AMOUNT < 5)", -6611},
      {"ALTER TABLE R_CHILD DROP CONSTRAINT R_NOWHERE", -2106},
      {"ALTER TABLE R_NOWHERE MODIFY CODE INT", -2106},
      {"ALTER TABLE R_CHILD MODIFY NOWHERE INT", -2106},
  };
  for (const auto& c : refused) {
    auto done = db_->exec(c.sql);
    ASSERT_FALSE(done.ok()) << c.sql;
    EXPECT_EQ(done.error().code(), c.code) << c.sql << ": " << done.error().message();
  }
  // The two first rows, 'longer' and 'x' remain. Neither a refused INSERT nor a failed rebuild has
  // added or lost a row.
  EXPECT_EQ(*text("select count(*) from R_CHILD"), "4");
  // A rebuild needs the foreign keys off, which only works outside a transaction.
  auto tx = db_->begin(Context::background());
  ASSERT_TRUE(tx.ok()) << tx.error().message();
  // The statement goes through the transaction, which holds the only connection db_ may open. The
  // same kind of change succeeded above outside a transaction, so the refusal comes from the
  // transaction alone.
  auto inside = tx->exec("ALTER TABLE R_CHILD MODIFY CODE VARCHAR(20)");
  ASSERT_FALSE(inside.ok());
  EXPECT_EQ(inside.error().code(), -6613) << inside.error().message();
  ASSERT_TRUE(tx->rollback().ok());
}

}  // namespace
}  // namespace varn
