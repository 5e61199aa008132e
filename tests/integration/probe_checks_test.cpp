// The checks beyond the battery, as -checks selects them, against a real varnlite: their figures
// and timing in each machine format, a check the server cannot serve reported unavailable beside
// the others, and several hosts in one run. ProbeLiveViews needs the live session and instance
// columns of the catalogue (SQL_TEXT, LAST_RECV_TIME, TRX_ID, START_TIME, ARCH_LAG).
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "probe_process.h"
#include "varn/context.h"
#include "varn/sql/sql.h"
#include "varn/varn.h"
#include "varnlite_suite.h"

namespace {

using varn::testing::Outcome;
using varn::testing::runProbe;

// The checks of one JSON report by name.
std::map<std::string, nlohmann::json> checksOf(const nlohmann::json& report) {
  return report["checks"].get<std::map<std::string, nlohmann::json>>();
}

class ProbeChecksTest : public varn::testing::VarnliteSuite {
 protected:
  // A standby destination for the archive check; the names the gate hides stand for columns an
  // older server lacks, whatever this varnlite serves. The demo's storage rows give the battery
  // figures of its own.
  static void SetUpTestSuite() {
    startServer(
        {"--standby", "127.0.0.1:1", "--without", "START_TIME,ARCH_LAG", "--demo-catalogue", "on"});
  }
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> all = {
        "-host", "127.0.0.1", "-port", std::to_string(server_->port()), "-password", "SYSDBA"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
};

TEST_F(ProbeChecksTest, JsonReportsEachCheckWithItsTimeAndUnavailableOnesBesideTheRest) {
  const Outcome o =
      runProbe(args({"-format", "json", "-checks", "session_states,version,uptime,archive,query",
                     "-query", "SELECT COUNT(1) FROM V$SESSIONS"}));
  ASSERT_EQ(o.status, 0) << o.err;
  const auto report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report["status"], "ok");
  EXPECT_EQ(report["tablespace_used_mb"], 259.5);  // the battery's figures stand
  auto checks = checksOf(report);
  ASSERT_EQ(checks.size(), 6u) << o.out;
  for (const char* ok : {"battery", "session_states", "version", "query:custom"}) {
    EXPECT_EQ(checks[ok]["status"], "ok") << ok << ": " << checks[ok];
    EXPECT_GE(checks[ok]["duration_ms"].get<double>(), 0) << ok;
  }
  for (const char* missing : {"uptime", "archive"}) {
    EXPECT_EQ(checks[missing]["status"], "unavailable") << checks[missing];
    EXPECT_TRUE(checks[missing]["values"].empty());
  }
  EXPECT_EQ(checks["query:custom"]["values"]["query_value.custom"], 1);
  EXPECT_FALSE(checks["version"]["values"]["version"].get<std::string>().empty());
  double sessions = 0;
  for (const auto& [key, value] : checks["session_states"]["values"].items()) {
    if (key.starts_with("sessions_by_state.")) sessions += value.get<double>();
  }
  EXPECT_EQ(sessions, 1);
  EXPECT_EQ(report["state"], "unknown");
}

TEST_F(ProbeChecksTest, PrometheusCarriesSuccessAndDurationPerCheck) {
  const Outcome o = runProbe(args({"-format", "prometheus", "-checks", "version,uptime"}));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string labels = "host=\"127.0.0.1\",port=\"" + std::to_string(server_->port()) + "\"";
  for (const std::string& line : {
           "varn_up{" + labels + "} 1\n",
           "varn_check_success{" + labels + ",check=\"battery\"} 1\n",
           "varn_check_success{" + labels + ",check=\"version\"} 1\n",
           "varn_check_success{" + labels + ",check=\"uptime\"} 0\n",
           "varn_check_duration_seconds{" + labels + ",check=\"uptime\"} ",
           "varn_version_info{" + labels + ",version=\"",
       }) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\nin:\n" << o.out;
  }
  EXPECT_EQ(o.out.find("varn_uptime_seconds"), std::string::npos);
}

