// Queries end to end against a real varnlite: direct and prepared statements over every plain
// type in both row layouts, NULLs, exact long decimals, paging, set schema and the probe's
// catalogue queries.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/connection.h"
#include "driver/connector.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/handshake.h"
#include "driver/protocol/statement_exchange.h"
#include "driver/session/connection_record.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"
#include "driver/statement/statement_ops.h"
#include "driver/util/little_endian.h"
#include "probe/queries.h"
#include "tests/integration/varnlite_suite.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using namespace std::chrono_literals;
using driver::connectionExec;
using driver::connectionPrepare;
using driver::connectionQuery;
using sql::Value;

// One logged-in session on a varnlite, with a connector built from `dsnOptions`.
struct Session {
  std::shared_ptr<driver::VarnConnector> connector;
  VarnConnection conn;

  // Builds the connection step by step: the DSN becomes a connector, the connection gets its
  // configuration, the transport opens, the handshake runs and its reply is applied. A failing
  // step returns its error at once, so after a failed open() the session is only partly filled and
  // must not run statements. Because conn is a plain member, tests can look at its schema or pass
  // its access to the protocol functions.
  Status open(const testing::VarnliteProcess& server, const std::string& dsnOptions = {}) {
    const std::string address = server.host() + ":" + std::to_string(server.port());
    std::string dsn = "varn://SYSDBA:SYSDBA@" + address;
    // The question mark is added only when there are options to follow it.
    if (!dsnOptions.empty()) dsn += "?" + dsnOptions;
    VARN_ASSIGN_OR_RETURN(connector, driver::VarnDriver::instance()->openVarnConnector(dsn));
    conn.connector = connector;
    // The connection gets its own constant copy of the configuration, separate from the one in the
    // connector.
    conn.config = std::make_shared<const driver::ConnectorConfig>(connector->config());
    VARN_ASSIGN_OR_RETURN(conn.access,
                          protocol::Access::open(Context::background(), {address, 5s, {}}));
    protocol::HandshakeOptions options;
    options.user = "SYSDBA";
    options.password = "SYSDBA";
    // The handshake reads its options from this struct and not from the connector, so the row
    // layout asked for in the DSN has to be carried over by hand.
    options.isBdtaRS = connector->config().isBdtaRS;
    VARN_ASSIGN_OR_RETURN(protocol::HandshakeReply reply,
                          protocol::handshake(*conn.access, options));
    applyHandshake(conn, reply);
    return okStatus();
  }

  // A failed ASSERT returns from this helper alone. The failure is recorded as fatal, yet the
  // calling test goes on with its next line unless it checks HasFatalFailure() itself.
  void exec(const std::string& sql, std::vector<Value> args = {}) {
    auto result = connectionExec(conn, Context::background(), sql, args);
    ASSERT_TRUE(result.ok()) << sql << ": " << result.error().message();
  }

  // Every row of a query, as values.
  Result<std::vector<std::vector<Value>>> rows(const std::string& sql,
                                               std::vector<Value> args = {}) {
    // Reads the cursor to its end and then closes it. A failure on the way returns the error and
    // drops the rows read so far, and the unique_ptr destroys the cursor.
    VARN_ASSIGN_OR_RETURN(std::unique_ptr<sql::DriverRows> cursor,
                          connectionQuery(conn, Context::background(), sql, args));
    std::vector<std::vector<Value>> out;
    for (;;) {
      // next() fills a row that the caller has already sized, one value per column. Each turn
      // needs a fresh one because the last was moved into out.
      std::vector<Value> row(cursor->columns().size());
      Status st = cursor->next(row);
      if (!st.ok()) {
        // The end of the data arrives as an error status too, so it has to be told apart before
        // the status is treated as a failure.
        if (sql::isEndOfData(st.error())) break;
        return std::move(st).error();
      }
      out.push_back(std::move(row));
    }
    // A failed close makes the whole call fail, even though the rows have been read.
    VARN_TRY(cursor->close());
    return out;
  }
};

// Adds a logged-in session to the server that the base suite provides. Each test has its own
// fixture object and therefore its own session. SetUp creates its table with IF NOT EXISTS, so it
// also works on a server where an earlier test has left that table behind.
class StatementsTest : public testing::VarnliteSuite {
 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    // An ASSERT in the base SetUp ends only that function, so without this check the next line
    // could use a server that did not start.
    if (HasFatalFailure()) return;
    Status opened = session_.open(*server_);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    // The probe's questions are answered from the live catalogue, which needs a table analysed.
    session_.exec("CREATE TABLE IF NOT EXISTS ANALYSED(ID INT)");
    session_.exec("ANALYZE TABLE ANALYSED");
  }

  Session session_;
};

// The value must hold a 64-bit integer. get() returns a pointer that is dereferenced here without
// a test, so a column that can be NULL needs an isNull() check first.
std::int64_t asInt(const Value& v) {
  return *v.get<std::int64_t>();
}
// The same precondition holds for text. Decimals are read through here as well, because they
// arrive as text such as "-1234.567".
std::string asText(const Value& v) {
  return *v.get<std::string>();
}

