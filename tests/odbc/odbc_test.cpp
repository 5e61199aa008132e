// The ODBC driver through the real unixODBC driver manager against varnlite: isql and iusql
// sessions, the pyodbc suite, Perl's DBD::ODBC, and direct calls for the answers to bad input.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "tests/odbc/odbc_fixture.h"

namespace varn::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string suiteFile(const char* name) {
  return std::string(VARN_ODBC_TESTS_DIR) + "/" + name;
}

// --- isql / iusql: the driver manager's own shells, scripted on standard input ---

class OdbcIsql : public OdbcSuite {};

TEST_F(OdbcIsql, ScriptedSessionCreatesInsertsAndSelects) {
  // isql takes one statement per line from standard input. With -b it prints no prompts, and -v
  // makes it describe errors in words, which the last check below depends on.
  const ClientRun r = run({"/usr/bin/isql", "-b", "-v", kDsn},
                          "drop table if exists ISQL_T\n"
                          "create table ISQL_T(id int, name varchar(20), price decimal(10,2))\n"
                          "insert into ISQL_T values (7, 'seven', 7.25)\n"
                          "select id, name, price from ISQL_T\n"
                          "select * from ISQL_NO_SUCH\n");
  // The final select fails on purpose, yet isql still ends with status 0, so failures inside a
  // session have to be looked for in the output.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("| 7"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("| seven"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("| 7.25"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("no such table"), std::string::npos) << r.output;
}

TEST_F(OdbcIsql, WideSessionThroughIusqlKeepsUnicode) {
  // iusql copies a string onto itself (strncpy with overlapping ranges); that is its own fault,
  // not the driver's, so the sanitizer's string checks are off for it.
  const std::map<std::string, std::string> env = {{"ASAN_OPTIONS", "detect_leaks=0:replace_str=0"}};
  // run applies env after its own variables, so this ASAN_OPTIONS replaces the one it sets beside
  // LD_PRELOAD. That is why detect_leaks=0 is repeated here.
  const ClientRun r = run({"/usr/bin/iusql", "-b", "-v", kDsn},
                          "drop table if exists IUSQL_T\n"
                          "create table IUSQL_T(name varchar(40))\n"
                          "insert into IUSQL_T values ('h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c')\n"
                          "select name from IUSQL_T\n",
                          env);
  EXPECT_EQ(r.status, 0) << r.output;
  // The text is UTF-8, with two bytes for the accented letter and three for each of the two
  // Chinese characters. A detour through a single-byte character set would change them, so finding
  // the same bytes shows that both directions kept the text.
  EXPECT_NE(r.output.find("h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c"), std::string::npos) << r.output;
}

TEST_F(OdbcIsql, WrongPasswordFailsWithoutShowingIt) {
  // The user and password on the command line take the place of the UID and PWD stored in the data
  // source.
  const ClientRun r = run({"/usr/bin/isql", "-b", "-v", kDsn, "SYSDBA", "N0tThePassw0rd"}, "");
  EXPECT_NE(r.status, 0) << r.output;
  // 28000 is the SQLSTATE for a refused login, so an unreachable server or a driver that does not
  // load would not pass here.
  EXPECT_NE(r.output.find("28000"), std::string::npos) << r.output;
  // The password is a string that occurs nowhere else in the session, so a match could only come
  // from the driver or isql repeating it. The suite's usual password equals the user name and
  // could not be checked this way.
  EXPECT_EQ(r.output.find("N0tThePassw0rd"), std::string::npos) << r.output;
}

// The installed template registers the driver with odbcinst, as the README says (into this
// suite's private ODBCSYSINI, not the system's).
TEST_F(OdbcIsql, OdbcinstRegistersTheInstalledTemplate) {
  // A directory of its own, because the suite's odbcinst.ini already has a Varn section.
  // Registering there would alter the other tests' configuration, and the query below would
  // succeed even without the registration.
  const std::filesystem::path sysini = dir() / "register";
  std::filesystem::create_directories(sysini);
  const std::map<std::string, std::string> env = {{"ODBCSYSINI", sysini.string()}};
  // -i -d -f installs a driver entry from a template file; the -q -d -n call after it asks for the
  // entry by name, which shows that the registration was stored.
  ClientRun r = run({"/usr/bin/odbcinst", "-i", "-d", "-f", VARN_ODBC_TEMPLATE}, "", env);
  ASSERT_EQ(r.status, 0) << r.output;
  r = run({"/usr/bin/odbcinst", "-q", "-d", "-n", "Varn"}, "", env);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("/odbc/libvarnodbc.so"), std::string::npos) << r.output;
}

// --- pyodbc: one ctest case per class of pyodbc_suite.py ---

class OdbcPython : public OdbcSuite {
 protected:
  // Hands the class name to the Python script and judges it by the exit status alone. The script's
  // whole output becomes the failure message, so the failing Python assertion can be read in the
  // test log.
  void runClass(const char* name) {
    const ClientRun r = run({kPython, suiteFile("pyodbc_suite.py").c_str(), "-v", name});
    EXPECT_EQ(r.status, 0) << r.output;
  }
};

TEST_F(OdbcPython, TypesRoundTrip) {
  runClass("TypesRoundTrip");
}
TEST_F(OdbcPython, Nulls) {
  runClass("Nulls");
}
TEST_F(OdbcPython, Parameters) {
  runClass("Parameters");
}
TEST_F(OdbcPython, ExecuteMany) {
  runClass("ExecuteMany");
}
TEST_F(OdbcPython, Transactions) {
  runClass("Transactions");
}
TEST_F(OdbcPython, Errors) {
  runClass("Errors");
}
TEST_F(OdbcPython, Timeout) {
  runClass("Timeout");
}
TEST_F(OdbcPython, LargeObjects) {
  runClass("LargeObjects");
}
TEST_F(OdbcPython, Info) {
  runClass("Info");
}
TEST_F(OdbcPython, ReadmeExample) {
  runClass("ReadmeExample");
}