// A check the server cannot serve is UNKNOWN by the plugin rules, its reason in the summary and
// the battery's perfdata still there; thresholds of either range form judge as usual.
TEST_F(ProbeChecksTest, NagiosNamesTheUnavailableCheckAndKeepsThePerfdata) {
  const Outcome unknown = runProbe(args({"-format", "nagios", "-checks", "archive"}));
  EXPECT_EQ(unknown.status, 3);
  EXPECT_EQ(unknown.out.rfind("VARN UNKNOWN - 127.0.0.1:", 0), 0u) << unknown.out;
  EXPECT_NE(unknown.out.find("check archive unavailable: "), std::string::npos) << unknown.out;
  EXPECT_NE(unknown.out.find("| tablespace_used_percent=67.58%"), std::string::npos);

  struct Case {
    std::vector<std::string> levels;
    int status;
    std::string problem;
  } cases[] = {
      {{"-warning", "10:80"}, 0, ""},
      {{"-warning", "70:90%"}, 1, "tablespace PELTRAN5 use 67.6% outside 70:90%"},
      {{"-critical", "@60:70"}, 2, "tablespace PELTRAN5 use 67.6% inside 60:70%"},
      {{"-warning", "~:50"}, 1, "tablespace PELTRAN5 use 67.6% above 50%"},
      {{"-sessions-warning", "5:"}, 1, "session use 1.0% below 5%"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> more = {"-format", "nagios", "-checks", "version"};
    more.insert(more.end(), c.levels.begin(), c.levels.end());
    const Outcome o = runProbe(args(more));
    EXPECT_EQ(o.status, c.status) << o.out;
    EXPECT_NE(o.out.find(c.problem), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" version_info_"), std::string::npos) << o.out;
  }
}

// -host a,b checks each: a line or JSON object per host, one nagios line with the worst state.
TEST_F(ProbeChecksTest, SeveralHostsAreEachChecked) {
  const varn::testing::RefusingLoopbackPort refusing;
  const std::string port = std::to_string(server_->port());
  const Outcome lines = runProbe(args({"-host", "127.0.0.1,localhost"}));
  EXPECT_EQ(lines.out.rfind("127.0.0.1:" + port + "|SYSDBA|ok|", 0), 0u) << lines.out;
  EXPECT_NE(lines.out.find("\nlocalhost:" + port + "|SYSDBA|ok|"), std::string::npos) << lines.out;
  EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 2);

  const Outcome nagios = runProbe(args({"-host", "127.0.0.1,localhost", "-format", "nagios"}));
  EXPECT_EQ(nagios.status, 0) << nagios.out;
  EXPECT_NE(nagios.out.find("'localhost:" + port + " sessions'="), std::string::npos) << nagios.out;
  EXPECT_EQ(std::count(nagios.out.begin(), nagios.out.end(), '\n'), 1);
}

class ProbeLiveViews : public varn::testing::VarnliteSuite {
 protected:
  static void SetUpTestSuite() { startServer({"--standby", "127.0.0.1:1"}); }
};

// An idle session holding a transaction, the server's uptime and its standby's lag, as the live
// views serve them.
TEST_F(ProbeLiveViews, SessionsUptimeAndArchiveLag) {
  ASSERT_TRUE(varn::driver::ensureRegistered().ok());
  auto opened = varn::sql::open("varn", dsn());
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  varn::sql::DB db = std::move(opened).value();
  ASSERT_TRUE(db.exec("CREATE TABLE LIVE_T(ID INT)").ok());
  auto tx = db.begin(varn::Context::background());
  ASSERT_TRUE(tx.ok()) << tx.error().message();
  ASSERT_TRUE(tx->exec("INSERT INTO LIVE_T VALUES(1)").ok());

  const Outcome o = runProbe({"-host", "127.0.0.1", "-port", std::to_string(server_->port()),
                              "-password", "SYSDBA", "-format", "json", "-checks",
                              "archive,statements,transactions,uptime", "-long-running", "0"});
  const auto report = nlohmann::json::parse(o.out);
  auto checks = checksOf(report);
  for (const char* name : {"archive", "statements", "transactions", "uptime"}) {
    EXPECT_EQ(checks[name]["status"], "ok") << name << ": " << checks[name];
  }
  const auto& idle = checks["transactions"]["values"];
  EXPECT_EQ(idle["sessions_idle_in_transaction"], 1) << idle;
  EXPECT_GE(idle["longest_idle_in_transaction_seconds"].get<double>(), 0);
  EXPECT_GE(checks["statements"]["values"]["longest_statement_seconds"].get<double>(), 0);
  EXPECT_GE(checks["uptime"]["values"]["uptime_seconds"].get<double>(), 0);
  EXPECT_EQ(checks["archive"]["values"]["archive_destinations"], 1);
  EXPECT_EQ(checks["archive"]["values"]["archive_lag_seconds"], 0);
  EXPECT_TRUE(tx->rollback().ok());
  (void)db.close();
}

}  // namespace