TEST_F(StatementsTest, PreparedStatementsBindPlainArguments) {
  session_.exec("CREATE TABLE ARGS(I BIGINT, V VARCHAR(20), F DOUBLE, B VARBINARY(4), T DATETIME)");
  const sql::Time when = sql::Time::fromCivil({1999, 12, 31, 23, 59, 58, 500000000}, 0);
  session_.exec(
      "INSERT INTO ARGS VALUES(?, ?, ?, ?, ?)",
      {Value(std::int64_t{-42}), Value("ünï"), Value(0.125), Value(sql::Bytes{1, 2}), Value(when)});
  // A default-constructed Value is NULL, so this row binds an argument without a type of its own
  // to each of the five column types.
  session_.exec("INSERT INTO ARGS VALUES(?, ?, ?, ?, ?)",
                {Value(), Value(), Value(), Value(), Value()});
  // The argument is made from an int here and from an int64 in the insert, and both have to mean
  // the same BIGINT. The NULL row cannot match the comparison, which leaves exactly one row.
  auto rows = session_.rows("SELECT I, V, F, B, T FROM ARGS WHERE I = ?", {Value(-42)});
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(asInt((*rows)[0][0]), -42);
  EXPECT_EQ(asText((*rows)[0][1]), "ünï");
  EXPECT_DOUBLE_EQ(*(*rows)[0][2].get<double>(), 0.125);
  EXPECT_EQ(*(*rows)[0][3].get<sql::Bytes>(), (sql::Bytes{1, 2}));
  EXPECT_EQ((*rows)[0][4].get<sql::Time>()->civil().second, 58u);
  auto nulls = session_.rows("SELECT COUNT(*) FROM ARGS WHERE I IS NULL AND V IS NULL");
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(asInt((*nulls)[0][0]), 1);

  // A prepared statement runs again with new arguments; it reports its parameter count.
  auto prepared =
      connectionPrepare(session_.conn, Context::background(), "UPDATE ARGS SET V = ? WHERE I = ?");
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  EXPECT_EQ((*prepared)->numInput(), 2);
  const std::vector<Value> args = {Value("x"), Value(-42)};
  auto changed = (*prepared)->exec(Context::background(), args);
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  EXPECT_EQ(changed->rowsAffected, 1);
  // Closing a statement twice is allowed, and the second call reports success as well.
  EXPECT_TRUE((*prepared)->close().ok());
  EXPECT_TRUE((*prepared)->close().ok());
}

// 18446744073709551615 is 2^64 - 1, while the signed range ends at 9223372036854775807. Casting to
// TEXT brings back all 20 digits; a detour through a double would have rounded the last one and
// given ...616.
TEST_F(StatementsTest, LongDecimalsTravelAsParameters) {
  // An unsigned value past the signed range goes as a DECIMAL parameter.
  auto rows =
      session_.rows("SELECT CAST(? AS TEXT)", {Value(std::uint64_t{18446744073709551615u})});
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ(asText((*rows)[0][0]), "18446744073709551615");
}

TEST_F(StatementsTest, EmptyResultsAndWrongKinds) {
  session_.exec("CREATE TABLE EMPTY_T(N INT)");
  auto rows = session_.rows("SELECT N FROM EMPTY_T");
  ASSERT_TRUE(rows.ok());
  // No rows is a success with an empty list, not an error.
  EXPECT_TRUE(rows->empty());

  auto notQuery =
      connectionQuery(session_.conn, Context::background(), "INSERT INTO EMPTY_T VALUES(1)", {});
  ASSERT_FALSE(notQuery.ok());
  EXPECT_TRUE(errors::RUZE_NOT_QUERY_SQL.matches(notQuery.error()));

  auto failed = connectionQuery(session_.conn, Context::background(), "SELECT * FROM NOPE", {});
  ASSERT_FALSE(failed.ok());
  EXPECT_LT(failed.error().code(), 0);  // the server's own code
  // Neither the refused INSERT nor the server's own error may cost the session, so a ping still
  // has to be answered.
  EXPECT_TRUE(driver::connectionPing(session_.conn, Context::background()).ok());
}

// A statement that returns rows has done its work when exec sees its reply: exec reports what it
// did, with or without arguments, and the session goes on (its cursor closed).
TEST_F(StatementsTest, ExecOfAStatementReturningRowsSucceedsAndItsWorkStays) {
  session_.exec("CREATE TABLE KEPT(ID INTEGER PRIMARY KEY, V INT)");
  struct Case {
    const char* name;
    std::string sql;
    std::vector<Value> args;
    // The count is cumulative, because the cases share one table and run in order: the two queries
    // leave it at 0 and the three inserts bring it to 1, 2 and 3. A new inserting case has to
    // count on from there.
    std::int64_t kept;  // rows of KEPT afterwards
  };
  for (const Case& c : {
           Case{"a query", "SELECT 1", {}, 0},
           Case{"a query with an argument", "SELECT ?", {Value(1)}, 0},
           Case{"insert returning", "INSERT INTO KEPT(V) VALUES(1) RETURNING ID", {}, 1},
           Case{"insert returning with an argument",
                "INSERT INTO KEPT(V) VALUES(?) RETURNING ID",
                {Value(2)},
                2},
           Case{"the upsert marker's text",
                std::string(driver::kUpsertMarker) + " INSERT INTO KEPT(V) VALUES(3) RETURNING ID",
                {},
                3},
       }) {
    SCOPED_TRACE(c.name);
    auto done = connectionExec(session_.conn, Context::background(), c.sql, c.args);
    ASSERT_TRUE(done.ok()) << done.error().message();
    // The count runs on the same session straight after exec, so a reply that exec left half read
    // could show here too.
    auto count = session_.rows("SELECT COUNT(*) FROM KEPT");
    ASSERT_TRUE(count.ok()) << count.error().message();
    EXPECT_EQ(asInt((*count)[0][0]), c.kept);
  }
  EXPECT_TRUE(driver::connectionPing(session_.conn, Context::background()).ok());
}

