// varnlite's accounts own what they create: another account's tables, views and sequences are out
// of reach without a grant, on every path to them, and the catalogue's views of sessions and
// settings are for SYSDBA and whom it grants them.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tests/integration/varnlite_suite.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn::testing {
namespace {

// Refusals are matched on this code and not just on failure, so a statement that fails for some
// other reason, such as a missing table or bad syntax, does not pass as a refusal.
constexpr std::int32_t kNoPrivilege = -6011;

// One server is started for the whole suite, while the fixture object and its three connections
// are new for each test. Tables, views and sequences therefore outlive the test that made them
// unless TearDown or the test itself drops them, and a new test that uses another name must see to
// its removal.
class VarnliteAccessTest : public VarnliteSuite {
 public:
  // The passwords must agree with the ones SetUp derives from the account names: SYSDBA's is its
  // own name, the others' are the name in lower case.
  static void SetUpTestSuite() {
    startServer({"--user", "SYSDBA:SYSDBA", "--user", "ALICE:alice", "--user", "BOB:bob"});
  }

 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    ASSERT_TRUE(driver::ensureRegistered().ok());
    for (const char* account : {"SYSDBA", "ALICE", "BOB"}) {
      // The std::string on the right makes this a comparison of text; two const char* would
      // compare addresses. ALICE gives "alice", SYSDBA stays as it is.
      std::string password = account == std::string("SYSDBA") ? "SYSDBA" : toLower(account);
      auto db = sql::open("varn", "varn://" + std::string(account) + ":" + password + "@" +
                                      server_->host() + ":" + std::to_string(server_->port()) +
                                      "?svcConfPath=/nonexistent");
      ASSERT_TRUE(db.ok()) << db.error().message();
      db_.emplace(account, std::move(db).value());
    }
  }
  void TearDown() override {
    // Views come before the tables they read. Each name is tried both as a view and as a table
    // because the tests use different subsets of them, and results are discarded since a failed
    // drop only means there was nothing of that kind to remove. SYSDBA does the work because it
    // may drop what other accounts own.
    for (const char* table : {"T_BOB_V", "T_V", "T_BOB", "T_LOG", "T"}) {
      (void)as("SYSDBA").exec(std::string("drop view if exists ") + table);
      (void)as("SYSDBA").exec(std::string("drop table if exists ") + table);
    }
    (void)as("SYSDBA").exec("drop sequence T_SEQ");
  }

  static std::string toLower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  // An account that was not opened makes at() throw std::out_of_range, where operator[] would try
  // to add an entry.
  sql::DB& as(const std::string& account) { return db_.at(account); }
  // 0 when the statement ran, else its error code.
  std::int32_t codeOf(const std::string& account, const std::string& statement) {
    // The path is chosen by the literal lower-case prefix: statements starting with "select" go
    // through query, everything else, such as "call ..." or "SP_SET_PARA_VALUE(...)", through
    // exec. The rows are not read, so 0 means that the query opened.
    if (statement.starts_with("select")) {
      auto rows = as(account).query(statement);
      if (rows.ok()) (void)rows->close();
      return rows.ok() ? 0 : rows.error().code();
    }
    auto done = as(account).exec(statement);
    return done.ok() ? 0 : done.error().code();
  }
  // Reads one integer from the first row, be it a count, a maximum or a sequence's next value.
  std::int64_t count(const std::string& account, const std::string& query) {
    // A failed scan leaves -1, which no expectation here accepts, so the caller's check fails as
    // well. The status is checked with EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    std::int64_t n = -1;
    Status scanned = as(account).queryRow(query).scan(n);
    EXPECT_TRUE(scanned.ok()) << query << ": " << scanned.error().message();
    return n;
  }

  std::map<std::string, sql::DB> db_;
};

