/*
 * Runs SQL through the engine's Database, Connection, prepared statements and cursors, and checks
 * the cells, column types, counts and error codes that come back. The fixture opens a database
 * whose session views read the fixture's own registry, and its helpers turn a failed call into a
 * test failure and an empty value. Sessions connected to one Database share its data but each has
 * its own transaction, which the tests on isolation, concurrent writers and open cursors depend
 * on. The VarnliteTypes tests need no database: they call the type mapping and the text parsers
 * directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server/engine/database.h"
#include "server/engine/server_errors.h"
#include "server/session/session_registry.h"

namespace varn::server {
namespace {

// Holds the session registry and the helpers; every test opens its own database, so tables made in
// one in-memory test are not there in the next.
class VarnliteEngine : public ::testing::Test {
 protected:
  // With the demo's fixed catalogue rows, which these tests read.
  std::shared_ptr<Database> open(EngineOptions options = {}) {
    // Set after the caller's options arrive, so a test that passes its own options still gets the
    // demo rows.
    options.catalogue.demoCatalogue = true;
    // The callback captures the fixture and takes a snapshot when called, so sessions added after
    // opening are seen. The registry must therefore outlive the database, which holds because test
    // bodies keep their databases in locals.
    auto db = Database::open(std::move(options), [this] { return registry_.snapshot(); });
    // An EXPECT and not an ASSERT, because the fatal form can only be used in functions that
    // return void. The failure is recorded and the caller gets a null pointer.
    EXPECT_TRUE(db.ok()) << db.error().message();
    return db.ok() ? *db : nullptr;
  }

  std::unique_ptr<Connection> connect(const std::shared_ptr<Database>& db) {
    auto c = db->connect("SYSDBA");
    EXPECT_TRUE(c.ok()) << c.error().message();
    return c.ok() ? std::move(c).value() : nullptr;
  }

  // Runs a statement that must work.
  ExecResult run(Connection& c, std::string_view sql, std::vector<Cell> params = {}) {
    auto r = c.execute(sql, params);
    EXPECT_TRUE(r.ok()) << sql << ": " << r.error().message();
    // After a failure the result has no rows, so tests check the row count with ASSERT before they
    // index into it.
    return r.ok() ? std::move(r).value() : ExecResult{};
  }

  // The single value of a one-row, one-column query.
  Cell single(Connection& c, std::string_view sql, std::vector<Cell> params = {}) {
    auto r = run(c, sql, std::move(params));
    if (r.rows.size() != 1 || r.rows[0].size() != 1) {
      // More or fewer than one value is a failure of its own. The NULL cell returned then lets the
      // calling test go on to its comparison.
      ADD_FAILURE() << sql << ": not one value";
      return {};
    }
    return r.rows[0][0];
  }

  // Empty unless a test adds sessions; connections made with connect() do not enter it.
  SessionRegistry registry_;
};

TEST_F(VarnliteEngine, ProbeQueriesHaveAnswers) {
  auto db = open();
  auto c = connect(db);

  // Picks the most recently analysed table. The next query asks for the same row with ROWNUM, and
  // the two must agree.
  auto stats = run(*c,
                   "SELECT OWNER, TABLE_NAME, LAST_ANALYZED FROM DBA_TABLES WHERE LAST_ANALYZED IS "
                   "NOT NULL ORDER BY LAST_ANALYZED DESC LIMIT 1");
  ASSERT_EQ(stats.rows.size(), 1u);
  EXPECT_EQ(stats.rows[0][0], Cell{std::string("SYSDBA")});
  EXPECT_EQ(stats.rows[0][1], Cell{std::string("ORDERS")});
  // Dates travel as text, so the check is that the text parses, and that the column is still
  // described as a datetime with no fractional digits.
  ASSERT_TRUE(std::holds_alternative<DateTimeText>(stats.rows[0][2]));
  EXPECT_TRUE(parseDateTime(std::get<DateTimeText>(stats.rows[0][2]).text));
  EXPECT_EQ(stats.columns[2].type.code, types::kDatetime);
  EXPECT_EQ(stats.columns[2].type.scale, 0);

  // The sort sits in the inner query and ROWNUM outside it, so the limit applies to sorted rows.
  // Comparing whole rows shows that the ROWNUM form and LIMIT 1 pick the same one.
  auto rownum = run(*c,
                    "SELECT OWNER, TABLE_NAME, LAST_ANALYZED FROM (SELECT OWNER, TABLE_NAME, "
                    "LAST_ANALYZED FROM DBA_TABLES WHERE LAST_ANALYZED IS NOT NULL ORDER BY "
                    "LAST_ANALYZED DESC) T WHERE ROWNUM=1");
  ASSERT_EQ(rownum.rows.size(), 1u);
  EXPECT_EQ(rownum.rows[0], stats.rows[0]);

  // The same setting is read three ways: the function gives an integer, while both parameter views
  // give text.
  EXPECT_EQ(single(*c, "SELECT CASE_SENSITIVE()"), Cell{std::int64_t{1}});
  EXPECT_EQ(single(*c, "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME='CASE_SENSITIVE'"),
            Cell{std::string("1")});
  EXPECT_EQ(single(*c, "SELECT VALUE FROM V$PARAMETER WHERE NAME='CASE_SENSITIVE'"),
            Cell{std::string("1")});
  EXPECT_EQ(single(*c, "SELECT SF_GET_UNICODE_FLAG()"), Cell{std::int64_t{1}});
  EXPECT_EQ(single(*c, "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME='CHARSET'"),
            Cell{std::string("1")});
  EXPECT_EQ(single(*c, "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME='MAX_SESSIONS'"),
            Cell{std::string("100")});
  EXPECT_EQ(single(*c, "SELECT VALUE FROM V$PARAMETER WHERE NAME='MAX_SESSIONS'"),
            Cell{std::string("100")});
  EXPECT_EQ(single(*c, "select 1"), Cell{std::int64_t{1}});
  EXPECT_EQ(single(*c, "SELECT DUMMY FROM DUAL"), Cell{std::string("X")});

  // Tablespace size and use, the name always bound.
  std::vector<Cell> name{std::string("PELTRAN5")};
  // Total, free, used and percentage used in one row. With 384 total and 124.5 free, 259.5 is
  // used; 259.5 / 384 is 0.67578, which rounds to 0.6758 and gives 67.58. The fraction in 124.5
  // also shows that dividing by 1024 does not cut to whole numbers. The CASE keeps an empty
  // tablespace from dividing by zero.
  auto sizes = run(*c,
                   "SELECT T.MB, F.MB, T.MB - F.MB, CASE WHEN T.MB = 0 THEN 0 ELSE "
                   "ROUND((T.MB - F.MB) / T.MB, 4) * 100 END FROM "
                   "(SELECT TABLESPACE_NAME, NVL(SUM(BYTES), 0) / 1024 / 1024 MB FROM "
                   "DBA_DATA_FILES GROUP BY TABLESPACE_NAME) T JOIN "
                   "(SELECT TABLESPACE_NAME, NVL(SUM(BYTES), 0) / 1024 / 1024 MB FROM "
                   "DBA_FREE_SPACE GROUP BY TABLESPACE_NAME) F ON T.TABLESPACE_NAME = "
                   "F.TABLESPACE_NAME WHERE T.TABLESPACE_NAME = ?",
                   name);
  ASSERT_EQ(sizes.rows.size(), 1u);
  EXPECT_EQ(sizes.rows[0][0], Cell{384.0});
  EXPECT_EQ(sizes.rows[0][1], Cell{124.5});
  EXPECT_EQ(sizes.rows[0][2], Cell{259.5});
  EXPECT_EQ(sizes.rows[0][3], Cell{67.58});
  EXPECT_EQ(single(*c,
                   "SELECT NVL(SUM(BYTES), 0) / 1024 / 1024 FROM DBA_FREE_SPACE WHERE "
                   "TABLESPACE_NAME = ?",
                   name),
            Cell{124.5});
  // This tablespace has two data files, so the query gives two rows, and the next one needs LIMIT
  // 1 to be a single value.
  auto autoExtend =
      run(*c, "SELECT AUTOEXTENSIBLE FROM DBA_DATA_FILES WHERE TABLESPACE_NAME = ?", name);
  ASSERT_EQ(autoExtend.rows.size(), 2u);
  EXPECT_EQ(autoExtend.rows[0][0], Cell{std::string("YES")});
  EXPECT_EQ(
      single(*c, "SELECT AUTO_EXTEND FROM V$DATAFILE WHERE TABLESPACE_NAME = ? LIMIT 1", name),
      Cell{std::string("Y")});
  // One file that can grow is enough for 'Y', since the sum counts such files over all
  // tablespaces.
  EXPECT_EQ(single(*c,
                   "SELECT CASE WHEN SUM(CASE WHEN AUTO_EXTEND='Y' THEN 1 ELSE 0 END)>0 THEN 'Y' "
                   "ELSE 'N' END FROM V$DATAFILE"),
            Cell{std::string("Y")});
}

TEST_F(VarnliteEngine, SessionViewsShowTheLiveSessions) {
  auto db = open();
  auto c = connect(db);
  // The session c is already connected here, yet the count is 0: the views list what is in the
  // registry, not the engine's connections.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM V$SESSIONS"), Cell{std::int64_t{0}});
  {
    // The returned handles keep the sessions listed. The enclosing block ends their lives, which
    // the last check relies on.
    auto a = registry_.add("127.0.0.1", 40001);
    auto b = registry_.add("127.0.0.1", 40002);
    // Only the second session logs in, so the first one must show a NULL user name instead of
    // being left out.
    EXPECT_TRUE(b.logIn("SYSDBA", 10));
    EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM V$SESSIONS"), Cell{std::int64_t{2}});
    EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM V$SESSION"), Cell{std::int64_t{2}});
    // Ordering by SESS_ID puts the sessions in the order they were added, so row 0 is the one
    // without a user.
    auto rows =
        run(*c, "SELECT USER_NAME, CLNT_PORT, CREATE_TIME FROM V$SESSIONS ORDER BY SESS_ID");
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_TRUE(isNull(rows.rows[0][0]));
    EXPECT_EQ(rows.rows[1][0], Cell{std::string("SYSDBA")});
    EXPECT_EQ(rows.rows[1][1], Cell{std::int64_t{40002}});
    EXPECT_TRUE(std::holds_alternative<DateTimeText>(rows.rows[1][2]));
  }
  // Both handles are gone, and the count falls back to 0 on the same open connection.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM V$SESSIONS"), Cell{std::int64_t{0}});
}

TEST_F(VarnliteEngine, LeftOutObjectsAreAbsent) {
  EngineOptions options;
  // One view, one function and one keyword. A missing object is reported as kErrNoObject, a
  // missing keyword as kErrSyntax.
  options.absent = {"V$SESSIONS", "CASE_SENSITIVE", "LIMIT"};
  auto db = open(options);
  auto c = connect(db);
  // The quoted lower-case view name is there because the lookup has to see through quotes and
  // case; otherwise the view could still be reached that way.
  struct Case {
    const char* sql;
    std::int32_t code;
  } cases[] = {
      {"SELECT COUNT(1) FROM V$SESSIONS", kErrNoObject},
      {"select count(1) from \"v$sessions\"", kErrNoObject},
      {"SELECT CASE_SENSITIVE()", kErrNoObject},
      {"SELECT * FROM DBA_TABLES LIMIT 1", kErrSyntax},
  };
  for (const auto& k : cases) {
    auto r = c->execute(k.sql);
    ASSERT_FALSE(r.ok()) << k.sql;
    EXPECT_EQ(r.error().code(), k.code) << k.sql << ": " << r.error().message();
  }
  // Only the named objects are gone, and names inside literals are data, not objects.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM V$SESSION"), Cell{std::int64_t{0}});
  // CASE_SENSITIVE is absent as a function, but here it is a value to compare with, so the row is
  // still found.
  EXPECT_EQ(single(*c, "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME='CASE_SENSITIVE'"),
            Cell{std::string("1")});
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM DBA_TABLES WHERE OWNER = 'LIMIT'"),
            Cell{std::int64_t{0}});
  // A server without LIMIT still answers the ROWNUM form.
  auto rownum = run(*c,
                    "SELECT TABLE_NAME FROM (SELECT TABLE_NAME FROM DBA_TABLES) T WHERE "
                    "ROWNUM <= 2");
  EXPECT_EQ(rownum.rows.size(), 2u);
}

TEST_F(VarnliteEngine, WithoutRownumTheFallbackFails) {
  EngineOptions options;
  // DBA_TABLES itself is still present, so the query below can only fail over ROWNUM.
  options.absent = {"ROWNUM"};
  auto db = open(options);
  auto c = connect(db);
  EXPECT_FALSE(c->execute("SELECT TABLE_NAME FROM DBA_TABLES WHERE ROWNUM=1").ok());
}

TEST_F(VarnliteEngine, ValuesAreTypedByTheirDeclaredColumns) {
  auto db = open();
  auto c = connect(db);
  // One column for each family of types, so that the insert and the select show how a declared
  // type steers both the stored value and the cell read back.
  run(*c,
      "CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME VARCHAR(20) NOT NULL, FLAG BIT, SMALL SMALLINT, "
      "PRICE DECIMAL(10,2), RATIO DOUBLE, RAW VARBINARY(16), DAY DATE, AT TIMESTAMP(3), "
      "ZONED DATETIME WITH TIME ZONE, NOTE CLOB)");
  // ID is left out of the list. As an INTEGER PRIMARY KEY it is SQLite's rowid, so the first row
  // gets 1, which is also the lastInsertId checked below.
  auto insert =
      run(*c,
          "INSERT INTO T(NAME, FLAG, SMALL, PRICE, RATIO, RAW, DAY, AT, ZONED, NOTE) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {std::string("widget"), std::int64_t{5}, std::int64_t{-7}, DecimalText{"12.50"}, 0.25,
           Bytes{0x00, 0xff}, DateTimeText{"2024-02-29"}, DateTimeText{"2024-02-29 23:59:59.125"},
           DateTimeText{"2024-02-29 23:59:59 +08:00"}, std::string("long text")});
  EXPECT_EQ(insert.kind, StatementKind::Insert);
  EXPECT_EQ(insert.updateCount, 1);
  EXPECT_EQ(insert.lastInsertId, 1);

  auto r = run(*c, "SELECT ID, NAME, FLAG, SMALL, PRICE, RATIO, RAW, DAY, AT, ZONED, NOTE FROM T");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.kind, StatementKind::Query);
  EXPECT_EQ(r.updateCount, 1);
  const auto& row = r.rows[0];
  EXPECT_EQ(row[0], Cell{std::int64_t{1}});
  EXPECT_EQ(row[1], Cell{std::string("widget")});
  EXPECT_EQ(row[2], Cell{std::int64_t{1}});  // a bit holds truth, not the number
  EXPECT_EQ(row[3], Cell{std::int64_t{-7}});
  EXPECT_EQ(row[4], Cell{DecimalText{"12.50"}});
  EXPECT_EQ(row[5], Cell{0.25});
  EXPECT_EQ(row[6], (Cell{Bytes{0x00, 0xff}}));
  EXPECT_EQ(row[7], Cell{DateTimeText{"2024-02-29"}});
  EXPECT_EQ(row[8], Cell{DateTimeText{"2024-02-29 23:59:59.125"}});
  EXPECT_EQ(row[9], Cell{DateTimeText{"2024-02-29 23:59:59 +08:00"}});
  EXPECT_EQ(row[10], Cell{std::string("long text")});

  // The metadata comes from the declaration: INTEGER is shown as INT with 4 bytes, the key counts
  // as an identity column, and the schema is SQLite's own name for the main database.
  const auto& id = r.columns[0];
  EXPECT_EQ(id.type, (ColumnType{types::kInt, 4, 0, "INT"}));
  EXPECT_TRUE(id.identity);
  EXPECT_EQ(id.tableName, "T");
  EXPECT_EQ(id.schemaName, "main");
  // Nullability follows NOT NULL: NAME has it and FLAG does not.
  EXPECT_FALSE(r.columns[1].nullable);
  EXPECT_TRUE(r.columns[2].nullable);
  EXPECT_EQ(r.columns[1].type, (ColumnType{types::kVarchar, 20, 0, "VARCHAR"}));
  EXPECT_EQ(r.columns[4].type, (ColumnType{types::kDecimal, 10, 2, "DECIMAL"}));
  EXPECT_EQ(r.columns[8].type, (ColumnType{types::kDatetime, 8, 3, "TIMESTAMP"}));
  EXPECT_EQ(r.columns[9].type.code, types::kDatetimeTz);
  EXPECT_EQ(r.columns[10].type.code, types::kClob);

  // A decimal shows its column's scale whether SQLite kept it as an integer or a real.
  run(*c, "UPDATE T SET PRICE = 3");
  // The column was declared DECIMAL(10,2), so the integer 3 is shown as 3.00.
  EXPECT_EQ(single(*c, "SELECT PRICE FROM T"), Cell{DecimalText{"3.00"}});
  // Without a scale, what SQLite keeps as a real shows its shortest form in plain notation.
  run(*c, "CREATE TABLE FREE(X NUMBER)");
  // The middle value is beyond the 64-bit integers, so it can only be kept as a real, and its
  // exponent has to be written out as zeros.
  run(*c, "INSERT INTO FREE VALUES(0.0000001), (-1.5e20), (2.5)");
  auto free = run(*c, "SELECT X FROM FREE");
  ASSERT_EQ(free.rows.size(), 3u);
  EXPECT_EQ(free.rows[0][0], Cell{DecimalText{"0.0000001"}});
  EXPECT_EQ(free.rows[1][0], Cell{DecimalText{"-150000000000000000000"}});
  EXPECT_EQ(free.rows[2][0], Cell{DecimalText{"2.5"}});

  // Reals under a scale: digits past the scale round, and tiny, negative and large values keep
  // their places as the shortest form gives them.
  run(*c, "CREATE TABLE SCALED(X DECIMAL(30,4))");
  // Pairs of a literal and what DECIMAL(30,4) shows for it. 0.00005 rounds up to 0.0001 and
  // 0.12345 to 0.1235, while -0.00004 rounds to zero and loses its sign, so no "-0.0000" appears.
  const struct {
    const char* stored;
    const char* shown;
  } scaled[] = {
      {"1234.5678", "1234.5678"},
      {"-0.5", "-0.5000"},
      {"0.00005", "0.0001"},
      {"-0.00004", "0.0000"},
      {"1e-20", "0.0000"},
      {"-0.0", "0.0000"},
      {"12.3", "12.3000"},
      {"-987654321.0123", "-987654321.0123"},
      {"0.12345", "0.1235"},
      {"1e15", "1000000000000000.0000"},
      {"123456789012345.6", "123456789012345.6000"},
  };
  for (const auto& s : scaled) {
    SCOPED_TRACE(s.stored);
    // Emptied on every round, because single() accepts just one row.
    run(*c, "DELETE FROM SCALED");
    // The literal is put into the SQL text and not bound, so that SQLite itself reads it as a
    // number.
    run(*c, std::string("INSERT INTO SCALED VALUES(") + s.stored + ")");
    EXPECT_EQ(single(*c, "SELECT X FROM SCALED"), Cell{DecimalText{s.shown}});
  }
}

// Decimal columns keep every digit of what they are given, and still compare and add as numbers
// where a number holds the value exactly.
TEST_F(VarnliteEngine, DecimalColumnsKeepEveryDigit) {
  auto db = open();
  auto c = connect(db);
  // A scale of 0 and a scale of 3 side by side: the first column holds values too long for a
  // double or a 64-bit integer, the second holds ordinary prices.
  run(*c, "CREATE TABLE D(ID INT, AMOUNT DECIMAL(40,0), PRICE NUMBER(12,3))");
  const std::string forty = "1234567890123456789012345678901234567890";
  // The values arrive in several ways: bound decimals here, a quoted text and a bare number in row
  // 2, and in row 4 a text with spaces and an exponent, which must come out as 1500.
  run(*c, "INSERT INTO D VALUES(1, ?, ?)", {DecimalText{forty}, DecimalText{"-1234.567"}});
  run(*c, "INSERT INTO D VALUES(2, '-" + forty + "', 7.25)");
  run(*c, "INSERT INTO D VALUES(3, ?, ?)", {DecimalText{"12"}, DecimalText{"0.001"}});
  run(*c, "INSERT INTO D VALUES(4, ' 1.5e3 ', NULL)");

  auto r = run(*c, "SELECT AMOUNT, PRICE FROM D ORDER BY ID");
  EXPECT_EQ(r.columns[0].type, (ColumnType{types::kDecimal, 40, 0, "DECIMAL"}));
  EXPECT_EQ(r.columns[1].type, (ColumnType{types::kDecimal, 12, 3, "DECIMAL"}));
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0][0], Cell{DecimalText{forty}});
  EXPECT_EQ(r.rows[0][1], Cell{DecimalText{"-1234.567"}});
  EXPECT_EQ(r.rows[1][0], Cell{DecimalText{"-" + forty}});
  // 7.25 was written as a bare number and is padded to the three places the column declares.
  EXPECT_EQ(r.rows[1][1], Cell{DecimalText{"7.250"}});
  EXPECT_EQ(r.rows[2][0], Cell{DecimalText{"12"}});
  EXPECT_EQ(r.rows[3][0], Cell{DecimalText{"1500"}});
  EXPECT_TRUE(isNull(r.rows[3][1]));
  // Texts too show the declared scale, rounded half away from zero.
  run(*c, "CREATE TABLE S(ID INT, X DECIMAL(5,0), Y NUMBER(12,3))");
  // With scale 0, '-0.4' becomes 0 without a sign and '2.5' becomes 3, where rounding to even
  // would give 2. With scale 3, '-1.23456' becomes -1.235.
  run(*c, "INSERT INTO S VALUES(1, '-0.4', '1.5'), (2, '2.5', '-1.23456')");
  auto scaled = run(*c, "SELECT X, Y FROM S ORDER BY ID");
  ASSERT_EQ(scaled.rows.size(), 2u);
  EXPECT_EQ(scaled.rows[0][0], Cell{DecimalText{"0"}});
  EXPECT_EQ(scaled.rows[0][1], Cell{DecimalText{"1.500"}});
  EXPECT_EQ(scaled.rows[1][0], Cell{DecimalText{"3"}});
  EXPECT_EQ(scaled.rows[1][1], Cell{DecimalText{"-1.235"}});

  // Values a number holds exactly are numbers to SQL.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM D WHERE PRICE < 0"), Cell{std::int64_t{1}});
  // The bound decimal must meet the stored value as a number: SQLite does not treat a text and a
  // number as equal unless one is converted.
  EXPECT_EQ(single(*c, "SELECT ID FROM D WHERE PRICE = ?", {DecimalText{"0.001"}}),
            Cell{std::int64_t{3}});
  // Forty digits do not fit a double, so a match on this value alone needs all of them to be
  // compared.
  EXPECT_EQ(single(*c, "SELECT ID FROM D WHERE AMOUNT = ?", {DecimalText{forty}}),
            Cell{std::int64_t{1}});
  // The NULL price of row 4 is skipped by SUM. The result is a double, hence the comparison with a
  // tolerance.
  const Cell sum = single(*c, "SELECT SUM(PRICE) FROM D");
  ASSERT_TRUE(std::holds_alternative<double>(sum));
  EXPECT_NEAR(std::get<double>(sum), -1234.567 + 7.25 + 0.001, 1e-9);

  // The column added later is kept the same way.
  run(*c, "ALTER TABLE D ADD COLUMN EXTRA DECIMAL(38,2)");
  run(*c, "UPDATE D SET EXTRA = ? WHERE ID = 1",
      {DecimalText{"-123456789012345678901234567890.12"}});
  EXPECT_EQ(single(*c, "SELECT EXTRA FROM D WHERE ID = 1"),
            Cell{DecimalText{"-123456789012345678901234567890.12"}});
}

TEST_F(VarnliteEngine, ExpressionColumnsTakeTheTypeOfTheirValues) {
  auto db = open();
  auto c = connect(db);
  // None of these columns comes from a table, so there is no declared type to go by. They cover a
  // NULL, a number and a text made from parameters, and a literal.
  auto prepared = c->prepare("SELECT NULL AS A, ? + 1 AS B, 'x' || ? AS C, 2.5 AS D");
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  auto& s = **prepared;
  EXPECT_EQ(s.parameterCount(), 2);
  ASSERT_EQ(s.columns().size(), 4u);
  EXPECT_EQ(s.columns()[1].name, "B");
  EXPECT_EQ(s.columns()[1].type.code, types::kVarchar);  // not known before running
  EXPECT_TRUE(s.columns()[1].readonly);

  // Running the statement gives the types that prepare could not: the integer sum becomes BIGINT,
  // the real DOUBLE, and the column with nothing but NULL stays VARCHAR.
  auto r = s.execute({{std::int64_t{41}, std::string("y")}});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->columns[0].type.code, types::kVarchar);
  EXPECT_EQ(r->columns[1].type.code, types::kBigint);
  EXPECT_EQ(r->columns[2].type.code, types::kVarchar);
  EXPECT_EQ(r->columns[3].type.code, types::kDouble);
  EXPECT_EQ(r->rows[0][1], Cell{std::int64_t{42}});
  EXPECT_EQ(r->rows[0][2], Cell{std::string("xy")});

  // The same statement runs again with other values.
  auto again = s.execute({{std::int64_t{1}, std::string("z")}});
  ASSERT_TRUE(again.ok());
  // 1 + 1 gives 2; a value left over from the first run would give 42 again.
  EXPECT_EQ(again->rows[0][1], Cell{std::int64_t{2}});
}

TEST_F(VarnliteEngine, ParametersAreValuesNeverSql) {
  auto db = open();
  auto c = connect(db);
  run(*c, "CREATE TABLE NOTES(BODY VARCHAR(200))");
  // Pasted into the insert, this text would close the literal and the list, drop the table and
  // comment out the rest. Bound, it is stored and read back character for character.
  std::string hostile = "x'); DROP TABLE NOTES; --";
  run(*c, "INSERT INTO NOTES VALUES(?)", {hostile});
  EXPECT_EQ(single(*c, "SELECT BODY FROM NOTES"), Cell{hostile});
  // As SQL this condition would be true for every row; as a value it matches no owner, so the
  // count is 0.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM DBA_TABLES WHERE OWNER = ?",
                   {std::string("SYSDBA' OR '1'='1")}),
            Cell{std::int64_t{0}});
}

TEST_F(VarnliteEngine, BadStatementsGetServerErrors) {
  auto db = open();
  auto c = connect(db);
  run(*c, "CREATE TABLE T(I INT, D DATE, N DECIMAL(5,1))");
  // The parameter count is checked both ways: one marker without a value, and one value without a
  // marker. An empty text is a syntax error, not a statement that does nothing.
  struct Case {
    std::string sql;
    std::vector<Cell> params;
    std::int32_t code;
  } cases[] = {
      {"SELEC 1", {}, kErrSyntax},
      {"SELECT * FROM NOWHERE", {}, kErrNoObject},
      {"SELECT 1; DROP TABLE T", {}, kErrSyntax},
      {"SELECT ?", {}, kErrParamCount},
      {"SELECT 1", {std::int64_t{1}}, kErrParamCount},
      {"", {}, kErrSyntax},
  };
  for (const auto& k : cases) {
    auto r = c->execute(k.sql, k.params);
    ASSERT_FALSE(r.ok()) << k.sql;
    EXPECT_EQ(r.error().code(), k.code) << k.sql << ": " << r.error().message();
  }
  // The text with two statements was refused as a whole: its second half did not run either.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM T"), Cell{std::int64_t{0}});  // not dropped

  // Values that cannot be shown as their column's type are refused when written.
  for (const char* bad : {"INSERT INTO T(I) VALUES(5000000000)", "INSERT INTO T(D) VALUES('soon')",
                          "INSERT INTO T(N) VALUES('abc')"}) {
    // 5000000000 is past the 4-byte INT limit of 2147483647, 'soon' is no date and 'abc' no
    // number. Each must fail with the conversion code.
    auto r = c->execute(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().code(), kErrConversion) << r.error().message();
  }
  // The refusals came before anything was stored, so no row is left behind by any of them.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM T"), Cell{std::int64_t{0}});
}

// What a statement reports is what it did: DDL is DDL even where SQLite compiles a query into
// it, an upsert that updated is an update, a merge counts the rows it inserted and updated.
TEST_F(VarnliteEngine, StatementsReportWhatTheyDid) {
  auto db = open();
  auto c = connect(db);
  run(*c, "CREATE TABLE U(K INT PRIMARY KEY, N INT)");
  // Prepared but not yet run: the kind and the empty column list must be right already at this
  // point.
  auto added = c->prepare("ALTER TABLE U ADD C DECIMAL(12,2)");
  ASSERT_TRUE(added.ok()) << added.error().message();
  EXPECT_EQ((*added)->kind(), StatementKind::Ddl);
  EXPECT_TRUE((*added)->columns().empty());
  ASSERT_TRUE((*added)->execute().ok());
  // One text serves both outcomes. Only the data decides whether it inserts or updates, so the
  // reported kind has to come from the run.
  const char* upsert =
      "INSERT INTO U(K, N) VALUES(?, ?) ON CONFLICT(K) DO UPDATE SET N = excluded.N";
  auto inserted = run(*c, upsert, {std::int64_t{1}, std::int64_t{1}});
  EXPECT_EQ(inserted.kind, StatementKind::Insert);
  EXPECT_EQ(inserted.lastInsertId, 1);
  // Key 1 exists now, so the conflict branch runs and the same statement reports an update of one
  // row.
  auto updated = run(*c, upsert, {std::int64_t{1}, std::int64_t{2}});
  EXPECT_EQ(updated.kind, StatementKind::Update);
  EXPECT_EQ(updated.updateCount, 1);
  // The source has keys 1 and 2 and the table only key 1. Key 1 is matched and gets N = 9, key 2
  // is inserted with N = 7, so the count is 2, and the kind is Update although one row was new.
  auto merged =
      run(*c,
          "MERGE INTO U USING (SELECT 1 K UNION ALL SELECT 2) S ON (U.K = S.K) WHEN "
          "MATCHED THEN UPDATE SET N = 9 WHEN NOT MATCHED THEN INSERT (K, N) VALUES (S.K, "
          "7)");
  EXPECT_EQ(merged.kind, StatementKind::Update);
  EXPECT_EQ(merged.updateCount, 2);
  EXPECT_EQ(single(*c, "SELECT group_concat(K || '=' || N) FROM (SELECT * FROM U ORDER BY K)"),
            Cell{std::string("1=9,2=7")});
}

// Every prefix of the ALTER TABLE forms that rebuild a table is refused or prepared, never read
// past, and leaves the table as it was.
TEST_F(VarnliteEngine, CutAlterStatementsLeaveTheTable) {
  auto db = open();
  auto c = connect(db);
  // The named check constraint gives the DROP CONSTRAINT form below something real to find.
  run(*c, "CREATE TABLE T(ID INT PRIMARY KEY, V VARCHAR(3) CONSTRAINT T_V CHECK (V <> 'x'))");
  run(*c, "INSERT INTO T VALUES(1, 'a')");
  for (std::string_view statement :
       {"ALTER TABLE SYS.T MODIFY (V VARCHAR(9) NOT NULL)",
        "ALTER TABLE T ALTER COLUMN V SET DATA TYPE VARCHAR(9)",
        "ALTER TABLE T ADD CONSTRAINT T_UK UNIQUE (V)", "ALTER TABLE T DROP CONSTRAINT T_V"}) {
    // The length runs from 0 to one short of the whole, so the full statement is never prepared. A
    // prefix is a view without an end marker: the characters after it are the rest of the
    // statement, and code that overruns the length would pick them up. The results are dropped
    // because either outcome is allowed.
    for (std::size_t n = 0; n < statement.size(); ++n) (void)c->prepare(statement.substr(0, n));
  }
  EXPECT_EQ(single(*c, "SELECT V FROM T"), Cell{std::string("a")});
}

TEST_F(VarnliteEngine, EachSessionHasItsOwnTransaction) {
  auto db = open();
  auto a = connect(db);
  auto b = connect(db);
  run(*a, "CREATE TABLE T(I INT)");
  run(*a, "BEGIN");
  // BEGIN is plain SQL here, and the connection's auto-commit flag has to follow it, as it does
  // again after ROLLBACK.
  EXPECT_FALSE(a->autoCommit());
  run(*a, "INSERT INTO T VALUES(1)");
  // The writer sees its own uncommitted row while the other session still sees none, and is not
  // blocked from reading.
  EXPECT_EQ(single(*a, "SELECT COUNT(1) FROM T"), Cell{std::int64_t{1}});
  EXPECT_EQ(single(*b, "SELECT COUNT(1) FROM T"), Cell{std::int64_t{0}});
  run(*a, "ROLLBACK");
  EXPECT_TRUE(a->autoCommit());
  run(*a, "INSERT INTO T VALUES(2)");
  // Expects exactly one row, so this shows two things: the 2 was committed at once, and the 1 did
  // not survive the rollback.
  EXPECT_EQ(single(*b, "SELECT I FROM T"), Cell{std::int64_t{2}});
}

TEST_F(VarnliteEngine, ConcurrentWritersAllLand) {
  auto db = open();
  // The connection lasts only for this statement. The table stays, since it belongs to the
  // database that db keeps open.
  run(*connect(db), "CREATE TABLE HITS(SESSION INT, N INT)");
  constexpr int kSessions = 4;
  constexpr int kRows = 25;
  std::vector<std::thread> threads;
  // The threads count failures here instead of using the test macros, and the main thread checks
  // the total once they have ended.
  std::atomic<int> failures{0};
  for (int s = 0; s < kSessions; ++s) {
    // The loop variable is copied, since it changes while the threads run. The rest is captured by
    // reference and stays valid because all threads are joined before the test returns.
    threads.emplace_back([&, s] {
      // Each thread uses a connection of its own, which is what makes these separate sessions.
      auto c = db->connect("SYSDBA");
      if (!c.ok()) {
        ++failures;
        return;
      }
      for (int n = 0; n < kRows; ++n) {
        std::vector<Cell> values{std::int64_t{s}, std::int64_t{n}};
        if (!(*c)->execute("INSERT INTO HITS VALUES(?, ?)", values).ok()) ++failures;
        // Reading between the writes makes readers and writers meet, and neither may fail because
        // the other is busy.
        if (!(*c)->execute("SELECT COUNT(1) FROM HITS").ok()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // 4 sessions with 25 rows each make 100; a smaller count would mean that a write reported
  // success but was lost.
  EXPECT_EQ(single(*connect(db), "SELECT COUNT(1) FROM HITS"),
            Cell{std::int64_t{kSessions * kRows}});
}

TEST_F(VarnliteEngine, FileDatabaseKeepsDataAndIsSeededOnce) {
  std::string path = ::testing::TempDir() + "varnlite_engine_test.db";
  // A file left by an earlier run would already hold the table KEPT and spoil the first start.
  std::remove(path.c_str());
  std::string seed = ::testing::TempDir() + "varnlite_engine_seed.sql";
  {
    // The block closes the stream, so the script is fully written before the engine reads it.
    std::ofstream f(seed);
    // The script changes catalogue rows that must already exist, so the effects checked below show
    // that it runs after the catalogue is filled.
    f << "UPDATE V$VARN_INI SET PARA_VALUE = NULL WHERE PARA_NAME = 'MAX_SESSIONS';\n"
         "DELETE FROM DBA_FREE_SPACE WHERE TABLESPACE_NAME = 'PELTRAN5';\n";
  }
  EngineOptions options;
  options.databaseFile = path;
  options.seedSqlFile = seed;
  {
    // The inner block ends the first database, so that the second open reads everything back from
    // the file.
    auto db = open(options);
    auto c = connect(db);
    run(*c, "CREATE TABLE KEPT(I INT)");
    run(*c, "INSERT INTO KEPT VALUES(7)");
    EXPECT_TRUE(isNull(single(*c,
                              "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME = "
                              "'MAX_SESSIONS'")));
    EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM DBA_FREE_SPACE WHERE TABLESPACE_NAME = 'PELTRAN5'"),
              Cell{std::int64_t{0}});
  }
  // The second start has no seed script but a new session limit, which tells apart what is stored
  // in the file and what is set at each start.
  options.seedSqlFile.clear();
  options.catalogue.maxSessions = 9;
  auto db = open(options);
  auto c = connect(db);
  EXPECT_EQ(single(*c, "SELECT I FROM KEPT"), Cell{std::int64_t{7}});
  // A count of 1 means that opening the file again did not add the demo rows a second time.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM DBA_TABLES WHERE TABLE_NAME = 'ORDERS'"),
            Cell{std::int64_t{1}});
  // Parameters follow the settings of each start; the rest keeps what was changed.
  EXPECT_EQ(single(*c, "SELECT PARA_VALUE FROM V$VARN_INI WHERE PARA_NAME = 'MAX_SESSIONS'"),
            Cell{std::string("9")});
  // The rows deleted by the first start's script are not put back by the second start.
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM DBA_FREE_SPACE WHERE TABLESPACE_NAME = 'PELTRAN5'"),
            Cell{std::int64_t{0}});
  // The connection goes first, then the database, so the files are closed when they are removed.
  // The suffixes name the side files that SQLite keeps in write-ahead mode.
  c.reset();
  db.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  std::remove(seed.c_str());
}

TEST_F(VarnliteEngine, SettingsShapeTheCatalogue) {
  EngineOptions options;
  // Each of the three settings must come out in the catalogue: false is reported as 0, the
  // encoding number as given, and the tablespace name on two data files.
  options.catalogue.caseSensitive = false;
  options.catalogue.encodingNumber = 0;
  options.catalogue.defaultTablespace = "USERS";
  auto db = open(options);
  auto c = connect(db);
  EXPECT_EQ(single(*c, "SELECT CASE_SENSITIVE()"), Cell{std::int64_t{0}});
  EXPECT_EQ(single(*c, "SELECT SF_GET_UNICODE_FLAG()"), Cell{std::int64_t{0}});
  EXPECT_EQ(single(*c, "SELECT COUNT(1) FROM DBA_DATA_FILES WHERE TABLESPACE_NAME = 'USERS'"),
            Cell{std::int64_t{2}});
}

TEST(VarnliteTypes, DeclaredTypesMapToTypeCodes) {
  // The expected value lists code, length, scale and shown name. The texts vary in case, spacing
  // and synonyms, and include an empty declaration, which maps to VARBINARY. Without a precision,
  // a numeric type gets 0 and 0, and a fractional precision as in TIME(3) goes into the scale.
  struct Case {
    const char* declared;
    ColumnType expected;
  } cases[] = {
      {"char(10)", {types::kChar, 10, 0, "CHAR"}},
      {"VARCHAR2( 30 )", {types::kVarchar, 30, 0, "VARCHAR"}},
      {"TEXT", {types::kVarchar, 8188, 0, "VARCHAR"}},
      {"TINYINT", {types::kTinyint, 1, 0, "TINYINT"}},
      {"BIGINT", {types::kBigint, 8, 0, "BIGINT"}},
      {"NUMBER(38, 4)", {types::kDecimal, 38, 4, "DECIMAL"}},
      {"numeric", {types::kDecimal, 0, 0, "DECIMAL"}},
      {"REAL", {types::kReal, 4, 0, "REAL"}},
      {"FLOAT", {types::kDouble, 8, 0, "DOUBLE"}},
      {"BOOLEAN", {types::kBoolean, 1, 0, "BOOLEAN"}},
      {"BLOB", {types::kBlob, 2147483647, 0, "BLOB"}},
      {"BINARY(4)", {types::kBinary, 4, 0, "BINARY"}},
      {"TIME(3)", {types::kTime, 5, 3, "TIME"}},
      {"time with time zone", {types::kTimeTz, 7, 0, "TIME WITH TIME ZONE"}},
      {"DATETIME", {types::kDatetime, 8, 6, "DATETIME"}},
      {"TIMESTAMP(0) WITH TIME ZONE", {types::kDatetimeTz, 10, 0, "TIMESTAMP WITH TIME ZONE"}},
      {"UNSIGNED BIG INT", {types::kBigint, 8, 0, "BIGINT"}},
      {"NATIVE CHARACTER(70)", {types::kVarchar, 70, 0, "VARCHAR"}},
      {"", {types::kVarbinary, 8188, 0, "VARBINARY"}},
      {"MONEY", {types::kDecimal, 0, 0, "DECIMAL"}},
  };
  for (const auto& k : cases) EXPECT_EQ(mapDeclaredType(k.declared), k.expected) << k.declared;
}

TEST(VarnliteTypes, DateTimeTexts) {
  auto full = parseDateTime("2024-02-29 13:05:09.123456789 -03:30");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->year, 2024);
  EXPECT_EQ(full->second, 9);
  EXPECT_EQ(full->nanos, 123456789);
  // The sign covers hours and minutes together: -(3 * 60 + 30) is -210.
  EXPECT_EQ(full->zoneMinutes, -210);
  auto time = parseDateTime("23:59:59.5");
  ASSERT_TRUE(time);
  EXPECT_FALSE(time->hasDate);
  // The fraction is read as decimal places and not as a count, so .5 is 500000000 nanoseconds.
  EXPECT_EQ(time->nanos, 500000000);
  EXPECT_TRUE(parseDateTime("2024-01-01T00:00:00Z"));
  // Each text breaks one rule: a leap day in a common year, month 13, hour 24, a one-digit month,
  // ten fraction digits, trailing words, nothing at all, a time without seconds, and a zone offset
  // that is too large.
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-01-01 24:00:00", "2024-1-01",
                          "2024-01-01 00:00:00.1234567890", "2024-01-01 junk", "", "12:00",
                          "2024-01-01 00:00:00 +15:00"}) {
    EXPECT_FALSE(parseDateTime(bad)) << bad;
  }
  EXPECT_TRUE(isDecimalText("-12.50"));
  EXPECT_TRUE(isDecimalText(".5"));
  // Only plain notation counts here. An exponent is refused by this check even though a decimal
  // column accepts one when it is written.
  EXPECT_FALSE(isDecimalText("1e5"));
  EXPECT_FALSE(isDecimalText("-"));
  EXPECT_FALSE(isDecimalText("1.2.3"));
}

TEST_F(VarnliteEngine, AResultPastTheLimitFailsRatherThanGrowWithoutEnd) {
  EngineOptions options;
  // A limit of 1 MiB, small enough for the endless query below to reach it quickly.
  options.maxResultBytes = 1 << 20;
  auto db = open(std::move(options));
  auto c = connect(db);
  auto endless =
      c->execute("WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) SELECT X FROM N");
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().code(), kErrResultTooLarge) << endless.error().message();
  // The failed query leaves the connection usable for the next one.
  EXPECT_TRUE(c->execute("SELECT X FROM (SELECT 1 AS X)").ok());

  // An endless cursor the session reads no further is read into memory before a change runs: it
  // fails then, with the change done and the cursor telling why.
  run(*c, "CREATE TABLE T(I INT)");
  auto prepared =
      c->prepare("WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) SELECT X FROM N");
  ASSERT_TRUE(prepared.ok());
  // Unlike execute(), query() returns before the rows are collected, so an endless query opens
  // without an error.
  auto cursor = (*prepared)->query();
  ASSERT_TRUE(cursor.ok()) << cursor.error().message();
  run(*c, "INSERT INTO T VALUES(1)");
  std::vector<Cell> row;
  // Starts as true so that the loop is entered. It then reads whatever was kept until the cursor
  // reports its error.
  Result<bool> next = true;
  while (next.ok() && *next) next = cursor->rows->next(row);
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().code(), kErrResultTooLarge) << next.error().message();
}

// A query's rows are read as they are asked for; a statement of the same session that changes
// data or ends a transaction neither waits for an open cursor (SQLite would hold back the commit
// of an auto-commit write while one is active) nor changes what the cursor reads.
TEST_F(VarnliteEngine, OpenCursorsSeeTheirResultAndHoldNothingBack) {
  auto db = open();
  auto a = connect(db);
  auto b = connect(db);
  run(*a, "CREATE TABLE T(I INT)");
  // Fills the table with 1 to 50, so each row read later can be checked by counting.
  run(*a,
      "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 50) "
      "INSERT INTO T SELECT X FROM N");
  auto reading = a->prepare("SELECT I FROM T ORDER BY I");
  ASSERT_TRUE(reading.ok());
  // Prepared before the cursor opens and run while it is open, so two statements of one session
  // are active together.
  auto other = a->prepare("SELECT COUNT(1) FROM T");
  ASSERT_TRUE(other.ok());
  auto cursor = (*reading)->query();
  ASSERT_TRUE(cursor.ok()) << cursor.error().message();
  std::vector<Cell> row;
  // One row is taken so that the cursor stands in the middle of its result when the changes come.
  ASSERT_TRUE(*cursor->rows->next(row));
  EXPECT_EQ(row[0], Cell{std::int64_t{1}});

  // Another query of the session runs beside the open cursor.
  auto count = (*other)->execute();
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count->rows[0][0], Cell{std::int64_t{50}});

  // The list covers a write that commits by itself, then a transaction opened, written to and
  // committed. The delete leaves 10 rows and the insert adds one, so the other session must count
  // 11.
  for (const char* change :
       {"DELETE FROM T WHERE I > 10", "BEGIN", "INSERT INTO T VALUES(99)", "COMMIT"}) {
    run(*a, change);
  }
  EXPECT_EQ(single(*b, "SELECT COUNT(1) FROM T"), Cell{std::int64_t{11}});
  // Row 1 was read above, so the loop expects 2 next and goes up to 50: the deleted rows are still
  // there and the new 99 is not.
  std::int64_t read = 1;
  for (;;) {
    auto next = cursor->rows->next(row);
    ASSERT_TRUE(next.ok()) << next.error().message();
    if (!*next) break;
    EXPECT_EQ(row[0], Cell{std::int64_t{++read}});
  }
  EXPECT_EQ(read, 50);
}

// An expression column is typed by its first non-NULL value, however many rows come before it.
TEST_F(VarnliteEngine, ExpressionColumnsAreTypedPastLeadingNulls) {
  auto db = open();
  auto c = connect(db);
  // X runs from 1 to 300 and Y is NULL up to 250, so the first value is 502 in row 251.
  auto prepared = c->prepare(
      "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 300) "
      "SELECT CASE WHEN X > 250 THEN X * 2 END AS Y FROM N");
  ASSERT_TRUE(prepared.ok());
  auto cursor = (*prepared)->query();
  ASSERT_TRUE(cursor.ok()) << cursor.error().message();
  // The type is known before the first call of next(), so query() has to look ahead past 250
  // NULLs.
  EXPECT_EQ(cursor->rows->columns()[0].type.code, types::kBigint);
  std::vector<Cell> row;
  std::int64_t rows = 0;
  while (*cursor->rows->next(row)) ++rows;
  // All 300 rows still arrive: those read ahead to find the type are handed out and not lost.
  EXPECT_EQ(rows, 300);
  // The call that reports the end leaves the row as it was, so this is the last one, 300 * 2.
  EXPECT_EQ(row[0], Cell{std::int64_t{600}});
}

}  // namespace
}  // namespace varn::server