// A connection destroyed before its statements and rows leaves them a closed session: each call
// fails as on a bad connection, and destroying them later touches nothing freed.
TEST_F(StatementsTest, StatementsAndRowsOutliveTheirConnectionAndFail) {
  // The connection comes from the connector and not from a Session, since the test must own it and
  // destroy it while its statement and rows are still held.
  auto connector = driver::VarnDriver::instance()->openVarnConnector(
      "varn://SYSDBA:SYSDBA@" + server_->host() + ":" + std::to_string(server_->port()));
  ASSERT_TRUE(connector.ok()) << connector.error().message();
  auto conn = (*connector)->connect(Context::background());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto stmt = (*conn)->prepare(Context::background(), "SELECT ? + 1");
  ASSERT_TRUE(stmt.ok()) << stmt.error().message();
  const std::vector<Value> one = {Value(1)};
  // Two kinds of rows are open when the connection goes: these belong to a prepared statement, the
  // ones below to a direct query on the connection.
  auto stmtRows = (*stmt)->query(Context::background(), one);
  ASSERT_TRUE(stmtRows.ok()) << stmtRows.error().message();
  auto rows = (*conn)->query(Context::background(), "SELECT 1 UNION ALL SELECT 2", {});
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  conn->reset();

  std::vector<Value> row(1);
  // Nothing has been read from either cursor yet. Even a row that came with the first reply must
  // not be handed out once the connection is gone.
  for (sql::DriverRows* open : {rows->get(), stmtRows->get()}) {
    Status next = open->next(row);
    ASSERT_FALSE(next.ok());
    EXPECT_TRUE(sql::isBadConnection(next.error())) << next.error().message();
  }
  auto exec = (*stmt)->exec(Context::background(), one);
  ASSERT_FALSE(exec.ok());
  EXPECT_TRUE(sql::isBadConnection(exec.error())) << exec.error().message();
  // numInput() has no status to return, so a closed session shows as -1 instead of the one
  // parameter in the text.
  EXPECT_EQ((*stmt)->numInput(), -1);
  stmt->reset();  // before its rows: they detach
  // With the statement destroyed first, its rows still have to answer: next() with an error,
  // close() with success.
  EXPECT_FALSE((*stmtRows)->next(row).ok());
  EXPECT_TRUE((*stmtRows)->close().ok());
  rows->reset();
}

TEST_F(StatementsTest, ColumnNamesFollowTheConnectorsCaseAndNoFurtherResultSet) {
  struct Case {
    std::string dsn;
    std::string name;
  };
  for (const Case& c : {Case{"", "MixedName"}, Case{"columnNameCase=lower", "mixedname"},
                        Case{"columnNameUpperCase=true", "MIXEDNAME"}}) {
    // The case rule comes from the DSN, so each case opens a session of its own. Without an option
    // the name keeps the spelling used in the SQL.
    Session session;
    ASSERT_TRUE(session.open(*server_, c.dsn).ok());
    auto cursor = connectionQuery(session.conn, Context::background(), "SELECT 1 AS MixedName", {});
    ASSERT_TRUE(cursor.ok()) << cursor.error().message();
    EXPECT_EQ((*cursor)->columns(), std::vector<std::string>{c.name}) << c.dsn;
    // static_cast checks nothing at run time; it relies on connectionQuery handing out VarnRows
    // behind the DriverRows interface.
    auto& rows = static_cast<driver::VarnRows&>(**cursor);
    EXPECT_FALSE(rows.hasNextResultSet());
    // A second close succeeds as well, and the column names are gone afterwards, so they have to
    // be read while the rows are open.
    EXPECT_TRUE(rows.close().ok());
    EXPECT_TRUE(rows.close().ok());
    EXPECT_TRUE(rows.columns().empty());
  }
}

TEST_F(StatementsTest, InsertsReportCountsAndIds) {
  session_.exec("CREATE TABLE IDS(ID INTEGER PRIMARY KEY, V VARCHAR(5))");
  auto first =
      connectionExec(session_.conn, Context::background(), "INSERT INTO IDS(V) VALUES('a')", {});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->rowsAffected, 1);
  // The INSERT leaves out the INTEGER PRIMARY KEY, so the server numbers the rows itself: 1 for
  // this one, 2 for the one inserted with an argument.
  EXPECT_EQ(first->lastInsertId, 1);
  const std::vector<Value> args = {Value("b")};
  auto second =
      connectionExec(session_.conn, Context::background(), "INSERT INTO IDS(V) VALUES(?)", args);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->lastInsertId, 2);
  auto updated = connectionExec(session_.conn, Context::background(), "UPDATE IDS SET V = 'c'", {});
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated->rowsAffected, 2);
}

