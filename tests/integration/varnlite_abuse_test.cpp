// varnlite against clients that misbehave: the session limit, connections that never log in,
// sessions that go quiet, password guessing, oversized requests before login, SQL that reaches for
// the host's files, and text meant to forge log lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/handshake.h"
#include "driver/protocol/message.h"
#include "driver/protocol/tcp.h"
#include "tests/integration/varnlite_suite.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"

namespace varn::testing {
namespace {

using namespace std::chrono_literals;

// varnlite's codes for the refusals under test.
constexpr std::int32_t kLoginRefused = -2501;
constexpr std::int32_t kNotAllowed = -6006;
constexpr std::int32_t kTooManySessions = -6007;
constexpr std::int32_t kLoginThrottled = -6008;
constexpr std::int32_t kTooLarge = -6012;

std::string dsnOf(const VarnliteProcess& server, const std::string& credentials = "SYSDBA:SYSDBA") {
  return "varn://" + credentials + "@" + server.host() + ":" + std::to_string(server.port()) +
         "?svcConfPath=/nonexistent/varn_svc.conf";
}

// A TCP connection to the server from `from`, one of the loopback addresses; -1 on failure.
int connectFrom(const VarnliteProcess& server, const char* from) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(server.port());
  ::inet_pton(AF_INET, server.host().c_str(), &remote.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server closes the connection within `within`: a read gives end of file.
bool closedByServer(int fd, std::chrono::milliseconds within) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// A request of any command with a body of our choosing.
class RawRequest : public protocol::Message {
 public:
  RawRequest(protocol::Access& access, std::uint16_t command, std::vector<std::uint8_t> body)
      : Message(access, command), body_(std::move(body)) {}
  Status encodeBody() override {
    buffer().appendBytes(body_);
    return okStatus();
  }

 private:
  std::vector<std::uint8_t> body_;
};

// One connection driven a step at a time with the driver's own handshake code.
class Client {
 public:
  explicit Client(const VarnliteProcess& server, const char* from = "127.0.0.1")
      : access_(std::make_unique<protocol::TcpStream>(connectFrom(server, from))) {
    options_.compress = 1;  // the server decides; this only says the client can
  }
  Status startup() {
    VARN_ASSIGN_OR_RETURN(startup_, protocol::startup(access_, options_));
    return okStatus();
  }
  Status login(const std::string& user, const std::string& password) {
    options_.user = user;
    options_.password = password;
    auto reply = protocol::login(access_, options_, startup_);
    if (!reply.ok()) return std::move(reply).error();
    return okStatus();
  }
  // The whole handshake, key agreement included.
  Status logIn(const std::string& user, const std::string& password) {
    options_.user = user;
    options_.password = password;
    auto reply = protocol::handshake(access_, options_);
    if (!reply.ok()) return std::move(reply).error();
    return okStatus();
  }
  Status send(std::uint16_t command, std::vector<std::uint8_t> body) {
    RawRequest request(access_, command, std::move(body));
    return access_.exchange(request);
  }

 private:
  protocol::HandshakeOptions options_;
  protocol::StartupReply startup_;
  protocol::Access access_;
};

std::int32_t codeOf(const Status& status) {
  return status.ok() ? 0 : status.error().code();
}

// Waits until the server's log holds `text`; its readiness check, not a sleep. The bound only
// matters when the line never comes, so it is generous: a loaded machine running sanitized
// builds has taken more than 10 s to inflate a request and log the refusal.
bool logShows(const VarnliteProcess& server, const std::string& text,
              std::chrono::milliseconds within = 60s) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (server.errorOutput().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class VarnliteLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(driver::ensureRegistered().ok()); }
};

TEST_F(VarnliteLimitsTest, ALoginPastTheSessionLimitIsRefusedAndAClosedSessionFreesItsPlace) {
  auto server = VarnliteProcess::start({"--max-sessions", "2"});
  ASSERT_TRUE(server.running()) << server.failure();
  Client waiting(server);  // has not logged in, so holds no place
  ASSERT_TRUE(waiting.startup().ok());
  auto first = std::make_unique<Client>(server);
  Client second(server);
  ASSERT_TRUE(first->logIn("SYSDBA", "SYSDBA").ok());
  ASSERT_TRUE(second.logIn("SYSDBA", "SYSDBA").ok());
  Client third(server);
  Status refused = third.logIn("SYSDBA", "SYSDBA");
  ASSERT_EQ(codeOf(refused), kTooManySessions) << refused.error().message();
  EXPECT_NE(refused.error().text().find("too many sessions"), std::string::npos);
  // The refused connection is closed, not left to try again.
  Status again = third.login("SYSDBA", "SYSDBA");
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(again.error())) << again.error().message();

