// The probe's monitoring outputs against a real varnlite, read by the real consumers: Debian's
// Zabbix agent with the UserParameter file of contrib/, the Prometheus client library's parser
// of the exposition format, and systemd's unit checker.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "probe_process.h"
#include "varnlite_suite.h"

// POSIX leaves this declaration to the program. The Zabbix test copies the environment from it for
// the agent.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using varn::testing::Outcome;
using varn::testing::runProbe;

// Points into the source tree, so the tests read the contrib files as they stand there, not
// installed copies. The build has to define VARN_SOURCE_DIR.
const fs::path kContrib = fs::path(VARN_SOURCE_DIR) / "contrib";

// One varnlite serves the whole suite, so a test must leave its data as it found it: the figures
// 384, 259.5 and 1 of 100 are expected again and again in the tests below.
class ProbeMonitoringTest : public varn::testing::VarnliteSuite {
 public:
  static void SetUpTestSuite() { startServer({"--demo-catalogue", "on"}); }

 protected:
  std::string port() const { return std::to_string(server_->port()); }
  // Puts the connection options first and the test's own options after them. A test about
  // credentials cannot use this, since it already passes -password.
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> all = {"-host", "127.0.0.1", "-port", port(), "-password", "SYSDBA"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
};

// The demo catalogue: PELTRAN5 is 67.6% used (259.5 of 384 MB), 1 session of 100.
TEST_F(ProbeMonitoringTest, NagiosStatesFollowTheThresholds) {
  const std::string summary = "VARN {} - 127.0.0.1:" + port() + ": ";
  // `start` is compared as a prefix, because the line goes on with a run time that differs on each
  // run. The same use, 259.5 / 384 = 67.578%, appears with one decimal in the text (67.6%) and
  // with two in the performance data (67.58%). At 67.6% both 50 and 60 are exceeded, and the
  // critical limit decides. A threshold on a tablespace without figures gives UNKNOWN, not OK.
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string start;
  } cases[] = {
      {{},
       0,
       "VARN OK - 127.0.0.1:" + port() +
           ": tablespace PELTRAN5 67.6% used (259.5 of 384.0 MB), sessions 1 of 100 (1.0%) | "
           "tablespace_used_percent=67.58%;;;0;100 tablespace_used=259.5MB;;;0;384 "
           "tablespace_total=384MB;;;0 sessions=1;;;0;100 session_use_percent=1%;;;0;100 time="},
      {{"-warning", "50", "-critical", "90"},
       1,
       "VARN WARNING - 127.0.0.1:" + port() +
           ": tablespace PELTRAN5 use 67.6% above 50%; tablespace PELTRAN5"},
      {{"-warning", "50", "-critical", "60"},
       2,
       "VARN CRITICAL - 127.0.0.1:" + port() +
           ": tablespace PELTRAN5 use 67.6% above 60%; tablespace"},
      {{"-sessions-warning", "0.5"},
       1,
       "VARN WARNING - 127.0.0.1:" + port() + ": session use 1.0% above 0.5%; tablespace"},
      {{"-tablespace", "NOWHERE", "-warning", "50"},
       3,
       "VARN UNKNOWN - 127.0.0.1:" + port() + ": tablespace NOWHERE use unknown; "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = {"-format", "nagios"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Outcome o = runProbe(args(options));
    EXPECT_EQ(o.status, c.status) << o.out;
    EXPECT_EQ(o.out.rfind(c.start, 0), 0u) << o.out;
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1);
    EXPECT_EQ(o.err, "");
  }
  // In this format an unreachable server is CRITICAL with status 2, while the line, JSON and
  // Prometheus formats are expected to exit with 0.
  const varn::testing::RefusingLoopbackPort refusing;
  const Outcome down = runProbe(
      {"-format", "nagios", "-host", "127.0.0.1", "-port", std::to_string(refusing.port())});
  EXPECT_EQ(down.status, 2);
  EXPECT_EQ(down.out.rfind("VARN CRITICAL - 127.0.0.1:", 0), 0u) << down.out;
}

TEST_F(ProbeMonitoringTest, JsonCarriesTheFiguresAsNumbers) {
  // The use of 67.58% is above the warning limit of 60. That shows only in "state": "status" still
  // says the server was read, and the exit status stays 0.
  const Outcome o = runProbe(args({"-format", "json", "-warning", "60"}));
  EXPECT_EQ(o.status, 0);
  const auto j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["status"], "ok");
  EXPECT_EQ(j["port"], server_->port());
  // A JSON string "100" would not compare equal to the number 100, so these comparisons check the
  // type as well as the value.
  EXPECT_EQ(j["session_limit"], 100);
  EXPECT_EQ(j["sessions"], 1);
  EXPECT_EQ(j["tablespace_total_mb"], 384);
  EXPECT_EQ(j["tablespace_used_mb"], 259.5);
  // The exact value is 67.578125. It lies 0.0019 from 67.58, outside the tolerance, so the figure
  // has to arrive rounded to two decimals.
  EXPECT_NEAR(j["tablespace_used_percent"].get<double>(), 67.58, 0.001);
  EXPECT_EQ(j["auto_extend"], "YES");
  EXPECT_EQ(j["state"], "warning");
  EXPECT_TRUE(j["duration_ms"].is_number());
}

