// The call log below the filter: line formats and levels, masking, the rolling files and the
// writer's batching.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/config/process_settings.h"
#include "driver/observe/log/log_line.h"
#include "driver/observe/log/log_writer.h"
#include "driver/observe/rolling_file.h"

namespace varn::driver::observe {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A missing directory gives an empty list, so a test can ask before the writer has created it.
// Sorting is needed because directory iteration has no fixed order; with dates in the names, the
// older day comes first.
std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Taking the time as a parameter lets a test move to another day without waiting. The result is
// that of flush: false when the text did not reach a file.
bool put(RollingFile& file, std::string_view text, const std::string& dir,
         std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
  file.append(text);
  return file.flush(dir, now);
}

class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs side by side apart, and remove_all clears what an
    // earlier run with the same id may have left.
    dir_ = fs::temp_directory_path() /
           ("log-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    saved_ = observabilitySettings();
  }
  void TearDown() override {
    setObservabilitySettings(saved_);
    fs::remove_all(dir_);
  }
  // Ends in a slash because callers append a file name directly.
  std::string dir() const { return dir_.string() + "/"; }

  fs::path dir_;
  ObservabilitySettings saved_;
};

TEST(LogLine, DurationsReadTheShortWay) {
  // Units follow the size: 90500000000 ns is 90.5 s and reads 1m30.5s. A zero unit between two
  // others stays, as in 2h0m1s, and fractions lose their trailing zeros.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0s"},
      {850, "850ns"},
      {1500, "1.5µs"},
      {1500000, "1.5ms"},
      {2003000000, "2.003s"},
      {90500000000, "1m30.5s"},
      {7201000000000, "2h0m1s"},
      {-1500000, "-1.5ms"},
  };
  for (const auto& [ns, text] : cases) EXPECT_EQ(shortDuration(nanoseconds(ns)), text) << ns;
}

// Fills every section of the message; the null among the parameters covers the case where a value
// has no type name.
LogRecord queryRecord() {
  LogRecord r;
  r.source = "conn-0x1f";
  r.method = "queryCtx";
  r.addParam(sql::Value(std::int64_t{7}));
  r.addParam(sql::Value());
  r.addParam(sql::Value("x"));
  r.sql = "select A from T where B = ?";
  r.logSql = true;
  r.returnValue = "conn-0x1f, stmt-3, rows-1";
  r.usedTime = nanoseconds(1500000);
  return r;
}

TEST(LogLine, RecordMessageHasEverySection) {
  // The null parameter appears as nil in the list of types but as <nil> in the list of values.
  EXPECT_EQ(queryRecord().message(),
            "{ conn-0x1f } queryCtx(int64, nil, string): conn-0x1f, stmt-3, rows-1; "
            "[PARAMS]: 7, <nil>, x; [SQL]: select A from T where B = ?; [USED TIME]: 1.5ms");
  // With no source, return value or time set, those sections vanish along with their brackets and
  // labels, while the "; " after the parameters stays.
  LogRecord prepare;
  prepare.method = "prepareCtx";
  prepare.addParam(sql::Value("select 1"));
  prepare.sql = "select 1";  // not printed: logSql is off
  EXPECT_EQ(prepare.message(), "prepareCtx(string); [PARAMS]: select 1; ");
}

TEST(LogLine, LevelDecidesWhichRecordsAreWritten) {
  LogRecord ping;
  ping.method = "ping";
  // Differs from ping in the error alone, so the error must be what raises the tag to ERROR and
  // gets it written even at level 1.
  LogRecord failed = ping;
  failed.error = "Error -70019: closed";
  const auto now = std::chrono::system_clock::now();
  struct Case {
    const LogRecord* record;
    std::int32_t level;
    const char* tag;  // nullptr: no line
  };
  const LogRecord query = queryRecord();
  // A query needs level 3 and a plain ping level 4. Levels above the threshold keep writing, as
  // the query at 9 shows.
  const std::vector<Case> cases = {
      {&query, 1, nullptr},      {&query, 2, nullptr},      {&query, 3, "[SQL   - "},
      {&query, 9, "[SQL   - "},  {&ping, 3, nullptr},       {&ping, 4, "[INFO  - "},
      {&failed, 1, "[ERROR - "}, {&failed, 5, "[ERROR - "},
  };
  for (const Case& c : cases) {
    auto line = recordLine(*c.record, c.level, now);
    if (c.tag == nullptr) {
      EXPECT_FALSE(line) << c.record->method << " at " << c.level;
      continue;
    }
    // Ends the test if there is no line, since the checks below dereference it.
    ASSERT_TRUE(line) << c.record->method << " at " << c.level;
    EXPECT_TRUE(line->starts_with(c.tag)) << *line;
    EXPECT_TRUE(line->ends_with("\n")) << *line;
  }
  // The error goes on a second line of its own. Matching from the closing bracket onwards keeps
  // the time of day out of the comparison.
  auto error = recordLine(failed, 1, now);
  EXPECT_TRUE(error->ends_with("]ping(); \nError -70019: closed\n")) << *error;
}