  // A session that ends gives its place back as soon as the server sees it go.
  first.reset();
  Status admitted = Client(server).logIn("SYSDBA", "SYSDBA");
  for (auto until = std::chrono::steady_clock::now() + 10s;
       codeOf(admitted) == kTooManySessions && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    admitted = Client(server).logIn("SYSDBA", "SYSDBA");
  }
  EXPECT_TRUE(admitted.ok()) << admitted.error().message();
}

TEST_F(VarnliteLimitsTest, AConnectionThatDoesNotLogInIsClosedAtTheLoginDeadline) {
  auto server = VarnliteProcess::start({"--login-timeout", "1"});
  ASSERT_TRUE(server.running()) << server.failure();
  Client started(server);
  ASSERT_TRUE(started.startup().ok());  // the deadline covers the whole handshake
  int silent = connectTcp(server.host(), server.port());
  ASSERT_GE(silent, 0);
  EXPECT_TRUE(closedByServer(silent, 10s));
  ::close(silent);
  Status late = started.login("SYSDBA", "SYSDBA");
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(late.error())) << late.error().message();
  EXPECT_TRUE(logShows(server, "no login within 1 s"));
  EXPECT_TRUE(Client(server).logIn("SYSDBA", "SYSDBA").ok());
}

TEST_F(VarnliteLimitsTest, IdleConnectionsCannotCrowdOutANewClient) {
  auto server = VarnliteProcess::start({});
  ASSERT_TRUE(server.running()) << server.failure();
  // More silent connections than the server lets wait for login: the oldest make room.
  std::vector<int> silent;
  for (int i = 0; i < 80; ++i) {
    int fd = connectTcp(server.host(), server.port());
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  ASSERT_TRUE(logShows(server, "session 80 from"));
  auto db = sql::open("varn", dsnOf(server));
  ASSERT_TRUE(db.ok()) << db.error().message();
  auto one = db->queryRow("select 1 from DUAL");
  std::int64_t value = 0;
  EXPECT_TRUE(one.scan(value).ok());
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(closedByServer(silent.front(), 10s));
  EXPECT_TRUE(logShows(server, "connections wait to log in"));
  for (int fd : silent) ::close(fd);
}

TEST_F(VarnliteLimitsTest, AnIdleSessionIsClosedAfterTheIdleTimeoutButNotAWorkingOne) {
  // Every reply after login takes the server longer than the idle timeout to make.
  auto server = VarnliteProcess::start({"--idle-timeout", "1", "--fault-delay-ms", "1500"});
  ASSERT_TRUE(server.running()) << server.failure();
  Client client(server);
  ASSERT_TRUE(client.logIn("SYSDBA", "SYSDBA").ok());
  Status answered = client.send(77, {});  // an unknown command: an error reply, 1.5 s late
  EXPECT_EQ(codeOf(answered), -6004) << answered.error().message();
  ASSERT_TRUE(logShows(server, "idle for 1 s, closing"));
  Status after = client.send(77, {});
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(after.error())) << after.error().message();
}

