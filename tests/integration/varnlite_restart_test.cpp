// varnlite as a developer runs it: on a database file of its own, restarted with the same
// options, its log in a file that logrotate moves away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/varnlite_process.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varn/version.h"

namespace varn {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runVarnlite;
using testing::VarnliteProcess;

// Runs the real varnlite binary against files in a fresh temporary directory and checks what
// survives restarts, failed starts and SIGHUP. Each test builds its files and options through the
// fixture, starts a server as a local object, and then looks at it from outside: by SQL through
// the client driver, by its log or standard error, and by its exit status. Signals are handled
// asynchronously, so a test polls for the matching log line before it checks the effect. The
// server objects are locals of the test bodies, so they are gone before the directory is deleted.
class VarnliteRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver::ensureRegistered().ok());
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/varnlite-restart-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error_code, remove_all reports failure without throwing, so cleanup can't fail a
    // test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string file(const std::string& name, const std::string& content = {}) const {
    const fs::path path = dir_ / name;
    // Empty content writes nothing, so file(name) alone just builds a path and leaves an existing
    // file untouched. Otherwise the old content is replaced, and the temporary stream is closed at
    // the end of this statement, before the path is handed to a server.
    if (!content.empty()) std::ofstream(path) << content;
    return path.string();
  }

  static std::string dsn(const VarnliteProcess& server) {
    return "varn://SYSDBA:SYSDBA@" + server.host() + ":" + std::to_string(server.port()) +
           "?svcConfPath=/nonexistent";
  }

  static Result<std::int64_t> count(const VarnliteProcess& server, const std::string& sql) {
    // A failed open returns here as an error result instead of failing the test, which lets a
    // caller treat refusal as an expected outcome.
    VARN_ASSIGN_OR_RETURN(auto db, sql::open("varn", dsn(server)));
    std::int64_t n = -1;
    // The status is kept rather than returned at once, so that the connection is closed after a
    // failed query too.
    Status scanned = db.queryRow(sql).scan(n);
    (void)db.close();
    VARN_TRY(std::move(scanned));
    return n;
  }

  // Waits until the server's log file holds `text`.
  static bool logged(const std::string& path, const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // readFile gives an empty string for a file it can't read, so a log that doesn't exist yet
    // just counts as not written.
    while (readFile(path).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  fs::path dir_;
};

TEST_F(VarnliteRestartTest, SeedsANewDatabaseOnceAndKeepsItsDataAcrossRestarts) {
  const std::vector<std::string> args = {
      "--database", file("dev.db"), "--seed-sql",
      file("seed.sql",
           "CREATE TABLE ITEMS(ID INT PRIMARY KEY, NAME VARCHAR(20));\n"
           "INSERT INTO ITEMS VALUES(1, 'seeded');\n")};
  // The seed has ID 1 and start n inserts ID n + 1, so three starts add 2, 3 and 4 without a key
  // clash. A lost database would show up as too few 'added' rows in the second or third round.
  for (int start = 1; start <= 3; ++start) {
    auto server = VarnliteProcess::start(args);
    ASSERT_TRUE(server.running()) << "start " << start << ": " << server.failure();
    auto seeded = count(server, "select count(*) from ITEMS where NAME = 'seeded'");
    ASSERT_TRUE(seeded.ok()) << seeded.error().message();
    EXPECT_EQ(*seeded, 1) << "start " << start;
    auto db = sql::open("varn", dsn(server));
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec("insert into ITEMS values(?, 'added')", {start + 1}).ok());
    (void)db->close();
    auto added = count(server, "select count(*) from ITEMS where NAME = 'added'");
    ASSERT_TRUE(added.ok()) << added.error().message();
    EXPECT_EQ(*added, start);
    // stop() waits for the exit, so the next round opens the database file only after this server
    // has ended. A server killed by SIGTERM instead of shutting down itself would give 128 + 15 =
    // 143 here.
    EXPECT_EQ(server.stop(SIGTERM), 0);
  }
}

TEST_F(VarnliteRestartTest, AFailedSeedLeavesNoDatabaseBehind) {
  const std::string database = file("dev.db");
  // The first statement is valid and the second names a table that doesn't exist, so the failure
  // comes when part of the seed has already run.
  const std::string seed =
      file("seed.sql", "CREATE TABLE A(I INT);\nINSERT INTO MISSING VALUES(1);\n");
  auto failed = runVarnlite({"--port", "0", "--database", database, "--seed-sql", seed});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.out.empty()) << failed.out;
  EXPECT_NE(failed.err.find("MISSING"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(database));

  // Once the script is mended, the next start makes the database from scratch.
  file("seed.sql", "CREATE TABLE A(I INT);\nINSERT INTO A VALUES(1);\n");
  // `seed` still holds the right path, because file() rewrote the script in place.
  auto server = VarnliteProcess::start({"--database", database, "--seed-sql", seed});
  ASSERT_TRUE(server.running()) << server.failure();
  auto rows = count(server, "select count(*) from A");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ(*rows, 1);
}