// Credentials off the command line: a password file, or VARN_PASSWORD.
TEST_F(ProbeMonitoringTest, PasswordFromFileOrEnvironment) {
  const fs::path dir = varn::testing::freshDir("credentials");
  const std::string file = (dir / "pw").string();
  // The login below succeeds only if the newline at the end of the file is not taken as part of
  // the password. Mode 0600 is needed because the probe refuses a file that others can read.
  std::ofstream(file) << "SYSDBA\n";
  ::chmod(file.c_str(), 0600);
  const std::string ok = "127.0.0.1:" + port() + "|SYSDBA|ok|";
  const std::string refused = "127.0.0.1:" + port() + "|SYSDBA|错误:Error -2501:";
  // Built without args(), whose -password option would hide where the password came from.
  const std::vector<std::string> address = {"-host", "127.0.0.1", "-port", port()};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = address;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  EXPECT_EQ(runProbe(with({"-password-file", file})).out.rfind(ok, 0), 0u);
  EXPECT_EQ(runProbe(address, {"VARN_PASSWORD=SYSDBA"}).out.rfind(ok, 0), 0u);
  // With both present the file wins: the wrong value in the environment must not matter.
  EXPECT_EQ(runProbe(with({"-password-file", file}), {"VARN_PASSWORD=wrong"}).out.rfind(ok, 0), 0u);
  // The counterpart of the second check: a wrong value is refused, which shows that the variable
  // is really used for the login.
  EXPECT_EQ(runProbe(address, {"VARN_PASSWORD=wrong"}).out.rfind(refused, 0), 0u);
  fs::remove_all(dir);
}

// Every sample as "name labels value", as the Prometheus client library's parser reads it.
std::string parsedByPrometheus(const std::string& exposition) {
  const fs::path dir = varn::testing::freshDir("prometheus");
  std::ofstream(dir / "metrics") << exposition;
  // The script stands in single quotes for the shell, so it must contain none itself. The metrics
  // arrive by redirection from a file and need no quoting. Standard error joins the output, so a
  // parser's traceback ends up in the returned text and in the message of the failing check. If
  // the command cannot be started, the result is empty.
  const std::string command =
      "/usr/bin/python3 -c 'import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families as parse\n"
      "for family in parse(sys.stdin.read()):\n"
      "  for s in family.samples:\n"
      "    print(family.type, s.name, sorted(s.labels.items()), s.value)' < " +
      (dir / "metrics").string() + " 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
  }
  fs::remove_all(dir);
  return out;
}

TEST_F(ProbeMonitoringTest, PrometheusOutputParses) {
  const Outcome up = runProbe(args({"-format", "prometheus"}));
  EXPECT_EQ(up.status, 0);
  // Written as Python prints a sorted list of label pairs, so the order in which the probe emits
  // labels does not matter; the port is a string there.
  const std::string labels = "('host', '127.0.0.1'), ('port', '" + port() + "')";
  const std::string parsed = parsedByPrometheus(up.out);
  // The probe's megabytes are 1048576 bytes: 384 gives 402653184 and 259.5 gives 272105472. The
  // rows for age and duration stop at the closing bracket, since their values change from run to
  // run.
  for (const std::string& sample : {
           "gauge varn_up [" + labels + "] 1.0\n",
           "gauge varn_sessions [" + labels + "] 1.0\n",
           "gauge varn_sessions_limit [" + labels + "] 100.0\n",
           "gauge varn_tablespace_size_bytes [" + labels +
               ", ('tablespace', 'PELTRAN5')] 402653184.0\n",
           "gauge varn_tablespace_used_bytes [" + labels +
               ", ('tablespace', 'PELTRAN5')] 272105472.0\n",
           "gauge varn_statistics_age_seconds [" + labels + "]",
           "gauge varn_probe_duration_seconds [" + labels + "]",
       }) {
    EXPECT_NE(parsed.find(sample), std::string::npos) << sample << "\nin:\n" << parsed;
  }

  const varn::testing::RefusingLoopbackPort refusing;
  const std::string closed = std::to_string(refusing.port());
  const Outcome down = runProbe(
      {"-format", "prometheus", "-host", "127.0.0.1", "-port", closed, "-tablespace", "we\"ird\\"});
  EXPECT_EQ(down.status, 0);
  const std::string parsedDown = parsedByPrometheus(down.out);
  EXPECT_NE(
      parsedDown.find("gauge varn_up [('host', '127.0.0.1'), ('port', '" + closed + "')] 0.0\n"),
      std::string::npos)
      << parsedDown;
  // Without a server the tablespace samples are left out altogether, not printed as 0; varn_up
  // alone tells of the failure.
  EXPECT_EQ(parsedDown.find("varn_tablespace"), std::string::npos) << parsedDown;
}