// The server's peak resident memory, from /proc, in bytes.
std::int64_t peakMemory(const VarnliteProcess& server) {
  std::ifstream in("/proc/" + std::to_string(server.pid()) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// SELECT ... WHERE 1 IN (0, 1, 2, ...) of about `bytes` bytes.
std::string inList(std::size_t bytes) {
  std::string sql = "select count(*) from DUAL where 1 in (0";
  for (int i = 1; sql.size() < bytes; ++i) sql += "," + std::to_string(i);
  return sql + ")";
}

TEST_F(VarnliteLimitsTest, OversizedStatementsAndRequestsAreRefusedWithoutBeingHeld) {
  auto server =
      VarnliteProcess::start({"--max-sql-size", "65536", "--max-request-size", "1048576"});
  ASSERT_TRUE(server.running()) << server.failure();
  auto db = sql::open("varn", dsnOf(server));
  ASSERT_TRUE(db.ok()) << db.error().message();
  struct Case {
    std::size_t bytes;
    const char* says;
  };
  // Past the text limit only; far past it, refused on the request's length; past the request
  // limit too.
  for (const Case& c : {Case{100 << 10, "max-sql-size"}, Case{512 << 10, "max-sql-size"},
                        Case{4 << 20, "max-request-size"}}) {
    SCOPED_TRACE(c.bytes);
    auto rows = db->query(inList(c.bytes));
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().code(), kTooLarge) << rows.error().message();
    EXPECT_NE(rows.error().text().find(c.says), std::string::npos) << rows.error().text();
    std::int64_t one = 0;
    EXPECT_TRUE(db->queryRow(inList(60 << 10)).scan(one).ok());  // the session goes on
    EXPECT_EQ(one, 1);
  }
  // A request past the limit that carries no statement.
  Client client(server);
  ASSERT_TRUE(client.logIn("SYSDBA", "SYSDBA").ok());
  Status sent = client.send(protocol::command::kExecute, std::vector<std::uint8_t>(2 << 20));
  EXPECT_EQ(codeOf(sent), kTooLarge);
  EXPECT_NE(sent.error().text().find("max-request-size"), std::string::npos);
}

TEST_F(VarnliteLimitsTest, AHugeInListCostsTheServerNoMemory) {
  auto server = VarnliteProcess::start({});
  ASSERT_TRUE(server.running()) << server.failure();
  auto db = sql::open("varn", dsnOf(server));
  ASSERT_TRUE(db.ok()) << db.error().message();
  ASSERT_TRUE(db->ping().ok());
  const std::int64_t before = peakMemory(server);
  auto rows = db->query(inList(64 << 20));
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().code(), kTooLarge) << rows.error().message();
  EXPECT_LT(peakMemory(server) - before, std::int64_t{16} << 20);
}

