// The real varn-probe binary: streams, exit statuses and the shape of its line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "varnlite_process.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the probe with `args` (already shell-quoted) and collects both streams.
Outcome runProbe(const std::string& args) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("probe-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cmd = std::string(VARN_PROBE_PATH) + " " + args + " >" +
                          (dir / "out").string() + " 2>" + (dir / "err").string();
  Outcome o;
  const int raw = std::system(cmd.c_str());
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = varn::testing::readFile(dir / "out");
  o.err = varn::testing::readFile(dir / "err");
  std::filesystem::remove_all(dir);
  return o;
}

TEST(ProbeCliTest, HelpGoesToStandardOutputWithStatusZero) {
  for (const char* flag : {"-h", "-help", "--help"}) {
    Outcome o = runProbe(flag);
    EXPECT_EQ(o.status, 0) << flag;
    EXPECT_NE(o.out.find("tablespace name for autoextend check (default \"PELTRAN5\")"),
              std::string::npos);
    EXPECT_EQ(o.err, "");
  }
}

TEST(ProbeCliTest, BadOptionsExitTwoWithUsageOnStandardErrorOnly) {
  for (const char* args : {"-pasword=hunter2", "-pasword hunter2", "-port"}) {
    Outcome o = runProbe(args);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_EQ(o.out, "") << args;
    EXPECT_NE(o.err.find("Usage of varn-probe:"), std::string::npos) << args;
    EXPECT_EQ(o.err.find("hunter2"), std::string::npos) << args;
  }
}

TEST(ProbeCliTest, UnreachableServerGivesOneErrorLineAndStatusZero) {
  const varn::testing::RefusingLoopbackPort refusing;
  ASSERT_NE(refusing.port(), 0);
  Outcome o = runProbe("-host 127.0.0.1 -port " + std::to_string(refusing.port()) +
                       " -user probe -password 'hunter2|x' -tablespace ' ts '");
  EXPECT_EQ(o.status, 0);
  ASSERT_FALSE(o.out.empty());
  EXPECT_EQ(o.out.find('\n'), o.out.size() - 1);
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '|'), 12);  // 13 fields
  EXPECT_EQ(o.out.rfind("127.0.0.1:", 0), 0u);
  EXPECT_NE(o.out.find("|probe|错误:"), std::string::npos);
  EXPECT_NE(o.out.find("|N/A|TS|N/A|N/A|N/A|N/A\n"), std::string::npos);
  EXPECT_EQ(o.out.find("hunter2"), std::string::npos);
  EXPECT_EQ(o.err.find("hunter2"), std::string::npos);
}

}  // namespace