// The steps build on one another: nothing granted, then select, then insert and update, then all
// three revoked, then everything to PUBLIC. The row counts depend on that order.
TEST_F(VarnliteAccessTest, AnotherAccountsTableIsOutOfReachOnEveryPathUntilGranted) {
  ASSERT_EQ(codeOf("ALICE", "create table T(A int, B varchar(10))"), 0);
  ASSERT_EQ(codeOf("ALICE", "insert into T values(1, 'one')"), 0);
  // The reads include T inside a scalar subquery and inside exists, so a check of the outermost
  // from clause alone would not be enough. The rest cover writing, changing the table's shape,
  // attaching things to it and passing on rights to it.
  const char* refused[] = {
      "select * from T",
      "select (select count(*) from T)",
      "select 1 from DUAL where exists (select 1 from T)",
      "insert into T values(2, 'two')",
      "update T set B = 'x'",
      "delete from T",
      "drop table T",
      "alter table T add column C int",
      "create index T_B on T(B)",
      "create trigger T_TR after insert on T begin select 1; end",
      "grant select on T to BOB",
  };
  for (const char* statement : refused) {
    SCOPED_TRACE(statement);
    // Runs through exec directly, selects included, because the error's text is needed as well as
    // its code. The ASSERT ends the test at once if a statement gets through, since a drop that
    // worked would make the later refusals meaningless.
    auto done = as("BOB").exec(statement);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), kNoPrivilege) << done.error().message();
    EXPECT_NE(done.error().text().find("insufficient privilege"), std::string::npos)
        << done.error().text();
  }
  // A view of BOB's own reads on BOB's rights: it does not open ALICE's table either.
  ASSERT_EQ(codeOf("BOB", "create view T_BOB_V as select * from T"), 0);
  // Creating the view succeeded and only reading it is refused, so rights are weighed when the
  // view is used. The same view returns ALICE's row after the grant below without being created
  // again.
  EXPECT_EQ(codeOf("BOB", "select * from T_BOB_V"), kNoPrivilege);
  // The refused statements left no trace: a stray insert would make this 2, a stray delete 0.
  EXPECT_EQ(count("ALICE", "select count(*) from T"), 1);

  ASSERT_EQ(codeOf("ALICE", "grant select on T to BOB"), 0);
  EXPECT_EQ(count("BOB", "select count(*) from T"), 1);
  EXPECT_EQ(count("BOB", "select count(*) from T_BOB_V"), 1);
  // Each privilege stands alone: select does not bring insert, and further down select, insert and
  // update together do not bring delete.
  EXPECT_EQ(codeOf("BOB", "insert into T values(2, 'two')"), kNoPrivilege);
  ASSERT_EQ(codeOf("ALICE", "grant insert, update on T to BOB"), 0);
  EXPECT_EQ(codeOf("BOB", "insert into T values(2, 'two')"), 0);
  EXPECT_EQ(codeOf("BOB", "update T set B = 'x' where A = 2"), 0);
  EXPECT_EQ(codeOf("BOB", "delete from T"), kNoPrivilege);
  ASSERT_EQ(codeOf("ALICE", "revoke select, insert, update on T from BOB"), 0);
  EXPECT_EQ(codeOf("BOB", "select * from T"), kNoPrivilege);
  // ALL to PUBLIC gives every privilege to everyone, yet only the owner drops.
  ASSERT_EQ(codeOf("ALICE", "grant all on T to public"), 0);
  // T held rows 1 and 2; removing BOB's row leaves ALICE's, which is the 1 that SYSDBA counts at
  // the end.
  EXPECT_EQ(codeOf("BOB", "delete from T where A = 2"), 0);
  EXPECT_EQ(codeOf("BOB", "create index T_B on T(B)"), 0);
  EXPECT_EQ(codeOf("BOB", "drop table T"), kNoPrivilege);
  // SYSDBA keeps everything.
  EXPECT_EQ(count("SYSDBA", "select count(*) from T"), 1);
  EXPECT_EQ(codeOf("SYSDBA", "drop table T"), 0);
}