TEST_F(VarnliteLimitsTest, RefusesToStartWithMoreSessionsThanItCanOpenFilesFor) {
  auto run = runVarnlite({"--port", "0", "--max-sessions", "1000000"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("open files"), std::string::npos) << run.err;
}

class VarnliteLoginTest : public VarnliteLimitsTest {};

// The processor time the server has used, from /proc.
double cpuSeconds(const VarnliteProcess& server) {
  std::ifstream in("/proc/" + std::to_string(server.pid()) + "/stat");
  std::string line;
  std::getline(in, line);
  // The fields after the command name, which ends at the last ')': utime and stime are the 12th
  // and 13th of them.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i >= 12) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits until `condition` holds; the bound only matters when it never does.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = 60s) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

constexpr const char* kEndlessQuery =
    "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C) SELECT count(*) FROM C";

// A client whose endless query runs on the server until it is cancelled: the driver then closes
// the connection, which is how the protocol cancels.
class EndlessQuery {
 public:
  EndlessQuery(const VarnliteProcess& server) : ctx_(Context::background().withCancel()) {
    auto db = sql::open("varn", dsnOf(server));
    if (!db.ok()) return;
    db_.emplace(std::move(db).value());
    const double before = cpuSeconds(server);
    thread_ = std::thread([this] { (void)db_->queryRow(ctx_, kEndlessQuery).scan(count_); });
    // Running once the server burns a processor second that nothing else would.
    running_ = eventually([&] { return cpuSeconds(server) > before + 1.0; });
  }
  ~EndlessQuery() { cancel(); }
  bool running() const { return running_; }
  void cancel() {
    ctx_.cancel();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Context ctx_;
  std::optional<sql::DB> db_;
  std::thread thread_;
  std::int64_t count_ = 0;
  bool running_ = false;
};

std::int64_t sessionsOf(sql::DB& db) {
  std::int64_t n = -1;
  (void)db.queryRow("select count(*) from V$SESSIONS").scan(n);
  return n;
}

TEST(VarnliteAbandonedTest, AStatementWhoseClientLeftStopsAndFreesItsSession) {
  ASSERT_TRUE(driver::ensureRegistered().ok());
  auto server = VarnliteProcess::start({"--max-sessions", "3"});
  ASSERT_TRUE(server.running()) << server.failure();
  auto watcher = sql::open("varn", dsnOf(server));
  ASSERT_TRUE(watcher.ok()) << watcher.error().message();
  ASSERT_EQ(sessionsOf(*watcher), 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // More abandoned queries than the server has places for: each must give its place back.
    EndlessQuery first(server), second(server);
    ASSERT_TRUE(first.running() && second.running());
    first.cancel();
    second.cancel();
    EXPECT_TRUE(eventually([&] { return sessionsOf(*watcher) == 1; }));
  }
  EXPECT_TRUE(logShows(server, "the connection ended, its statement is stopped"));
  // Stopped, not left running unseen: the server's processor time stands still while the
  // watcher's own queries are served.
  const double idle = cpuSeconds(server);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(sessionsOf(*watcher), 1);
  EXPECT_LT(cpuSeconds(server) - idle, 1.0);
}

TEST(VarnliteAbandonedTest, SigtermInterruptsARunningStatementAndExits) {
  ASSERT_TRUE(driver::ensureRegistered().ok());
  auto server = VarnliteProcess::start({});
  ASSERT_TRUE(server.running()) << server.failure();
  EndlessQuery query(server);
  ASSERT_TRUE(query.running());
  EXPECT_EQ(server.stop(SIGTERM), 0);
  EXPECT_NE(server.errorOutput().find("its statement is stopped"), std::string::npos)
      << server.errorOutput();
}

TEST_F(VarnliteLoginTest, AFailedLoginEndsTheSession) {
  // Without key agreement, so that the bare login exchange can be repeated.
  auto server = VarnliteProcess::start({"--public-key", "off"});
  ASSERT_TRUE(server.running()) << server.failure();
  Client client(server);
  ASSERT_TRUE(client.startup().ok());
  EXPECT_EQ(codeOf(client.login("SYSDBA", "guess1")), kLoginRefused);
  Status second = client.login("SYSDBA", "SYSDBA");
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(second.error())) << second.error().message();
}

TEST_F(VarnliteLoginTest, FailuresDelayTheirAccountFromTheirAddressAloneAndAreLoggedOncePerBurst) {
  // The delay doubles with each failure until the pair's next turn lies past the deadline.
  auto server = VarnliteProcess::start(
      {"--login-timeout", "1", "--user", "SYSDBA:SYSDBA", "--user", "APP:app"});
  ASSERT_TRUE(server.running()) << server.failure();
  const char* guesser = "127.0.0.2";
  int failures = 0;
  std::int32_t code = kLoginRefused;
  for (; failures < 10 && code == kLoginRefused; ++failures) {
    code = codeOf(Client(server, guesser).logIn("SYSDBA", "guess" + std::to_string(failures)));
  }
  ASSERT_EQ(code, kLoginThrottled);
  EXPECT_GE(failures, 4);
  Status throttled = Client(server, guesser).logIn("SYSDBA", "SYSDBA");
  ASSERT_EQ(codeOf(throttled), kLoginThrottled);
  EXPECT_NE(throttled.error().text().find("too many failed logins"), std::string::npos);
  EXPECT_TRUE(Client(server, "127.0.0.3").logIn("SYSDBA", "SYSDBA").ok());
  EXPECT_TRUE(Client(server, guesser).logIn("APP", "app").ok());

  std::string log = server.errorOutput();
  auto first = log.find("login refused for SYSDBA from 127.0.0.2");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("login refused", first + 1), std::string::npos) << log;
}

TEST_F(VarnliteLoginTest, GuessingLoopsKeepNoOtherAccountOut) {
  auto server = VarnliteProcess::start({"--user", "SYSDBA:SYSDBA", "--user", "APP:app"});
  ASSERT_TRUE(server.running()) << server.failure();
  std::atomic<bool> done{false};
  std::atomic<int> guesses{0};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 4; ++i) {
    guessers.emplace_back([&] {
      while (!done.load()) {
        (void)Client(server).logIn("SYSDBA", "guess" + std::to_string(guesses++));
      }
    });
  }
  // The guessers have been refused, so the throttle is at work, before the real logins start.
  ASSERT_TRUE(logShows(server, "login refused for SYSDBA"));
  int refused = 0;
  for (int i = 0; i < 18; ++i) refused += Client(server).logIn("APP", "app").ok() ? 0 : 1;
  done.store(true);
  for (auto& t : guessers) t.join();
  EXPECT_EQ(refused, 0);
}

