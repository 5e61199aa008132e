// The result-set cache, escape processing and constant parameters end to end against varnlite,
// and the cursors of a statement that runs again while its earlier rows are open.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/connector.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/statement_exchange.h"
#include "driver/session/connection_record.h"
#include "tests/integration/varnlite_process.h"
#include "varn/sql/args.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

namespace fs = std::filesystem;
using sql::Value;
using testing::VarnliteProcess;

// A varnlite whose database starts with `seedSql`, written to a file of its own.
class SeededVarnlite {
 public:
  SeededVarnlite(const std::string& seedSql, std::vector<std::string> args) {
    char pattern[] = "/tmp/varn-cache-test-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    const fs::path seed = dir_ / "seed.sql";
    std::ofstream(seed) << seedSql;
    args.insert(args.end(), {"--seed-sql", seed.string()});
    server_.emplace(VarnliteProcess::start(std::move(args)));
  }
  ~SeededVarnlite() {
    server_.reset();
    fs::remove_all(dir_);
  }
  const VarnliteProcess& process() const { return *server_; }

  std::string dsn(const std::string& options) const {
    return "varn://SYSDBA:SYSDBA@" + server_->host() + ":" + std::to_string(server_->port()) + "?" +
           options;
  }
  // A connection of its own connector, made from `options` (DSN query items).
  Result<std::unique_ptr<sql::Conn>> connect(const std::string& options) const {
    VARN_ASSIGN_OR_RETURN(auto connector,
                          driver::VarnDriver::instance()->openVarnConnector(dsn(options)));
    return connector->connect(Context::background());
  }

 private:
  fs::path dir_;
  std::optional<VarnliteProcess> server_;
};

// Ten rows, ID 1 to 10.
constexpr const char* kTenRows =
    "CREATE TABLE KEPT(ID BIGINT, NAME VARCHAR(20));"
    "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 10) "
    "INSERT INTO KEPT SELECT I, 'row ' || I FROM N;";

// Every row of `rows`, then closes them.
Result<std::vector<std::vector<Value>>> drain(sql::DriverRows& rows) {
  std::vector<std::vector<Value>> out;
  for (;;) {
    std::vector<Value> row(rows.columns().size());
    Status st = rows.next(row);
    if (!st.ok()) {
      if (sql::isEndOfData(st.error())) break;
      return std::move(st).error();
    }
    out.push_back(std::move(row));
  }
  VARN_TRY(rows.close());
  return out;
}

Result<std::vector<std::vector<Value>>> queryAll(sql::Conn& conn, const std::string& text,
                                                 std::vector<Value> args = {}) {
  VARN_ASSIGN_OR_RETURN(auto rows, conn.query(Context::background(), text, args));
  return drain(*rows);
}

std::int64_t firstInt(const std::vector<std::vector<Value>>& rows) {
  return *rows.at(0).at(0).get<std::int64_t>();
}

// Another client's change, sent straight through the protocol: this process's statements never
// see it, so only the server's table versions can tell a cached result it is stale.
Status changeBehindTheDriversBack(sql::Conn& conn, const std::string& text) {
  VarnConnection& record = static_cast<driver::VarnConn&>(conn).record();
  VARN_ASSIGN_OR_RETURN(protocol::StatementHandle handle,
                        protocol::allocStatement(*record.access, 0));
  protocol::PrepareRequest request;
  request.executeDirectly = true;
  request.sql = text;
  protocol::ReplyContext context;
  context.charset = record.access->charset();
  context.messageCharset = record.access->charset();
  context.codec = &record.access->codec;
  VARN_TRY(protocol::prepareStatement(*record.access, handle.id, request, context));
  return protocol::freeStatement(*record.access, handle.id);
}

class ResultCacheLoopback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(driver::ensureRegistered().ok()); }
};

// After the first run, the server goes away for this session (it closes the socket after three
// replies: allocate, execute, free); the same query is still answered, a new one is not.
TEST_F(ResultCacheLoopback, AHitNeverTouchesTheServer) {
  SeededVarnlite server(kTenRows, {"--result-cache", "on", "--fault-close-after", "3"});
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  auto conn = server.connect("enRsCache=true&rsRefreshFreq=3600");
  ASSERT_TRUE(conn.ok()) << conn.error().message();

  const std::string text = "SELECT ID, NAME FROM KEPT ORDER BY ID";
  auto first = queryAll(**conn, text);
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto again = queryAll(**conn, text);
  ASSERT_TRUE(again.ok()) << again.error().message();
  ASSERT_EQ(again->size(), 10u);
  EXPECT_EQ(firstInt(*again), 1);
  EXPECT_EQ(*again->at(9).at(1).get<std::string>(), "row 10");
  EXPECT_FALSE(queryAll(**conn, "SELECT ID FROM KEPT").ok());
}

