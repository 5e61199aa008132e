// The filter chain of live sessions against varnlite: which filters a connector and its
// connections get, that statements and rows share their connection's chain, and that calls pass
// every filter before they reach the session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/config/process_settings.h"
#include "driver/connection.h"
#include "driver/connector.h"
#include "driver/driver.h"
#include "driver/filter/chain.h"
#include "driver/filters/filters.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"
#include "tests/unit/filter_kinds.h"
#include "varnlite_process.h"

namespace varn::driver {
namespace {

// Notes each call it sees with the number of filters that ran before it.
class Recorder final : public Filter {
 public:
  // The log is held by reference, not copied, so the vector must stay alive for as long as calls
  // can still reach this filter.
  explicit Recorder(std::vector<std::string>& log) : log_(log) {}

  // Every override here notes first and forwards afterwards, so the log lists calls in the order
  // they arrive, not the order they finish. Forwarding goes through the chain rather than to the
  // connection, because the chain knows which filter is next and reaches the session after the
  // last one; without that line the call would end here.
  RowsResult VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                        std::string_view sql, Args args) override {
    note("conn query", chain);
    return chain.VarnConnectionQueryContext(conn, ctx, sql, args);
  }
  StmtResult VarnConnectionPrepareContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                          std::string_view sql) override {
    note("conn prepare", chain);
    return chain.VarnConnectionPrepareContext(conn, ctx, sql);
  }
  RowsResult VarnStatementQueryContext(FilterChain& chain, VarnStatement& stmt, const Context& ctx,
                                       Args args) override {
    note("stmt query", chain);
    return chain.VarnStatementQueryContext(stmt, ctx, args);
  }
  Status VarnStatementClose(FilterChain& chain, VarnStatement& stmt) override {
    note("stmt close", chain);
    return chain.VarnStatementClose(stmt);
  }
  Result<sql::BatchResult> VarnStatementExecBatch(FilterChain& chain, VarnStatement& stmt,
                                                  const Context& ctx, BatchRows rows) override {
    note("stmt batch", chain);
    return chain.VarnStatementExecBatch(stmt, ctx, rows);
  }
  Status VarnRowsNext(FilterChain& chain, VarnRows& rows, std::vector<sql::Value>& dest) override {
    note("rows next", chain);
    return chain.VarnRowsNext(rows, dest);
  }
  Status VarnRowsClose(FilterChain& chain, VarnRows& rows) override {
    note("rows close", chain);
    return chain.VarnRowsClose(rows);
  }
  Status VarnConnectionClose(FilterChain& chain, VarnConn& conn) override {
    note("conn close", chain);
    return chain.VarnConnectionClose(conn);
  }

 private:
  // The chain has already stepped past this filter when it calls it, so its position is one more
  // than the number of filters that ran before. With four filters in front the position is 5 and
  // the note reads "conn query after 4".
  void note(const char* call, const FilterChain& chain) {
    log_.push_back(std::string(call) + " after " + std::to_string(chain.fpos() - 1));
  }
  std::vector<std::string>& log_;
};

