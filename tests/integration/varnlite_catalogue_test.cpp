// varnlite's data dictionary against what a session creates through the driver: the DBA_, ALL_
// and USER_ views, the statistics ANALYZE TABLE gathers, the storage views over the database file,
// the live session views, and the ways a seed script shapes what a client reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "probe/queries.h"
#include "tests/integration/probe_process.h"
#include "tests/integration/varnlite_suite.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

namespace fs = std::filesystem;

// Every row of a query, its cells joined by '|', NULL as "NULL".
std::vector<std::string> rowsOf(sql::DB& db, const std::string& query) {
  // The joined lines let a test compare a whole result with one list: a row of ID 1 and a NULL
  // price reads "1|NULL". A NULL and the text "NULL" look the same here, so a test that must tell
  // them apart asks with IS NULL or IS NOT NULL in the query.
  std::vector<std::string> out;
  auto rows = db.query(query);
  EXPECT_TRUE(rows.ok()) << query << ": " << rows.error().message();
  // EXPECT_TRUE records the failure and carries on, so this return is what keeps the loop from
  // using a result that does not exist.
  if (!rows.ok()) return out;
  while (rows->next()) {
    // The vector gets its full size at once because the scan targets hold the addresses of its
    // elements; growing it afterwards would leave them dangling. Optional cells are what lets a
    // scan take NULL.
    std::vector<std::optional<std::string>> cells(rows->columns().size());
    std::vector<sql::ScanTarget> targets;
    for (auto& cell : cells) targets.emplace_back(&cell);
    EXPECT_TRUE(rows->scanInto(targets).ok()) << query;
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += '|';
      line += cells[i].value_or("NULL");
    }
    out.push_back(std::move(line));
  }
  // next() returns false at the end of the rows and also when reading breaks off, so err() is
  // asked here. Without it a result cut short would pass for a complete one.
  EXPECT_FALSE(rows->err().has_value()) << query << ": " << rows->err()->message();
  return out;
}

using Lines = std::vector<std::string>;

// One server serves the whole suite, while each test opens its own SYSDBA connection in SetUp. The
// tests find their objects by name in dictionary views that list everything on that server, so a
// new test needs object names of its own and a WHERE clause that picks them out.
class VarnliteCatalogueTest : public testing::VarnliteSuite {
 public:
  static void SetUpTestSuite() {
    dir_ = testing::freshDir("catalogue");
    // APP owns APP_ORDERS and lets everyone read SHARED_RATES: the ownership rows a grant
    // statement writes, made here by the seed.
    std::ofstream(dir_ / "seed.sql") << R"(
CREATE TABLE APP_ORDERS(ID INT);
CREATE TABLE SHARED_RATES(ID INT);
INSERT INTO VARNLITE_OWNERS VALUES('APP_ORDERS', 'TABLE', 'APP'), ('SHARED_RATES', 'TABLE', 'APP');
INSERT INTO VARNLITE_GRANTS VALUES('SHARED_RATES', 'PUBLIC', 'SELECT', 'APP');
)";
    // The stream that writes the seed is a temporary, closed at the end of its statement, so the
    // script is complete on disk before the server is started with its path. The three accounts
    // are the ones OwnersGrantsAndAccounts expects to find in DBA_USERS.
    startServer({"--user", "SYSDBA:SYSDBA", "--user", "APP:app-secret", "--user", "READER:rd",
                 "--seed-sql", (dir_ / "seed.sql").string()});
  }
  static void TearDownTestSuite() {
    // The base class finishes its own teardown before the directory with the seed script goes.
    VarnliteSuite::TearDownTestSuite();
    fs::remove_all(dir_);
  }

 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so the failure has to be
    // looked up here before anything connects.
    if (HasFatalFailure()) return;
    // connect() opens by the driver name "varn", so the driver has to be registered first.
    ASSERT_TRUE(driver::ensureRegistered().ok());
    db_ = connect("SYSDBA", "SYSDBA");
    ASSERT_TRUE(db_.has_value());
  }

  // A failure is recorded without stopping the test and comes back as nullopt, so each caller has
  // to assert has_value() before using the connection. User and password go into the URL as they
  // are and must therefore hold no character that a URL reserves, such as '@' or ':'.
  static std::optional<sql::DB> connect(const std::string& user, const std::string& password) {
    auto db = sql::open("varn", "varn://" + user + ":" + password + "@" + server_->host() + ":" +
                                    std::to_string(server_->port()) + "?svcConfPath=/nonexistent");
    EXPECT_TRUE(db.ok()) << db.error().message();
    if (!db.ok()) return std::nullopt;
    // With a single connection, all statements of one DB run in the same session.
    // LiveSessionsShowTheirStatements depends on it: it expects exactly one row for each user it
    // looks up in the session views.
    db->setMaxOpenConns(1);
    return std::move(db).value();
  }

  // The ASSERT leaves this helper only. After a failed statement the calling test goes on, and its
  // later expectations may fail as a consequence, so the first failure reported is the one to
  // read.
  void exec(const std::string& sql) {
    auto done = db_->exec(sql);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message();
  }
  Lines rows(const std::string& query) { return rowsOf(*db_, query); }

  // The directory belongs to the suite and is shared by its tests; the connection below is made
  // anew for each one.
  static inline fs::path dir_;
  std::optional<sql::DB> db_;
};