TEST_F(StatementsTest, SetSchemaChangesTheSession) {
  // The name contains a double quote, which setSchemaStatement has to write in a way that keeps it
  // part of the name. The session's schema is then compared with the bare name, free of any
  // quoting.
  session_.exec(driver::setSchemaStatement("Odd\"Name"));
  EXPECT_EQ(session_.conn.schema, "Odd\"Name");
  session_.exec(driver::setSchemaStatement("SYSDBA"));
  EXPECT_EQ(session_.conn.schema, "SYSDBA");
}

TEST_F(StatementsTest, ProbeCatalogueQueries) {
  // Each group is one probe question with its fallbacks: a fallback may fail on this server with
  // the server's own error, but one of them answers with a non-NULL first value.
  struct Group {
    std::vector<std::string_view> sql;
    // The same arguments go to each statement of a group, so fallbacks can share a group only if
    // they take the same number of parameters. kTablespaceUsage takes the name twice and therefore
    // stands alone.
    std::vector<Value> args;
  };
  const Value tablespace("PELTRAN5");
  namespace q = probe::queries;
  const std::vector<Group> groups = {
      {{q::kLastAnalyzed, q::kLastAnalyzedRownum}, {}},
      {{q::kCaseSensitive.begin(), q::kCaseSensitive.end()}, {}},
      {{q::kCharset.begin(), q::kCharset.end()}, {}},
      {{q::kMaxSessions.begin(), q::kMaxSessions.end()}, {}},
      {{q::kSessions.begin(), q::kSessions.end()}, {}},
      {{q::kTablespaceUsage}, {tablespace, tablespace}},
      {{q::kTablespaceTotal, q::kTablespaceFree}, {tablespace}},
      {{q::kAutoExtendOf.begin(), q::kAutoExtendOf.end()}, {tablespace}},
      {{q::kAutoExtendAny.begin(), q::kAutoExtendAny.end()}, {}},
  };
  for (const Group& group : groups) {
    int answered = 0;
    // The loop does not stop at the first answer: each text that runs must give a non-NULL first
    // value. One that fails must carry a negative code, which marks the server's own error, and
    // the next text is then tried.
    for (std::string_view sql : group.sql) {
      auto rows = session_.rows(std::string(sql), group.args);
      if (!rows.ok()) {
        EXPECT_LT(rows.error().code(), 0) << sql << ": " << rows.error().message();
        continue;
      }
      ASSERT_FALSE(rows->empty()) << sql;
      EXPECT_FALSE((*rows)[0][0].isNull()) << sql;
      ++answered;
    }
    EXPECT_GT(answered, 0) << group.sql.front();
  }
  auto analysed = session_.rows(std::string(q::kLastAnalyzed));
  ASSERT_TRUE(analysed.ok());
  // The third column is the time of the analysis. A null pointer would mean that it came back NULL
  // or as some other type.
  EXPECT_NE((*analysed)[0][2].get<sql::Time>(), nullptr);
}

// The same battery through the access layer, as the probe reaches the driver: pool, scanning into
// nullable values, prepared arguments.
TEST_F(StatementsTest, ProbeBatteryThroughTheAccessLayer) {
  // sql::open looks the driver up by the name "varn", so the registration has to come first.
  ASSERT_TRUE(driver::ensureRegistered().ok());
  auto opened = sql::open(
      "varn", "varn://SYSDBA:SYSDBA@" + server_->host() + ":" + std::to_string(server_->port()));
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  sql::DB db = std::move(opened).value();
  ASSERT_TRUE(db.ping().ok());
  namespace q = probe::queries;
  // An optional takes a NULL as empty instead of failing the scan. A successful scan alone
  // therefore does not prove that a value came; the checks after it do.
  std::optional<std::string> owner, table, caseSensitive, autoExtend;
  std::optional<sql::Time> analysed;
  ASSERT_TRUE(db.queryRow(q::kLastAnalyzed).scan(owner, table, analysed).ok());
  EXPECT_TRUE(owner && table && analysed);
  // Where a question has a list of texts, only the first is asked here, with no fallback, so that
  // one has to work on this server.
  ASSERT_TRUE(db.queryRow(q::kCaseSensitive[0]).scan(caseSensitive).ok());
  EXPECT_TRUE(caseSensitive.has_value());
  std::optional<double> limit, sessions, total, free, used, percent;
  ASSERT_TRUE(db.queryRow(q::kMaxSessions[0]).scan(limit).ok());
  ASSERT_TRUE(db.queryRow(q::kSessions[0]).scan(sessions).ok());
  // The session that asks is itself one of those counted, so the least answer is 1. value_or(0)
  // turns a NULL into a failure of the same check.
  EXPECT_GE(sessions.value_or(0), 1.0);
  const std::vector<Value> twice = {Value("PELTRAN5"), Value("PELTRAN5")};
  ASSERT_TRUE(db.queryRow(q::kTablespaceUsage, twice).scan(total, free, used, percent).ok());
  EXPECT_GT(total.value_or(0), 0.0);
  ASSERT_TRUE(db.queryRow(q::kAutoExtendOf[0], {Value("PELTRAN5")}).scan(autoExtend).ok());
  EXPECT_TRUE(autoExtend.has_value());
  ASSERT_TRUE(db.close().ok());
}

