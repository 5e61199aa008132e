#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "varnlite_process.h"

namespace varn::testing {
namespace {

// Waits until the server closes the connection: read gives end of file.
bool closedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 20000) != 1) return false;
  char c;
  return ::read(fd, &c, 1) == 0;
}

TEST(VarnliteShell, ServesOnAnEphemeralPortAndStopsOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    auto server = VarnliteProcess::start();
    ASSERT_TRUE(server.running()) << server.failure();
    EXPECT_EQ(server.host(), "127.0.0.1");
    EXPECT_GT(server.port(), 0);

    // Several clients at once, each on its own session.
    std::vector<int> clients;
    for (int i = 0; i < 4; ++i) {
      int fd = connectTcp(server.host(), server.port());
      ASSERT_GE(fd, 0);
      clients.push_back(fd);
    }
    // Every session waits for its startup request until the server stops and ends it.
    auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.errorOutput().find("session 4 from") == std::string::npos &&
           std::chrono::steady_clock::now() < waitUntil) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(server.stop(signal), 0);
    for (int fd : clients) {
      EXPECT_TRUE(closedByServer(fd));
      ::close(fd);
    }
    std::string log = server.errorOutput();
    EXPECT_NE(log.find("session 4"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    EXPECT_EQ(connectTcp(server.host(), server.port()), -1);  // the listener is gone
  }
}

TEST(VarnliteShell, AccountsAndTheirPasswordsStayOutOfTheLog) {
  auto server = VarnliteProcess::start({"--user", "OPS:Tops3cret", "--host", "localhost"});
  ASSERT_TRUE(server.running()) << server.failure();
  EXPECT_EQ(server.stop(SIGTERM), 0);
  EXPECT_EQ(server.errorOutput().find("Tops3cret"), std::string::npos);
}

TEST(VarnliteShell, RefusesToStartWhenItCannotServeSafely) {
  auto exposed = runVarnlite({"--host", "0.0.0.0", "--port", "0"});
  EXPECT_EQ(exposed.status, 2);
  EXPECT_TRUE(exposed.out.empty());
  EXPECT_NE(exposed.err.find("--user"), std::string::npos) << exposed.err;

  auto unknown = runVarnlite({"--colour", "blue"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("--colour"), std::string::npos) << unknown.err;

  auto first = VarnliteProcess::start();
  ASSERT_TRUE(first.running()) << first.failure();
  auto taken = runVarnlite({"--port", std::to_string(first.port())});
  EXPECT_EQ(taken.status, 1);
  EXPECT_TRUE(taken.out.empty());
  EXPECT_NE(taken.err.find("listen"), std::string::npos) << taken.err;

  auto noDirectory = runVarnlite({"--port", "0", "--database", "/nonexistent/dir/v.db"});
  EXPECT_EQ(noDirectory.status, 1);
  EXPECT_NE(noDirectory.err.find("database"), std::string::npos) << noDirectory.err;
}

TEST(VarnliteShell, HelpPrintsUsage) {
  auto help = runVarnlite({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--without"), std::string::npos);
}

}  // namespace
}  // namespace varn::testing
