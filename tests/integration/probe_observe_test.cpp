// The real varn-probe with the call log and statistics switched on in the service file: the files
// hold its SQL and its statements once it has exited, and standard output is still one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "probe_process.h"
#include "varnlite_process.h"

namespace varn::testing {
namespace {

namespace fs = std::filesystem;

// Distinctive on purpose: the searches below must find it only if the password itself was written,
// which a password equal to the user name couldn't show.
constexpr const char* kPassword = "Pw_probe_5531";

// Every file in `dir`, one after the other.
std::string filesText(const fs::path& dir) {
  std::string text;
  // A directory that was never created gives empty text, so the caller's check fails with a
  // message instead of an exception from the iterator. Subdirectories aren't descended into.
  if (!fs::exists(dir)) return text;
  for (const auto& entry : fs::directory_iterator(dir)) text += readFile(entry.path().string());
  return text;
}

TEST(ProbeObserve, LogAndStatisticsFromTheServiceFileKeepTheOneLine) {
  auto server = VarnliteProcess::start({"--user", std::string("SYSDBA:") + kPassword});
  ASSERT_TRUE(server.running()) << server.failure();
  const fs::path dir = freshDir("observe");
  const fs::path conf = dir / "varn_svc.conf";
  std::ofstream(conf) << "LOG_LEVEL=sql\nLOG_DIR=" << (dir / "log").string()
                      << "\nSTAT_ENABLE=1\nSTAT_DIR=" << (dir / "stat").string() << "\n";

  // runProbe returns after the process has ended, so whatever it writes on exit is in the files
  // read below.
  const Outcome run = runProbe(
      {"-host", server.host(), "-port", std::to_string(server.port()), "-password", kPassword},
      {"VARN_SVC_PATH=" + conf.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_NE(run.out.find("|ok|"), std::string::npos) << run.out;

  const std::string log = filesText(dir / "log");
  EXPECT_NE(log.find("[SQL   - "), std::string::npos) << log;
  EXPECT_NE(log.find("[SQL]: SELECT CASE_SENSITIVE(); "), std::string::npos) << log;
  // The password was used for the login, yet must appear in neither the log nor the statistics.
  // The positive searches before each of these checks show that the text searched isn't empty.
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
  const std::string stat = filesText(dir / "stat");
  EXPECT_NE(stat.find("#top 100 high freq sql stat\n"), std::string::npos) << stat;
  EXPECT_NE(stat.find("|SELECT CASE_SENSITIVE()"), std::string::npos) << stat;
  EXPECT_EQ(stat.find(kPassword), std::string::npos) << stat;
  fs::remove_all(dir);
}

TEST(ProbeObserve, AnUnwritableLogDirectoryIsReportedOnStandardErrorOnly) {
  auto server = VarnliteProcess::start();
  ASSERT_TRUE(server.running()) << server.failure();
  const fs::path dir = freshDir("observe-blocked");
  // A regular file stands where a parent directory is needed, so creating `log` beneath it fails
  // even for root, whom permission bits wouldn't stop.
  const fs::path blocked = dir / "not-a-directory";
  std::ofstream(blocked) << "x";
  const fs::path conf = dir / "varn_svc.conf";
  std::ofstream(conf) << "LOG_LEVEL=sql\nLOG_DIR=" << (blocked / "log").string() << "\n";

  const Outcome run = runProbe(
      {"-host", server.host(), "-port", std::to_string(server.port()), "-password", "SYSDBA"},
      {"VARN_SVC_PATH=" + conf.string()});
  // Logging trouble must not disturb the result: the status is still 0 and the line still says ok,
  // while standard error names the path.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  EXPECT_NE(run.out.find("|ok|"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("not-a-directory"), std::string::npos) << run.err;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace varn::testing
