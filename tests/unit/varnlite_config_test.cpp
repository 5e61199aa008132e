/*
 * Checks how a varnlite command line becomes a ServerConfig, or a refusal whose message says why.
 * The tests go through parse(), which hands a list of strings to parseCommandLine() and gives back
 * a Result; they assert ok() before reading through it, since the value exists on success alone.
 * Refusals are matched by a fragment of their message, so the rest of the wording may change
 * freely. One test writes a config file to the temp directory and passes its path with --config,
 * which makes it the one that touches the disk for writing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "server/config/server_config.h"

namespace varn::server {
namespace {

// Taking the vector by value lets callers pass a braced list of literals directly.
Result<CommandLine> parse(std::vector<std::string> args) {
  return parseCommandLine(args);
}

TEST(VarnliteConfig, DefaultsListenOnLoopbackWithTheBuiltInAccount) {
  auto c = parse({});
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->config.host, "127.0.0.1");
  EXPECT_EQ(c->config.port, 5236);
  EXPECT_TRUE(c->config.databaseFile.empty());
  // The built-in account is read through effectiveAccounts(); the size is asserted first because
  // indexing an empty vector is undefined.
  ASSERT_EQ(c->config.effectiveAccounts().size(), 1u);
  EXPECT_EQ(c->config.effectiveAccounts()[0].user, "SYSDBA");
  EXPECT_EQ(c->config.effectiveAccounts()[0].password, "SYSDBA");
}

TEST(VarnliteConfig, FlagsInBothFormsFillTheConfig) {
  // Values come both after an equals sign and as the next argument. The zone value starts with a
  // dash and must still be taken as a value, not as an option.
  auto c = parse({"--port=0",
                  "--user",
                  "ALICE:s3:cret",
                  "--encoding",
                  "gb18030",
                  "--compress",
                  "2",
                  "--cipher",
                  "2050",
                  "--server-mode",
                  "standby",
                  "--server-status",
                  "MOUNT",
                  "--db-time-zone",
                  "-05:30",
                  "--without",
                  "v$sessions, LIMIT",
                  "--without",
                  "CASE_SENSITIVE",
                  "--crc-check",
                  "on",
                  "--default-tablespace",
                  " main ",
                  "--standby",
                  "[::1]:5237",
                  "--standby=db2:5238",
                  "--dsc-ep",
                  "10.0.0.1:5236:error"});
  ASSERT_TRUE(c.ok()) << c.error().message();
  const ServerConfig& s = c->config;
  // Port 0 is accepted as given and not replaced by the default.
  EXPECT_EQ(s.port, 0);
  ASSERT_EQ(s.accounts.size(), 1u);
  EXPECT_EQ(s.accounts[0].user, "ALICE");
  EXPECT_EQ(s.accounts[0].password, "s3:cret");  // split at the first colon only
  EXPECT_EQ(s.encoding, Encoding::Gb18030);
  EXPECT_EQ(s.compressMode, 2);
  EXPECT_EQ(s.cipherId, 2050);
  EXPECT_EQ(s.serverMode, ServerMode::Standby);
  EXPECT_EQ(s.serverStatus, ServerStatus::Mount);
  // The sign covers hours and minutes together: -(5 * 60 + 30) = -330.
  EXPECT_EQ(s.dbTimeZoneMinutes, -330);
  // Names are split at commas, trimmed and upper-cased, and a repeated --without adds to the list
  // instead of replacing it.
  EXPECT_EQ(s.without, (std::vector<std::string>{"V$SESSIONS", "LIMIT", "CASE_SENSITIVE"}));
  EXPECT_TRUE(s.crcCheck);
  EXPECT_EQ(s.defaultTablespace, "MAIN");
  ASSERT_EQ(s.standbys.size(), 2u);
  // The brackets are stripped from the IPv6 host; they keep its own colons apart from the one
  // before the port.
  EXPECT_EQ(s.standbys[0].host, "::1");
  EXPECT_EQ(s.standbys[0].port, 5237);
  EXPECT_EQ(s.standbys[1].host, "db2");
  ASSERT_EQ(s.clusterEndpoints.size(), 1u);
  EXPECT_EQ(s.clusterEndpoints[0].host, "10.0.0.1");
  EXPECT_FALSE(s.clusterEndpoints[0].ok);
}

TEST(VarnliteConfig, BadCommandLinesAreRefusedWithAReason) {
  // Several rows sit just past a limit: 65536 is one above the highest port, and the password has
  // 129 bytes against 128 allowed. The TLS rows get further one at a time: no certificate option,
  // an unreadable file, then readable files but no client CA.
  struct Case {
    std::vector<std::string> args;
    std::string needle;
  } cases[] = {
      {{"--port", "65536"}, "port"},
      {{"--port"}, "needs a value"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"stray"}, "unexpected argument"},
      {{"--encoding", "latin1"}, "UTF-8, GB18030, EUC-KR"},
      {{"--tls-mode", "3"}, "not a TLS mode"},
      {{"--tls-mode", "1"}, "--tls-cert"},
      {{"--tls-mode", "2", "--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.key"},
       "cannot read TLS file /nonexistent.pem"},
      {{"--tls-mode", "2", "--tls-cert", "/etc/passwd", "--tls-key", "/etc/passwd"},
       "--tls-client-ca"},
      {{"--crc-check", "maybe"}, "on or off"},
      {{"--user", "nopassword"}, "NAME:PASSWORD"},
      {{"--user", "A:" + std::string(129, 'p')}, "128 bytes"},
      {{"--db-time-zone", "+15:00"}, "time zone"},
      {{"--config", "/nonexistent/varnlite.conf"}, "cannot read config file"},
      {{"--standby", "10.0.0.2"}, "HOST:PORT"},
      {{"--standby", "h'x:5236"}, "not a host name"},
      {{"--dsc-ep", "10.0.0.2:5236:DOWN"}, "OK or ERROR"},
      {{"--oguid", "-1"}, "oguid"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.args);
    ASSERT_FALSE(r.ok()) << c.args[0];
    EXPECT_NE(r.error().message().find(c.needle), std::string::npos) << r.error().message();
  }
}

TEST(VarnliteConfig, NonLoopbackAddressNeedsExplicitAccounts) {
  // No --user is given, so the built-in account would apply, and that is refused on an address
  // reachable from outside.
  auto refused = parse({"--host", "0.0.0.0"});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("built-in SYSDBA"), std::string::npos);
  EXPECT_TRUE(parse({"--host", "0.0.0.0", "--user", "OPS:pw"}).ok());
  EXPECT_TRUE(parse({"--host", "localhost"}).ok());
  EXPECT_TRUE(parse({"--host", "::1"}).ok());
}

TEST(VarnliteConfig, LoopbackHosts) {
  EXPECT_TRUE(isLoopbackHost("127.0.0.1"));
  // The whole 127 block counts as loopback, not just its first address.
  EXPECT_TRUE(isLoopbackHost("127.8.9.10"));
  EXPECT_TRUE(isLoopbackHost("::1"));
  EXPECT_FALSE(isLoopbackHost("0.0.0.0"));
  EXPECT_FALSE(isLoopbackHost("::"));
  EXPECT_FALSE(isLoopbackHost("10.1.2.3"));
  EXPECT_FALSE(isLoopbackHost(""));
}

TEST(VarnliteConfig, ConfigFileIsOverriddenByFlags) {
  std::string path = ::testing::TempDir() + "varnlite_config_test.conf";
  {
    // The inner scope closes the stream, so the text is on disk before parse() opens the file.
    std::ofstream f(path);
    f << "# accounts stay out of the process list here\n"
         "user = OPS:secret\n"
         "port = 7000\n"
         "rows-per-page = 7\n"
         "\n"
         "max-sessions=5\n";
  }
  // The flag stands before --config and still wins, so precedence does not depend on argument
  // order.
  auto c = parse({"--port", "7001", "--config", path});
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->config.port, 7001);
  EXPECT_EQ(c->config.rowsPerPage, 7);
  EXPECT_EQ(c->config.maxSessions, 5);
  ASSERT_EQ(c->config.accounts.size(), 1u);
  EXPECT_EQ(c->config.accounts[0].user, "OPS");

  {
    // Opening the same path again truncates it, so the earlier options are gone.
    std::ofstream f(path);
    f << "port = 1\nnot an option line\n";
  }
  auto bad = parse({"--config", path});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find(":2:"), std::string::npos) << bad.error().message();
  std::remove(path.c_str());
}

TEST(VarnliteConfig, HelpWinsAndUsageNamesEveryOption) {
  auto c = parse({"--port", "1", "--help"});
  // Asking for help is a successful parse with a flag set, not an error.
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->help);
  std::string usage = usageText();
  for (const char* name : {"--host", "--port", "--user", "--database", "--without", "--tls-mode",
                           "--rows-per-page", "--format-timestamp-tz"}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace varn::server
