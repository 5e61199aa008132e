// varn-exporter as a real process against real varnlite servers: what /probe serves and refuses,
// the session kept between scrapes and replaced after a break, the deadline and the concurrency
// limits, SIGHUP; then a real Prometheus server scraping it for three targets, one stopped part
// way, and promtool and systemd's checker on contrib/.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "probe_process.h"
#include "varnlite_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using varn::testing::Background;
using varn::testing::VarnliteProcess;

const fs::path kContrib = fs::path(VARN_SOURCE_DIR) / "contrib";

// Polls `condition` until it holds or `limit` passes; the limit only keeps a broken run from
// hanging, it is no measure of speed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// A loopback port nothing listens on at the moment of asking, for programs that cannot be told
// to take any free port and say which.
std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A peer that takes connections into its backlog and never says a word: a stalled server.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPeer() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

struct Http {
  int status = 0;
  std::string body;
};

Http get(std::uint16_t port, const std::string& path, const httplib::Headers& headers = {}) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  auto res = client.Get(path.c_str(), headers);
  if (!res) return {};
  return {res->status, res->body};
}

// The value of the sample `series` (name and labels as printed), when there is one.
std::optional<double> sample(const std::string& exposition, const std::string& series) {
  const auto at = exposition.find("\n" + series + " ");
  if (at == std::string::npos) return std::nullopt;
  return std::stod(exposition.substr(at + series.size() + 2));
}

// One exporter with its configuration file and password file in a fresh directory.
class Exporter {
 public:
  Exporter(const std::string& body, const std::string& name = "exporter")
      : dir_(varn::testing::freshDir(name.c_str())) {
    std::ofstream(dir_ / "password") << "SYSDBA\n";
    ::chmod((dir_ / "password").c_str(), 0600);
    write(body);
    process_ = std::make_unique<Background>(
        std::vector<std::string>{VARN_EXPORTER_PATH, "--config", config().string()},
        varn::testing::testEnvironment({}), dir_ / "log");
    eventually([this] { return log().find("listening on 127.0.0.1:") != std::string::npos; },
               std::chrono::seconds(30));
    const std::string text = log();
    const auto at = text.find("listening on 127.0.0.1:");
    if (at != std::string::npos)
      port_ = static_cast<std::uint16_t>(std::stoi(text.substr(at + 23)));
  }
  ~Exporter() {
    process_.reset();
    fs::remove_all(dir_);
  }
  // The configuration with PASSWORD standing for the password file.
  void write(std::string body) const {
    for (std::size_t at; (at = body.find("PASSWORD")) != std::string::npos;) {
      body.replace(at, 8, (dir_ / "password").string());
    }
    std::ofstream(config()) << body;
    ::chmod(config().c_str(), 0600);
  }
  fs::path config() const { return dir_ / "varn-exporter.yml"; }
  std::string log() const { return varn::testing::readFile(dir_ / "log"); }
  std::uint16_t port() const { return port_; }
  Background& process() { return *process_; }

 private:
  fs::path dir_;
  std::unique_ptr<Background> process_;
  std::uint16_t port_ = 0;
};