// Passwords are masked where they stand (after IDENTIFIED BY, in every form, and the old one after
// REPLACE), in the statement, the arguments and the error; the same letters anywhere else stay.
TEST(LogLine, PasswordsAreMaskedWhereTheyStandAndNowhereElse) {
  struct Case {
    std::string_view sql;
    std::string_view logged;
  };
  // The first row must come through unchanged: SYSDBA appears there as a schema name and as a
  // literal, not after IDENTIFIED BY. In the row with the comment, the later 'identified by'
  // literal must stay as well.
  for (const Case& c : {
           Case{"select V from SYSDBA.T1 where v <> 'SYSDBA'",
                "select V from SYSDBA.T1 where v <> 'SYSDBA'"},
           Case{"alter user U identified by \"S3cret!\"; create user V IDENTIFIED  BY pw2",
                "alter user U identified by ******; create user V IDENTIFIED  BY ******"},
           Case{"ALTER USER U IDENTIFIED BY 'new one' REPLACE old!pw;",
                "ALTER USER U IDENTIFIED BY ****** REPLACE ******;"},
           Case{"create user W identified /* c */ by pw!2#x; select 'identified by'",
                "create user W identified /* c */ by ******; select 'identified by'"},
           Case{"create user X identified by values 'HASH'",
                "create user X identified by values ******"},
           Case{"create user Y identified by pw3 default tablespace MAIN",
                "create user Y identified by ****** default tablespace MAIN"},
           // Unreadable as SQL (an open quote): the pattern still finds the password.
           Case{"create user Z identified by pw4 comment 'x",
                "create user Z identified by ****** comment 'x"},
       }) {
    SCOPED_TRACE(c.sql);
    LogRecord r;
    r.method = "prepareCtx";
    r.addParam(sql::Value(std::string(c.sql)));
    r.sql = std::string(c.sql);
    r.logSql = true;
    // Here the statement sits inside other text, so masking has to work when the string does not
    // begin with SQL.
    r.error = "Error -2106: near " + std::string(c.sql);
    auto line = recordLine(r, 3, std::chrono::system_clock::now());
    ASSERT_TRUE(line);
    // The "; " right after the expected text matters: letters of a password left behind the mask
    // would break the match.
    EXPECT_NE(line->find("[PARAMS]: " + std::string(c.logged) + "; "), std::string::npos) << *line;
    EXPECT_NE(line->find("[SQL]: " + std::string(c.logged) + "; "), std::string::npos) << *line;
    EXPECT_NE(line->find("\nError -2106: near " + std::string(c.logged)), std::string::npos)
        << *line;
  }
}

TEST_F(LogFiles, NewFileEachDayAndPastTheSizeLimitInACreatedDirectory) {
  RollingFile file("varn_go", ".log");
  // The odd nanosecond count is there to be recognised again as the last part of the file name.
  const auto day1 = std::chrono::sys_days(std::chrono::year_month_day(
                        std::chrono::year(2024), std::chrono::month(5), std::chrono::day(1))) +
                    std::chrono::hours(12) + nanoseconds(123456789);
  ASSERT_TRUE(put(file, "one\n", dir(), day1));
  EXPECT_EQ(fs::path(file.path()).filename(), "varn_go_2024-05-01_123456789.log");
  struct stat st {};
  ASSERT_EQ(::stat(file.path().c_str(), &st), 0);
  // The mask drops the file type bits; what remains is read and write for the owner and nothing
  // for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::status(dir_).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE(put(file, "two\n", dir(), day1 + std::chrono::minutes(1)));
  // A minute later on the same day the text goes into the file already open.
  EXPECT_EQ(filesIn(dir_).size(), 1u);

  // The next local day, whatever the zone: 24 hours later.
  ASSERT_TRUE(put(file, "three\n", dir(), day1 + std::chrono::hours(24)));
  EXPECT_TRUE(fs::path(file.path()).filename().string().starts_with("varn_go_2024-05-02_"));

  const std::string full = file.path();
  // One byte past the limit, so the next flush has to move to a new file although the day has not
  // changed.
  fs::resize_file(full, RollingFile::kMaxBytes + 1);  // sparse: cheap to make
  // The extra nanosecond gives the new file a different name: the suffix goes from 123456789 to
  // 123456790.
  ASSERT_TRUE(put(file, "four\n", dir(), day1 + std::chrono::hours(24) + nanoseconds(1)));
  EXPECT_NE(file.path(), full);

  const auto files = filesIn(dir_);
  // One file for the first day and two for the second. The test stops on any other count, as
  // files[0] is read next.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(readAll(files[0]), "one\ntwo\n");
  EXPECT_EQ(readAll(file.path()), "four\n");
}