// The observability settings belong to the process, not to a connector, so the fixture saves them
// before each test and puts them back afterwards; otherwise a log level raised in one test would
// add a log filter to connections of the next.
class FilterChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    saved_ = observabilitySettings();
  }
  void TearDown() override {
    // The statistics gathered here are written once more at exit, into the directory set then.
    ObservabilitySettings restored = saved_;
    restored.statDir = restored.logDir = ::testing::TempDir();
    setObservabilitySettings(restored);
  }

  // A failed start is recorded with EXPECT because ASSERT cannot be used in a function that
  // returns a value. The server object is returned even then, and the test goes on to fail when it
  // tries to connect.
  static testing::VarnliteProcess startServer(std::vector<std::string> args = {}) {
    auto server = testing::VarnliteProcess::start(std::move(args));
    EXPECT_TRUE(server.running()) << server.failure();
    return server;
  }

  // The query is whatever follows the question mark, so an empty string leaves every property at
  // its default. The result is null after a failure, and callers must check it before they use it.
  std::shared_ptr<VarnConnector> connector(const testing::VarnliteProcess& server,
                                           const std::string& query) {
    auto built = driver_.openVarnConnector("varn://SYSDBA:SYSDBA@" + server.host() + ":" +
                                           std::to_string(server.port()) + "?" + query);
    EXPECT_TRUE(built.ok()) << built.error().message();
    return built.ok() ? *built : nullptr;
  }

  // The connector hands out the general driver interface; the tests need the concrete type to look
  // at its record and chain. Releasing the pointer and wrapping it again moves the ownership over,
  // and the static cast relies on this connector producing nothing but VarnConn.
  static std::unique_ptr<VarnConn> connect(VarnConnector& connector) {
    auto conn = connector.connect(Context::background());
    EXPECT_TRUE(conn.ok()) << conn.error().message();
    if (!conn.ok()) return nullptr;
    return std::unique_ptr<VarnConn>(static_cast<VarnConn*>(conn->release()));
  }

  // The single value of a one-row, one-column result.
  static std::int64_t single(Result<std::unique_ptr<sql::DriverRows>> rows) {
    // The rows are taken by value, so they are closed and destroyed here, and a pointer a caller
    // kept into them must not be used afterwards. A failure yields -1, which none of the tests
    // expects as a value.
    EXPECT_TRUE(rows.ok()) << rows.error().message();
    if (!rows.ok()) return -1;
    std::vector<sql::Value> row(1);
    Status next = (*rows)->next(row);
    EXPECT_TRUE(next.ok()) << next.error().message();
    EXPECT_TRUE((*rows)->close().ok());
    // The typed get returns a null pointer when the column holds another type, so a wrong type
    // also ends as -1 instead of reading through null.
    const std::int64_t* value = row[0].get<std::int64_t>();
    return value != nullptr ? *value : -1;
  }

  VarnDriver driver_;
  ObservabilitySettings saved_;
};

TEST_F(FilterChainTest, DefaultsGiveOnlyReconnectionAndLaterLoggingChangesNothing) {
  auto server = startServer();
  auto built = connector(server, "");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(filterKinds(*built), std::vector<std::string>{"reconnect"});
  auto conn = connect(*built);
  ASSERT_NE(conn, nullptr);
  const VarnConnection& record = conn->record();
  EXPECT_EQ(filterKinds(record), std::vector<std::string>{"reconnect"});

  // The level is raised while the first connection is already open. That connection must keep its
  // single filter, and only the one opened at the end, from the same connector, may start with a
  // log filter.
  ObservabilitySettings logging = observabilitySettings();
  logging.logLevel = 3;
  setObservabilitySettings(logging);

  // Statements and rows made afterwards still take the connection's chain as it was.
  auto prepared = conn->prepare(Context::background(), "select 7");
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  auto* statement = static_cast<VarnStatement*>(prepared->get());
  // This compares the chain pointers, not the lists of filters: a statement with its own chain of
  // equal filters would fail. A filter added to the connection's chain later is thereby seen by
  // its statements and rows too.
  EXPECT_EQ(statement->filterChain, record.filterChain);
  auto rows = statement->query(Context::background(), {});
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  // This raw pointer is good only until the rows are moved into the helper below, which destroys
  // them.
  auto* varnRows = static_cast<VarnRows*>(rows->get());
  EXPECT_EQ(varnRows->filterChain, record.filterChain);
  EXPECT_EQ(single(std::move(rows)), 7);
  EXPECT_EQ(filterKinds(record), std::vector<std::string>{"reconnect"});
  EXPECT_EQ(record.logInfo, nullptr);

  auto later = connect(*built);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(filterKinds(later->record()), (std::vector<std::string>{"log", "reconnect"}));
}