std::string target(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

std::string targetEntry(std::uint16_t port, const std::string& module = "all") {
  return "  " + target(port) + ":\n    password_file: PASSWORD\n    module: " + module + "\n";
}

const std::string kModules =
    "modules:\n"
    "  all:\n"
    "    checks: [battery, archive, statements, transactions, session_states, version, uptime, "
    "query]\n"
    "    queries:\n"
    "      - {name: session, sql: \"SELECT MIN(SESS_ID) FROM V$SESSIONS\"}\n"
    "  small:\n"
    "    checks: [version]\n";

TEST(ExporterTest, ProbeServesEveryCheckAndRefusesWhatIsNotConfigured) {
  // The demo's storage rows give the tablespace a size of its own.
  VarnliteProcess server = VarnliteProcess::start({"--demo-catalogue", "on"});
  ASSERT_TRUE(server.running()) << server.failure();
  Exporter exporter("listen: 127.0.0.1:0\ndefault_target: " + target(server.port()) + "\n" +
                    kModules + "targets:\n" + targetEntry(server.port()));
  ASSERT_NE(exporter.port(), 0) << exporter.log();

  const Http probed = get(exporter.port(), "/probe?target=" + target(server.port()));
  ASSERT_EQ(probed.status, 200) << probed.body;
  EXPECT_EQ(sample(probed.body, "varn_up"), 1) << probed.body;
  for (const char* check : {"battery", "archive", "statements", "transactions", "session_states",
                            "version", "uptime", "query:session"}) {
    const std::string label = std::string("{check=\"") + check + "\"}";
    EXPECT_TRUE(sample(probed.body, "varn_check_success" + label)) << check << probed.body;
    EXPECT_TRUE(sample(probed.body, "varn_check_duration_seconds" + label)) << check;
  }
  EXPECT_EQ(sample(probed.body, "varn_check_success{check=\"version\"}"), 1);
  EXPECT_EQ(sample(probed.body, "varn_tablespace_size_bytes{tablespace=\"PELTRAN5\"}"), 402653184);

  // Another module by name; the one of the target otherwise.
  const Http small = get(exporter.port(), "/probe?module=small&target=" + target(server.port()));
  EXPECT_TRUE(sample(small.body, "varn_check_success{check=\"version\"}"));
  EXPECT_FALSE(sample(small.body, "varn_check_success{check=\"battery\"}")) << small.body;

  // Only configured targets and modules, and nothing but those two parameters.
  for (const std::string& path : {
           std::string("/probe?target=127.0.0.1:1"),
           "/probe?target=" + target(server.port()) + "&module=nosuch",
           "/probe?target=" + target(server.port()) + "&password=SYSDBA",
           "/probe?target=" + target(server.port()) + "&target=127.0.0.1:1",
           std::string("/probe"),
       }) {
    const Http refused = get(exporter.port(), path);
    EXPECT_EQ(refused.status, 400) << path << ": " << refused.body;
    EXPECT_EQ(refused.body.find("varn_up"), std::string::npos);
  }
  EXPECT_EQ(get(exporter.port(), "/healthz").body, "ok\n");
  const Http metrics = get(exporter.port(), "/metrics");
  EXPECT_EQ(sample(metrics.body, "varn_exporter_targets"), 1) << metrics.body;
  EXPECT_EQ(sample(metrics.body, "varn_up"), 1) << "the default target";
  EXPECT_EQ(get(exporter.port(), "/nosuch").status, 404);
}

// The session stays between scrapes (the same session id answers) and is replaced once the
// server went away and came back; the scrape in between says varn_up 0 with every check listed.
TEST(ExporterTest, OneSessionPerTargetReusedAndReplacedAfterABreak) {
  auto server = std::make_unique<VarnliteProcess>(VarnliteProcess::start());
  ASSERT_TRUE(server->running()) << server->failure();
  const std::uint16_t port = server->port();
  Exporter exporter("listen: 127.0.0.1:0\n" + kModules + "targets:\n" + targetEntry(port));
  const std::string path = "/probe?target=" + target(port);
  const auto session = [&] {
    return sample(get(exporter.port(), path).body, "varn_query_value{query=\"session\"}");
  };
  const auto first = session();
  ASSERT_TRUE(first);
  EXPECT_EQ(session(), first);
  EXPECT_EQ(session(), first);

  server->stop(SIGTERM);
  const Http down = get(exporter.port(), path);
  EXPECT_EQ(sample(down.body, "varn_up"), 0) << down.body;
  for (const char* check : {"battery", "version", "query:session"}) {
    EXPECT_EQ(sample(down.body, std::string("varn_check_success{check=\"") + check + "\"}"), 0)
        << check << down.body;
  }

  server =
      std::make_unique<VarnliteProcess>(VarnliteProcess::start({"--port", std::to_string(port)}));
  ASSERT_TRUE(server->running()) << server->failure();
  const Http back = get(exporter.port(), path);
  EXPECT_EQ(sample(back.body, "varn_up"), 1) << back.body;
  EXPECT_TRUE(sample(back.body, "varn_query_value{query=\"session\"}"));
}

// A stalled server: the scrape ends by Prometheus's timeout less the margin, with varn_up 0; a
// second scrape of the same target finds its one slot taken and is turned away at its own
// deadline, while /healthz still answers.
TEST(ExporterTest, DeadlineFromTheScrapeTimeoutAndBoundedConcurrency) {
  const SilentPeer stalled;
  // Without the header's deadline a scrape would wait an hour, beyond the test's own limit.
  Exporter exporter(
      "listen: 127.0.0.1:0\ntimeout_margin_seconds: 0.25\n"
      "default_timeout_seconds: 3600\nmax_timeout_seconds: 3600\n" +
      kModules + "targets:\n" + targetEntry(stalled.port(), "small"));
  const std::string path = "/probe?target=" + target(stalled.port());
  auto first = std::async(std::launch::async, [&] {
    return get(exporter.port(), path, {{"X-Prometheus-Scrape-Timeout-Seconds", "3"}});
  });
  ASSERT_TRUE(eventually([&] {
    return sample(get(exporter.port(), "/metrics").body, "varn_exporter_scrapes_in_flight") == 1;
  }));
  const Http second = get(exporter.port(), path, {{"X-Prometheus-Scrape-Timeout-Seconds", "0.75"}});
  EXPECT_EQ(second.status, 503) << second.body;
  EXPECT_EQ(get(exporter.port(), "/healthz").status, 200);
  const Http stalledAnswer = first.get();
  EXPECT_EQ(stalledAnswer.status, 200);
  EXPECT_EQ(sample(stalledAnswer.body, "varn_up"), 0) << stalledAnswer.body;
  EXPECT_EQ(sample(stalledAnswer.body, "varn_check_success{check=\"version\"}"), 0);
  const Http metrics = get(exporter.port(), "/metrics");
  EXPECT_EQ(sample(metrics.body, "varn_exporter_scrapes_rejected_total"), 1) << metrics.body;
}

// SIGHUP reads the file again: a new target is taken; a broken file is refused and counted, the
// old configuration serving on.
TEST(ExporterTest, SighupReloadsAndKeepsTheOldConfigurationWhenTheNewOneIsRefused) {
  VarnliteProcess server = VarnliteProcess::start();
  ASSERT_TRUE(server.running()) << server.failure();
  const std::string head = "listen: 127.0.0.1:0\n" + kModules + "targets:\n";
  Exporter exporter(head + "  127.0.0.1:1:\n    password_file: PASSWORD\n");
  const std::string path = "/probe?target=" + target(server.port());
  EXPECT_EQ(get(exporter.port(), path).status, 400);

  exporter.write(head + targetEntry(server.port()));
  exporter.process().signal(SIGHUP);
  const auto reloads = [&](const char* result) {
    return sample(get(exporter.port(), "/metrics").body,
                  std::string("varn_exporter_config_reloads_total{result=\"") + result + "\"}");
  };
  ASSERT_TRUE(eventually([&] { return reloads("success") == 1; })) << exporter.log();
  EXPECT_EQ(sample(get(exporter.port(), path).body, "varn_up"), 1);

  exporter.write(head + "  nonsense\n");
  exporter.process().signal(SIGHUP);
  ASSERT_TRUE(eventually([&] { return reloads("failure") == 1; })) << exporter.log();
  EXPECT_EQ(
      sample(get(exporter.port(), "/metrics").body, "varn_exporter_config_last_reload_successful"),
      0);
  EXPECT_EQ(sample(get(exporter.port(), path).body, "varn_up"), 1);
  EXPECT_NE(exporter.log().find("reload refused, the old configuration stays"), std::string::npos);
  EXPECT_EQ(exporter.process().stop(), 0);
}

TEST(ExporterTest, CommandLineAndRefusedConfiguration) {
  const auto help = varn::testing::runProgram(VARN_EXPORTER_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: varn-exporter --config FILE"), std::string::npos);
  const auto version = varn::testing::runProgram(VARN_EXPORTER_PATH, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("varn-exporter ", 0), 0u);
  EXPECT_EQ(varn::testing::runProgram(VARN_EXPORTER_PATH, {"--nosuch"}).status, 2);

  const fs::path dir = varn::testing::freshDir("exporter-config");
  const fs::path config = dir / "c.yml";
  std::ofstream(config) << "modules: {m: {checks: [version]}}\ntargets: {}\n";
  ::chmod(config.c_str(), 0644);
  const auto open = varn::testing::runProgram(VARN_EXPORTER_PATH, {"--config", config.string()});
  EXPECT_EQ(open.status, 1);
  EXPECT_NE(open.err.find("readable or writable by others (mode 0644); refused"), std::string::npos)
      << open.err;
  ::chmod(config.c_str(), 0600);
  const auto checked = varn::testing::runProgram(VARN_EXPORTER_PATH,
                                                 {"--config", config.string(), "--check-config"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  fs::remove_all(dir);
}

// Asks Prometheus's query API for `query`: each series' instance and value.
std::map<std::string, double> promQuery(std::uint16_t port, const std::string& query) {
  const Http answer =
      get(port, "/api/v1/query?query=" + httplib::detail::encode_query_param(query));
  std::map<std::string, double> out;
  const auto json = nlohmann::json::parse(answer.body, nullptr, false);
  if (json.is_discarded() || json.value("status", "") != "success") return out;
  for (const auto& r : json["data"]["result"]) {
    out[r["metric"].value("instance", "")] = std::stod(r["value"][1].get<std::string>());
  }
  return out;
}

// Prometheus scrapes three targets through the exporter, relabelled as contrib's configuration
// does; the stopped one's first scrape after the stop says varn_up 0 and the others keep theirs.
TEST(ExporterPrometheusTest, VarnUpDropsForTheStoppedTargetWithinOneScrape) {
  std::vector<std::unique_ptr<VarnliteProcess>> servers;
  std::string targets;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<VarnliteProcess>(VarnliteProcess::start()));
    ASSERT_TRUE(servers.back()->running()) << servers.back()->failure();
    targets += targetEntry(servers.back()->port());
  }
  Exporter exporter("listen: 127.0.0.1:0\n" + kModules + "targets:\n" + targets, "prom-exporter");
  ASSERT_NE(exporter.port(), 0) << exporter.log();

  const fs::path dir = varn::testing::freshDir("prometheus");
  const std::uint16_t promPort = freePort();
  std::ofstream config(dir / "prometheus.yml");
  config << "global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\nscrape_configs:\n"
            "  - job_name: varn\n    metrics_path: /probe\n    params:\n      module: [all]\n"
            "    static_configs:\n      - targets: [";
  for (const auto& s : servers) config << (&s == &servers.front() ? "" : ", ") << target(s->port());
  config << "]\n    relabel_configs:\n"
            "      - source_labels: [__address__]\n        target_label: __param_target\n"
            "      - source_labels: [__param_target]\n        target_label: instance\n"
            "      - target_label: __address__\n        replacement: "
         << target(exporter.port()) << "\n";
  config.close();
  Background prometheus(
      {"/usr/bin/prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
       "--storage.tsdb.path=" + (dir / "data").string(),
       "--web.listen-address=127.0.0.1:" + std::to_string(promPort)},
      varn::testing::testEnvironment({}), dir / "prometheus.log");

  ASSERT_TRUE(eventually([&] {
    const auto up = promQuery(promPort, "varn_up");
    return up.size() == 3 &&
           std::all_of(up.begin(), up.end(), [](auto& e) { return e.second == 1; });
  })) << varn::testing::readFile(dir / "prometheus.log");

  const std::string stopped = target(servers[1]->port());
  servers[1]->stop(SIGTERM);
  const double stoppedAt =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The first sample of a scrape that began after the stop.
  std::map<std::string, double> after;
  ASSERT_TRUE(eventually([&] {
    const auto when = promQuery(promPort, "timestamp(varn_up{instance=\"" + stopped + "\"})");
    if (when.empty() || when.begin()->second <= stoppedAt) return false;
    after = promQuery(promPort, "varn_up");
    return true;
  }));
  EXPECT_EQ(after[stopped], 0) << "the first scrape after the stop";
  EXPECT_EQ(after[target(servers[0]->port())], 1);
  EXPECT_EQ(after[target(servers[2]->port())], 1);
  // Every check of the stopped target still has its series, failed.
  const auto checks =
      get(promPort, "/api/v1/query?query=" +
                        httplib::detail::encode_query_param("count(varn_check_success{instance=\"" +
                                                            stopped + "\"} == 0)"));
  EXPECT_NE(checks.body.find("\"8\""), std::string::npos) << checks.body;
  prometheus.stop();
  fs::remove_all(dir);
}

TEST(ExporterContribTest, PromtoolAcceptsTheScrapeConfigAndTheRules) {
  EXPECT_EQ(std::system(("promtool check config " +
                         (kContrib / "prometheus" / "prometheus.yml").string() + " >/dev/null")
                            .c_str()),
            0);
  EXPECT_EQ(std::system(("promtool check rules " +
                         (kContrib / "prometheus" / "varn_rules.yml").string() + " >/dev/null")
                            .c_str()),
            0);
  std::ifstream dashboard(kContrib / "grafana" / "varn-dashboard.json");
  const auto json = nlohmann::json::parse(dashboard, nullptr, false);
  ASSERT_FALSE(json.is_discarded());
  EXPECT_GE(json["panels"].size(), 10u);
}

// The unit as shipped, pointed at this build's binary so that the checker finds it (its manual
// page is not installed here); the example configuration passes the exporter's own check once
// its password file exists.
TEST(ExporterContribTest, SystemdUnitVerifiesAndExampleConfigurationParses) {
  const fs::path dir = varn::testing::freshDir("exporter-unit");
  std::string unit = varn::testing::readFile(kContrib / "systemd" / "varn-exporter.service");
  const std::string installed = "/usr/bin/varn-exporter";
  unit.replace(unit.find(installed), installed.size(), VARN_EXPORTER_PATH);
  std::ofstream(dir / "varn-exporter.service") << unit;
  EXPECT_EQ(
      std::system(
          ("systemd-analyze verify --man=no " + (dir / "varn-exporter.service").string()).c_str()),
      0);

  std::string example = varn::testing::readFile(kContrib / "exporter" / "varn-exporter.yml");
  const std::string passwordFile = "/etc/varn-exporter/db1.password";
  example.replace(example.find(passwordFile), passwordFile.size(), (dir / "pw").string());
  std::ofstream(dir / "pw") << "secret\n";
  ::chmod((dir / "pw").c_str(), 0600);
  std::ofstream(dir / "c.yml") << example;
  ::chmod((dir / "c.yml").c_str(), 0600);
  const auto checked = varn::testing::runProgram(
      VARN_EXPORTER_PATH, {"--config", (dir / "c.yml").string(), "--check-config"},
      {"VARN_DB2_PASSWORD=x"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  fs::remove_all(dir);
}

}  // namespace