// BOB is given select on the view T_V and insert on T, and nothing at all on T_LOG.
TEST_F(VarnliteAccessTest, ViewsAndTriggersRunOnTheirOwnersRights) {
  ASSERT_EQ(codeOf("ALICE", "create table T(A int)"), 0);
  ASSERT_EQ(codeOf("ALICE", "create table T_LOG(A int)"), 0);
  ASSERT_EQ(codeOf("ALICE", "create view T_V as select A from T"), 0);
  ASSERT_EQ(codeOf("ALICE",
                   "create trigger T_TR after insert on T begin "
                   "insert into T_LOG values(new.A); end"),
            0);
  ASSERT_EQ(codeOf("ALICE", "grant select on T_V to BOB"), 0);
  ASSERT_EQ(codeOf("ALICE", "grant insert on T to BOB"), 0);
  // The insert fires a trigger that writes T_LOG, which BOB may not touch. It can only return 0 if
  // the trigger's body runs on ALICE's rights.
  EXPECT_EQ(codeOf("BOB", "insert into T values(7)"), 0);
  EXPECT_EQ(count("BOB", "select count(*) from T_V where A = 7"), 1);
  EXPECT_EQ(codeOf("BOB", "select * from T"), kNoPrivilege);
  EXPECT_EQ(codeOf("BOB", "select * from T_LOG"), kNoPrivilege);
  // Shows that the trigger really ran, and that BOB's insert did not succeed by skipping it.
  EXPECT_EQ(count("ALICE", "select count(*) from T_LOG where A = 7"), 1);
  // A view or trigger of BOB's own cannot pass for ALICE's by taking its name.
  ASSERT_EQ(codeOf("BOB", "create temp table T_TEMP(A int)"), 0);
  // T_V and T_TR are names whose owner may read and write T. T_TEMP is BOB's own table, so the
  // table is no ground for refusing the trigger.
  for (const char* statement : {"create temp view T_V as select * from T",
                                "create temp trigger T_TR after insert on T_TEMP begin "
                                "delete from T; end"}) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(codeOf("BOB", statement), kNoPrivilege);
  }
  ASSERT_EQ(codeOf("BOB", "create table T_BOB(A int)"), 0);
  // Here the name belongs to a view and the new object is a trigger on BOB's own table. The
  // refusal is recognised by its text, so exec is called directly.
  auto named = as("BOB").exec("create trigger T_V after insert on T_BOB begin delete from T; end");
  ASSERT_FALSE(named.ok());
  EXPECT_NE(named.error().text().find("already"), std::string::npos) << named.error().text();
}

TEST_F(VarnliteAccessTest, OwnershipIsRecordedAndOnlyTheServerWritesIt) {
  ASSERT_EQ(codeOf("ALICE", "create table T(A int)"), 0);
  ASSERT_EQ(codeOf("ALICE", "create sequence T_SEQ"), 0);
  // Taking over what exists is not creating it.
  ASSERT_EQ(codeOf("BOB", "create table if not exists T(A int)"), 0);
  // One row for T and one for T_SEQ, both still under ALICE. Had BOB's create if not exists moved
  // the ownership of T, this would be 1.
  EXPECT_EQ(count("SYSDBA",
                  "select count(*) from VARNLITE_OWNERS where (NAME = 'T' and KIND = 'TABLE' "
                  "or NAME = 'T_SEQ' and KIND = 'SEQUENCE') and OWNER = 'ALICE'"),
            2);
  EXPECT_EQ(codeOf("BOB", "drop sequence T_SEQ"), kNoPrivilege);
  EXPECT_EQ(codeOf("BOB", "select T_SEQ.NEXTVAL from DUAL"), kNoPrivilege);
  EXPECT_EQ(codeOf("BOB", "delete from VARNLITE_SEQUENCES"), kNoPrivilege);
  // The first value is still 1, so BOB's refused NEXTVAL did not use one up. After the grant BOB
  // gets 2, as both accounts draw from the same sequence.
  EXPECT_EQ(count("ALICE", "select T_SEQ.NEXTVAL from DUAL"), 1);
  ASSERT_EQ(codeOf("ALICE", "grant select on T_SEQ to BOB"), 0);
  EXPECT_EQ(count("BOB", "select T_SEQ.NEXTVAL from DUAL"), 2);
  ASSERT_EQ(codeOf("BOB", "create sequence T_BOB_SEQ"), 0);
  EXPECT_EQ(codeOf("BOB", "drop sequence T_BOB_SEQ"), 0);
  // Ownership has to follow the new name: BOB stays shut out of T_LOG, and dropping it must remove
  // its record, or the count below would not be 0.
  ASSERT_EQ(codeOf("ALICE", "alter table T rename to T_LOG"), 0);
  EXPECT_EQ(codeOf("BOB", "select * from T_LOG"), kNoPrivilege);
  ASSERT_EQ(codeOf("ALICE", "drop table T_LOG"), 0);
  EXPECT_EQ(count("SYSDBA", "select count(*) from VARNLITE_OWNERS where NAME like 'T_LOG'"), 0);
  // SYSDBA is refused too, although it may read these tables: a direct write would change rights
  // without any grant statement.
  for (const char* account : {"SYSDBA", "BOB"}) {
    SCOPED_TRACE(account);
    EXPECT_EQ(codeOf(account, "insert into VARNLITE_GRANTS values('T', 'BOB', 'SELECT', 'X')"),
              kNoPrivilege);
    EXPECT_EQ(codeOf(account, "update VARNLITE_OWNERS set OWNER = 'BOB'"), kNoPrivilege);
    EXPECT_EQ(codeOf(account, "delete from VARNLITE_OWNERS"), kNoPrivilege);
  }
  EXPECT_EQ(codeOf("BOB", "select * from VARNLITE_OWNERS"), kNoPrivilege);
  EXPECT_EQ(codeOf("BOB", "select * from VARNLITE_GRANTS"), kNoPrivilege);
}