TEST_F(VarnliteCatalogueTest, TablesViewsAndColumnsWithTheTypesDeclared) {
  // One column per kind of type, so that the length, precision and scale rules all show up in a
  // single listing.
  exec(
      "CREATE TABLE CAT_ITEMS(ID INT PRIMARY KEY, NAME VARCHAR(40) NOT NULL, PRICE DECIMAL(10,2) "
      "DEFAULT 0, QTY NUMBER(8), BIG BIGINT, SEEN TIMESTAMP(3), BORN DATE, FLAG CHAR(1), "
      "RAWS VARBINARY(16), RATE DOUBLE)");
  exec("CREATE VIEW CAT_CHEAP AS SELECT ID, PRICE FROM CAT_ITEMS WHERE PRICE < 10");
  // The column added later has to appear last, as COLUMN_ID 11 after the ten of CREATE TABLE.
  exec("ALTER TABLE CAT_ITEMS ADD COST DECIMAL(12,4)");
  // The text ends inside an open quote; each use supplies the table name, the closing quote and
  // the ordering.
  const std::string columns =
      "select COLUMN_NAME, DATA_TYPE, DATA_LENGTH, DATA_PRECISION, DATA_SCALE, NULLABLE, "
      "DATA_DEFAULT, COLUMN_ID from USER_TAB_COLUMNS where TABLE_NAME = '";
  // The cells follow the select list: "PRICE|DECIMAL|10|10|2|Y|0|3" is length 10, precision 10,
  // scale 2, nullable, default 0, third column. NUMBER(8) reports scale 0, while INT and BIGINT
  // report no precision at all. ID is N because it is the primary key, without a NOT NULL of its
  // own. The view further down reports the same ID as Y and PRICE without its default, since
  // neither rule belongs to a view.
  EXPECT_EQ(rows(columns + "CAT_ITEMS' order by COLUMN_ID"),
            (Lines{"ID|INT|4|NULL|NULL|N|NULL|1", "NAME|VARCHAR|40|NULL|NULL|N|NULL|2",
                   "PRICE|DECIMAL|10|10|2|Y|0|3", "QTY|NUMBER|8|8|0|Y|NULL|4",
                   "BIG|BIGINT|8|NULL|NULL|Y|NULL|5", "SEEN|TIMESTAMP|8|NULL|3|Y|NULL|6",
                   "BORN|DATE|3|NULL|NULL|Y|NULL|7", "FLAG|CHAR|1|NULL|NULL|Y|NULL|8",
                   "RAWS|VARBINARY|16|NULL|NULL|Y|NULL|9", "RATE|DOUBLE|8|NULL|NULL|Y|NULL|10",
                   "COST|DECIMAL|12|12|4|Y|NULL|11"}));
  // A view's columns have its tables' types.
  EXPECT_EQ(rows(columns + "CAT_CHEAP' order by COLUMN_ID"),
            (Lines{"ID|INT|4|NULL|NULL|Y|NULL|1", "PRICE|DECIMAL|10|10|2|Y|NULL|2"}));
  // SYSDBA owns both objects, so the DBA_ and ALL_ views have to give the same rows. NUM_ROWS and
  // LAST_ANALYZED are NULL because nothing has analysed the table.
  for (const char* prefix : {"DBA_", "ALL_"}) {
    EXPECT_EQ(rows(std::string("select OWNER, TABLESPACE_NAME, STATUS, NUM_ROWS, LAST_ANALYZED "
                               "from ") +
                   prefix + "TABLES where TABLE_NAME = 'CAT_ITEMS'"),
              Lines{"SYSDBA|PELTRAN5|VALID|NULL|NULL"});
    // TEXT holds the query alone, without the CREATE VIEW ... AS in front of it.
    EXPECT_EQ(rows(std::string("select OWNER, TEXT from ") + prefix +
                   "VIEWS where VIEW_NAME = 'CAT_CHEAP'"),
              Lines{"SYSDBA|SELECT ID, PRICE FROM CAT_ITEMS WHERE PRICE < 10"});
  }
  // The list is exact: a further table of SYSDBA starting with CAT would add a line and fail this.
  // CAT_CHEAP is left out because a view is not a table.
  EXPECT_EQ(rows("select TABLE_NAME from USER_TABLES where TABLE_NAME like 'CAT%'"),
            Lines{"CAT_ITEMS"});
  // CAT_CHEAP sorts before CAT_ITEMS, so the view comes first. The creation time differs from run
  // to run, so only its presence is checked.
  EXPECT_EQ(rows("select OBJECT_TYPE, STATUS, CREATED IS NOT NULL from USER_OBJECTS where "
                 "OBJECT_NAME like 'CAT%' order by OBJECT_NAME"),
            (Lines{"VIEW|VALID|1", "TABLE|VALID|1"}));
  // The server's own tables and views are not objects of the dictionary.
  EXPECT_EQ(rows("select count(*) from DBA_OBJECTS where OBJECT_NAME like 'VARNLITE%' or "
                 "OBJECT_NAME like 'V$%' or OBJECT_NAME like 'DBA%' or OBJECT_NAME = 'DUAL'"),
            Lines{"0"});
  // A table may have a name like the dictionary's own.
  exec("CREATE TABLE USER_SETTINGS(ID INT)");
  // The prefix also fits the dictionary's own USER_TABLES and USER_OBJECTS, so a single line
  // proves that those are filtered out by more than their prefix.
  EXPECT_EQ(rows("select TABLE_NAME from USER_TABLES where TABLE_NAME like 'USER%'"),
            Lines{"USER_SETTINGS"});
  exec("DROP VIEW CAT_CHEAP");
  EXPECT_EQ(rows("select count(*) from DBA_VIEWS where VIEW_NAME = 'CAT_CHEAP'"), Lines{"0"});
}

