/*
 * Checks which filters a chain is built with and how a call travels through them. The building
 * tests change the process-wide settings, run createFilterChain on a connection or driver, and
 * compare the kinds found with an ordered list. The travelling tests put small filters into a
 * hand-made chain, start a call on the object that owns it, and read the visits back from a log
 * vector. Because the settings outlive a single test, the fixture saves them before each one and
 * restores them afterwards.
 */
#include "driver/filter/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/config/process_settings.h"
#include "driver/connection.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/filters/filters.h"
#include "driver/statement/statement.h"
#include "tests/unit/filter_kinds.h"

namespace varn::driver {
namespace {

// Records entering and leaving the calls it wraps, with the chain position on entry.
class Recorder final : public Filter {
 public:
  // The log is held by reference, so the vector has to outlive the filter; the tests declare it
  // before the object that owns the chain.
  Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

  // Writing one line before the continued call and one after it makes nesting visible as order.
  // The position is already past this filter on entry: the first filter in a chain logs 1, not 0.
  Result<std::int64_t> VarnResultLastInsertId(FilterChain& chain, VarnResult& result) override {
    log_.push_back(name_ + ">" + std::to_string(chain.fpos()));
    Result<std::int64_t> id = chain.VarnResultLastInsertId(result);
    log_.push_back("<" + name_);
    return id;
  }
  RowsResult VarnConnectionQueryContext(FilterChain& chain, VarnConn& conn, const Context& ctx,
                                        std::string_view sql, Args args) override {
    log_.push_back(name_ + " query " + std::string(sql));
    return chain.VarnConnectionQueryContext(conn, ctx, sql, args);
  }
  Status VarnConnectionBegin(FilterChain& chain, VarnConn& conn) override {
    log_.push_back(name_ + " begin");
    return chain.VarnConnectionBegin(conn);
  }
  // Answers for the session without asking further.
  Status VarnConnectionResetSession(FilterChain&, VarnConn&, const Context&) override {
    // The chain is not continued here, so the caller gets this error without later filters or the
    // session being asked.
    log_.push_back(name_ + " reset");
    return errors::RUZE_COMMUNITION_ERROR.raise();
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Starts another call on the same object inside its own, then continues its own.
class Nester final : public Filter {
 public:
  // The inner call runs through the same chain, this filter included, but does not recurse because
  // rowsAffected is not overridden here. Its result is dropped; what counts is that it happens
  // before the outer call goes on.
  Result<std::int64_t> VarnResultLastInsertId(FilterChain& chain, VarnResult& result) override {
    (void)result.rowsAffected();
    return chain.VarnResultLastInsertId(result);
  }
};

// Continues an operation other than the one its call is for.
class Crosser final : public Filter {
 public:
  // Both operations return Result<std::int64_t> and take the same argument, so the compiler
  // accepts the mix-up and the chain has to notice it at run time.
  Result<std::int64_t> VarnResultLastInsertId(FilterChain& chain, VarnResult& result) override {
    return chain.VarnResultRowsAffected(result);
  }
};

class FilterChainTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = observabilitySettings(); }
  void TearDown() override { setObservabilitySettings(saved_); }

  // Starts from the current settings and replaces two fields, so the other fields keep their
  // values.
  static void setShared(std::int32_t logLevel, bool statEnable) {
    ObservabilitySettings s = observabilitySettings();
    s.logLevel = logLevel;
    s.statEnable = statEnable;
    setObservabilitySettings(s);
  }