TEST_F(VarnliteAccessTest, SessionsAndSettingsAreForSysdbaAndItsGrantees) {
  const char* guarded[] = {
      "select * from V$SESSIONS",
      "select * from V$SESSION",
      "select * from V$PARAMETER",
      "select * from V$VARN_INI",
      "select * from VARNLITE_LIVE_SESSIONS",
      "select SF_GET_PARA_VALUE(1, 'MAX_SESSIONS')",
      "SP_SET_PARA_VALUE(1, 'MAX_SESSIONS', 5)",
  };
  // Each statement must also succeed for SYSDBA, which rules out that BOB is refused merely
  // because a name is wrong.
  for (const char* statement : guarded) {
    SCOPED_TRACE(statement);
    EXPECT_EQ(codeOf("BOB", statement), kNoPrivilege);
    EXPECT_EQ(codeOf("SYSDBA", statement), 0);
  }
  // The rest of the catalogue is there for everyone.
  EXPECT_EQ(count("BOB", "select count(*) from DUAL"), 1);
  EXPECT_EQ(codeOf("BOB", "select * from DBA_TABLES"), 0);
  EXPECT_EQ(codeOf("BOB", "select * from V$INSTANCE"), 0);
  // The dictionary's views are views, which no account writes; what they read is the server's.
  EXPECT_NE(codeOf("BOB", "delete from DBA_TABLES"), 0);

  ASSERT_EQ(codeOf("SYSDBA", "grant select on V$SESSIONS to BOB"), 0);
  // At least 1, because the session asking is itself listed; the exact number depends on what else
  // is connected. The grant covers this one view, so V$SESSION stays closed.
  EXPECT_GE(count("BOB", "select count(*) from V$SESSIONS"), 1);
  EXPECT_EQ(codeOf("BOB", "select * from V$SESSION"), kNoPrivilege);
  ASSERT_EQ(codeOf("SYSDBA", "revoke select on V$SESSIONS from BOB"), 0);
  EXPECT_EQ(codeOf("BOB", "select * from V$SESSIONS"), kNoPrivilege);
}