// The catalogue functions read the server's data dictionary views.
class OdbcCatalogue : public OdbcPython {};

// The different fixture name makes this a suite of its own, so SetUpTestSuite runs again and the
// catalogue is read from a fresh server, without the tables that other Python classes left behind.
TEST_F(OdbcCatalogue, TablesColumnsKeysStatisticsProcedures) {
  runClass("Catalogue");
}

// --- another language: Perl DBI with DBD::ODBC ---

class OdbcPerl : public OdbcSuite {};

TEST_F(OdbcPerl, DbdOdbcPlaceholdersTransactionAndErrorState) {
  const ClientRun r = run({"/usr/bin/perl", suiteFile("dbd_odbc.pl").c_str()});
  EXPECT_EQ(r.status, 0) << r.output;
  // A zero exit status is not enough here; the script must also have printed its marker.
  EXPECT_NE(r.output.find("perl ok"), std::string::npos) << r.output;
}

// --- C calls: what an application's mistakes get ---

class OdbcCalls : public OdbcSuite {
 protected:
  // These tests call the driver manager inside the test process, not in a child, so the
  // configuration variables are set in this process, before the first ODBC call reads them.
  // Environment, connection and statement are then allocated in that order, since each handle
  // needs its parent.
  void SetUp() override {
    OdbcSuite::SetUp();
    ::setenv("ODBCSYSINI", dir().c_str(), 1);
    ::setenv("ODBCINI", (dir() / "odbc.ini").c_str(), 1);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
    // The version must be declared before a connection handle is allocated, or the driver manager
    // refuses the allocation as a sequence error. Integer attributes travel as the pointer value
    // itself, hence the cast.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)));
    // A mutable copy, because the ODBC prototypes take non-const text even for input.
    std::string in = connectionString();
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << state(SQL_HANDLE_DBC, dbc_);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_)));
  }
  // Releases in the reverse order of SetUp, and disconnects first because a connected handle
  // cannot be freed. The null checks matter because TearDown also runs after SetUp has stopped at
  // a failed assertion.
  void TearDown() override {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (dbc_) {
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Returns the first diagnostic record as the SQLSTATE, a blank and the message, so callers cut
  // the first five characters to compare the state alone. No record gives an empty string. Read it
  // straight after the call in question, because the next ODBC call on the same handle replaces
  // the diagnostics.
  static std::string state(SQLSMALLINT type, SQLHANDLE h) {
    // Five characters and the terminator.
    SQLCHAR sqlstate[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLGetDiagRec(type, h, 1, sqlstate, &native, message, sizeof message, &length))) {
      return "";
    }
    return std::string(reinterpret_cast<char*>(sqlstate)) + " " + reinterpret_cast<char*>(message);
  }
  // Runs on the shared statement handle, so attributes and bindings set earlier still apply to it.
  // A test that leaves a cursor open has to close it before the next exec.
  SQLRETURN exec(const char* sql) {
    return SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  }

  // Null means not allocated; TearDown goes by that.
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

// The five-byte buffer holds four characters and a terminator, so the ten characters arrive as
// abcd, efgh and ij. The length reported is what was left before each call: 10, then 6, then 2.
TEST_F(OdbcCalls, GetDataInPiecesReportsTheFullLengthThenTheRest) {
  ASSERT_TRUE(SQL_SUCCEEDED(exec("select 'abcdefghij', 'xy'"))) << state(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char piece[5];
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "01004");
  EXPECT_EQ(length, 10);
  EXPECT_STREQ(piece, "abcd");
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 6);
  EXPECT_STREQ(piece, "efgh");
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 2);
  EXPECT_STREQ(piece, "ij");
  // Once the value has been delivered in full, asking again gives SQL_NO_DATA and not an empty
  // string. Applications that loop until there is no more data depend on this.
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, piece, sizeof piece, &length), SQL_NO_DATA);
  // A NULL without an indicator is 22002; a negative buffer length is HY090.
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, piece, -1, &length), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "HY090");
  // The result has two columns, so column 3 is an invalid descriptor index.
  EXPECT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, piece, sizeof piece, &length), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "07009");
}

TEST_F(OdbcCalls, NullWithoutIndicatorIs22002AndBoundColumnsTruncate) {
  ASSERT_TRUE(SQL_SUCCEEDED(exec("select cast(null as int), 'longer than four'")));
  SQLINTEGER number = 0;
  char text[5];
  SQLLEN textLength = 0;
  // Only column 2 is bound. Column 1 stays unbound so that SQLGetData can ask for it after the
  // fetch.
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, text, sizeof text, &textLength), SQL_SUCCESS);
  // Truncation in a bound column shows up as a warning on the fetch itself. The 16 characters do
  // not fit five bytes, so the buffer gets long and the length still says 16.
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(textLength, 16);
  EXPECT_STREQ(text, "long");
  // Without an indicator pointer the driver has nowhere to report SQL_NULL_DATA. It must fail,
  // because leaving the number at 0 would look like a real value.
  EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &number, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "22002");
}