TEST_F(VarnliteCatalogueTest, ConstraintsIndexesAndTheirColumns) {
  // Neither constraint is given a name, and the key is declared at table level; both must still be
  // listed, as the P and U rows below.
  exec("CREATE TABLE CAT_DEPT(ID INT, CODE VARCHAR(5) UNIQUE, PRIMARY KEY (ID))");
  // The primary key and the foreign key are left unnamed to show the names made for them,
  // CAT_EMP_PK and CAT_EMP_FK1. Only the CHECK brings its own.
  exec(
      "CREATE TABLE CAT_EMP(ID INT PRIMARY KEY, DEPT_ID INT REFERENCES CAT_DEPT(ID) ON DELETE "
      "CASCADE, AGE INT, CONSTRAINT CAT_EMP_ADULT CHECK (AGE >= 18))");
  exec("CREATE INDEX CAT_EMP_AGE ON CAT_EMP(AGE, DEPT_ID)");
  // One UNIQUE stands on a column and the other spans two columns at table level, so both places a
  // name can be given are covered.
  exec(
      "CREATE TABLE CAT_SLOT(ROOM INT, HOUR INT, CODE INT CONSTRAINT CAT_SLOT_CODE UNIQUE, "
      "CONSTRAINT CAT_SLOT_TAKEN UNIQUE (ROOM, HOUR))");
  // POSITION follows the order in the constraint, not the alphabet: UNIQUE (ROOM, HOUR) gives ROOM
  // 1 and HOUR 2.
  EXPECT_EQ(rows("select k.CONSTRAINT_NAME, k.COLUMN_NAME, k.POSITION from USER_CONS_COLUMNS k "
                 "join USER_CONSTRAINTS c on c.CONSTRAINT_NAME = k.CONSTRAINT_NAME where "
                 "c.TABLE_NAME = 'CAT_SLOT' and c.CONSTRAINT_TYPE = 'U' order by 1, 3"),
            (Lines{"CAT_SLOT_CODE|CODE|1", "CAT_SLOT_TAKEN|ROOM|1", "CAT_SLOT_TAKEN|HOUR|2"}));
  // Sorting by type gives C, P, R. The condition is filled for the CHECK only, and the three
  // columns about the referenced key for the foreign key only, which names CAT_DEPT's generated
  // key CAT_DEPT_PK.
  EXPECT_EQ(rows("select CONSTRAINT_NAME, CONSTRAINT_TYPE, SEARCH_CONDITION, R_OWNER, "
                 "R_CONSTRAINT_NAME, DELETE_RULE from USER_CONSTRAINTS where TABLE_NAME = "
                 "'CAT_EMP' order by CONSTRAINT_TYPE"),
            (Lines{"CAT_EMP_ADULT|C|AGE >= 18|NULL|NULL|NULL", "CAT_EMP_PK|P|NULL|NULL|NULL|NULL",
                   "CAT_EMP_FK1|R|NULL|SYSDBA|CAT_DEPT_PK|CASCADE"}));
  EXPECT_EQ(rows("select CONSTRAINT_TYPE, count(*) from DBA_CONSTRAINTS where TABLE_NAME = "
                 "'CAT_DEPT' group by CONSTRAINT_TYPE order by 1"),
            (Lines{"P|1", "U|1"}));
  // The table name sorts first, so the two CAT_DEPT rows precede those of CAT_EMP. The CHECK on
  // AGE contributes no row, which is why CAT_EMP has only its P and R.
  EXPECT_EQ(rows("select c.CONSTRAINT_TYPE, k.COLUMN_NAME, k.POSITION from DBA_CONS_COLUMNS k "
                 "join DBA_CONSTRAINTS c on c.CONSTRAINT_NAME = k.CONSTRAINT_NAME where "
                 "k.TABLE_NAME in ('CAT_EMP', 'CAT_DEPT') order by k.TABLE_NAME, 1, 3"),
            (Lines{"P|ID|1", "U|CODE|1", "P|ID|1", "R|DEPT_ID|1"}));
  // The index is asked for by name, since a key brings an index of its own, as the count for
  // CAT_DEPT below shows.
  EXPECT_EQ(rows("select INDEX_NAME, TABLE_OWNER, UNIQUENESS from ALL_INDEXES where TABLE_NAME = "
                 "'CAT_EMP' and INDEX_NAME = 'CAT_EMP_AGE'"),
            Lines{"CAT_EMP_AGE|SYSDBA|NONUNIQUE"});
  // CAT_DEPT had no CREATE INDEX: the two unique indexes come from its primary key and its UNIQUE
  // column.
  EXPECT_EQ(rows("select UNIQUENESS, count(*) from USER_INDEXES where TABLE_NAME = 'CAT_DEPT' "
                 "group by 1"),
            Lines{"UNIQUE|2"});
  EXPECT_EQ(rows("select COLUMN_NAME, COLUMN_POSITION from USER_IND_COLUMNS where INDEX_NAME = "
                 "'CAT_EMP_AGE' order by 2"),
            (Lines{"AGE|1", "DEPT_ID|2"}));
}