// The real probe binary against varnlite: every field of its line has a value.
TEST_F(StatementsTest, ProbeLineHasEveryField) {
  // The shell runs the command, and 2>&1 sends the error stream into the same pipe, so the text
  // shown on a failure includes what the probe complained about.
  const std::string command = std::string(VARN_PROBE_PATH) + " -host " + server_->host() +
                              " -port " + std::to_string(server_->port()) +
                              " -user SYSDBA -password SYSDBA 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[512];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  // pclose waits for the probe and returns its exit status, where 0 means a normal exit with code
  // 0.
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_NE(out.find("|ok|"), std::string::npos) << out;
  EXPECT_EQ(out.find("N/A"), std::string::npos) << out;
}

// Plain types in each row layout: literals, bound arguments and NULLs come back as stored.
struct LayoutCase {
  // Becomes the last part of the test's name, so it has to be unique within its suite and made of
  // letters, digits and underscores.
  const char* name;
  // These go to the server's command line and dsnOptions to the client. The batch cases ask for
  // their layout on both sides, with --batch-rows on the one and isBdtaRS on the other.
  std::vector<std::string> serverArgs;
  std::string dsnOptions;
  // What execInfo() must report for the first page. PagingTest compares it; PlainTypesTest does
  // not read it.
  bool batch;
};

// gtest finds this function through the type's namespace and prints the name in its messages;
// without it the parameter would appear as a dump of bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) {
  *out << c.name;
}

const LayoutCase kLayouts[] = {
    {"Row", {}, "", false},
    {"Batch", {"--batch-rows", "on"}, "isBdtaRS=true", true},
};

// Has no shared server in its base, because each layout needs one started with its own arguments.
class PlainTypesTest : public ::testing::TestWithParam<LayoutCase> {};

// The value must hold a sql::Time, since the pointer is not tested. Dates, times of day and
// timestamps come back in that one type.
sql::Time::Civil civilOf(const Value& v) {
  return v.get<sql::Time>()->civil();
}