TEST_F(ResultCacheLoopback, MaxRowsHoldsForMissesAndHits) {
  SeededVarnlite server(kTenRows, {"--result-cache", "on"});
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  for (const char* options : {"enRsCache=true&maxRows=3", "enRsCache=false&maxRows=3"}) {
    auto conn = server.connect(options);
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    for (int run = 0; run < 2; ++run) {
      auto rows = queryAll(**conn, "SELECT ID FROM KEPT ORDER BY ID");
      ASSERT_TRUE(rows.ok()) << rows.error().message();
      EXPECT_EQ(rows->size(), 3u) << options << ", run " << run;
    }
  }
}

// A change by another client stays unseen while the entry is trusted (rsRefreshFreq seconds),
// and is seen by a connection that checks at every use; one of this process is seen at once.
TEST_F(ResultCacheLoopback, ChangesAreSeenAfterTheRefresh) {
  SeededVarnlite server(kTenRows, {"--result-cache", "on"});
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  auto trusting = server.connect("enRsCache=true&rsRefreshFreq=3600");
  auto checking = server.connect("enRsCache=true&rsRefreshFreq=0");
  auto other = server.connect("enRsCache=false");
  ASSERT_TRUE(trusting.ok() && checking.ok() && other.ok());

  const std::string text = "SELECT COUNT(*) FROM KEPT";
  auto before = queryAll(**trusting, text);
  ASSERT_TRUE(before.ok()) << before.error().message();
  EXPECT_EQ(firstInt(*before), 10);

  Status changed = changeBehindTheDriversBack(**other, "DELETE FROM KEPT WHERE ID > 8");
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  auto stale = queryAll(**trusting, text);
  ASSERT_TRUE(stale.ok());
  EXPECT_EQ(firstInt(*stale), 10);
  auto fresh = queryAll(**checking, text);
  ASSERT_TRUE(fresh.ok()) << fresh.error().message();
  EXPECT_EQ(firstInt(*fresh), 8);

  auto deleted = (*other)->exec(Context::background(), "DELETE FROM KEPT WHERE ID > 5", {});
  ASSERT_TRUE(deleted.ok()) << deleted.error().message();
  auto own = queryAll(**trusting, text);
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(firstInt(*own), 5);
}

// Results the server does not offer are never kept: a live view, a volatile function, and any
// result of a server that does not version its tables.
TEST_F(ResultCacheLoopback, OnlyResultsTheServerOffersAreKept) {
  SeededVarnlite server(kTenRows, {"--result-cache", "on", "--fault-close-after", "6"});
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  auto conn = server.connect("enRsCache=true&rsRefreshFreq=3600");
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  for (const char* text : {"SELECT COUNT(*) FROM V$SESSIONS", "SELECT RANDOM() FROM KEPT"}) {
    ASSERT_TRUE(queryAll(**conn, text).ok()) << text;
  }
  // Six replies so far: neither was kept, so the server is asked again, and is gone.
  EXPECT_FALSE(queryAll(**conn, "SELECT COUNT(*) FROM V$SESSIONS").ok());
}

class EscapeLoopback : public ResultCacheLoopback {};

TEST_F(EscapeLoopback, EscapesAndKeywordsAreRewrittenBeforeTheServerSeesThem) {
  SeededVarnlite server("CREATE TABLE KW(\"GROUP\" INT); INSERT INTO KW VALUES (7);", {});
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  auto escaping = server.connect("escapeProcess=true&keywords=group");
  auto plain = server.connect("escapeProcess=false");
  ASSERT_TRUE(escaping.ok() && plain.ok());

  auto keyword = queryAll(**escaping, "select group from KW");
  ASSERT_TRUE(keyword.ok()) << keyword.error().message();
  EXPECT_EQ(firstInt(*keyword), 7);
  auto function = queryAll(**escaping, "select {fn abs(-2)}");
  ASSERT_TRUE(function.ok()) << function.error().message();
  EXPECT_EQ(firstInt(*function), 2);

  // A call keeps its parameters, output ones too, through the rewriting.
  auto db = sql::open("varn", server.dsn("escapeProcess=true"));
  ASSERT_TRUE(db.ok()) << db.error().message();
  std::int64_t b = 5;
  std::string c;
  auto called = db->exec("{call SP_ADD(?, ?, ?)}", {2, sql::inOut(&b), sql::out(&c)});
  ASSERT_TRUE(called.ok()) << called.error().message();
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, "sum 7");
  ASSERT_TRUE(db->close().ok());

  EXPECT_FALSE(queryAll(**plain, "select {fn abs(-2)}").ok());
  auto unterminated = queryAll(**escaping, "select 'abc from KW");
  ASSERT_FALSE(unterminated.ok());
  EXPECT_NE(unterminated.error().message().find("unterminated quoted string"), std::string::npos);
}