TEST_F(VarnliteCatalogueTest, SequencesRoutinesTypesAndComments) {
  exec("CREATE SEQUENCE CAT_IDS START WITH 5 INCREMENT BY 2");
  // Before the first NEXTVAL, LAST_NUMBER is the start value 5. MIN_VALUE stays 1 and does not
  // follow START WITH.
  EXPECT_EQ(rows("select SEQUENCE_OWNER, MIN_VALUE, INCREMENT_BY, LAST_NUMBER from "
                 "DBA_SEQUENCES where SEQUENCE_NAME = 'CAT_IDS'"),
            Lines{"SYSDBA|1|2|5"});
  EXPECT_EQ(rows("select OBJECT_TYPE from USER_OBJECTS where OBJECT_NAME = 'CAT_IDS'"),
            Lines{"SEQUENCE"});
  // SF_DESCRIBE_TYPE sorts before SP_ADD, hence FUNCTION first. The test creates neither routine;
  // the server brings both.
  EXPECT_EQ(rows("select OBJECT_TYPE from DBA_PROCEDURES where OBJECT_NAME in ('SP_ADD', "
                 "'SF_DESCRIBE_TYPE') order by OBJECT_NAME"),
            (Lines{"FUNCTION", "PROCEDURE"}));
  EXPECT_EQ(rows("select ARGUMENT_NAME, POSITION, DATA_TYPE, IN_OUT from ALL_ARGUMENTS where "
                 "OBJECT_NAME = 'SP_ADD' order by POSITION"),
            (Lines{"A|1|BIGINT|IN", "B|2|BIGINT|IN/OUT", "C|3|VARCHAR|OUT"}));
  // A function's result is listed as an argument too: position 0, no name, direction OUT. Its real
  // arguments count from 1.
  EXPECT_EQ(rows("select ARGUMENT_NAME, POSITION, IN_OUT from DBA_ARGUMENTS where OBJECT_NAME = "
                 "'SF_DESCRIBE_TYPE' order by POSITION"),
            (Lines{"NULL|0|OUT", "NAME|1|IN"}));
  // This is the full list of types the server brings, so a type added there has to be added here
  // as well.
  EXPECT_EQ(rows("select TYPE_NAME, TYPECODE from USER_TYPES order by TYPE_NAME"),
            (Lines{"VL_INT_ARRAY|COLLECTION", "VL_INT_SARRAY|COLLECTION", "VL_ITEM|OBJECT",
                   "VL_POINT|OBJECT", "VL_SHAPE|OBJECT"}));

  exec("CREATE TABLE CAT_NOTES(ID INT, BODY VARCHAR(100))");
  exec("COMMENT ON TABLE CAT_NOTES IS 'what people wrote'");
  // Inside the literal two quotes stand for one, so the stored comment reads: the text, 'as
  // typed'.
  exec("COMMENT ON COLUMN CAT_NOTES.BODY IS 'the text, ''as typed'''");
  EXPECT_EQ(rows("select TABLE_TYPE, COMMENTS from USER_TAB_COMMENTS where TABLE_NAME = "
                 "'CAT_NOTES'"),
            Lines{"TABLE|what people wrote"});
  // A column without a comment still has its row, with NULL in COMMENTS.
  EXPECT_EQ(rows("select COLUMN_NAME, COMMENTS from DBA_COL_COMMENTS where TABLE_NAME = "
                 "'CAT_NOTES' order by COLUMN_NAME"),
            (Lines{"BODY|the text, 'as typed'", "ID|NULL"}));
  // The same comment has to show through the column view as well, not only through the view made
  // for comments.
  EXPECT_EQ(rows("select COMMENTS from USER_TAB_COLUMNS where TABLE_NAME = 'CAT_NOTES' and "
                 "COLUMN_NAME = 'BODY'"),
            Lines{"the text, 'as typed'"});
  for (const char* refused :
       {"COMMENT ON TABLE CAT_NOBODY IS 'x'", "COMMENT ON COLUMN CAT_NOTES.NOBODY IS 'x'"}) {
    // The first statement names a table that does not exist, the second a column missing from an
    // existing table; each must fail instead of storing a comment for nothing.
    EXPECT_FALSE(db_->exec(refused).ok()) << refused;
  }
  // A table made again under a dropped one's name starts without its comments.
  exec("DROP TABLE CAT_NOTES");
  // The new table has the same name on purpose: a comment kept by name alone would turn up again
  // here.
  exec("CREATE TABLE CAT_NOTES(ID INT)");
  EXPECT_EQ(rows("select COMMENTS from USER_TAB_COMMENTS where TABLE_NAME = 'CAT_NOTES'"),
            Lines{"NULL"});
}