TEST_P(PlainTypesTest, EveryPlainTypeComesBackWithItsValue) {
  const LayoutCase& c = GetParam();
  auto server = testing::VarnliteProcess::start(c.serverArgs);
  ASSERT_TRUE(server.running()) << server.failure();
  Session session;
  Status opened = session.open(server, c.dsnOptions);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  session.exec(
      "CREATE TABLE PLAIN(K INT, C CHAR(4), V VARCHAR(20), T TINYINT, S SMALLINT, I INT, "
      "B BIGINT, D DECIMAL(12,3), W DECIMAL(40,0), R REAL, F DOUBLE, DT DATE, TM TIME(3), "
      "TS TIMESTAMP(6), BIN VARBINARY(8), TZ TIMESTAMP WITH TIME ZONE, "
      "TMZ TIME WITH TIME ZONE, BL BOOLEAN)");
  // The three rows take different ways in: this one is written as SQL literals, the second is
  // bound as arguments, and the third sets K alone and leaves the other columns NULL.
  session.exec(
      "INSERT INTO PLAIN VALUES(1, 'ab', 'héllo', -5, -300, 70000, -9000000000, -1234.567, "
      "'-12345678901234567890123456789012345678', 1.5, -2.25, '-0044-03-15', '13:45:30.125', "
      "'2024-02-29 23:59:59.123456', X'00FF10', '2024-03-15 13:45:30 +05:30', "
      "'08:00:00 -03:30', 1)");
  // Forty digits fill DECIMAL(40,0) exactly. Neither a 64-bit integer nor a double can hold them,
  // so the number is bound and compared as text.
  const std::string forty = "1234567890123456789012345678901234567890";
  session.exec(
      "INSERT INTO PLAIN(K, D, W, TS) VALUES(2, ?, ?, ?)",
      {Value("-0.001"), Value(forty), Value(sql::Time::fromCivil({1, 1, 1, 12, 0, 0, 0}, 0))});
  session.exec("INSERT INTO PLAIN(K) VALUES(3)");

  auto rows = session.rows("SELECT * FROM PLAIN ORDER BY K");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  const std::vector<Value>& r = (*rows)[0];
  // CHAR(4) comes back as the two characters stored, without blanks to fill its width.
  EXPECT_EQ(asText(r[1]), "ab");
  EXPECT_EQ(asText(r[2]), "héllo");
  EXPECT_EQ(asInt(r[3]), -5);
  EXPECT_EQ(asInt(r[4]), -300);
  EXPECT_EQ(asInt(r[5]), 70000);
  EXPECT_EQ(asInt(r[6]), -9000000000);
  EXPECT_EQ(asText(r[7]), "-1234.567");
  EXPECT_EQ(asText(r[8]), "-12345678901234567890123456789012345678");
  // 1.5 and -2.25 are exact in binary, so even the narrower REAL loses nothing.
  EXPECT_DOUBLE_EQ(*r[9].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(*r[10].get<double>(), -2.25);
  // The literal '-0044-03-15' keeps its sign as year -44.
  const sql::Time::Civil date = civilOf(r[11]);
  EXPECT_EQ(date.year, -44);
  EXPECT_EQ(date.month, 3u);
  EXPECT_EQ(date.day, 15u);
  const sql::Time::Civil time = civilOf(r[12]);
  EXPECT_EQ(time.hour, 13u);
  // Fractions are counted in nanoseconds whatever the column's precision: .125 gives 125000000,
  // and .123456 further down gives 123456000.
  EXPECT_EQ(time.nanos, 125000000);
  const sql::Time::Civil stamp = civilOf(r[13]);
  EXPECT_EQ(stamp.month, 2u);
  EXPECT_EQ(stamp.day, 29u);
  EXPECT_EQ(stamp.nanos, 123456000);
  EXPECT_EQ(*r[14].get<sql::Bytes>(), (sql::Bytes{0x00, 0xFF, 0x10}));
  // The offset is in minutes: +05:30 is 5 * 60 + 30 = 330, and -03:30 is -210. The civil fields
  // stay in the stored offset, so the hour is 13 and not the 8 it would be in UTC.
  EXPECT_EQ(r[15].get<sql::Time>()->offsetMinutes, 330);
  EXPECT_EQ(civilOf(r[15]).hour, 13u);
  EXPECT_EQ(r[16].get<sql::Time>()->offsetMinutes, -210);
  EXPECT_EQ(civilOf(r[16]).hour, 8u);
  // The literal was 1, but a BOOLEAN column gives a bool and not an integer.
  EXPECT_EQ(*r[17].get<bool>(), true);

  const std::vector<Value>& bound = (*rows)[1];
  EXPECT_EQ(asText(bound[7]), "-0.001");
  EXPECT_EQ(asText(bound[8]), forty);
  EXPECT_EQ(civilOf(bound[13]).year, 1);
  // Starts at 1 because column 0 is K, the one column the third row was given.
  for (std::size_t i = 1; i < (*rows)[2].size(); ++i) {
    EXPECT_TRUE((*rows)[2][i].isNull()) << "column " << i;
  }

  // The exact decimal is still a value SQL can find.
  auto found = session.rows("SELECT K FROM PLAIN WHERE W = ?", {Value(forty)});
  ASSERT_TRUE(found.ok()) << found.error().message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(asInt((*found)[0][0]), 2);
}

// The lambda replaces gtest's running number with the case's name, so a test is listed as
// Layouts/PlainTypesTest.EveryPlainTypeComesBackWithItsValue/Batch.
INSTANTIATE_TEST_SUITE_P(Layouts, PlainTypesTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Paging needs its own servers with 100-row pages: in the row layout, in the batch layout, and
// with compressed, checked and enciphered messages in a server character set other than UTF-8.
class PagingTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PagingTest, ManyRowsArriveAcrossPages) {
  const LayoutCase& c = GetParam();
  const bool batch = c.batch;
  std::vector<std::string> args = {"--rows-per-page", "100"};
  args.insert(args.end(), c.serverArgs.begin(), c.serverArgs.end());
  auto server = testing::VarnliteProcess::start(args);
  ASSERT_TRUE(server.running()) << server.failure();
  Session session;
  Status opened = session.open(server, c.dsnOptions);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  session.exec("CREATE TABLE MANY(N INT, S VARCHAR(10), D DECIMAL(8,2), T DATETIME, R REAL)");
  // X runs from 1 to 250, which makes three pages necessary if each holds 100. D is NULL for
  // multiples of 7 and otherwise X / 4, whose quarters fit two decimals without rounding: 10 gives
  // 2.50. The character in S lies outside ASCII, so the case with another server character set has
  // something to convert.
  session.exec(
      "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 250) "
      "INSERT INTO MANY SELECT X, '行' || X, CASE WHEN X % 7 = 0 THEN NULL ELSE X / 4.0 "
      "END, '2020-01-01 00:00:00', X FROM C");
  // The first page comes in the layout asked for.
  auto statement = driver::VarnStatement::create(session.conn, "SELECT N FROM MANY");
  // Works on VarnStatement directly, since execInfo() shows the first page as it arrived, before a
  // row is read from it.
  ASSERT_TRUE(statement.ok());
  ASSERT_TRUE((*statement)->executeDirect().ok());
  EXPECT_EQ((*statement)->execInfo().rsBdta, batch);
  EXPECT_EQ((*statement)->execInfo().rsDatas.size(), 100u);
  // Rows are read as pages go out: until the last one the total counts one row past the page.
  EXPECT_EQ((*statement)->execInfo().updateCount, 101);
  ASSERT_TRUE((*statement)->close().ok());

  auto rows = session.rows("SELECT N, S, D, T, R FROM MANY ORDER BY N");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  ASSERT_EQ(rows->size(), 250u);
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const std::int64_t n = static_cast<std::int64_t>(i) + 1;
    const std::vector<Value>& row = (*rows)[i];
    // An ORDER BY fixes the sequence, so a page lost, repeated or out of place shows at the first
    // row that does not fit.
    ASSERT_EQ(asInt(row[0]), n) << "row " << i;
    EXPECT_EQ(asText(row[1]), "行" + std::to_string(n));
    if (n % 7 == 0) {
      EXPECT_TRUE(row[2].isNull()) << "row " << i;
    } else {
      // The text is compared as a number because trailing zeros do not matter: 2.5 and 2.50 are
      // equal for n = 10.
      EXPECT_EQ(std::stod(asText(row[2])), static_cast<double>(n) / 4.0) << "row " << i;
    }
    EXPECT_EQ(row[3].get<sql::Time>()->civil().year, 2020);
    EXPECT_DOUBLE_EQ(*row[4].get<double>(), static_cast<double>(n));
  }
}

