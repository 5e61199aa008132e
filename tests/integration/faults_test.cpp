// Faults against the real varnlite: a session whose socket the server closes, a reply with a wrong
// check code, and a client that vanishes inside a transaction. The driver must report each one,
// the access layer must get past a dead connection, and the database must keep exactly what was
// committed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/connection.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/statement/statement_ops.h"
#include "tests/integration/varnlite_process.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn {
namespace {

using testing::VarnliteProcess;
using namespace std::chrono_literals;

std::string dsnFor(const VarnliteProcess& server) {
  return "varn://SYSDBA:SYSDBA@" + server.host() + ":" + std::to_string(server.port()) +
         "?svcConfPath=/nonexistent/varn_svc.conf";
}

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1);
    ASSERT_TRUE(driver::ensureRegistered().ok());
  }

  static VarnliteProcess startServer(std::vector<std::string> args) {
    auto server = VarnliteProcess::start(std::move(args));
    EXPECT_TRUE(server.running()) << server.failure();
    return server;
  }

  Result<std::unique_ptr<driver::VarnConn>> open(const VarnliteProcess& server) {
    VARN_ASSIGN_OR_RETURN(auto conn, driver_.open(dsnFor(server)));
    return std::unique_ptr<driver::VarnConn>(static_cast<driver::VarnConn*>(conn.release()));
  }

  static Result<sql::ExecResult> exec(driver::VarnConn& conn, std::string_view sql) {
    return driver::connectionExec(conn.record(), Context::background(), sql, {});
  }

  driver::VarnDriver driver_;
};

// The server closes the socket after a few replies: the call that meets the closed socket reports
// a communication error and its connection is dropped, and the pool's next call runs on a new one.
// Calls are repeated because how many requests one call takes is the driver's business. Without
// the reconnection filter (doSwitch 0) the error reaches the caller as it is; with it, the pool
// would run the read again at once.
TEST_F(FaultsTest, ClosedSocketFailsTheCallAndThePoolReplacesTheConnection) {
  auto server = startServer({"--fault-close-after", "4"});
  auto opened = sql::open("varn", dsnFor(server) + "&doSwitch=0");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  sql::DB db = std::move(opened).value();
  db.setMaxOpenConns(1);

  int succeeded = 0;
  std::optional<Error> lost;
  for (int i = 0; i < 10 && !lost; ++i) {
    std::int64_t one = 0;
    Status st = db.queryRow("select 1").scan(one);
    if (st.ok()) {
      ++succeeded;
    } else {
      lost = std::move(st).error();
    }
  }
  ASSERT_TRUE(lost.has_value());
  EXPECT_GE(succeeded, 1);
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(*lost)) << lost->message();
  EXPECT_EQ(db.stats().openConnections, 0);

  std::int64_t one = 0;
  Status retried = db.queryRow("select 1").scan(one);
  EXPECT_TRUE(retried.ok()) << retried.error().message();
  EXPECT_EQ(one, 1);
  EXPECT_EQ(db.stats().openConnections, 1);
  ASSERT_TRUE(db.close().ok());
}

struct CorruptCase {
  const char* name;
  std::vector<std::string> args;
};

// A reply that fails its check code ends the session on the client's side too: the stream can no
// longer be trusted to be in step.
TEST_F(FaultsTest, WrongCheckCodeFailsTheCallAndClosesTheConnection) {
  const std::vector<CorruptCase> cases = {
      {"header check byte", {"--fault-corrupt-reply", "1"}},
      {"CRC trailer", {"--fault-corrupt-reply", "1", "--crc-check", "on"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = startServer(c.args);
    auto conn = open(server);
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    auto failed = exec(**conn, "create table t (a int)");
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(failed.error())) << failed.error().message();
    EXPECT_FALSE((*conn)->isValid());
    EXPECT_TRUE((*conn)->record().access->closed());
    auto after = exec(**conn, "select 1");
    ASSERT_FALSE(after.ok());
    EXPECT_TRUE(errors::RUZE_CONNECTION_CLOSED.matches(after.error())) << after.error().message();
  }
}

// A scratch directory removed with the test.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("varn-faults-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

Result<std::int64_t> countRows(const VarnliteProcess& server, const std::string& where) {
  VARN_ASSIGN_OR_RETURN(sql::DB db, sql::open("varn", dsnFor(server)));
  std::int64_t n = -1;
  Status scanned = db.queryRow("select count(*) from orders where " + where).scan(n);
  (void)db.close();
  VARN_TRY(std::move(scanned));
  return n;
}

// A client that vanishes while its multi-row transaction is open loses nothing committed before
// it and leaves none of its uncommitted rows, in the running server and after a restart. The
// server is killed, not stopped, before the restart, so only what reached the file counts.
TEST_F(FaultsTest, ClientGoneMidTransactionKeepsCommittedRowsOnly) {
  TempDir dir;
  const std::string database = dir.file("orders.db");
  auto server = startServer({"--database", database});
  {
    auto conn = open(server);
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    for (const char* sql : {"create table orders (id int primary key, state varchar(10))", "begin",
                            "insert into orders values (1, 'kept'), (2, 'kept'), (3, 'kept')",
                            "commit", "begin", "insert into orders values (4, 'lost'), (5, 'lost')",
                            "update orders set state = 'lost' where id = 1",
                            "insert into orders values (6, 'lost'), (7, 'lost'), (8, 'lost')"}) {
      auto done = exec(**conn, sql);
      ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message();
    }
    // The client side goes away without ending its transaction.
    ASSERT_TRUE((*conn)->record().access->close().ok());
  }

  // The server notices, rolls back and frees the write lock: another session can write at once.
  auto writer = open(server);
  ASSERT_TRUE(writer.ok()) << writer.error().message();
  auto written = exec(**writer, "insert into orders values (9, 'kept')");
  ASSERT_TRUE(written.ok()) << written.error().message();
  ASSERT_TRUE((*writer)->close().ok());
  auto live = countRows(server, "state = 'kept'");
  ASSERT_TRUE(live.ok()) << live.error().message();
  EXPECT_EQ(*live, 4);

  EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
  auto restarted = startServer({"--database", database});
  auto kept = countRows(restarted, "state = 'kept'");
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ(*kept, 4);
  auto lost = countRows(restarted, "state = 'lost' or id between 4 and 8");
  ASSERT_TRUE(lost.ok()) << lost.error().message();
  EXPECT_EQ(*lost, 0);
}

}  // namespace
}  // namespace varn
