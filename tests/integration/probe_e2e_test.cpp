// The real varn-probe binary against a real varnlite: the whole output line and the exit status
// for each kind of server the probe must cope with. Times print in UTC (TZ fixed) and analysis
// times are seeded relative to the test's clock, so every line is known in advance.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "probe_process.h"
#include "varnlite_process.h"

namespace {

namespace fs = std::filesystem;
using varn::testing::freshDir;
using varn::testing::Outcome;
using varn::testing::runProbe;

constexpr std::time_t kDay = 24 * 3600;
constexpr std::time_t kThirtyDays = 30 * kDay;

// "YYYY-MM-DD HH:MM:SS" in UTC, the form DATETIME columns are seeded and printed in.
std::string utcText(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Replaces every "{name}" in `text` with its value.
std::string expand(std::string text, const std::vector<std::pair<std::string, std::string>>& vars) {
  for (const auto& [name, value] : vars) {
    const std::string key = "{" + name + "}";
    for (auto at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// A varnlite seeded with the demo catalogue plus `sql`, which the test writes to a file.
class SeededServer {
 public:
  SeededServer(const std::string& sql, std::vector<std::string> args = {})
      : dir_(freshDir("seed")) {
    const fs::path seed = dir_ / "seed.sql";
    std::ofstream(seed) << sql;
    args.insert(args.end(), {"--demo-catalogue", "on", "--seed-sql", seed.string()});
    server_.emplace(varn::testing::VarnliteProcess::start(std::move(args)));
  }
  ~SeededServer() {
    server_.reset();
    fs::remove_all(dir_);
  }

  const varn::testing::VarnliteProcess& process() const { return *server_; }
  std::string port() const { return std::to_string(server_->port()); }
  std::string address() const { return server_->host() + ":" + port(); }
  // The probe's options for this server, SYSDBA's password included, then `more`.
  std::vector<std::string> probeArgs(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"-host", server_->host(), "-port",
                                     port(),  "-password",     "SYSDBA"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

 private:
  fs::path dir_;
  std::optional<varn::testing::VarnliteProcess> server_;
};

// ORDERS is the latest analysed table, one day ago; the seed's other tables are older.
std::string recentAnalysis(std::time_t now) {
  return utcText(now - kDay);
}
std::string recentAnalysisSql(const std::string& when) {
  return "UPDATE DBA_TABLES SET LAST_ANALYZED = '" + when + "' WHERE TABLE_NAME = 'ORDERS';\n";
}

constexpr const char* kDefaultLine =
    "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%|PELTRAN5|384.0|259.5|67.6%|YES\n";

struct ServerCase {
  const char* name;
  std::vector<std::string> varnliteArgs;
  std::string sql;  // after the recent analysis of ORDERS
  std::vector<std::string> probeArgs;
  std::string expected;  // {addr} and {analysed} expanded
};

// A free-space view whose names compare without case: the combined query joins the two sums on
// the name and finds nothing, while each fallback sum still sees the lower-case rows.
constexpr const char* kFreeSpaceBeyondTotal = R"(
CREATE TABLE FREE_NOCASE(TABLESPACE_NAME VARCHAR(128) COLLATE NOCASE NOT NULL, FILE_ID INT NOT NULL,
  BLOCK_ID BIGINT, BYTES DOUBLE, BLOCKS BIGINT);
INSERT INTO FREE_NOCASE SELECT * FROM DBA_FREE_SPACE WHERE TABLESPACE_NAME <> 'PELTRAN5';
INSERT INTO FREE_NOCASE VALUES('peltran5', 5, 1, 524288000, 64000);
DROP TABLE DBA_FREE_SPACE;
ALTER TABLE FREE_NOCASE RENAME TO DBA_FREE_SPACE;
)";

std::vector<ServerCase> serverCases() {
  return {
      {"default seed", {}, "", {}, kDefaultLine},
      {"schema option changes nothing", {}, "", {"-schema", "OTHER"}, kDefaultLine},
      {"V$SESSIONS absent: sessions from V$SESSION",
       {"--without", "V$SESSIONS"},
       "DROP VIEW V$SESSION;\n"
       "CREATE VIEW V$SESSION AS SELECT 1 AS SESS_ID UNION ALL SELECT 2 UNION ALL SELECT 3;\n",
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ "
       "{analysed}|1|1|100|3|3.0%|PELTRAN5|384.0|259.5|67.6%|YES\n"},
      {"both session views absent",
       {"--without", "V$SESSIONS,V$SESSION"},
       "",
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|N/A|N/A|PELTRAN5|384.0|259.5|67.6%|"
       "YES\n"},
      {"ROWNUM-only server", {"--without", "LIMIT"}, "", {}, kDefaultLine},
      {"neither LIMIT nor ROWNUM",
       {"--without", "LIMIT,ROWNUM"},
       "",
       {},
       "{addr}|SYSDBA|ok|未定期收集|1|1|100|1|1.0%|PELTRAN5|384.0|259.5|67.6%|YES\n"},
      {"no analysed table",
       {},
       "UPDATE DBA_TABLES SET LAST_ANALYZED = NULL;\n",
       {},
       "{addr}|SYSDBA|ok|未定期收集|1|1|100|1|1.0%|PELTRAN5|384.0|259.5|67.6%|YES\n"},
      {"catalogue routines absent: values from V$VARN_INI",
       {"--without", "CASE_SENSITIVE,SF_GET_UNICODE_FLAG"},
       "UPDATE V$VARN_INI SET PARA_VALUE = ' 0 ' WHERE PARA_NAME = 'CASE_SENSITIVE';\n",
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|0|1|100|1|1.0%|PELTRAN5|384.0|259.5|67.6%|"
       "YES\n"},
      {"session limit 0",
       {},
       "UPDATE V$VARN_INI SET PARA_VALUE = '0' WHERE PARA_NAME = 'MAX_SESSIONS';\n",
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|0|1|N/A|PELTRAN5|384.0|259.5|67.6%|YES\n"},
      {"session limit NULL",
       {},
       "UPDATE V$VARN_INI SET PARA_VALUE = NULL WHERE PARA_NAME = 'MAX_SESSIONS';\n",
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|0|1|N/A|PELTRAN5|384.0|259.5|67.6%|YES\n"},
      {"session limit from V$PARAMETER",
       {"--without", "V$VARN_INI"},
       "UPDATE V$PARAMETER SET VALUE = '40' WHERE NAME = 'MAX_SESSIONS';\n",
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|40|1|2.5%|PELTRAN5|384.0|259.5|67.6%|"
       "YES\n"},
      {"tablespace without free-space rows: fallback pair",
       {},
       "DELETE FROM DBA_FREE_SPACE WHERE TABLESPACE_NAME = 'PELTRAN5';\n",
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%|PELTRAN5|384.0|384.0|100.0%|"
       "YES\n"},
      {"free sum above the total",
       {},
       kFreeSpaceBeyondTotal,
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%|PELTRAN5|384.0|0.0|0.0%|YES\n"},
      {"unknown tablespace",
       {},
       "",
       {"-tablespace", "nowhere"},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%|NOWHERE|0.0|0.0|N/A|N/A\n"},
      // The name is a bound value: a quote in it changes no query.
      {"tablespace name with a quote",
       {},
       "",
       {"-tablespace", "peltran5' OR '1'='1"},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%|"
       "PELTRAN5' OR '1'='1|0.0|0.0|N/A|N/A\n"},
      {"tablespace with blanks and lower case",
       {},
       "",
       {"-tablespace", "  main\t"},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%|MAIN|128.0|28.0|21.9%|YES\n"},
      {"auto-extension from V$DATAFILE",
       {"--without", "DBA_DATA_FILES"},
       "",
       {},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%|PELTRAN5|N/A|N/A|N/A|Y\n"},
      {"empty tablespace",
       {},
       "",
       {"-tablespace", ""},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%||N/A|N/A|N/A|Y\n"},
      {"white-space tablespace, nothing extensible",
       {},
       "UPDATE V$DATAFILE SET AUTO_EXTEND = 'N';\n",
       {"-tablespace", " \t "},
       "{addr}|SYSDBA|ok|SYSDBA.ORDERS @ {analysed}|1|1|100|1|1.0%||N/A|N/A|N/A|N\n"},
  };
}

TEST(ProbeE2eTest, PrintsTheWholeLineForEachKindOfServer) {
  for (const ServerCase& c : serverCases()) {
    SCOPED_TRACE(c.name);
    const std::string analysed = recentAnalysis(std::time(nullptr));
    SeededServer server(recentAnalysisSql(analysed) + c.sql, c.varnliteArgs);
    ASSERT_TRUE(server.process().running()) << server.process().failure();
    const Outcome o = runProbe(server.probeArgs(c.probeArgs));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, expand(c.expected, {{"addr", server.address()}, {"analysed", analysed}}));
    EXPECT_EQ(o.err, "");
  }
}

// Marked only when strictly more than thirty days old. The probe reads its own clock a moment
// after the seed was written, so the unmarked analysis sits a margin short of thirty days; the
// marked one is thirty days and one second before the seed, hence at least that at the probe.
TEST(ProbeE2eTest, AnalysisOlderThanThirtyDaysIsMarked) {
  constexpr std::time_t kMargin = 60;  // covers starting varnlite and the probe under load
  struct Case {
    std::time_t age;
    const char* mark;
  } cases[] = {{kThirtyDays - kMargin, ""},
               {kThirtyDays + 1, " (未定期收集)"},
               {kThirtyDays + kDay, " (未定期收集)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    const std::string analysed = utcText(std::time(nullptr) - c.age);
    SeededServer server("UPDATE DBA_TABLES SET LAST_ANALYZED = NULL;\n" +
                        recentAnalysisSql(analysed));
    ASSERT_TRUE(server.process().running()) << server.process().failure();
    const Outcome o = runProbe(server.probeArgs());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, server.address() + "|SYSDBA|ok|SYSDBA.ORDERS @ " + analysed + c.mark +
                         "|1|1|100|1|1.0%|PELTRAN5|384.0|259.5|67.6%|YES\n");
  }
}

TEST(ProbeE2eTest, NumbersIgnoreTheProcessLocale) {
  const std::string analysed = recentAnalysis(std::time(nullptr));
  SeededServer server(recentAnalysisSql(analysed));
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  for (const char* locale : {"LC_ALL=de_DE.UTF-8", "LC_NUMERIC=de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    const Outcome o = runProbe(server.probeArgs(), {locale});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, expand(kDefaultLine, {{"addr", server.address()}, {"analysed", analysed}}));
  }
}

// Failures to open or reach the server: one 13-field line, exit status 0, and the password in
// no output and no file.
TEST(ProbeE2eTest, FailuresGiveTheErrorLineAndNeverThePassword) {
  const std::string secret = "Pw-7f3a9c";
  SeededServer server("");
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  const varn::testing::RefusingLoopbackPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string closed = std::to_string(refusing.port());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"refused login",
       {"-host", "127.0.0.1", "-port", server.port(), "-password", secret, "-tablespace", " ts "},
       "127.0.0.1:" + server.port() +
           "|SYSDBA|错误:Error -2501: invalid user name or password|N/A|N/A|N/A|N/A|N/A|TS|N/A|"
           "N/A|N/A|N/A\n"},
      {"unknown user",
       {"-host", "127.0.0.1", "-port", server.port(), "-user", "nobody", "-password", secret},
       "127.0.0.1:" + server.port() +
           "|nobody|错误:Error -2501: invalid user name or password|N/A|N/A|N/A|N/A|N/A|PELTRAN5|"
           "N/A|N/A|N/A|N/A\n"},
      {"unreachable server",
       {"-host", "127.0.0.1", "-port", closed, "-password", secret, "-tablespace", ""},
       "127.0.0.1:" + closed + "|SYSDBA|错误:Error 6001: 网络通信异常 dial address: 127.0.0.1:" +
           closed + "|N/A|N/A|N/A|N/A|N/A||N/A|N/A|N/A|N/A\n"},
      // DSN separators in a password are part of the password, here a wrong one.
      {"password with DSN separators",
       {"-host", "127.0.0.1", "-port", server.port(), "-password", secret + "?x=1@h:1/s&"},
       "127.0.0.1:" + server.port() +
           "|SYSDBA|错误:Error -2501: invalid user name or password|N/A|N/A|N/A|N/A|N/A|PELTRAN5|"
           "N/A|N/A|N/A|N/A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runProbe(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.expected);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.filesLeft, std::vector<std::string>{});
  }
  EXPECT_EQ(server.process().errorOutput().find(secret), std::string::npos);
}

TEST(ProbeE2eTest, SuccessfulRunWritesNoFileAndNoPassword) {
  const std::string secret = "Pw?51e0d2@h:1/s&x=y";  // every DSN separator
  SeededServer server("", {"--user", "WATCHER:" + secret});
  ASSERT_TRUE(server.process().running()) << server.process().failure();
  const Outcome o = runProbe({"-host", server.process().host(), "-port", server.port(), "-user",
                              "WATCHER", "-password", secret});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind(server.address() + "|WATCHER|ok|", 0), 0u) << o.out;
  EXPECT_EQ(o.out.find(secret), std::string::npos);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.filesLeft, std::vector<std::string>{});
}

}  // namespace