  ObservabilitySettings saved_;
};

struct ConnectionCase {
  const char* name;
  std::int32_t logLevel;
  bool statEnable;
  std::int32_t doSwitch;
  std::int32_t rwSeparate;
  // Compared in order, and also used to work out which of the four record pointers must be set.
  std::vector<std::string> expected;
};

TEST_F(FilterChainTest, ConnectionChainFollowsTheSettingsInFixedOrder) {
  // The rows show that log levels 1 and 3 both add the log filter, doSwitch 1 and 2 both add
  // reconnection, and rwSeparate 1 and 3 both add the rw filter, while 0 leaves each of them out.
  const std::vector<ConnectionCase> cases = {
      {"defaults", 0, false, 1, 0, {"reconnect"}},
      {"no switching", 0, false, 0, 0, {}},
      {"everything", 3, true, 1, 1, {"log", "stat", "reconnect", "rw"}},
      {"errors only, cluster switching", 1, false, 2, 0, {"log", "reconnect"}},
      {"separation without switching", 0, true, 0, 3, {"stat", "rw"}},
  };
  for (const ConnectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before createFilterChain, which reads the process-wide values while it builds.
    setShared(c.logLevel, c.statEnable);
    ConnectorConfig config;
    config.doSwitch = c.doSwitch;
    config.rwSeparate = c.rwSeparate;
    VarnConnection record;
    createFilterChain(record, config);
    EXPECT_EQ(filterKinds(record), c.expected);
    // Derives the pointer checks from the same row: for "no switching" the list is empty, so all
    // four records must be null.
    auto has = [&](const char* kind) {
      return std::find(c.expected.begin(), c.expected.end(), kind) != c.expected.end();
    };
    // Each filter comes with its record, and only then.
    EXPECT_EQ(record.logInfo != nullptr, has("log"));
    EXPECT_EQ(record.statInfo != nullptr, has("stat"));
    EXPECT_EQ(record.recoverInfo != nullptr, has("reconnect"));
    EXPECT_EQ(record.rwInfo != nullptr, has("rw"));
    if (record.statInfo) {
      EXPECT_GT(record.statInfo->constructNano, 0);
    }
    // A new rw record starts out read-only, whichever non-zero rwSeparate value led to it.
    if (record.rwInfo) {
      EXPECT_TRUE(record.rwInfo->readOnly);
    }
  }
}

struct DriverCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> properties;
  bool sharedStatEnable;
  // The length matters too: the test takes four entries to mean that the rw filter is present. A
  // row with rw but fewer kinds would need that check changed.
  std::vector<std::string> expected;
};

TEST_F(FilterChainTest, DriverChainReadsTheGlobalBag) {
  // The bag is stricter than ConnectorConfig: rwSeparate "2" adds nothing here, whereas the number
  // 3 in a ConnectorConfig adds the rw filter.
  const std::vector<DriverCase> cases = {
      {"empty bag: no switching by default", {}, false, {}},
      {"everything",
       {{"logLevel", "sql"}, {"statEnable", "true"}, {"doSwitch", "1"}, {"rwSeparate", "1"}},
       false,
       {"log", "stat", "reconnect", "rw"}},
      {"rwSeparate counts only as a boolean", {{"rwSeparate", "2"}}, false, {}},
      {"doSwitch out of range", {{"doSwitch", "3"}}, false, {}},
      {"statistics default to the process-wide switch", {}, true, {"stat"}},
      {"the bag overrides the process-wide switch", {{"statEnable", "false"}}, true, {}},
  };
  // One driver serves all rows, so replacement is tested as well: the second row leaves four
  // filters and an rw record behind, and the third must end with none.
  VarnDriver driver;
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The shared log level stays 0, so the log filter in the "everything" row can come only from
    // the bag's "sql".
    setShared(0, c.sharedStatEnable);
    Properties bag;
    for (const auto& [key, value] : c.properties) bag.set(key, value);
    createFilterChain(driver, bag);
    EXPECT_EQ(filterKinds(driver), c.expected);
    // The chain is rebuilt for every connector: records of filters it no longer has go.
    EXPECT_EQ(driver.rwInfo != nullptr, c.expected.size() == 4);
  }
}

TEST_F(FilterChainTest, LaterSettingsLeaveAnExistingChainAlone) {
  setShared(0, false);
  const ConnectorConfig config;
  VarnConnection before;
  createFilterChain(before, config);
  // Holding a second reference keeps the first chain alive, so a rebuilt chain could not reuse its
  // address and pass the pointer comparisons.
  const std::shared_ptr<FilterChain> chain = before.filterChain;

  // Raising the level from 0 to 3 affects chains built from here on: `before` stays at reconnect,
  // while `after` gets log and reconnect.
  setShared(3, false);
  EXPECT_EQ(filterKinds(before), std::vector<std::string>{"reconnect"});
  EXPECT_EQ(before.filterChain, chain);
  EXPECT_EQ(before.logInfo, nullptr);
  // What the connection hands on to its statements is its own chain, not a new one.
  const filterable statement(ObjectKind::kStatement, before);
  EXPECT_EQ(statement.filterChain, chain);

  VarnConnection after;
  createFilterChain(after, config);
  EXPECT_EQ(filterKinds(after), (std::vector<std::string>{"log", "reconnect"}));
}