// A page that cannot be fetched is an error, never a quiet end of a shorter result.
TEST(PagingFailureTest, ALostSessionIsNotTheEndOfTheRows) {
  auto server = testing::VarnliteProcess::start({"--rows-per-page", "10"});
  ASSERT_TRUE(server.running()) << server.failure();
  Session session;
  ASSERT_TRUE(session.open(server).ok());
  auto cursor = connectionQuery(session.conn, Context::background(),
                                "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C "
                                "WHERE X < 200000) SELECT X FROM C",
                                {});
  ASSERT_TRUE(cursor.ok()) << cursor.error().message();
  std::vector<Value> row(1);
  // These ten rows are the whole first page, so what follows depends on a further fetch.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE((*cursor)->next(row).ok());
  // SIGKILL cannot be caught, so the server has no chance to end the session in an orderly way or
  // to send what is left.
  ASSERT_TRUE(server.stop(SIGKILL).has_value());
  // The page fetched ahead may have come before the server went (a fetch page holds far more
  // than the first page's 10 rows, but not all of them); the one after it cannot.
  int read = 10;
  Status st = okStatus();
  // The bound ends the loop if all 200000 rows should arrive after all. The status is then still
  // ok, and the assertion below fails with the count.
  while (st.ok() && read < 200000) {
    st = (*cursor)->next(row);
    if (st.ok()) ++read;
  }
  ASSERT_FALSE(st.ok()) << read << " rows read";
  // The end of the data is also a status that is not ok, so the assertion above would accept a
  // shortened result. This check tells the two apart.
  EXPECT_FALSE(sql::isEndOfData(st.error())) << st.error().message();
}

// Closing a statement closes its cursors, and they say why rather than that they were closed.
TEST(PagingFailureTest, ACursorOfAClosedStatementSaysSo) {
  // With one row to a page, the second row of the result is not in the first reply.
  auto server = testing::VarnliteProcess::start({"--rows-per-page", "1"});
  ASSERT_TRUE(server.running()) << server.failure();
  Session session;
  ASSERT_TRUE(session.open(server).ok());
  auto statement =
      connectionPrepare(session.conn, Context::background(), "SELECT 1 UNION SELECT 2");
  ASSERT_TRUE(statement.ok()) << statement.error().message();
  auto cursor = (*statement)->query(Context::background(), {});
  ASSERT_TRUE(cursor.ok()) << cursor.error().message();
  ASSERT_TRUE((*statement)->close().ok());
  std::vector<Value> row(1);
  // No row has been read yet, so even the one from the first page is held back once the statement
  // is closed.
  Status st = (*cursor)->next(row);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(errors::RUZE_STATEMENT_HANDLE_CLOSED.matches(st.error())) << st.error().message();
  EXPECT_TRUE((*cursor)->columns().empty());
  EXPECT_TRUE((*cursor)->close().ok());
}

