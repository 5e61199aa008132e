// An application's tracer against varnlite: told of each connect, query, exec and batch with the
// SQL, the argument kinds, the time and the error; and never of connections made without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varn/sql/sql.h"
#include "varn/trace.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn::driver {
namespace {

// Turns each callback into one line of text, so a test can compare the whole sequence, order
// included, with a literal list. Durations vary between runs, so they are only checked for not
// being negative and stay out of the text.
class Notes final : public Tracer {
 public:
  void start(const TraceEvent& event) override { seen.push_back("start " + describe(event)); }
  void end(const TraceEvent& event, std::chrono::nanoseconds duration,
           const Error* error) override {
    EXPECT_GE(duration.count(), 0);
    seen.push_back("end " + describe(event) + (error != nullptr ? " failed" : ""));
  }
  std::vector<std::string> seen;

 private:
  static std::string describe(const TraceEvent& event) {
    // Indexed by the operation's numeric value, so the order must match that enumeration; an
    // operation without an entry would read past the end.
    static const char* const kNames[] = {"connect", "query", "exec", "batch"};
    std::string text = kNames[static_cast<int>(event.operation)];
    // An event without SQL leaves just the name, as in "start connect"; a query with one integer
    // argument gives "start query select ? + 1 int64".
    if (!event.sql.empty()) text += " " + std::string(event.sql);
    for (const std::string& kind : event.argumentKinds) text += " " + kind;
    return text;
  }
};

class TraceSession : public testing::VarnliteSuite {
 protected:
  void SetUp() override {
    testing::VarnliteSuite::SetUp();
    ASSERT_TRUE(ensureRegistered().ok());
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
  }
  // setTracer is not tied to a database handle, so the tracer would outlast the test. The
  // untraced-connection test depends on starting without one.
  void TearDown() override { setTracer(nullptr); }

  Result<sql::DB> open() const {
    return sql::open("varn", "varn://SYSDBA:SYSDBA@" + server_->host() + ":" +
                                 std::to_string(server_->port()) + "?doSwitch=0");
  }
};

TEST_F(TraceSession, EachCallStartsAndEndsWithItsSqlKindsAndError) {
  auto notes = std::make_shared<Notes>();
  // Must come before the connection is made, since a connection made without a tracer stays
  // untraced.
  setTracer(notes);
  auto db = open();
  ASSERT_TRUE(db.ok()) << db.error().message();
  // With a single connection the list holds exactly one connect pair; a second connection would
  // add lines.
  db->setMaxOpenConns(1);
  ASSERT_TRUE(db->exec("create table TRACE_T(A INT, B VARCHAR(8))").ok());
  std::int64_t n = 0;
  ASSERT_TRUE(db->queryRow("select ? + 1", {std::int64_t{1}}).scan(n).ok());
  // Fails on purpose, to produce the one end event that carries an error.
  EXPECT_FALSE(db->exec("drop table NO_SUCH_TRACE_T").ok());
  auto insert = db->prepare("insert into TRACE_T values(?, ?)");
  ASSERT_TRUE(insert.ok()) << insert.error().message();
  // The second row binds a NULL, yet the expected line shows one pair of kinds, int64 and string,
  // for the whole batch: those of the first row.
  ASSERT_TRUE(insert->execBatch(Context::background(), {{1, "a"}, {2, sql::Value()}}).ok());
  ASSERT_TRUE(insert->close().ok());
  ASSERT_TRUE(db->close().ok());

  // Comparing the full list also shows that preparing and closing the statement add no events of
  // their own.
  EXPECT_EQ(notes->seen, (std::vector<std::string>{
                             "start connect",
                             "end connect",
                             "start exec create table TRACE_T(A INT, B VARCHAR(8))",
                             "end exec create table TRACE_T(A INT, B VARCHAR(8))",
                             "start query select ? + 1 int64",
                             "end query select ? + 1 int64",
                             "start exec drop table NO_SUCH_TRACE_T",
                             "end exec drop table NO_SUCH_TRACE_T failed",
                             "start batch insert into TRACE_T values(?, ?) int64 string",
                             "end batch insert into TRACE_T values(?, ?) int64 string",
                         }));
}

TEST_F(TraceSession, ConnectionsMadeWithoutATracerAreNeverTraced) {
  auto db = open();
  ASSERT_TRUE(db.ok()) << db.error().message();
  db->setMaxOpenConns(1);
  // The ping makes sure the connection exists before the tracer is set. With the limit of one, the
  // query below has to reuse it.
  ASSERT_TRUE(db->ping().ok());
  auto notes = std::make_shared<Notes>();
  setTracer(notes);
  std::int64_t n = 0;
  ASSERT_TRUE(db->queryRow("select 1").scan(n).ok());
  ASSERT_TRUE(db->close().ok());
  // Had the pool opened a new connection for the query, its connect and query events would appear
  // here.
  EXPECT_TRUE(notes->seen.empty());
}

}  // namespace
}  // namespace varn::driver