TEST_F(VarnliteRestartTest, HangupReopensTheLogFileForRotation) {
  const std::string log = file("varnlite.log");
  auto server = VarnliteProcess::start({"--log-file", log});
  ASSERT_TRUE(server.running()) << server.failure();
  ASSERT_TRUE(logged(log, "listening on"));
  EXPECT_EQ(server.errorOutput().find("listening on"), std::string::npos);

  const std::string rotated = log + ".1";
  // A rename changes only the name: the server's open descriptor still refers to the moved file
  // until it reopens its log.
  fs::rename(log, rotated);
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  // Waiting for this line at the old path matters: a session opened before the reopening could
  // still be logged into the rotated file.
  ASSERT_TRUE(logged(log, "SIGHUP: log file reopened"));
  // The server goes on serving, and logs into the new file only.
  auto one = count(server, "select 1");
  ASSERT_TRUE(one.ok()) << one.error().message();
  // This wait must come before the next check, since the line would be missing from the rotated
  // file anyway if it had not been written yet.
  ASSERT_TRUE(logged(log, "session 1 from"));
  EXPECT_EQ(readFile(rotated).find("session 1 from"), std::string::npos);
  // The mask leaves the nine permission bits, which must be exactly 0600 on the file the server
  // created anew.
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(server.stop(SIGTERM), 0);
  EXPECT_NE(readFile(log).find("stopping on SIGTERM"), std::string::npos);
}

// The TLS context is made once, not per connection, so a renewed certificate is taken on SIGHUP;
// a broken one is refused there and the one loaded before stays in use.
TEST_F(VarnliteRestartTest, HangupLoadsARenewedTlsCertificate) {
  auto makeCertificate = [&](const std::string& name) {
    // Both certificates are self-signed with the same subject and address and differ in their
    // keys, so trusting one doesn't make the other acceptable.
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
        "-subj /CN=varnlite -addext subjectAltName=IP:127.0.0.1 -keyout " +
        file(name + ".key") + " -out " + file(name + ".pem") + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  };
  ASSERT_TRUE(makeCertificate("first"));
  ASSERT_TRUE(makeCertificate("second"));
  // The server is given only the fixed server.pem and server.key paths, so renewal means replacing
  // their content. Without overwrite_existing the second install would throw.
  auto install = [&](const std::string& name) {
    fs::copy_file(file(name + ".pem"), file("server.pem"), fs::copy_options::overwrite_existing);
    fs::copy_file(file(name + ".key"), file("server.key"), fs::copy_options::overwrite_existing);
  };
  // Whether a session over TLS opens when the client trusts only `name`'s certificate.
  auto opensTrusting = [&](const VarnliteProcess& server, const std::string& name) {
    ::setenv("SSL_CERT_FILE", file(name + ".pem").c_str(), 1);
    // The client runs inside this process, so the variable set here reaches its TLS library. The
    // result is stored first so that the variable is removed again before returning.
    auto one = count(server, "select 1");
    ::unsetenv("SSL_CERT_FILE");
    return one.ok();
  };
  install("first");
  const std::string log = file("varnlite.log");
  auto server = VarnliteProcess::start({"--tls-mode", "4", "--tls-cert", file("server.pem"),
                                        "--tls-key", file("server.key"), "--log-file", log});
  ASSERT_TRUE(server.running()) << server.failure();
  EXPECT_TRUE(opensTrusting(server, "first"));

  install("second");
  EXPECT_TRUE(opensTrusting(server, "first"));  // until told, the server keeps what it loaded
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_TRUE(logged(log, "SIGHUP: TLS certificate and key loaded again"));
  // The two checks belong together: refusal alone could also mean a server that is down, and the
  // success that follows rules that out.
  EXPECT_FALSE(opensTrusting(server, "first"));
  EXPECT_TRUE(opensTrusting(server, "second"));

  // Only the certificate is overwritten; server.key keeps the second key.
  file("server.pem", "-----BEGIN CERTIFICATE-----\nnot a certificate\n");
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  ASSERT_TRUE(logged(log, "TLS goes on with the certificate loaded before"));
  EXPECT_TRUE(opensTrusting(server, "second"));
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(VarnliteRestartTest, HangupWithoutALogFileIsLoggedAndIgnored) {
  auto server = VarnliteProcess::start({});
  ASSERT_TRUE(server.running()) << server.failure();
  ASSERT_EQ(::kill(server.pid(), SIGHUP), 0);
  // logged() needs a path, and standard error is reachable only through errorOutput(), hence a
  // polling loop of its own. On timeout it just ends, and the check after it reports the failure
  // with the output.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.errorOutput().find("SIGHUP") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(server.errorOutput().find("SIGHUP"), std::string::npos) << server.errorOutput();
  // The default action of SIGHUP ends a process, so an answered query shows that the signal was
  // handled.
  auto one = count(server, "select 1");
  ASSERT_TRUE(one.ok()) << one.error().message();
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(VarnliteRestartTest, CommandLineAnswersLikeOtherTools) {
  auto version = runVarnlite({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("varnlite ") + VARN_VERSION_STRING + "\n");

  // The help text names the default database where the manual page does.
  auto help = runVarnlite({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--log-level", "--log-file", "/dev/shm"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.out.find("in memory"), std::string::npos);

  // A bad option value exits with 2, while a valid command line whose start fails, as with the log
  // path below, exits with 1.
  EXPECT_EQ(runVarnlite({"--log-level", "loud"}).status, 2);
  auto unwritable = runVarnlite({"--port", "0", "--log-file", "/nonexistent/dir/v.log"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("/nonexistent/dir/v.log"), std::string::npos) << unwritable.err;

  // At level error the start's lines stay out of the log; the readiness line still comes first.
  auto quiet = VarnliteProcess::start({"--log-level", "error"});
  ASSERT_TRUE(quiet.running()) << quiet.failure();
  EXPECT_EQ(quiet.stop(SIGTERM), 0);
  // Read after stop(), when the server has ended and can't add any more output.
  EXPECT_EQ(quiet.errorOutput().find("listening on"), std::string::npos) << quiet.errorOutput();
}

}  // namespace
}  // namespace varn
