// The probe's output formats and thresholds, from reports built by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "probe/formats.h"
#include "probe/output.h"

namespace varn::probe {
namespace {

using sql::Time;

// A healthy server's report: PELTRAN5 at 67.58% of 384 MB, 25 of 1000 sessions.
Report healthy() {
  Options o;
  o.host = "db1";
  o.port = "5236";
  Report r = reportHeader(o);
  // One day to the second after lastAnalyzed below, which is where the 86400 seconds of statistics
  // age in the JSON and Prometheus tests come from.
  r.checkedAt = Time::fromCivil({2026, 12, 15, 9, 30, 0, 0});
  r.durationSeconds = 0.0125;
  Measurements& v = r.values;
  v.lastAnalyzed = Time::fromCivil({2026, 12, 14, 9, 30, 0, 0});
  v.lastAnalyzedTable = "SYSDBA.T1";
  v.statistics = "SYSDBA.T1 @ 2026-12-14 09:30:00";
  v.caseSensitive = "1";
  v.charset = "1";
  v.sessionLimit = 1000;
  v.sessions = 25;
  v.sessionUsePercent = 2.5;
  v.tablespaceTotalMb = 384;
  // 259.5 of 384 is 67.578%, given below as 67.58. The percentage is a field of its own, and the
  // renderers print it instead of working it out from the sizes, so change the three together.
  v.tablespaceUsedMb = 259.5;
  v.tablespaceUsedPercent = 67.58;
  v.autoExtend = "YES";
  return r;
}

// A failed run with the awkward parts on purpose: an IPv6 host without brackets, and an error text
// holding a line feed and a tab that the one-line formats must flatten.
Report unreachable() {
  Options o;
  o.host = "::1";
  o.port = "1";
  o.portNumber = 1;
  Report r = failedReport(o, "Error 6001: refused\n\tdial address: [::1]:1");
  r.durationSeconds = 0.5;
  return r;
}

// Levels as the command line gives them.
Thresholds levels(std::optional<std::string> warning, std::optional<std::string> critical) {
  // A text that parseRange refuses leaves its level unset without failing the test, so pass only
  // valid ranges between 0 and 100 here.
  Thresholds t;
  if (warning) t.warning = parseRange(*warning, 0, 100).range;
  if (critical) t.critical = parseRange(*critical, 0, 100).range;
  return t;
}

// The host, port and user in the rendered text come from the report, so the defaults left in these
// options do not show up in the expected strings.
Options withFormat(Format format) {
  Options o;
  o.format = format;
  return o;
}

TEST(ProbeFormatsTest, LineIsTheClassicLine) {
  EXPECT_EQ(render(healthy(), withFormat(Format::Line)).text,
            "db1:5236|SYSDBA|ok|SYSDBA.T1 @ 2026-12-14 09:30:00|1|1|1000|25|2.5%|PELTRAN5|384.0|"
            "259.5|67.6%|YES\n");
  // An unset measurement prints as N/A, while a percentage that is set but is not a number prints
  // as NaN%. Resetting all values and putting two back shows both in one line.
  Report sparse = healthy();
  sparse.values = Measurements();
  sparse.values.statistics = "未定期收集";
  sparse.values.tablespaceUsedPercent = std::nan("");
  EXPECT_EQ(renderLine(sparse),
            "db1:5236|SYSDBA|ok|未定期收集|N/A|N/A|N/A|N/A|N/A|PELTRAN5|N/A|N/A|NaN%|N/A\n");
  // The error takes the place of the status and the statistics text, so this line has 13 fields
  // where a healthy one has 14. The line feed and the tab become one space each, hence the two
  // spaces after "refused".
  const Output error = render(unreachable(), withFormat(Format::Line));
  EXPECT_EQ(error.text,
            "::1:1|SYSDBA|错误:Error 6001: refused  dial address: [::1]:1|N/A|N/A|N/A|N/A|N/A|"
            "PELTRAN5|N/A|N/A|N/A|N/A\n");
  // The line format exits with 0 even for a failed run; the Nagios format gives 2 for the same
  // report.
  EXPECT_EQ(error.exitStatus, 0);
}

TEST(ProbeFormatsTest, NagiosStatesAndPerfdata) {
  // The text is compared as a prefix of the output. A case that ends in a line feed pins the whole
  // line, and one that stops earlier leaves the performance data unchecked.
  struct Case {
    const char* what;
    Report report;
    Thresholds tablespace, sessions;
    std::string text;
    int status;
  };
  // Both sizes stay known here, so the expected UNKNOWN shows that a threshold needs the
  // percentage itself and does not fall back on the sizes.
  Report noPercent = healthy();
  noPercent.values.tablespaceUsedPercent.reset();
  // The measured figures stay in the report and only the name is empty. That alone must drop the
  // tablespace from the summary, the performance data and the threshold check: 67.58% would
  // otherwise be above the warning level of 60.
  Report offTablespace = healthy();
  offTablespace.tablespace = "";
  // The cases with a problem use substr(10) to cut the leading "db1:5236: ", which is 10
  // characters long, because the server is then already named before the problem. A change of host
  // or port here changes that number.
  const std::string okSummary =
      "db1:5236: tablespace PELTRAN5 67.6% used (259.5 of 384.0 MB), sessions 25 of 1000 (2.5%)";
  const Case cases[] = {
      {"healthy, no thresholds",
       healthy(),
       {},
       {},
       "VARN OK - " + okSummary +
           " | tablespace_used_percent=67.58%;;;0;100 tablespace_used=259.5MB;;;0;384 "
           "tablespace_total=384MB;;;0 sessions=25;;;0;1000 session_use_percent=2.5%;;;0;100 "
           "time=0.0125s;;;0\n",
       0},
      {"below both levels", healthy(), levels("70", "90"), levels("2.5", "5"),
       "VARN OK - " + okSummary +
           " | tablespace_used_percent=67.58%;70;90;0;100 tablespace_used=259.5MB;;;0;384 "
           "tablespace_total=384MB;;;0 sessions=25;;;0;1000 session_use_percent=2.5%;2.5;5;0;100 "
           "time=0.0125s;;;0\n",
       0},
      {"tablespace warning",
       healthy(),
       levels("60", "90"),
       {},
       "VARN WARNING - db1:5236: tablespace PELTRAN5 use 67.6% above 60%; " + okSummary.substr(10),
       1},
      {"critical wins over warning", healthy(), levels("60", "90"), levels("1", "2"),
       "VARN CRITICAL - db1:5236: tablespace PELTRAN5 use 67.6% above 60%; session use 2.5% "
       "above 2%; " +
           okSummary.substr(10),
       2},
      {"percent unknown",
       noPercent,
       levels("60", std::nullopt),
       {},
       "VARN UNKNOWN - db1:5236: tablespace PELTRAN5 use unknown; tablespace PELTRAN5 N/A used "
       "(259.5 of 384.0 MB), sessions 25 of 1000 (2.5%)",
       3},
      {"no tablespace measured",
       offTablespace,
       levels("60", "90"),
       {},
       "VARN OK - db1:5236: sessions 25 of 1000 (2.5%) | sessions=25;;;0;1000 "
       "session_use_percent=2.5%;;;0;100 time=0.0125s;;;0\n",
       0},
      {"unreachable",
       unreachable(),
       levels("60", "90"),
       {},
       "VARN CRITICAL - ::1:1: Error 6001: refused  dial address: [::1]:1 | time=0.5s;;;0\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options o = withFormat(Format::Nagios);
    o.tablespaceUse = c.tablespace;
    o.sessionUse = c.sessions;
    const Output out = render(c.report, o);
    EXPECT_EQ(out.text.substr(0, c.text.size()), c.text);
    // The first line feed must also be the last character, so an error text cannot spread over a
    // second line.
    EXPECT_EQ(out.text.find('\n'), out.text.size() - 1);
    // Exactly one bar may appear, since it divides the message from the performance data; failed
    // and unknown results have one too.
    EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '|'), 1);
    EXPECT_EQ(out.exitStatus, c.status);
  }
}

TEST(ProbeFormatsTest, JsonNamesEveryFieldAndReflectsThresholds) {
  Options o = withFormat(Format::Json);
  // 67.58 lies above 60 and below 90, so the state is "warning". The exit status stays 0 all the
  // same: in JSON the verdict is in the document.
  o.tablespaceUse = levels("60", "90");
  const Output out = render(healthy(), o);
  EXPECT_EQ(out.exitStatus, 0);
  EXPECT_EQ(out.text.find('\n'), out.text.size() - 1);
  const auto j = nlohmann::json::parse(out.text);
  EXPECT_EQ(j["status"], "ok");
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_EQ(j["host"], "db1");
  EXPECT_EQ(j["port"], 5236);
  EXPECT_EQ(j["statistics"], "SYSDBA.T1 @ 2026-12-14 09:30:00");
  EXPECT_EQ(j["last_analyzed"], "2026-12-14T09:30:00Z");
  EXPECT_EQ(j["statistics_age_seconds"], 86400);
  EXPECT_EQ(j["statistics_stale"], false);
  EXPECT_EQ(j["session_limit"], 1000);
  // JSON carries the measured numbers unrounded, such as 67.58 below, while the problem text uses
  // the one-decimal form 67.6%.
  EXPECT_EQ(j["session_use_percent"], 2.5);
  EXPECT_EQ(j["tablespace_used_percent"], 67.58);
  EXPECT_EQ(j["auto_extend"], "YES");
  EXPECT_EQ(j["state"], "warning");
  EXPECT_EQ(j["problems"], nlohmann::json({"tablespace PELTRAN5 use 67.6% above 60%"}));
  // 0.0125 seconds times 1000.
  EXPECT_EQ(j["duration_ms"], 12.5);

  // A byte that is not valid UTF-8 is replaced so that the document still parses. The line feed at
  // the end of the error survives, unlike in the line format, because JSON can escape it.
  Report broken = unreachable();
  broken.error = std::string("bad \xff byte\n");
  const auto e = nlohmann::json::parse(render(broken, o).text);
  EXPECT_EQ(e["status"], "error");
  EXPECT_EQ(e["error"], "bad \xef\xbf\xbd byte\n");  // U+FFFD for the broken byte
  // A failed run is critical whatever the thresholds say, with no percentage to compare.
  EXPECT_EQ(e["state"], "critical");
  EXPECT_EQ(e["tablespace"], "PELTRAN5");
  for (const char* key : {"statistics", "session_limit", "tablespace_used_mb", "auto_extend",
                          "statistics_stale", "statistics_age_seconds"}) {
    EXPECT_TRUE(e[key].is_null()) << key;
  }
}

TEST(ProbeFormatsTest, PrometheusExposition) {
  Report r = healthy();
  // Quotes and backslashes are special inside a label value, so each gets a backslash before it in
  // the expected text.
  r.tablespace = "TS \"1\"\\";
  // A measurement that is unset has no metric at all, not even HELP and TYPE lines: no session
  // limit appears below.
  r.values.sessionLimit.reset();
  // Sizes are converted from MB to bytes with 1048576 bytes to the MB: 384 gives 402653184 and
  // 259.5 gives 272105472.
  EXPECT_EQ(
      render(r, withFormat(Format::Prometheus)).text,
      "# HELP varn_up Whether the server answered and its checks ran (1) or not (0).\n"
      "# TYPE varn_up gauge\n"
      "varn_up{host=\"db1\",port=\"5236\"} 1\n"
      "# HELP varn_probe_duration_seconds How long the probe ran.\n"
      "# TYPE varn_probe_duration_seconds gauge\n"
      "varn_probe_duration_seconds{host=\"db1\",port=\"5236\"} 0.0125\n"
      "# HELP varn_sessions Sessions open on the server.\n"
      "# TYPE varn_sessions gauge\n"
      "varn_sessions{host=\"db1\",port=\"5236\"} 25\n"
      "# HELP varn_statistics_age_seconds Time since the latest table analysis.\n"
      "# TYPE varn_statistics_age_seconds gauge\n"
      "varn_statistics_age_seconds{host=\"db1\",port=\"5236\"} 86400\n"
      "# HELP varn_tablespace_size_bytes Size of the tablespace's data files.\n"
      "# TYPE varn_tablespace_size_bytes gauge\n"
      "varn_tablespace_size_bytes{host=\"db1\",port=\"5236\",tablespace=\"TS \\\"1\\\"\\\\\"} "
      "402653184\n"
      "# HELP varn_tablespace_used_bytes Space used in the tablespace.\n"
      "# TYPE varn_tablespace_used_bytes gauge\n"
      "varn_tablespace_used_bytes{host=\"db1\",port=\"5236\",tablespace=\"TS \\\"1\\\"\\\\\"} "
      "272105472\n");
  // A failed run still produces a valid exposition with varn_up at 0 and the duration. The other
  // metrics are left out, since a 0 would read as a measurement.
  EXPECT_EQ(renderPrometheus(unreachable()),
            "# HELP varn_up Whether the server answered and its checks ran (1) or not (0).\n"
            "# TYPE varn_up gauge\n"
            "varn_up{host=\"::1\",port=\"1\"} 0\n"
            "# HELP varn_probe_duration_seconds How long the probe ran.\n"
            "# TYPE varn_probe_duration_seconds gauge\n"
            "varn_probe_duration_seconds{host=\"::1\",port=\"1\"} 0.5\n");
}

// The watchdog ends the process with its own status when the deadline passes, and stays silent
// when the run claimed the output first.
TEST(ProbeWatchdogDeathTest, EndsTheProcessOnlyWhenTheOutputIsStillFree) {
  using namespace std::chrono_literals;
  // The statement runs in a child process. Status 2 can come only from the watchdog, as the child
  // itself would sleep for 10 seconds and then leave with 9.
  EXPECT_EXIT(
      {
        OutputGate gate;
        const Watchdog watchdog(gate, std::chrono::steady_clock::now() + 50ms, "late\n", 2);
        std::this_thread::sleep_for(10s);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(2), "");
  // The gate is claimed before the watchdog starts, so there is no race for it. The sleep must
  // stay well beyond the 10 ms deadline, or status 7 would prove nothing about a watchdog that
  // found the gate taken.
  EXPECT_EXIT(
      {
        OutputGate gate;
        ASSERT_TRUE(gate.claim());
        const Watchdog watchdog(gate, std::chrono::steady_clock::now() + 10ms, "late\n", 2);
        std::this_thread::sleep_for(200ms);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace varn::probe