// Four rows, the third a duplicate key: the array goes as one batch request. Without
// continueBatchOnError the server stops the batch and which rows were done is not known; with it
// (a driver property given by its DSN key in the connection string) each row has its status.
TEST_F(OdbcCalls, ParameterArrayReportsEachRowWithContinueBatchOnError) {
  // The first pass uses the connection from SetUp, the second reconnects with the property added.
  for (const bool continueOnError : {false, true}) {
    SCOPED_TRACE(continueOnError ? "continueBatchOnError=1" : "default");
    if (continueOnError) {
      // The statement belongs to the session being closed, so it goes first. The connection handle
      // is kept and connected again, which leaves TearDown the usual handles to release.
      SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
      SQLDisconnect(dbc_);
      std::string in = connectionString() + ";continueBatchOnError=1";
      ASSERT_TRUE(
          SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()),
                                         SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
      ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_)));
    }
    // The second pass needs an empty table, or the rows from the first could add duplicates and
    // change the expected statuses.
    ASSERT_TRUE(SQL_SUCCEEDED(exec("drop table if exists C_ARRAY")));
    ASSERT_TRUE(SQL_SUCCEEDED(exec("create table C_ARRAY(id int primary key)")));
    SQLINTEGER ids[4] = {1, 2, 2, 3};
    SQLUSMALLINT status[4] = {};
    SQLULEN processed = 0;
    // One execution now takes four parameter sets. The driver keeps the status and counter
    // addresses set below and writes through them during exec, so both variables must outlive that
    // call.
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(4), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    // With the default column-wise binding, set i is read from ids[i]. The step comes from the C
    // type, so the buffer length can be 0, and no indicator array means that no value is NULL.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0,
                               nullptr),
              SQL_SUCCESS);
    const SQLRETURN rc = exec("insert into C_ARRAY values (?)");
    // Copied at once, because the calls below on the same statement would replace the diagnostics.
    const std::string diagnostic = state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(processed, 4u);
    if (continueOnError) {
      // 01S01 is a warning about an error in one row, so the call as a whole still succeeds with
      // information.
      EXPECT_EQ(diagnostic.substr(0, 5), "01S01") << diagnostic;
      // The row number in the message counts from zero: row[2] is the third set, the second time
      // id 2 is inserted.
      EXPECT_NE(diagnostic.find("row[2]"), std::string::npos) << diagnostic;
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      const SQLUSMALLINT expected[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR,
                                        SQL_PARAM_SUCCESS};
      EXPECT_TRUE(std::equal(status, status + 4, expected));
      SQLLEN rows = 0;
      SQLRowCount(stmt_, &rows);
      // Ids 1, 2 and 3 went in; the duplicate is not counted.
      EXPECT_EQ(rows, 3);
    } else {
      // 23000 is the integrity constraint class. Here the call fails as a whole, and the row
      // status says that no result per row is available.
      EXPECT_EQ(diagnostic.substr(0, 5), "23000") << diagnostic;
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(status[0], SQL_PARAM_DIAG_UNAVAILABLE);
    }
    // Returns the statement to one set per execution and drops the binding to ids, which goes out
    // of scope with this pass.
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
}

TEST_F(OdbcCalls, TimestampAndNumericStructuresRoundTrip) {
  // The fraction counts nanoseconds, so 789000000 is 0.789 seconds. In the binding below, size 26
  // is 19 characters for the date and time, the point and six decimals.
  SQL_TIMESTAMP_STRUCT in{2021, 6, 30, 12, 34, 56, 789000000};
  SQLLEN inLength = sizeof in;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                             26, 6, &in, sizeof in, &inLength),
            SQL_SUCCESS);
  // The value is a little-endian integer magnitude with a separate sign and scale. 0x39 is 57 and
  // 0x30 in the next byte adds 48 * 256 = 12288, which makes 12345; scale 2 and the negative sign
  // turn that into -123.45.
  SQL_NUMERIC_STRUCT n{};
  n.precision = 10;
  n.scale = 2;
  n.sign = 0;       // negative
  n.val[0] = 0x39;  // 12345 = 0x3039
  n.val[1] = 0x30;
  SQLLEN nLength = sizeof n;
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 10, 2, &n,
                             sizeof n, &nLength),
            SQL_SUCCESS);
  // Both parameters are already bound. Bindings belong to the statement handle, not to its SQL
  // text, so they outlast these two statements without markers and serve the insert.
  ASSERT_TRUE(SQL_SUCCEEDED(exec("drop table if exists C_STRUCTS")));
  ASSERT_TRUE(SQL_SUCCEEDED(exec("create table C_STRUCTS(ts timestamp, d decimal(10,2))")));
  ASSERT_TRUE(SQL_SUCCEEDED(exec("insert into C_STRUCTS values (?, ?)")))
      << state(SQL_HANDLE_STMT, stmt_);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("select ts, d from C_STRUCTS"))) << state(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  SQL_TIMESTAMP_STRUCT out{};
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_TYPE_TIMESTAMP, &out, sizeof out, nullptr)))
      << state(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(out.year, 2021);
  EXPECT_EQ(out.second, 56);
  EXPECT_EQ(out.fraction, 789000000u);
  char text[32];
  SQLLEN length = 0;
  // Reading the decimal as text checks sign, digits and scale in one comparison.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 2, SQL_C_CHAR, text, sizeof text, &length)));
  EXPECT_STREQ(text, "-123.45");
}