TEST_F(FilterChainTest, StatementsShareTheConnectionsChainAndRecordsButNotReconnection) {
  // Statistics records are each object's own (its SQL, its timings), tied to the connection's.
  setShared(3, true);
  ConnectorConfig config;
  // Together with level 3 and statistics this gives the connection all four filters, so the
  // pointers compared below are not just null on both sides.
  config.rwSeparate = 1;
  VarnConnection record;
  createFilterChain(record, config);
  const filterable statement(ObjectKind::kStatement, record);
  // Made from the statement, not the connection, to show that sharing carries on over a second
  // step.
  const filterable rows(ObjectKind::kRows, statement);
  for (const filterable* shared : {&statement, &rows}) {
    EXPECT_EQ(shared->filterChain, record.filterChain);
    EXPECT_EQ(shared->logInfo, record.logInfo);
    // Stops the test on null, because the checks below dereference the pointer.
    ASSERT_NE(shared->statInfo, nullptr);
    EXPECT_NE(shared->statInfo, record.statInfo);
    // The rows' statistics also point straight at the connection's record, not at the statement's.
    EXPECT_EQ(shared->statInfo->connection, record.statInfo);
    EXPECT_EQ(shared->rwInfo, record.rwInfo);
    // The shared chain still contains the reconnect filter; what a statement lacks is the record
    // that goes with it.
    EXPECT_EQ(shared->recoverInfo, nullptr);
  }
  // Comparing addresses shows that it is the very generator of that kind, not one that merely
  // holds an equal value.
  EXPECT_EQ(rows.idGenerator, &idGeneratorOf(ObjectKind::kRows));
  EXPECT_NE(rows.idGenerator, statement.idGenerator);
}

TEST_F(FilterChainTest, FiltersWrapEachOtherInListOrderAndEveryCallStartsAtTheFirst) {
  std::vector<std::string> log;
  VarnResult result;
  result.insertId = 42;
  result.filterChain = std::make_shared<FilterChain>();
  result.filterChain->add(std::make_unique<Recorder>("a", log));
  // A filter with nothing to add to this call passes it on.
  result.filterChain->add(std::make_unique<reconnectFilter>());
  // As the third filter, b is entered with position 3, while a is entered with 1; the silent
  // filter between them accounts for the gap.
  result.filterChain->add(std::make_unique<Recorder>("b", log));

  // The second round would miss filters if the first call left its position at the end of the
  // chain.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    log.clear();
    Result<std::int64_t> id = result.lastInsertId();
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, 42);
    EXPECT_EQ(log, (std::vector<std::string>{"a>1", "b>3", "<b", "<a"}));
  }
  Result<sql::ExecResult> both = result.toExecResult();
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->lastInsertId, 42);
}

TEST_F(FilterChainTest, ACallInsideAFilterLeavesTheOuterCallsPositionAlone) {
  std::vector<std::string> log;
  VarnResult result;
  result.insertId = 7;
  result.filterChain = std::make_shared<FilterChain>();
  result.filterChain->add(std::make_unique<Nester>());
  result.filterChain->add(std::make_unique<Recorder>("b", log));

  Result<std::int64_t> id = result.lastInsertId();
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, 7);
  // The nested call leaves no line, since Recorder does not override rowsAffected. The outer call
  // then enters b at position 2, as it would without the nesting.
  EXPECT_EQ(log, (std::vector<std::string>{"b>2", "<b"}));
}

TEST_F(FilterChainTest, AContinuedOperationOtherThanTheCallsOwnIsNotSupported) {
  VarnResult result;
  result.insertId = 7;
  // Differs from insertId, so an answer from the wrong operation would show up as 3 instead of 7.
  result.affectedRows = 3;
  result.filterChain = std::make_shared<FilterChain>();
  result.filterChain->add(std::make_unique<Crosser>());

  // Both operations share a signature: the call must not end in the other one's operation.
  EXPECT_FALSE(result.lastInsertId().ok());
  // Crosser does not override this operation, so the same chain still answers it normally.
  Result<std::int64_t> affected = result.rowsAffected();
  ASSERT_TRUE(affected.ok());
  EXPECT_EQ(*affected, 3);
}

TEST_F(FilterChainTest, ConnectionCallsPassTheFiltersThenReachTheSession) {
  std::vector<std::string> log;
  auto record = std::make_shared<VarnConnection>();
  record->filterChain = std::make_shared<FilterChain>();
  record->filterChain->add(std::make_unique<Recorder>("a", log));
  // The test keeps its own reference to the record, which it needs below to call the chain
  // directly.
  VarnConn conn(record);  // never dialled: the session itself answers "bad connection"

  auto rows = conn.query(Context::background(), "select 1", {});
  EXPECT_EQ(log, std::vector<std::string>{"a query select 1"});
  ASSERT_FALSE(rows.ok());
  EXPECT_TRUE(sql::isBadConnection(rows.error()));

  // Whatever fails through the chain in a reset, the access layer is told to drop the session.
  Status reset = conn.resetSession(Context::background());
  ASSERT_FALSE(reset.ok());
  EXPECT_TRUE(sql::isBadConnection(reset.error()));

  // Operations this access layer does not offer still run every filter first.
  log.clear();
  // Goes to the chain itself, not through a method of conn; the recorder logs first and the
  // failure comes after it.
  EXPECT_FALSE(record->filterChain->VarnConnectionBegin(conn).ok());
  EXPECT_EQ(log, std::vector<std::string>{"a begin"});
}

}  // namespace
}  // namespace varn::driver