TEST_F(VarnliteCatalogueTest, StatisticsComeFromAnalysis) {
  exec("CREATE TABLE CAT_FACTS(ID INT)");
  exec("INSERT INTO CAT_FACTS VALUES(1), (2), (3)");
  // Three rows are in the table, yet the count is NULL: the dictionary reports what an analysis
  // found and does not count rows by itself.
  EXPECT_EQ(rows("select NUM_ROWS, LAST_ANALYZED from DBA_TABLES where TABLE_NAME = 'CAT_FACTS'"),
            Lines{"NULL|NULL"});
  exec("ANALYZE TABLE CAT_FACTS COMPUTE STATISTICS");
  EXPECT_EQ(rows("select NUM_ROWS, LAST_ANALYZED is not null from USER_TABLES where TABLE_NAME = "
                 "'CAT_FACTS'"),
            Lines{"3|1"});
  // The fourth row makes the second way of gathering visible: had the CALL done nothing, NUM_ROWS
  // would still be 3.
  exec("INSERT INTO CAT_FACTS VALUES(4)");
  exec("CALL DBMS_STATS.GATHER_TABLE_STATS('SYSDBA', 'CAT_FACTS')");
  EXPECT_EQ(rows("select NUM_ROWS from DBA_TABLES where TABLE_NAME = 'CAT_FACTS'"), Lines{"4"});
  EXPECT_FALSE(db_->exec("ANALYZE TABLE CAT_NOWHERE").ok());
  // The probe's question finds the table analysed last, with its time as a time.
  std::optional<std::string> owner, table;
  // Scanning into a sql::Time makes the test fail if the analysis time arrives as something that
  // cannot be read as a time.
  std::optional<sql::Time> analysed;
  // CAT_FACTS is the expected answer only while it is the last table analysed on this server, so
  // no other table may be analysed between the CALL above and this query.
  ASSERT_TRUE(db_->queryRow(probe::queries::kLastAnalyzed).scan(owner, table, analysed).ok());
  EXPECT_EQ(owner, "SYSDBA");
  EXPECT_EQ(table, "CAT_FACTS");
  EXPECT_TRUE(analysed.has_value());
}