// Asks a Zabbix agent for `key` through the agent protocol: a "ZBXD\1" header with the length,
// then the key; the answer comes back the same way.
std::optional<std::string> zabbixGet(std::uint16_t port, const std::string& key) {
  const int fd = varn::testing::connectTcp("127.0.0.1", port);
  // No connection counts as no answer yet, so the caller can try again while the agent is
  // starting.
  if (fd < 0) return std::nullopt;
  std::string request = "ZBXD\x01";
  const std::uint64_t length = key.size();  // little-endian on the wire, as on this machine
  // The eight bytes of the length follow five bytes of signature and flag, which makes a header of
  // 13.
  request.append(reinterpret_cast<const char*>(&length), sizeof length);
  request += key;
  std::string reply;
  // MSG_NOSIGNAL turns a connection closed by the agent into an error return; otherwise SIGPIPE
  // would end the whole test program. A partial send is treated as a failure too, and no reply is
  // read.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // Reads until the agent closes the connection, so the length in the reply's header is not
    // needed.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
  }
  ::close(fd);
  if (reply.size() < 13 || !reply.starts_with("ZBXD")) return std::nullopt;
  return reply.substr(13);
}

// A loopback port from 20000 to 32767 that nothing listens on: the agent takes no port above
// 32767, where the system's ephemeral ports lie.
std::uint16_t freeAgentPort() {
  for (int offset = 0; offset < 12768; ++offset) {
    // Starts at an offset taken from the process id, so that test programs running side by side
    // tend to try different ports. The remainder keeps the result in range: process id 12770
    // begins at 20002, and after 32767 the search wraps to 20000.
    const auto port = static_cast<std::uint16_t>(20000 + (::getpid() + offset) % 12768);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  // 0 stands for no port in the range that could be bound.
  return 0;
}

TEST_F(ProbeMonitoringTest, ZabbixAgentServesTheProbeJson) {
  const fs::path dir = varn::testing::freshDir("zabbix");
  const std::uint16_t agentPort = freeAgentPort();
  const fs::path password = dir / "varn.password";
  std::ofstream(password) << "SYSDBA\n";
  ::chmod(password.c_str(), 0600);
  // The agent runs in the foreground and logs to the console, which lands in agent.log for the
  // failure message below. The included UserParameter file is the one under test. AllowRoot lets
  // the test run as root, as in a container.
  std::ofstream(dir / "zabbix_agentd.conf")
      << "LogType=console\nPidFile=" << (dir / "agent.pid").string()
      << "\nListenIP=127.0.0.1\nListenPort=" << agentPort
      << "\nServer=127.0.0.1\nStartAgents=1\nTimeout=30\nAllowRoot=1\nInclude="
      << (kContrib / "zabbix" / "userparameter_varn.conf").string() << "\n";

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // PATH is dropped here and added once below, so the agent does not inherit two entries. The
    // new one begins with the directory of the built probe, which is therefore found before an
    // installed one.
    if (!std::string_view(*e).starts_with("PATH=")) env.emplace_back(*e);
  }
  env.push_back("PATH=" + fs::path(VARN_PROBE_PATH).parent_path().string() + ":/usr/bin:/bin");
  const varn::testing::Background agent(
      {"/usr/sbin/zabbix_agentd", "-f", "-c", (dir / "zabbix_agentd.conf").string()}, env,
      dir / "agent.log");

  // The template's master items with its macros filled in, as the agent is asked for them.
  std::ifstream templateFile(kContrib / "zabbix" / "template_varn.json");
  const auto exported = nlohmann::json::parse(templateFile);
  const auto& items = exported["zabbix_export"]["templates"][0]["items"];
  std::map<std::string, std::string> macros = {
      {"{$VARN.HOST}", "127.0.0.1"},      {"{$VARN.PORT}", port()},
      {"{$VARN.USER}", "SYSDBA"},         {"{$VARN.PASSWORD.FILE}", password.string()},
      {"{$VARN.TABLESPACE}", "PELTRAN5"},
  };
  for (const auto& macro : exported["zabbix_export"]["templates"][0]["macros"]) {
    // The values set above win; the remaining macros take the template's own defaults.
    if (!macros.contains(macro["macro"])) {
      // A list goes in quotes, as a key parameter with commas must.
      macros[macro["macro"]] = "\"" + macro["value"].get<std::string>() + "\"";
    }
  }
  // Works on a copy, so the item keeps its key with the macros in it. The search starts again from
  // the beginning after each replacement, so a value must not contain its own macro or the loop
  // would not end.
  auto filled = [&macros](std::string key) {
    for (const auto& [macro, value] : macros) {
      for (std::size_t at; (at = key.find(macro)) != std::string::npos;) {
        key.replace(at, macro.size(), value);
      }
    }
    return key;
  };
  // Kept under the key as the template writes it, before the macros are filled in, because that is
  // how a dependent item names its master.
  std::map<std::string, nlohmann::json> answers;  // by master key
  for (const auto& item : items) {
    if (item.value("type", "") == "DEPENDENT") continue;
    const std::string key = filled(item["key"]);
    std::optional<std::string> answer;
    // The agent has only just been started and may not listen yet. A hundred tries with 100 ms
    // between them allow about ten seconds, plus the time of the calls.
    for (int tries = 0; tries < 100 && !answer; ++tries) {
      answer = zabbixGet(agentPort, key);
      if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(answer) << key << "\n" << varn::testing::readFile(dir / "agent.log");
    // Parsing without exceptions gives a discarded value for text that is not JSON, so the next
    // check can show what the agent answered instead.
    const auto report = nlohmann::json::parse(*answer, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << *answer;
    EXPECT_EQ(report["status"], "ok") << *answer;
    EXPECT_EQ(report["tablespace_used_mb"], 259.5);
    answers[item["key"]] = report;
  }
  // Ties the test to two distinct master keys; a template with another master item needs a new
  // number here.
  ASSERT_EQ(answers.size(), 2u);

  // Every dependent item finds its field in its master's answer: "$.a.b" or "$.a.b['c.d']". A
  // check this server cannot serve must still be there, reported unavailable.
  int dependent = 0;
  for (const auto& item : items) {
    if (item.value("type", "") != "DEPENDENT") continue;
    ++dependent;
    std::string path = item["preprocessing"][0]["parameters"][0];
    SCOPED_TRACE(path);
    ASSERT_TRUE(path.starts_with("$.")) << path;
    const nlohmann::json* at = &answers.at(item["master_item"]["key"]);
    // The first object below the root that has a "status" of its own. The root is left out because
    // its status speaks for the whole report, not for one check.
    const nlohmann::json* check = nullptr;
    // Takes one step off the path per turn. For "a.b['c.d']" the steps are a, b and c.d: the
    // bracket form keeps a name with dots in one piece.
    for (std::string_view rest = std::string_view(path).substr(2); !rest.empty();) {
      std::string step;
      if (rest.starts_with("['")) {
        const auto close = rest.find("']");
        // In "['c.d']" the closing mark is at 5, so three characters from position 2 are the name,
        // and seven are removed.
        step = std::string(rest.substr(2, close - 2));
        rest.remove_prefix(close + 2);
      } else {
        const auto end = rest.find_first_of(".[");
        step = std::string(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
      }
      if (rest.starts_with('.')) rest.remove_prefix(1);
      if (check == nullptr && at->contains("status") &&
          at != &answers.at(item["master_item"]["key"]))
        check = at;
      ASSERT_TRUE(at->is_object());
      // A missing field is accepted only inside a check that reports itself unavailable. The walk
      // ends there, as nothing lies below it.
      if (!at->contains(step)) {
        ASSERT_NE(check, nullptr) << "no " << step;
        EXPECT_EQ((*check)["status"], "unavailable") << *check;
        break;
      }
      at = &(*at)[step];
    }
  }
  // Keeps the loop from passing on nothing, should the template lose its dependent items or mark
  // them differently.
  EXPECT_GE(dependent, 20);
  fs::remove_all(dir);
}

// A plain TEST, outside the suite above, because checking the units needs no server.
TEST(ProbeContribTest, SystemdUnitsVerify) {
  const std::string units = (kContrib / "systemd" / "varn-probe-prometheus.service").string() +
                            " " + (kContrib / "systemd" / "varn-probe-prometheus.timer").string();
  // Any result but 0 fails, including the shell's status when systemd-analyze is not installed.
  EXPECT_EQ(std::system(("systemd-analyze verify " + units).c_str()), 0);
}

}  // namespace