TEST_F(VarnliteLoginTest, ClientTextCannotForgeLogLines) {
  auto server = VarnliteProcess::start({});
  ASSERT_TRUE(server.running()) << server.failure();
  const std::string user = "EVIL\nvarnlite INFO session 9: ADMIN logged in\x1b[2J";
  EXPECT_EQ(codeOf(Client(server).logIn(user, "x")), kLoginRefused);
  std::string log = server.errorOutput();
  EXPECT_NE(log.find(R"(EVIL\nvarnlite INFO session 9: ADMIN logged in\x1B[2J)"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("\nvarnlite INFO session 9"), std::string::npos) << log;
}

TEST_F(VarnliteLoginTest, RequestsBeforeLoginMustBeSmall) {
  auto server = VarnliteProcess::start({"--compress", "1"});
  ASSERT_TRUE(server.running()) << server.failure();
  {
    // 32 MiB of zeros: a few dozen KiB on the wire, far past what a login may inflate to.
    Client bomb(server);
    ASSERT_TRUE(bomb.startup().ok());
    Status sent = bomb.send(protocol::command::kLogin, std::vector<std::uint8_t>(32 << 20));
    EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(sent.error())) << sent.error().message();
  }
  EXPECT_TRUE(logShows(server, "output too large")) << server.errorOutput();
  {
    // A login frame past the limit on the wire, incompressible.
    Client large(server);
    ASSERT_TRUE(large.startup().ok());
    std::vector<std::uint8_t> noise(100 << 10);
    std::uint32_t x = 12345;
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    Status sent = large.send(protocol::command::kLogin, std::move(noise));
    EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(sent.error())) << sent.error().message();
  }
  EXPECT_TRUE(logShows(server, "before login"));
  EXPECT_TRUE(Client(server).logIn("SYSDBA", "SYSDBA").ok());
}

// Statements that would reach the host's files, each refused with its reason.
class VarnliteHostGuardTest : public VarnliteSuite {
 protected:
  void SetUp() override {
    VarnliteSuite::SetUp();
    ASSERT_TRUE(driver::ensureRegistered().ok());
    auto db = sql::open("varn", dsnOf(*server_));
    ASSERT_TRUE(db.ok()) << db.error().message();
    db_.emplace(std::move(db).value());
  }
  std::optional<sql::DB> db_;
};

TEST_F(VarnliteHostGuardTest, StatementsThatReachTheHostAreNotAllowed) {
  const std::string file = "/tmp/varnlite-guard-" + std::to_string(::getpid()) + ".db";
  struct Case {
    std::string sql;
    std::string says;
  };
  const Case cases[] = {
      {"ATTACH DATABASE '" + file + "' AS X", "ATTACH"},
      {"VACUUM INTO '" + file + "'", "ATTACH"},
      {"VACUUM", "ATTACH"},
      {"DETACH DATABASE main", "DETACH"},
      {"select load_extension('/tmp/libnothing.so')", "load_extension"},
      {"PRAGMA journal_mode = DELETE", "journal_mode"},
      {"PRAGMA locking_mode = EXCLUSIVE", "locking_mode"},
      {"PRAGMA writable_schema = ON", "writable_schema"},
      {"PRAGMA temp_store_directory = '/tmp'", "temp_store_directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto done = db_->exec(c.sql);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), kNotAllowed) << done.error().message();
    EXPECT_NE(done.error().text().find(c.says), std::string::npos) << done.error().text();
    EXPECT_NE(done.error().text().find("not allowed"), std::string::npos) << done.error().text();
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  // Reading settings, describing tables and a session's own switches stay available.
  for (const char* query : {"PRAGMA journal_mode", "PRAGMA table_info(DUAL)"}) {
    SCOPED_TRACE(query);
    auto rows = db_->query(query);
    EXPECT_TRUE(rows.ok()) << rows.error().message();
  }
  auto own = db_->exec("PRAGMA foreign_keys = ON");
  EXPECT_TRUE(own.ok()) << own.error().message();
}

TEST(VarnliteFilesTest, TheDatabaseAndItsCompanionsAreForItsOwnerAlone) {
  ASSERT_TRUE(driver::ensureRegistered().ok());
  const auto dir =
      std::filesystem::temp_directory_path() / ("varnlite-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string database = (dir / "v.db").string();
  {
    auto server = VarnliteProcess::start({"--database", database});
    ASSERT_TRUE(server.running()) << server.failure();
    auto db = sql::open("varn", dsnOf(server));
    ASSERT_TRUE(db.ok()) << db.error().message();
    ASSERT_TRUE(db->exec("create table T(A int)").ok());
    for (const char* suffix : {"", "-wal", "-shm"}) {
      SCOPED_TRACE(suffix);
      struct stat st {};
      ASSERT_EQ(::stat((database + suffix).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varn::testing