TEST_F(VarnliteCatalogueTest, StorageViewsMeasureTheDatabaseFile) {
  // -1 stands for a query that did not return exactly one row. A lone NULL would reach stod as the
  // text "NULL" and throw.
  auto number = [this](const std::string& query) {
    const Lines got = rows(query);
    return got.size() == 1 ? std::stod(got[0]) : -1.0;
  };
  const double pageSize = number("pragma page_size");
  // Measured before CAT_BULK exists, so that the growth can be seen afterwards.
  const double before =
      number("select BYTES from DBA_DATA_FILES where TABLESPACE_NAME = 'PELTRAN5'");
  // The size is page count times page size: 10 pages of 4096 bytes would give 40960. Nothing is
  // written between the two queries, so the values must match exactly.
  EXPECT_EQ(before, number("pragma page_count") * pageSize);
  EXPECT_EQ(rows("select AUTOEXTENSIBLE from DBA_DATA_FILES"), Lines{"YES"});
  exec("CREATE TABLE CAT_BULK(ID INT, PAD VARCHAR(4000))");
  // The recursion counts i from 1 to 300, and the precision in printf repeats the 'x' 3000 times.
  // That is 300 * 3000 = 900000 bytes of text, enough to force new pages into the file.
  exec(
      "INSERT INTO CAT_BULK WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
      "WHERE i < 300) SELECT i, printf('%.3000c', 'x') FROM n");
  EXPECT_GT(number("select BYTES from DBA_DATA_FILES"), before);
  // Only a lower bound is asked for, because IDs, row headers and partly filled pages come on top
  // of the 900000 bytes.
  EXPECT_GE(number("select BYTES from USER_SEGMENTS where SEGMENT_NAME = 'CAT_BULK'"),
            300 * 3000.0);
  // A block of the segment view is one page of the file, so the quotient has to be the page size.
  EXPECT_EQ(number("select BYTES / BLOCKS from DBA_SEGMENTS where SEGMENT_NAME = 'CAT_BULK'"),
            pageSize);
  exec("DROP TABLE CAT_BULK");
  // The dropped table's pages are free space of the file now.
  EXPECT_GE(number("select sum(BYTES) from DBA_FREE_SPACE where TABLESPACE_NAME = 'PELTRAN5'"),
            300 * 3000.0);
  // V$DATAFILE counts free space in pages and DBA_FREE_SPACE in bytes, so multiplying the first by
  // the page size must give the second. std::to_string writes the double with decimals, as in
  // 4096.000000, which SQL reads as a number.
  EXPECT_EQ(number("select FREE_SIZE * " + std::to_string(pageSize) + " from V$DATAFILE"),
            number("select BYTES from DBA_FREE_SPACE"));
}