class ConstParamLoopback : public ResultCacheLoopback {};

// SQLite names an expression column after its text, so the names show what the server ran.
TEST_F(ConstParamLoopback, LiteralsTravelAsParametersAndFallBackWhenRefused) {
  SeededVarnlite server(kTenRows, {"--const-param-opt", "on"});
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  auto conn = server.connect("");
  ASSERT_TRUE(conn.ok()) << conn.error().message();

  auto inserted = (*conn)->exec(Context::background(),
                                "INSERT INTO KEPT VALUES (3000000000, 'it''s'), (12, NULL)", {});
  ASSERT_TRUE(inserted.ok()) << inserted.error().message();
  EXPECT_EQ(inserted->rowsAffected, 2);

  auto rows =
      (*conn)->query(Context::background(), "SELECT NAME, 1.5 FROM KEPT WHERE ID = 3000000000", {});
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ((*rows)->columns().at(1), "?");
  auto values = drain(**rows);
  ASSERT_TRUE(values.ok()) << values.error().message();
  ASSERT_EQ(values->size(), 1u);
  EXPECT_EQ(*values->at(0).at(0).get<std::string>(), "it's");

  auto null = queryAll(**conn, "SELECT COUNT(*) FROM KEPT WHERE ID = 12 AND NAME IS NULL");
  ASSERT_TRUE(null.ok()) << null.error().message();
  EXPECT_EQ(firstInt(*null), 1);

  // Positions in GROUP BY and ORDER BY are syntax: three groups, the largest first.
  auto grouped = queryAll(
      **conn, "SELECT ID % 3, COUNT(*) FROM KEPT WHERE ID <= 10 GROUP BY 1 ORDER BY 1 DESC");
  ASSERT_TRUE(grouped.ok()) << grouped.error().message();
  ASSERT_EQ(grouped->size(), 3u);
  EXPECT_EQ(*grouped->at(0).at(0).get<std::int64_t>(), 2);
  EXPECT_EQ(*grouped->at(2).at(0).get<std::int64_t>(), 0);

  // ROWNUM <= ? is no form the server rewrites: refused with its constant as a parameter, the
  // text runs as written.
  auto limited = queryAll(**conn, "SELECT ID FROM KEPT WHERE ROWNUM <= 2");
  ASSERT_TRUE(limited.ok()) << limited.error().message();
  EXPECT_EQ(limited->size(), 2u);
}

class StatementCursorsLoopback : public ResultCacheLoopback {};

// Two queries on one prepared statement: the first rows stay registered, so closing the
// statement reaches them, and they refuse to fetch the later execution's rows as their own.
TEST_F(StatementCursorsLoopback, EarlierRowsOfAStatementStayItsOwn) {
  SeededVarnlite server(kTenRows, {"--rows-per-page", "4"});
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  auto conn = server.connect("");
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto stmt =
      (*conn)->prepare(Context::background(), "SELECT ID FROM KEPT WHERE ID > ? ORDER BY ID");
  ASSERT_TRUE(stmt.ok()) << stmt.error().message();

  const std::vector<Value> fromZero = {Value(0)}, fromFive = {Value(5)};
  auto first = (*stmt)->query(Context::background(), fromZero);
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto second = (*stmt)->query(Context::background(), fromFive);
  ASSERT_TRUE(second.ok()) << second.error().message();

  std::vector<Value> row(1);
  for (std::int64_t id = 1; id <= 4; ++id) {
    ASSERT_TRUE((*first)->next(row).ok());
    EXPECT_EQ(*row[0].get<std::int64_t>(), id);
  }
  auto fetched = (*first)->next(row);
  ASSERT_FALSE(fetched.ok());
  EXPECT_TRUE(errors::RUZE_RESULTSET_CLOSED.matches(fetched.error())) << fetched.error().message();
  auto rest = drain(**second);
  ASSERT_TRUE(rest.ok()) << rest.error().message();
  EXPECT_EQ(rest->size(), 5u);

  auto third = (*stmt)->query(Context::background(), fromZero);
  ASSERT_TRUE(third.ok());
  ASSERT_TRUE((*stmt)->close().ok());
  auto afterClose = (*first)->next(row);
  ASSERT_FALSE(afterClose.ok());
  auto thirdAfterClose = (*third)->next(row);
  ASSERT_FALSE(thirdAfterClose.ok());
  EXPECT_TRUE(errors::RUZE_STATEMENT_HANDLE_CLOSED.matches(thirdAfterClose.error()))
      << thirdAfterClose.error().message();
}

}  // namespace
}  // namespace varn