// A cursor asks for its next page before it needs it. Whatever else the connection sends in the
// meantime gets its own answer, the cursor its page, and a page asked for by a cursor that closes
// is passed over.
TEST(PagingAheadTest, RequestsBetweenAPageAskedForAndItsReplyGetTheirOwnAnswers) {
  auto server = testing::VarnliteProcess::start({"--rows-per-page", "10"});
  ASSERT_TRUE(server.running()) << server.failure();
  Session session;
  ASSERT_TRUE(session.open(server).ok());
  const std::string numbers =
      "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 200) "
      "SELECT X FROM C";
  // Runs a query of one value on the session whose cursor is still open. A failure or any row
  // count other than 1 gives -1, which neither expected answer can equal.
  auto single = [&](const std::string& sql) -> std::int64_t {
    auto rows = session.rows(sql);
    EXPECT_TRUE(rows.ok()) << sql << ": " << rows.error().message();
    return rows.ok() && rows->size() == 1 ? asInt((*rows)[0][0]) : -1;
  };
  // The first turn reads its cursor to the end after the query in between, the second closes it
  // early. Both use one session, so anything the first turn left unread on the connection would
  // disturb the second.
  for (int interleaved = 0; interleaved < 2; ++interleaved) {
    auto cursor = connectionQuery(session.conn, Context::background(), numbers, {});
    ASSERT_TRUE(cursor.ok()) << cursor.error().message();
    std::vector<Value> row(1);
    std::int64_t read = 0;
    // Six of the ten rows are taken, so four are still in hand when the other query goes out.
    for (; read < 6; ++read)
      ASSERT_TRUE((*cursor)->next(row).ok());  // past the first page's middle
    if (interleaved == 0) {
      EXPECT_EQ(single("SELECT 7 AS N"), 7);
      // The first row read here has to be 7, one past the six already taken. The loop also ends on
      // an error, so the check for 200 proves that it reached the true end.
      for (Status st = (*cursor)->next(row); st.ok(); st = (*cursor)->next(row)) {
        EXPECT_EQ(asInt(row[0]), ++read);
      }
      EXPECT_EQ(read, 200);
    } else {
      // The page already asked for has no reader after this, and its reply must not be taken for
      // the answer to the next query.
      ASSERT_TRUE((*cursor)->close().ok());
      EXPECT_EQ(single("SELECT 8 AS N"), 8);
    }
  }
}

// A fetch page follows the byte size the request asks for; without one the server picks a page
// far larger than the first, and a page never passes the rows that remain. The total is exact once
// the last row has gone; a result is read once, so a page before the rows sent is refused.
TEST(PagingSizeTest, FetchPagesFollowTheRequestedByteSize) {
  auto server = testing::VarnliteProcess::start({"--rows-per-page", "10"});
  ASSERT_TRUE(server.running()) << server.failure();
  Session session;
  ASSERT_TRUE(session.open(server).ok());
  auto statement = driver::VarnStatement::create(
      session.conn,
      "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 5000) "
      "SELECT X FROM C");
  ASSERT_TRUE(statement.ok());
  ASSERT_TRUE((*statement)->executeDirect().ok());
  const protocol::execRetInfo& first = (*statement)->execInfo();
  ASSERT_EQ(first.rsDatas.size(), 10u);
  // rsSizeof covers the whole page of ten rows, and with a single integer column the rows are
  // equally long, so a tenth of it is the size of one.
  const std::size_t rowBytes = static_cast<std::size_t>(first.rsSizeof) / 10;
  // Calls the protocol directly, past the cursor, so that the test can choose the start and the
  // page size itself. The start is counted from zero over the whole result: 10 begins with the
  // eleventh row, where X is 11.
  auto fetch = [&](std::int64_t start, std::int32_t pageBytes) {
    return protocol::fetchRows(*session.conn.access, (*statement)->id(), start, 0, pageBytes, 1,
                               false);
  };
  auto asked = fetch(10, static_cast<std::int32_t>(40 * rowBytes));
  ASSERT_TRUE(asked.ok()) << asked.error().message();
  EXPECT_EQ(asked->rsDatas.size(), 40u);
  // Ten rows from the first page and 40 from this one make 50 sent, and while rows remain the
  // total counts one more.
  EXPECT_EQ(asked->updateCount, 51);
  // One byte is less than any row here, yet the page still holds one row, so a small size cannot
  // stall the reading.
  auto tiny = fetch(50, 1);
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(tiny->rsDatas.size(), 1u);
  auto skipped = fetch(61, 1);  // rows 51 to 60 are passed over
  ASSERT_TRUE(skipped.ok());
  ASSERT_EQ(skipped->rsDatas.size(), 1u);
  // loadLittleEndian reads an int64 from a bare pointer, so the length of eight bytes is made sure
  // of first.
  ASSERT_EQ(skipped->rsDatas.at(0, 1)->size(), 8u);
  // X begins at 1, so the row at start 61 holds 62.
  EXPECT_EQ(protocol::loadLittleEndian<std::int64_t>(skipped->rsDatas.at(0, 1)->data()), 62);
  auto unsized = fetch(62, 0);
  ASSERT_TRUE(unsized.ok());
  // All 4938 rows that remain fit into this one page, and with none left over the total is the
  // plain 5000.
  EXPECT_EQ(unsized->rsDatas.size(), 5000u - 62u);
  EXPECT_EQ(unsized->updateCount, 5000);
  // The rows have gone out up to 5000, so a start of 4990 lies behind what was sent.
  auto again = fetch(4990, 0);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().message().find("read once"), std::string::npos)
      << again.error().message();
  ASSERT_TRUE((*statement)->close().ok());
}

// The third case gives its settings to the server alone. With no DSN options the client has to
// learn of the compression, checksum, cipher and character set through the session itself, and the
// rows must come out the same as in the plain case.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PagingTest,
    ::testing::Values(LayoutCase{"Row", {}, "", false},
                      LayoutCase{"Batch", {"--batch-rows", "on"}, "isBdtaRS=true", true},
                      LayoutCase{
                          "SnappyCrcCipherGb18030",
                          {"--compress", "1", "--compress-id", "1", "--crc-check", "on",
                           "--public-key", "on", "--cipher", "2052", "--encoding", "GB18030"},
                          "",
                          false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varn