TEST_F(OdbcCalls, DataAtExecutionComesInPieces) {
  ASSERT_TRUE(SQL_SUCCEEDED(exec("drop table if exists C_PIECES")));
  ASSERT_TRUE(SQL_SUCCEEDED(exec("create table C_PIECES(id int, body clob)")));
  SQLINTEGER id = 9;
  // This marker replaces a length and tells the driver that the value follows after execution has
  // started. It is read through the bound pointer at SQLExecute, so it must still be alive then.
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  char token = 0;  // what SQLParamData hands back for the parameter
  ASSERT_EQ(SQLPrepare(
                stmt_,
                reinterpret_cast<SQLCHAR*>(const_cast<char*>("insert into C_PIECES values (?, ?)")),
                SQL_NTS),
            SQL_SUCCESS);
  SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, &token, 0,
                   &atExec);
  // The order is fixed: SQLExecute asks for data, SQLParamData names the parameter, SQLPutData
  // delivers its pieces, and another SQLParamData ends the value.
  ASSERT_EQ(SQLExecute(stmt_), SQL_NEED_DATA);
  SQLPOINTER asked = nullptr;
  ASSERT_EQ(SQLParamData(stmt_, &asked), SQL_NEED_DATA);
  // The driver hands back the bound address unread, which lets an application tell several such
  // parameters apart.
  EXPECT_EQ(asked, &token);
  char first[] = "first piece, ";
  char second[] = "second piece";
  ASSERT_EQ(SQLPutData(stmt_, first, SQL_NTS), SQL_SUCCESS);
  // An explicit length of 6 sends only the word second. This shows that the count is obeyed and
  // the terminator is not searched for, and it is why the stored text ends there.
  ASSERT_EQ(SQLPutData(stmt_, second, 6), SQL_SUCCESS);
  // No parameter is left to ask for, so this call completes the insert and returns its result, not
  // SQL_NEED_DATA.
  ASSERT_EQ(SQLParamData(stmt_, &asked), SQL_SUCCESS) << state(SQL_HANDLE_STMT, stmt_);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("select body from C_PIECES where id = 9")));
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char body[64];
  SQLLEN length = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, body, sizeof body, &length)));
  EXPECT_STREQ(body, "first piece, second");
}

// Five rows read three at a time give a full rowset, then one of two rows, then SQL_NO_DATA.
// Column-wise binding puts row i of a rowset into element i of each array.
TEST_F(OdbcCalls, RowArraysFillBoundColumnsAndStatuses) {
  ASSERT_TRUE(SQL_SUCCEEDED(exec("drop table if exists C_ROWS")));
  ASSERT_TRUE(SQL_SUCCEEDED(exec("create table C_ROWS(id int, name varchar(10))")));
  ASSERT_TRUE(
      SQL_SUCCEEDED(exec("insert into C_ROWS values (1, 'a'), (2, 'bb'), (3, NULL), "
                         "(4, 'dddd'), (5, 'e')")));
  SQLINTEGER ids[3];
  SQLLEN idLengths[3];
  char names[3][8];
  SQLLEN nameLengths[3];
  SQLUSMALLINT status[3];
  SQLULEN fetched = 0;
  // The size must be set before fetching. The status and count addresses are stored now and
  // written by every later fetch, so fetched and status describe the latest rowset only.
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0);
  SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  ASSERT_TRUE(SQL_SUCCEEDED(exec("select id, name from C_ROWS order by id")));
  SQLBindCol(stmt_, 1, SQL_C_SLONG, ids, 0, idLengths);
  // The buffer length is also the distance between rows, so it must be the size of one element, 8
  // bytes, and not of the whole array.
  SQLBindCol(stmt_, 2, SQL_C_CHAR, names, sizeof names[0], nameLengths);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(ids[2], 3);
  EXPECT_STREQ(names[1], "bb");
  // The third row's name is NULL, which the length array reports; the character buffer itself is
  // not a way to detect it.
  EXPECT_EQ(nameLengths[2], SQL_NULL_DATA);
  // SQLFetch obeys the row array size just as SQLFetchScroll does. Rows 4 and 5 land in elements 0
  // and 1, over the values of the first rowset.
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(ids[1], 5);
  EXPECT_STREQ(names[0], "dddd");
  EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
  // Nothing was fetched for the last element, and it may still hold old values. An application has
  // to go by the status or the row count.
  EXPECT_EQ(status[2], SQL_ROW_NOROW);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
  // The default cursor only moves forward, so stepping back is an error.
  EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_PRIOR, 0), SQL_ERROR);
}

// Output and input-output parameters of a call come back in their bound buffers, converted to
// the bound C type; a text too long for its buffer is 01004 with the full length.
TEST_F(OdbcCalls, OutputParametersOfACallFillTheirBuffers) {
  // SP_ADD gets 40 and 2, puts the sum 42 back into b and the text sum 42 into the third
  // parameter.
  SQLBIGINT a = 40;
  SQLBIGINT b = 2;
  char sum[8] = {};
  SQLLEN aLength = 0, bLength = 0, sumLength = 0;
  ASSERT_EQ(
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &a, 0, &aLength),
      SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b,
                             0, &bLength),
            SQL_SUCCESS);
  // The buffer is declared as 4 bytes although the array has 8, to force truncation: three
  // characters and the terminator fit, while the length still reports all 6.
  ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, sum, 4,
                             &sumLength),
            SQL_SUCCESS);
  ASSERT_EQ(exec("{call SP_ADD(?, ?, ?)}"), SQL_SUCCESS_WITH_INFO) << state(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "01004");
  EXPECT_EQ(b, 42);
  EXPECT_EQ(bLength, static_cast<SQLLEN>(sizeof b));
  EXPECT_STREQ(sum, "sum");
  EXPECT_EQ(sumLength, 6);
  // Binding the same number again replaces the earlier binding, now with all 8 bytes, so the next
  // run has room for the whole text.
  ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, sum,
                             sizeof sum, &sumLength),
            SQL_SUCCESS);
  // Prepared and run again with the output of the last run as the input.
  ASSERT_EQ(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>("call SP_ADD(?, ?, ?)")),
                       SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << state(SQL_HANDLE_STMT, stmt_);
  // b still held 42 from the first call and was read again as input, so 40 + 42 gives 82. Bound
  // addresses are read at each execution, not copied when they are bound.
  EXPECT_EQ(b, 82);
  EXPECT_STREQ(sum, "sum 82");
  // An unknown parameter kind is refused at the bind.
  EXPECT_EQ(
      SQLBindParameter(stmt_, 1, 9, SQL_C_CHAR, SQL_VARCHAR, 1, 0, sum, sizeof sum, &sumLength),
      SQL_ERROR);
  // 9 is no parameter kind that ODBC knows, and HY105 is the state for that.
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "HY105");
}