TEST_F(VarnliteCatalogueTest, OwnersGrantsAndAccounts) {
  EXPECT_EQ(rows("select USERNAME from DBA_USERS order by USERNAME"),
            (Lines{"APP", "READER", "SYSDBA"}));
  // The seed script ran the CREATE TABLE statements, yet the owner shown is APP: it comes from the
  // rows the seed put into VARNLITE_OWNERS.
  EXPECT_EQ(rows("select OWNER, TABLE_NAME from DBA_TABLES where TABLE_NAME in ('APP_ORDERS', "
                 "'SHARED_RATES') order by 2"),
            (Lines{"APP|APP_ORDERS", "APP|SHARED_RATES"}));
  // Even for SYSDBA the USER_ views hold only its own objects; another user's table is found
  // through the DBA_ views.
  EXPECT_EQ(rows("select count(*) from USER_TABLES where TABLE_NAME = 'APP_ORDERS'"), Lines{"0"});
  auto app = connect("APP", "app-secret");
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(rowsOf(*app, "select TABLE_NAME from USER_TABLES order by 1"),
            (Lines{"APP_ORDERS", "SHARED_RATES"}));
  EXPECT_EQ(rowsOf(*app, "select USER from dual"), Lines{"APP"});
  auto reader = connect("READER", "rd");
  ASSERT_TRUE(reader.has_value());
  // READER owns nothing and sees what was granted to everyone.
  EXPECT_EQ(rowsOf(*reader,
                   "select OWNER, TABLE_NAME from ALL_TABLES where TABLE_NAME in "
                   "('APP_ORDERS', 'SHARED_RATES')"),
            Lines{"APP|SHARED_RATES"});
  EXPECT_EQ(rowsOf(*reader, "select count(*) from USER_TABLES"), Lines{"0"});
  // SHARED_RATES has one column, ID. The grant to PUBLIC has to open the column view as well as
  // the table view.
  EXPECT_EQ(rowsOf(*reader,
                   "select count(*) from ALL_TAB_COLUMNS where TABLE_NAME = "
                   "'SHARED_RATES'"),
            Lines{"1"});
}

TEST_F(VarnliteCatalogueTest, LiveSessionsShowTheirStatements) {
  auto other = connect("APP", "app-secret");
  ASSERT_TRUE(other.has_value());
  // The open transaction keeps the APP session at hand, with a transaction id to show, while
  // SYSDBA looks at it from a second connection.
  auto tx = other->begin(Context::background());
  ASSERT_TRUE(tx.ok()) << tx.error().message();
  std::int64_t answer = 0;
  ASSERT_TRUE(tx->queryRow("select 41 + 1 from dual").scan(answer).ok());
  // The statement has finished but its transaction has not, so the session is IDLE, still shows
  // its last text and has a TRX_ID above 0. One line is expected, so no other APP session may be
  // open.
  EXPECT_EQ(rows("select STATE, SQL_TEXT, LAST_RECV_TIME is not null, TRX_ID > 0 from V$SESSIONS "
                 "where USER_NAME = 'APP'"),
            Lines{"IDLE|select 41 + 1 from dual|1|1"});
  ASSERT_TRUE(tx->commit().ok());
  // A password in a statement never leaves its session, even when the statement fails.
  EXPECT_FALSE(other->exec("ALTER USER APP IDENTIFIED BY \"n3w\"").ok());
  // V$SESSION answers for the same session as V$SESSIONS. The text is that of the failed statement
  // with its password masked, and TRX_ID is NULL again because the commit ended the transaction.
  EXPECT_EQ(rows("select SQL_TEXT, TRX_ID from V$SESSION where USER_NAME = 'APP'"),
            Lines{"ALTER USER APP IDENTIFIED BY '***'|NULL"});
  // The session asking is the one running a statement.
  EXPECT_EQ(rows("select STATE from V$SESSIONS where USER_NAME = 'SYSDBA'"), Lines{"ACTIVE"});
  EXPECT_EQ(rows("select START_TIME is not null from V$INSTANCE"), Lines{"1"});
  // count(ARCH_LAG) skips NULLs, so 0 says that the view can be queried and reports no lag,
  // whether it has rows or not.
  EXPECT_EQ(rows("select count(ARCH_LAG) from V$ARCH_STATUS"), Lines{"0"});
}