TEST_F(FilterChainTest, WithoutSwitchingTheChainIsEmptyAndCallsGoStraightThrough) {
  auto server = startServer();
  auto built = connector(server, "doSwitch=0");
  ASSERT_NE(built, nullptr);
  // The chain object exists even when it has no filters, so callers can go through it without a
  // null check.
  EXPECT_TRUE(built->filterChain->empty());
  auto conn = connect(*built);
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(conn->record().filterChain->empty());
  EXPECT_EQ(single(conn->query(Context::background(), "select 3", {})), 3);
  auto prepared = conn->prepare(Context::background(), "select 4");
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  // The statement text has no parameter markers, so it expects no arguments, and the query below
  // passes none.
  EXPECT_EQ((*prepared)->numInput(), 0);
  EXPECT_EQ(single((*prepared)->query(Context::background(), {})), 4);
  EXPECT_TRUE((*prepared)->close().ok());
  EXPECT_TRUE(conn->ping(Context::background()).ok());
  EXPECT_TRUE(conn->close().ok());
}

TEST_F(FilterChainTest, EveryCallPassesAllFourFiltersInOrderBeforeTheSession) {
  // Read/write separation logs in to a primary only.
  auto server = startServer({"--server-mode", "PRIMARY"});
  // Logging and statistics write into the temporary directory, not the working one.
  const std::string dirs = "logDir=" + ::testing::TempDir() + "&statDir=" + ::testing::TempDir();
  auto built = connector(server, "logLevel=sql&statEnable=true&rwSeparate=1&" + dirs);
  ASSERT_NE(built, nullptr);
  const std::vector<std::string> all = {"log", "stat", "reconnect", "rw"};
  EXPECT_EQ(filterKinds(*built), all);
  auto conn = connect(*built);
  ASSERT_NE(conn, nullptr);
  VarnConnection& record = conn->record();
  ASSERT_EQ(filterKinds(record), all);
  ASSERT_NE(record.rwInfo, nullptr);
  EXPECT_TRUE(record.rwInfo->readOnly);

  // The table must exist before the insert is prepared further down.
  ASSERT_TRUE(conn->exec(Context::background(), "create table T(A INT)", {}).ok());
  std::vector<std::string> log;
  // The recorder is added behind the four filters already there, so whatever it notes has passed
  // all of them. It goes into the live connection's chain, which the statements and rows made
  // below share.
  record.filterChain->add(std::make_unique<Recorder>(log));

  EXPECT_EQ(single(conn->query(Context::background(), "select 1", {})), 1);
  auto prepared = conn->prepare(Context::background(), "select 2");
  ASSERT_TRUE(prepared.ok()) << prepared.error().message();
  EXPECT_EQ(single((*prepared)->query(Context::background(), {})), 2);
  EXPECT_TRUE((*prepared)->close().ok());
  auto insert = conn->prepare(Context::background(), "insert into T values(?)");
  ASSERT_TRUE(insert.ok()) << insert.error().message();
  // Two rows of one value each for the single parameter marker, which is why two affected rows are
  // expected.
  const std::vector<std::vector<sql::Value>> batch = {{1}, {2}};
  auto inserted = (*insert)->execBatch(Context::background(), batch);
  ASSERT_TRUE(inserted.ok()) << inserted.error().message();
  EXPECT_EQ(inserted->rowsAffected, 2);
  EXPECT_TRUE((*insert)->close().ok());
  EXPECT_TRUE(conn->close().ok());

  // Each query leaves three entries, since the helper fetches one row and closes the rows: the
  // direct one starts with "conn query", the prepared one with "stmt query". The batch returns no
  // rows, so only its prepare, batch and close appear. A number below 4 would mean that the
  // recorder was reached too early.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "conn query after 4", "rows next after 4", "rows close after 4",
                     "conn prepare after 4", "stmt query after 4", "rows next after 4",
                     "rows close after 4", "stmt close after 4", "conn prepare after 4",
                     "stmt batch after 4", "stmt close after 4", "conn close after 4"}));
}

}  // namespace
}  // namespace varn::driver