// Escape clauses: SQLNativeSql shows the text SQLExecDirect sends; with SQL_ATTR_NOSCAN on the
// text goes as written, and the server then refuses the braces.
TEST_F(OdbcCalls, EscapeClausesAreTranslatedUnlessScanningIsOff) {
  // Pairs of input and expected text. Only the braces and the keyword are taken out of a function
  // escape, so the blank after fn stays and two blanks appear before abs. The date, time and
  // timestamp escapes become typed literals, with ts turning into datetime.
  const std::map<std::string, std::string> cases = {
      {"select {fn abs(-2)} from t", "select  abs(-2) from t"},
      {"select {d '2024-01-02'}, {t '10:11:12'}", "select date '2024-01-02', time '10:11:12'"},
      {"select {ts '2024-01-02 10:11:12.5'}", "select datetime '2024-01-02 10:11:12.5'"},
      {"select * from {oj a left outer join b on a.x = b.x}",
       "select * from  a left outer join b on a.x = b.x"},
      {"{call p(?, 'x')}", "call p(?, 'x')"},
      {"{? = call f(?)}", "? =  f(?)"},
      // Braces in literals and comments are text; a text without escapes is unchanged.
      {"select '{d x}' /* {fn} */", "select '{d x}' /* {fn} */"},
      {"select 1", "select 1"},
  };
  for (const auto& [in, want] : cases) {
    SQLCHAR out[128] = {};
    SQLINTEGER length = 0;
    // The translation needs only a connection and runs nothing, so the tables and functions named
    // in the cases do not have to exist.
    ASSERT_EQ(SQLNativeSql(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())), SQL_NTS,
                           out, sizeof out, &length),
              SQL_SUCCESS)
        << in << ": " << state(SQL_HANDLE_DBC, dbc_);
    EXPECT_EQ(reinterpret_cast<char*>(out), want) << in;
    EXPECT_EQ(length, static_cast<SQLINTEGER>(want.size())) << in;
  }
  // Truncation reports the full length; the wide entry point translates the same way.
  SQLCHAR small[8] = {};
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLNativeSql(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>("{d '2024-01-02'}")),
                         SQL_NTS, small, sizeof small, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_).substr(0, 5), "01004");
  // The translated text is date '2024-01-02', which is 4 + 1 + 12 = 17 characters, although the
  // buffer holds only 7 and a terminator.
  EXPECT_EQ(length, 17);
  // Spelled out character by character, because SQLWCHAR is a 16-bit unit here while a wide
  // literal has 32-bit units on Linux. The cast to char16_t below rests on the same size.
  SQLWCHAR wideIn[] = {'{', 'f', 'n', ' ', 'p', 'i', '(', ')', '}', 0};
  SQLWCHAR wideOut[16] = {};
  // The buffer size is given in characters here, not bytes: 16 elements. The result is a blank and
  // pi(), 5 characters.
  ASSERT_EQ(SQLNativeSqlW(dbc_, wideIn, SQL_NTS, wideOut, 16, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wideOut)), u" pi()");
  // An unterminated literal in a text with escapes is an error, not a guess.
  EXPECT_EQ(SQLNativeSql(dbc_, reinterpret_cast<SQLCHAR*>(const_cast<char*>("{fn f('x)}")), SQL_NTS,
                         small, sizeof small, &length),
            SQL_ERROR);

  // The same escapes now go through execution, so the server has to accept the translated text.
  ASSERT_TRUE(
      SQL_SUCCEEDED(exec("select {fn abs(-2)}, {d '2024-01-02'}, {ts '2024-01-02 10:11:12'}")))
      << state(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char text[32] = {};
  SQLLEN indicator = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &indicator)));
  EXPECT_STREQ(text, "2");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 2, SQL_C_CHAR, text, sizeof text, &indicator)));
  // Only the date part is compared, so a time printed after it would not matter.
  EXPECT_EQ(std::string(text).substr(0, 10), "2024-01-02");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 3, SQL_C_CHAR, text, sizeof text, &indicator)));
  EXPECT_EQ(std::string(text).substr(0, 19), "2024-01-02 10:11:12");
  // The cursor has to be closed before the statement can run another query below.
  SQLCloseCursor(stmt_);

  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0),
            SQL_SUCCESS);
  SQLULEN noscan = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_NOSCAN, &noscan, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(noscan, SQL_NOSCAN_ON);
  // The braces now reach the server untouched, and its refusal carries a state of class 42, syntax
  // error or access violation.
  EXPECT_EQ(exec("select {fn abs(-2)}"), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 2), "42");
  // 7 is neither on nor off, and a value outside the choices is refused with HY024.
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(7), 0), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "HY024");
}