// What a seed script does to the views: a view dropped is absent, and a table put in a view's
// place answers with its rows (any text, control characters included); the demo catalogue is
// such tables.
TEST(VarnliteCatalogueShaping, SeedScriptsReplaceViewsWithTables) {
  // This test uses no fixture, because each part needs a server started with other options; it
  // therefore registers the driver itself.
  ASSERT_TRUE(driver::ensureRegistered().ok());
  const fs::path dir = testing::freshDir("shaping");
  std::ofstream(dir / "seed.sql") << R"(
DROP VIEW DBA_FREE_SPACE;
CREATE TABLE DBA_FREE_SPACE(TABLESPACE_NAME VARCHAR(128), FILE_ID INT, BLOCK_ID BIGINT,
  BYTES DOUBLE, BLOCKS BIGINT);
INSERT INTO DBA_FREE_SPACE VALUES('PELTRAN5', 0, 0, 1048576, 128);
DROP VIEW DBA_TABLES;
CREATE TABLE DBA_TABLES(OWNER VARCHAR(128), TABLE_NAME VARCHAR(128), TABLESPACE_NAME VARCHAR(128),
  STATUS VARCHAR(8), NUM_ROWS BIGINT, LAST_ANALYZED DATETIME(0));
INSERT INTO DBA_TABLES VALUES('O' || char(10) || 'WNER', 'T' || char(27) || '1', 'PELTRAN5',
  'VALID', NULL, '2020-01-02 03:04:05');
DROP VIEW V$DATAFILE;
)";
  // Naming the database file lets the second start find what the first one left.
  const std::string database = (dir / "kept.db").string();
  for (int start = 0; start < 2; ++start) {  // the second start keeps what the first found
    // The process object belongs to one pass of the loop, so the first server is gone before the
    // second opens the same file.
    auto server = testing::VarnliteProcess::start(
        {"--database", database, "--seed-sql", (dir / "seed.sql").string()});
    ASSERT_TRUE(server.running()) << server.failure();
    auto db = sql::open("varn", "varn://SYSDBA:SYSDBA@" + server.host() + ":" +
                                    std::to_string(server.port()) + "?svcConfPath=/nonexistent");
    ASSERT_TRUE(db.ok()) << db.error().message();
    // The figure is the seeded one and measures nothing: the table has taken the view's place.
    EXPECT_EQ(rowsOf(*db, "select BYTES from DBA_FREE_SPACE"), Lines{"1048576"});
    // char(10) arrives as a line feed and char(27) as the escape character. The expected literal
    // is split after \x1b because a hex escape takes every hex digit that follows, so "\x1b1"
    // would be a single escape.
    EXPECT_EQ(rowsOf(*db, "select OWNER, TABLE_NAME, LAST_ANALYZED from DBA_TABLES"),
              Lines{"O\nWNER|T\x1b"
                    "1|2020-01-02T03:04:05Z"});
    // The view the seed dropped has to stay away on the second start too, so a start must not
    // quietly bring it back.
    EXPECT_FALSE(db->exec("select * from V$DATAFILE").ok());
    // The other views stay live.
    EXPECT_EQ(rowsOf(*db, "select count(*) from DBA_DATA_FILES"), Lines{"1"});
    (void)db->close();
  }
  // This server gets no seed script, so the rows below come from the option alone.
  auto demo = testing::VarnliteProcess::start({"--demo-catalogue", "on"});
  ASSERT_TRUE(demo.running()) << demo.failure();
  auto db = sql::open("varn", "varn://SYSDBA:SYSDBA@" + demo.host() + ":" +
                                  std::to_string(demo.port()) + "?svcConfPath=/nonexistent");
  ASSERT_TRUE(db.ok());
  // Only one table of the demo catalogue may have this row count; a second one would add a line
  // here.
  EXPECT_EQ(rowsOf(*db, "select TABLE_NAME from DBA_TABLES where NUM_ROWS = 125000"),
            Lines{"ORDERS"});
  (void)db->close();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace varn