TEST_F(LogFiles, NoDirectoryOrAFailedCreationKeepsTheTextAndSaysSoOnStandardError) {
  RollingFile file("varn_go", ".log");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(put(file, "kept\n", ""));
  fs::create_directories(dir_);
  const std::string blocked = dir() + "not-a-dir";
  // An ordinary file stands where a directory is wanted, so creating the directory fails whatever
  // rights the test runs with.
  std::ofstream(blocked) << "x";
  EXPECT_FALSE(put(file, "kept\n", blocked + "/"));
  EXPECT_FALSE(put(file, "kept\n", blocked + "/"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Reported once, though retried.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // The single line names the blocked path, so the earlier flush with an empty directory failed
  // without reporting a line.
  EXPECT_NE(err.find("not-a-dir"), std::string::npos) << err;

  // Without a file the text waits, but only so much of it.
  const std::string line(1023, 'x');
  // Each line is 1023 characters plus a newline, 1024 bytes, so the loop offers about ten lines
  // more than the limit holds.
  for (std::size_t i = 0; i < RollingFile::kMaxPending / 1024 + 10; ++i) file.append(line + "\n");
  EXPECT_FALSE(file.flush(""));
  // Together the two bounds say that the overflow is dropped but the buffer is not emptied
  // altogether.
  EXPECT_LE(file.pending(), RollingFile::kMaxPending);
  EXPECT_GT(file.pending(), 0u);
}

TEST_F(LogFiles, WriterFlushesAFullBatchBeforeTakingTheNextLine) {
  ObservabilitySettings settings = observabilitySettings();
  settings.logLevel = 3;
  settings.logDir = dir();
  settings.logFlushFreq = 3600 * 1000;  // no idle flush during the test
  setObservabilitySettings(settings);
  // The batch size of 3 is what makes the fourth line the trigger.
  LogWriter writer(3);
  for (int i = 1; i <= 4; ++i) writer.submit("line " + std::to_string(i) + "\n");
  // The fourth line makes the writer write the first three; it stays in memory.
  std::string text;
  // The batch is written while the test goes on, so it polls for up to 2000 times 5 ms, about ten
  // seconds. It waits for text, not for a file, because a new file can be seen while still empty.
  for (int i = 0; i < 2000 && text.empty(); ++i) {
    const auto files = filesIn(dir_);
    if (!files.empty()) text = readAll(files[0]);
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(text, "line 1\nline 2\nline 3\n");
  // The file is read straight afterwards without waiting, so flush must not return before the
  // fourth line is written.
  writer.flush();
  EXPECT_EQ(readAll(filesIn(dir_).at(0)), "line 1\nline 2\nline 3\nline 4\n");
}

TEST_F(LogFiles, ShutdownWritesWhatIsQueuedAndLaterLinesDirectly) {
  ObservabilitySettings settings = observabilitySettings();
  settings.logLevel = 1;
  settings.logDir = dir();
  settings.logFlushFreq = 3600 * 1000;
  setObservabilitySettings(settings);
  // Two lines never fill a batch of 100 and the idle flush is an hour away, which leaves shutdown
  // as the step that writes them.
  LogWriter writer(100);
  writer.submit("a\n");
  writer.submit("b\n");
  writer.shutdown();
  // No flush follows, so this line has to be in the file when submit returns, and in the same file
  // as the first two.
  writer.submit("c\n");
  const auto files = filesIn(dir_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(readAll(files[0]), "a\nb\nc\n");
}

}  // namespace
}  // namespace varn::driver::observe