// SQLCancel from another thread ends the running statement with HY008; it is called until the
// statement has ended, so no timing is assumed. Straight into the driver: the driver manager's
// own SQLCancel clears the statement's diagnostics, which a cancel racing the end would wipe.
// The implicit descriptors are the statement's bindings: what SQLBindCol/SQLBindParameter set is
// read through them and what they set is what SQLFetch/SQLExecute use.
TEST_F(OdbcCalls, DescriptorsAreTheStatementsBindingsAndResult) {
  ASSERT_TRUE(SQL_SUCCEEDED(exec("create table DESC_T(id int, name varchar(20))")))
      << state(SQL_HANDLE_STMT, stmt_);
  // The application descriptors hold the program's buffers, ard for result columns and apd for
  // parameters. The implementation descriptors hold the SQL side, ird for the result's columns and
  // ipd for the parameters' types. SQLBindCol writes to the ard; SQLBindParameter writes to apd
  // and ipd together.
  SQLHDESC ard = nullptr, apd = nullptr, ird = nullptr, ipd = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
  const auto descState = [](SQLHDESC d) { return state(SQL_HANDLE_DESC, d).substr(0, 5); };

  // Parameter 1 through the descriptors, parameter 2 through SQLBindParameter.
  SQLINTEGER id = 0;
  SQLLEN idLength = 0;
  // A parameter bound by hand needs two records: this one with C type and addresses, and one in
  // the ipd with the SQL type. One variable serves as both length and indicator, as
  // SQLBindParameter would set it up.
  ASSERT_EQ(SQLSetDescRec(apd, 1, SQL_C_SLONG, 0, sizeof id, 0, 0, &id, &idLength, &idLength),
            SQL_SUCCESS)
      << descState(apd);
  ASSERT_EQ(SQLSetDescRec(ipd, 1, SQL_INTEGER, 0, 0, 10, 0, nullptr, nullptr, nullptr), SQL_SUCCESS)
      << descState(ipd);
  char name[21] = {};
  // SQL_NTS makes the driver measure the text at each execution, so the length need not be updated
  // when name changes.
  SQLLEN nameLength = SQL_NTS;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20,
                                             0, name, sizeof name, &nameLength)));
  SQLSMALLINT count = 0;
  // Record 0 is the descriptor's header. Its count is the highest bound record, so 2 shows that
  // both ways of binding reached the same descriptor.
  ASSERT_EQ(SQLGetDescField(apd, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  SQLPOINTER data = nullptr;
  ASSERT_EQ(SQLGetDescField(apd, 2, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(data, name);
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLGetDescField(ipd, 2, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_VARCHAR);
  ASSERT_EQ(SQLGetDescField(ipd, 2, SQL_DESC_LENGTH, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, 20u);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(
      stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>("insert into DESC_T values (?, ?)")),
      SQL_NTS)));
  // The statement is prepared once and run twice. Overwriting id and name between the runs is
  // enough, because the descriptors hold their addresses and not their values.
  for (const auto& [i, n] : std::map<int, const char*>{{1, "one"}, {2, "two"}}) {
    id = i;
    std::strcpy(name, n);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << state(SQL_HANDLE_STMT, stmt_);
  }

  // The row descriptor describes the result as SQLDescribeCol does, and cannot be changed.
  ASSERT_TRUE(SQL_SUCCEEDED(exec("select id, name from DESC_T order by id")))
      << state(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  SQLCHAR described[32] = {};
  SQLSMALLINT describedType = 0, digits = 0, nullable = 0;
  SQLULEN describedSize = 0;
  // SQLDescribeCol gives the reference values; the ird must report the same name, type, size and
  // nullability for column 2.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeCol(stmt_, 2, described, sizeof described, nullptr,
                                           &describedType, &describedSize, &digits, &nullable)));
  SQLCHAR descName[32] = {};
  SQLSMALLINT descNameLength = 0, subType = 0, precision = 0, scale = 0, descNullable = 0;
  SQLLEN octets = 0;
  ASSERT_EQ(SQLGetDescRec(ird, 2, descName, sizeof descName, &descNameLength, &type, &subType,
                          &octets, &precision, &scale, &descNullable),
            SQL_SUCCESS)
      << descState(ird);
  EXPECT_STREQ(reinterpret_cast<char*>(descName), reinterpret_cast<char*>(described));
  EXPECT_EQ(type, describedType);
  EXPECT_EQ(descNullable, nullable);
  ASSERT_EQ(SQLGetDescField(ird, 2, SQL_DESC_LENGTH, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, describedSize);
  SQLWCHAR wideName[32] = {};
  SQLINTEGER wideLength = 0;
  // Descriptor field lengths are in bytes even for wide text, both for the buffer passed in and
  // the length returned. The four characters of the column name come back as 8.
  ASSERT_EQ(SQLGetDescFieldW(ird, 2, SQL_DESC_NAME, wideName, sizeof wideName, &wideLength),
            SQL_SUCCESS);
  EXPECT_EQ(wideLength, static_cast<SQLINTEGER>(descNameLength * sizeof(SQLWCHAR)));
  EXPECT_EQ(wideName[0], described[0]);
  // There is no third column. Reading past the last record is SQL_NO_DATA, not an error.
  EXPECT_EQ(SQLGetDescRec(ird, 3, descName, sizeof descName, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr),
            SQL_NO_DATA);
  EXPECT_EQ(
      SQLSetDescField(ird, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CHAR), 0),
      SQL_ERROR);
  // HY016 says that an implementation row descriptor cannot be modified.
  EXPECT_EQ(descState(ird), "HY016");

  // Column 1 bound through the descriptor, column 2 through SQLBindCol: both are fetched into.
  SQLINTEGER gotId = 0;
  SQLLEN gotIdLength = 0;
  char gotName[21] = {};
  SQLLEN gotNameLength = 0;
  // The type comes before the address, because under ODBC's rules setting a field such as the type
  // clears the data pointer and would undo the binding.
  ASSERT_EQ(
      SQLSetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), 0),
      SQL_SUCCESS)
      << descState(ard);
  // A non-null data pointer is what makes the column bound.
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, &gotId, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_INDICATOR_PTR, &gotIdLength, 0), SQL_SUCCESS);
  ASSERT_TRUE(
      SQL_SUCCEEDED(SQLBindCol(stmt_, 2, SQL_C_CHAR, gotName, sizeof gotName, &gotNameLength)));
  SQLLEN octetLength = 0;
  // The buffer length given to SQLBindCol appears as the octet length of the record, here 21.
  ASSERT_EQ(SQLGetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, &octetLength, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(octetLength, static_cast<SQLLEN>(sizeof gotName));
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << state(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(gotId, 1);
  EXPECT_STREQ(gotName, "one");
  EXPECT_EQ(gotNameLength, 3);

  // Another statement takes the same bindings by copy; the row descriptor is no target.
  SQLHSTMT other = nullptr;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other)));
  SQLHDESC otherArd = nullptr, otherIrd = nullptr;
  SQLGetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, &otherArd, 0, nullptr);
  SQLGetStmtAttr(other, SQL_ATTR_IMP_ROW_DESC, &otherIrd, 0, nullptr);
  // The copy takes the buffer addresses, not the buffers. A fetch on the other statement therefore
  // writes to the same gotId and gotName, which the checks below use without binding anything on
  // it.
  ASSERT_EQ(SQLCopyDesc(ard, otherArd), SQL_SUCCESS) << descState(otherArd);
  EXPECT_EQ(SQLCopyDesc(ard, otherIrd), SQL_ERROR);
  EXPECT_EQ(descState(otherIrd), "HY016");
  SQLCloseCursor(stmt_);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
      other,
      reinterpret_cast<SQLCHAR*>(const_cast<char*>("select id, name from DESC_T where id = 2")),
      SQL_NTS)));
  ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << state(SQL_HANDLE_STMT, other);
  EXPECT_EQ(gotId, 2);
  EXPECT_STREQ(gotName, "two");
  SQLFreeHandle(SQL_HANDLE_STMT, other);

  // A statement keeps its implicit descriptors; an implementation descriptor is never assigned.
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, ard, 0), SQL_SUCCESS)
      << state(SQL_HANDLE_STMT, stmt_);
  // The attribute for an implementation descriptor can be read but not set, not even to the handle
  // it already has.
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, ird, 0), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "HY017");

  // Lowering the count unbinds; explicit descriptors are not offered.
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(1), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  SQLHDESC explicitDesc = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &explicitDesc), SQL_ERROR);
  // The failed allocation leaves no descriptor to ask, so the diagnostic is on the connection, its
  // parent. HYC00 marks an optional feature that is not implemented.
  EXPECT_EQ(state(SQL_HANDLE_DBC, dbc_).substr(0, 5), "HYC00");
}