// What the dialect's statements and the dictionary give an account of its own objects, and what
// they keep from it of another's: the statements run as the account, their bookkeeping as the
// server.
TEST_F(VarnliteAccessTest, DialectStatementsAndTheDictionaryServeAnAccountsOwnObjects) {
  ASSERT_EQ(codeOf("ALICE", "create table T(A int)"), 0);
  // Order matters, as the dictionary queries below check the state these leave. The analyze runs
  // when T_BOB has two rows and the third is inserted afterwards, and the column's comment is set
  // before the modify that widens it.
  const struct {
    const char* account;
    const char* statement;
    std::int32_t code;
  } statements[] = {
      {"BOB", "create table T_BOB(ID int identity(1,1), A varchar(5))", 0},
      {"BOB", "insert into T_BOB(A) values('one')", 0},
      {"BOB", "insert into T_BOB(A) values('two')", 0},
      {"BOB", "create or replace view T_BOB_V as select ID from T_BOB", 0},
      {"BOB", "create or replace view T_BOB_V as select ID, A from T_BOB", 0},
      {"BOB", "comment on table T_BOB is 'mine'", 0},
      {"BOB", "comment on column T_BOB.A is 'a text'", 0},
      {"BOB", "analyze table T_BOB compute statistics", 0},
      {"BOB", "alter table T_BOB modify A varchar(20)", 0},
      {"BOB", "insert into T_BOB(A) values('three')", 0},
      {"BOB", "select * from T", kNoPrivilege},
      {"ALICE", "select * from T_BOB_V", kNoPrivilege},
      // Statistics and comments of another's table are its owner's to record.
      {"BOB", "comment on table T is 'not mine'", kNoPrivilege},
      {"BOB", "analyze table T", kNoPrivilege},
      {"BOB", "call DBMS_STATS.GATHER_TABLE_STATS('ALICE', 'T')", kNoPrivilege},
      // What the server keeps for those statements is written by them alone.
      {"BOB", "insert into VARNLITE_STATS values('T_BOB', 99, null)", kNoPrivilege},
      {"BOB", "update VARNLITE_STATS set NUM_ROWS = 99", kNoPrivilege},
      {"BOB", "delete from VARNLITE_COMMENTS", kNoPrivilege},
      {"BOB", "insert into VARNLITE_COMMENTS values('T', '', 'x')", kNoPrivilege},
      {"BOB", "delete from VARNLITE_CREATED", kNoPrivilege},
      {"BOB", "delete from VARNLITE_DICTIONARY", kNoPrivilege},
      {"BOB", "insert into VARNLITE_ACCOUNTS values('EVE', null)", kNoPrivilege},
      {"BOB", "delete from VARNLITE_ROUTINES", kNoPrivilege},
  };
  for (const auto& s : statements) {
    SCOPED_TRACE(std::string(s.account) + ": " + s.statement);
    EXPECT_EQ(codeOf(s.account, s.statement), s.code);
  }
  // NUM_ROWS is 2 while max(ID) is 3, because statistics keep the count from the analyze. The view
  // has 2 columns since its replacement added A, and DATA_LENGTH 20 with 'a text' shows that the
  // modify kept the comment. The 2 objects are T_BOB and T_BOB_V. ALICE does not find T_BOB in
  // ALL_TABLES but does in DBA_TABLES, and the server's own tables have no owner records.
  const struct {
    const char* account;
    const char* query;
    std::int64_t rows;
  } dictionary[] = {
      {"BOB", "select max(ID) from T_BOB", 3},
      {"BOB", "select count(*) from T_BOB_V where A = 'three'", 1},
      {"BOB", "select count(*) from USER_TABLES where TABLE_NAME = 'T_BOB' and NUM_ROWS = 2", 1},
      {"BOB", "select count(*) from USER_TABLES", 1},
      {"BOB", "select count(*) from ALL_TABLES where TABLE_NAME = 'T_BOB' and OWNER = 'BOB'", 1},
      {"BOB", "select count(*) from ALL_TABLES where TABLE_NAME = 'T'", 0},
      {"BOB",
       "select count(*) from USER_TAB_COLUMNS where TABLE_NAME = 'T_BOB' and COLUMN_NAME = 'A' "
       "and DATA_LENGTH = 20 and COMMENTS = 'a text'",
       1},
      {"BOB", "select count(*) from ALL_TAB_COLUMNS where TABLE_NAME = 'T_BOB_V' and OWNER = 'BOB'",
       2},
      {"BOB", "select count(*) from USER_TAB_COMMENTS where COMMENTS = 'mine'", 1},
      {"BOB", "select count(*) from USER_VIEWS where VIEW_NAME = 'T_BOB_V'", 1},
      {"BOB", "select count(*) from USER_SEGMENTS where SEGMENT_NAME = 'T_BOB' and BLOCKS > 0", 1},
      {"BOB", "select count(*) from USER_OBJECTS where OBJECT_NAME like 'T_BOB%'", 2},
      {"ALICE", "select count(*) from ALL_TABLES where TABLE_NAME = 'T_BOB'", 0},
      {"ALICE", "select count(*) from DBA_TABLES where TABLE_NAME = 'T_BOB' and OWNER = 'BOB'", 1},
      {"SYSDBA", "select count(*) from VARNLITE_OWNERS where NAME like 'T_BOB%' and OWNER = 'BOB'",
       2},
      {"SYSDBA", "select count(*) from VARNLITE_OWNERS where NAME like '%VARNLITE%'", 0},
  };
  for (const auto& d : dictionary) {
    SCOPED_TRACE(std::string(d.account) + ": " + d.query);
    EXPECT_EQ(count(d.account, d.query), d.rows);
  }
  // The grant turns the earlier 0 for T in ALL_TABLES into 1, listed under ALICE. USER_TABLES
  // stays with what BOB owns, and select does not extend to commenting on the table.
  ASSERT_EQ(codeOf("ALICE", "grant select on T to BOB"), 0);
  EXPECT_EQ(count("BOB",
                  "select count(*) from ALL_TABLES where TABLE_NAME = 'T' and OWNER = "
                  "'ALICE'"),
            1);
  EXPECT_EQ(count("BOB", "select count(*) from USER_TABLES where TABLE_NAME = 'T'"), 0);
  EXPECT_EQ(codeOf("BOB", "comment on table T is 'not mine'"), kNoPrivilege);
}

}  // namespace
}  // namespace varn::testing
