// Deadlines against the real varnlite: a context that ends while a call waits for the server ends
// the call at once with kind Canceled, whatever level the call is made at, closes the session it
// was using, and the pool's next call runs on a fresh one. The server answers every request after
// login late, so that each call is still waiting when its context ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace varn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How late the server answers, and how long a context gives a call: the context always ends
// first. The server's late reply is a success, so a call that ends canceled was cut short by its
// context; no clock is read to tell.
constexpr auto kReplyDelay = 600ms;
constexpr auto kDeadline = 100ms;

class DeadlineTest : public testing::VarnliteSuite {
 public:
  static void SetUpTestSuite() {
    startServer({"--fault-delay-ms", std::to_string(kReplyDelay.count()), "--rows-per-page", "10"});
  }

 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    ASSERT_TRUE(driver::ensureRegistered().ok());
    auto opened = sql::open("varn", dsn());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_.emplace(std::move(opened).value());
    db_->setMaxOpenConns(1);
  }
  void TearDown() override {
    if (db_) (void)db_->close();
  }

  static std::string dsn(const std::string& options = "") {
    return "varn://SYSDBA:SYSDBA@" + server_->host() + ":" + std::to_string(server_->port()) +
           (options.empty() ? "" : "?" + options);
  }

  // The canceled call's connection is gone; the next call opens and uses a fresh one.
  void expectPoolRecovers() {
    EXPECT_EQ(db_->stats().openConnections, 0);
    std::int64_t one = 0;
    Status next = db_->queryRow("select 1").scan(one);
    EXPECT_TRUE(next.ok()) << next.error().message();
    EXPECT_EQ(one, 1);
    EXPECT_EQ(db_->stats().openConnections, 1);
  }

  std::optional<sql::DB> db_;
};

void expectCanceled(const std::optional<Error>& error) {
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), ErrorKind::Canceled) << error->message();
}

TEST_F(DeadlineTest, StatementCallsEndCanceled) {
  ASSERT_TRUE(db_->exec("create table DEADLINE_T (N int)").ok());
  struct Case {
    const char* name;
    std::function<std::optional<Error>(const sql::Stmt&, const Context&)> call;
  };
  auto errorOf = [](const auto& result) -> std::optional<Error> {
    if (result.ok()) return std::nullopt;
    return result.error();
  };
  const Case cases[] = {
      {"query", [&](const sql::Stmt& s, const Context& ctx) { return errorOf(s.query(ctx, {1})); }},
      {"exec", [&](const sql::Stmt& s, const Context& ctx) { return errorOf(s.exec(ctx, {1})); }},
      {"batch",
       [&](const sql::Stmt& s, const Context& ctx) {
         return errorOf(s.execBatch(ctx, {{1}, {2}}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stmt = db_->prepare(std::string(c.name) == "query" ? "select N from DEADLINE_T where N > ?"
                                                            : "insert into DEADLINE_T values (?)");
    ASSERT_TRUE(stmt.ok()) << stmt.error().message();
    const Context ctx = Context::background().withTimeout(kDeadline);
    expectCanceled(c.call(*stmt, ctx));
    EXPECT_EQ(db_->stats().openConnections, 0);
  }
  expectPoolRecovers();
}

TEST_F(DeadlineTest, LaterPageFetchEndsCanceled) {
  const Context ctx = Context::background().withCancel();
  auto rows = db_->query(ctx,
                         "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C "
                         "WHERE X < 25) SELECT X FROM C");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(rows->next()) << i;  // the first page
  std::jthread canceller([&ctx] {
    std::this_thread::sleep_for(kDeadline);
    ctx.cancel();
  });
  EXPECT_FALSE(rows->next());
  expectCanceled(rows->err());
  EXPECT_EQ(rows->err()->message(), "context canceled");
  expectPoolRecovers();
}

// Connecting through a group of two dead endpoints pauses after each pass; the caller's deadline
// ends the walk in the middle of a pause.
TEST_F(DeadlineTest, ConnectingThroughAGroupEndsCanceledInAPause) {
  const testing::RefusingLoopbackPort refusing;
  const std::string dead = "127.0.0.1:" + std::to_string(refusing.port());
  auto opened = sql::open("varn", "varn://SYSDBA:SYSDBA@grp?grp=(" + dead + "," + dead +
                                      ")&switchTimes=3&switchInterval=10000");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  const auto started = Clock::now();
  Status pinged = opened->pingContext(Context::background().withTimeout(300ms));
  ASSERT_FALSE(pinged.ok());
  expectCanceled(pinged.error());
  // A walk that sat out its pause would be canceled too, only later: it ends well before the
  // ten seconds of the first pause, however slow the machine.
  EXPECT_LT(Clock::now() - started, 10s);
}

}  // namespace
}  // namespace varn