TEST_F(OdbcCalls, CursorNamesAreKeptPerStatementAndUniquePerConnection) {
  SQLCHAR name[32] = {};
  SQLSMALLINT length = 0;
  // A statement has a generated name before the application sets one, and it starts with SQL_CUR.
  ASSERT_EQ(SQLGetCursorName(stmt_, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name)).substr(0, 7), "SQL_CUR");
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(reinterpret_cast<char*>(name))));

  SQLHSTMT other = nullptr;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other)));
  ASSERT_EQ(SQLGetCursorName(other, name, sizeof name, &length), SQL_SUCCESS);
  SQLCHAR first[32] = {};
  SQLGetCursorName(stmt_, first, sizeof first, nullptr);
  // Generated names must differ within a connection, since a name has to identify one cursor.
  EXPECT_STRNE(reinterpret_cast<char*>(name), reinterpret_cast<char*>(first));

  auto set = [](SQLHSTMT h, const char* n) {
    return SQLSetCursorName(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(n)), SQL_NTS);
  };
  ASSERT_EQ(set(stmt_, "ORDERS_CURSOR"), SQL_SUCCESS) << state(SQL_HANDLE_STMT, stmt_);
  // Names are compared without regard to case, so the lowercase spelling is a duplicate and gets
  // 3C000.
  EXPECT_EQ(set(other, "orders_cursor"), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, other).substr(0, 5), "3C000");
  // The SQL_CUR prefix is reserved for generated names. An application name with it is refused as
  // invalid, whether or not it is in use.
  EXPECT_EQ(set(other, "SQL_CUR9"), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, other).substr(0, 5), "34000");
  // A statement may set its own name again.
  EXPECT_EQ(set(stmt_, "ORDERS_CURSOR"), SQL_SUCCESS);

  SQLCHAR small[5] = {};
  // Four characters and the terminator fit; the length reports all 13 of ORDERS_CURSOR.
  ASSERT_EQ(SQLGetCursorName(stmt_, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt_).substr(0, 5), "01004");
  EXPECT_EQ(length, 13);
  EXPECT_STREQ(reinterpret_cast<char*>(small), "ORDE");
  SQLWCHAR wide[32] = {};
  // This function counts its buffer in characters, so 32 is the number of elements, unlike the
  // byte counts of SQLGetDescFieldW.
  ASSERT_EQ(SQLGetCursorNameW(stmt_, wide, 32, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 13);
  EXPECT_EQ(wide[0], 'O');
  EXPECT_EQ(wide[13], 0);

  // The name is freed with its statement; an open cursor cannot be renamed.
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other)));
  // Executing a select opens the cursor even before a row is fetched, so renaming fails with 24000
  // until SQLCloseCursor.
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLExecDirect(other, reinterpret_cast<SQLCHAR*>(const_cast<char*>("select 1")), SQL_NTS)));
  EXPECT_EQ(set(other, "LATER"), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, other).substr(0, 5), "24000");
  SQLCloseCursor(other);
  EXPECT_EQ(set(other, "LATER"), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_F(OdbcCalls, CancelFromAnotherThreadEndsTheStatement) {
  // RTLD_LOCAL keeps the driver's symbols out of the global scope, where the driver manager
  // already provides functions of the same names. Those loaded here are reached through dlsym
  // only.
  void* driver = ::dlopen(VARN_ODBC_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(driver, nullptr) << ::dlerror();
  // The first argument only supplies the function type F; its address, which belongs to the driver
  // manager, is not used. The pointer returned is the driver's own function with the matching
  // signature.
  const auto fn = [driver]<typename F>(F*, const char* name) {
    return reinterpret_cast<F*>(::dlsym(driver, name));
  };
  auto alloc = fn(&SQLAllocHandle, "SQLAllocHandle");
  auto connect = fn(&SQLDriverConnect, "SQLDriverConnect");
  auto execDirect = fn(&SQLExecDirect, "SQLExecDirect");
  auto cancel = fn(&SQLCancel, "SQLCancel");
  auto diagRec = fn(&SQLGetDiagRec, "SQLGetDiagRec");
  auto disconnect = fn(&SQLDisconnect, "SQLDisconnect");
  auto freeHandle = fn(&SQLFreeHandle, "SQLFreeHandle");
  // Handles from the driver itself, separate from the driver manager's env_, dbc_ and stmt_. The
  // two kinds cannot be mixed.
  SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
  ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  std::string in = connectionString();
  ASSERT_EQ(connect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                    nullptr, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  const auto run = [&](const char* sql) {
    return execDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  };
  std::atomic<bool> done{false};
  // A plain variable is enough: the thread writes it before setting done, and it is read only
  // after the join.
  SQLRETURN rc = SQL_SUCCESS;
  std::thread running([&] {
    // The recursion has no limit of its own, so the statement is expected to end through the
    // cancel and not by finishing.
    rc =
        run("with recursive c(x) as (select 1 union all select x + 1 from c) "
            "select count(*) from c");
    done = true;
  });
  // A cancel that arrives before the statement has started may find nothing to stop, so a single
  // call could be lost.
  while (!done) {
    cancel(stmt);
    std::this_thread::yield();
  }
  // The join comes before anything else uses the statement, so its diagnostics are read with no
  // execution in progress.
  running.join();
  EXPECT_EQ(rc, SQL_ERROR);
  SQLCHAR sqlstate[6] = {};
  SQLCHAR message[512] = {};
  ASSERT_EQ(diagRec(SQL_HANDLE_STMT, stmt, 1, sqlstate, nullptr, message, sizeof message, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(sqlstate), "HY008");
  // The message has to tell the application that the cancel closed its session, since whatever
  // belonged to that session is gone too. The query that follows checks that the same handles
  // still work.
  EXPECT_NE(std::strstr(reinterpret_cast<char*>(message), "closing its session"), nullptr)
      << message;
  // The connection goes on, on a new session.
  EXPECT_EQ(run("select 5"), SQL_SUCCESS);
  // Child handles go before their parents, and the library is closed last because all these
  // function pointers lead into it.
  freeHandle(SQL_HANDLE_STMT, stmt);
  disconnect(dbc);
  freeHandle(SQL_HANDLE_DBC, dbc);
  freeHandle(SQL_HANDLE_ENV, env);
  ::dlclose(driver);
}

// Straight into the driver, past the driver manager's own checks: anything that is not a live
// handle of the driver's is SQL_INVALID_HANDLE, never followed.
TEST(OdbcDriverEntry, NullAndForeignHandlesAreInvalidHandles) {
  // No fixture is used: the calls are expected to fail at the handle, so neither a server nor a
  // configuration is needed.
  void* driver = ::dlopen(VARN_ODBC_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(driver, nullptr) << ::dlerror();
  using Fetch = SQLRETURN (*)(SQLHSTMT);
  using ExecDirect = SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
  using Free = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
  auto fetch = reinterpret_cast<Fetch>(::dlsym(driver, "SQLFetch"));
  auto execDirect = reinterpret_cast<ExecDirect>(::dlsym(driver, "SQLExecDirect"));
  auto freeHandle = reinterpret_cast<Free>(::dlsym(driver, "SQLFreeHandle"));
  // dlsym returns null for a missing symbol, so this stops the test before a call through a null
  // pointer.
  ASSERT_TRUE(fetch && execDirect && freeHandle);
  // Readable memory that the driver did not hand out. It stands for a stale or mistaken pointer,
  // which a check against null alone would let through.
  long notAHandle[16] = {};
  EXPECT_EQ(fetch(nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(fetch(notAHandle), SQL_INVALID_HANDLE);
  // The text is null as well, so the expected result also shows that the handle is judged before
  // the other arguments.
  EXPECT_EQ(execDirect(notAHandle, nullptr, SQL_NTS), SQL_INVALID_HANDLE);
  EXPECT_EQ(freeHandle(SQL_HANDLE_ENV, notAHandle), SQL_INVALID_HANDLE);
  // Only the SQL* entry points are visible.
  EXPECT_EQ(::dlsym(driver, "_ZN4varn4odbc9getDiagRecEsPvsS1_PiRKNS0_7TextOutEPs"), nullptr);
  ::dlclose(driver);
}

}  // namespace
}  // namespace varn::testing
