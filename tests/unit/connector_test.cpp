#include "driver/connector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "driver/config/process_settings.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/i18n/catalogue.h"
#include "varn/dial.h"

namespace varn::driver {
namespace {

// Saves and restores an environment variable around a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::loadEmbeddedCatalogues();
    savedLanguage_ = i18n::currentLanguage();
    savedSettings_ = observabilitySettings();
    dir_ = std::filesystem::temp_directory_path() /
           ("varn_conn_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    svcPath_ = (dir_ / "varn_svc.conf").string();
  }
  void TearDown() override {
    i18n::setCurrentLanguage(savedLanguage_);
    setObservabilitySettings(savedSettings_);
    std::filesystem::remove_all(dir_);
  }

  void writeServiceFile(const std::string& text) { std::ofstream(svcPath_) << text; }

  // A DSN reading this test's service file (which need not exist).
  std::string dsn(const std::string& address, const std::string& query = "") {
    return "varn://u:p@" + address + "?svcConfPath=" + svcPath_ + (query.empty() ? "" : "&") +
           query;
  }

  std::shared_ptr<VarnConnector> build(const std::string& text) {
    auto connector = driver_.openVarnConnector(text);
    EXPECT_TRUE(connector.ok()) << (connector.ok() ? "" : connector.error().message());
    return connector.ok() ? *connector : nullptr;
  }

  // Keeps tests off the machine's real service file.
  ScopedEnv noMachineFile_{"VARN_SVC_PATH", "/nonexistent/varn_svc.conf"};
  VarnDriver driver_;
  std::filesystem::path dir_;
  std::string svcPath_;
  int savedLanguage_ = 0;
  ObservabilitySettings savedSettings_;
};

TEST_F(ConnectorTest, DefaultsForAPlainAddress) {
  auto c = build(dsn("127.0.0.1:5236/MYSCHEMA"));
  ASSERT_NE(c, nullptr);
  const ConnectorConfig& cfg = c->config();
  EXPECT_EQ(cfg.url, dsn("127.0.0.1:5236/MYSCHEMA"));
  EXPECT_EQ(cfg.host, "127.0.0.1");
  EXPECT_EQ(cfg.port, 5236);
  EXPECT_EQ(cfg.user, "u");
  EXPECT_EQ(cfg.password, "p");
  EXPECT_EQ(cfg.schema, "MYSCHEMA");
  EXPECT_EQ(cfg.loginMode, 4);
  EXPECT_EQ(cfg.switchTimes, 1);
  EXPECT_EQ(cfg.switchInterval, 200);
  EXPECT_EQ(cfg.socketTimeout, 0);
  EXPECT_EQ(cfg.connectTimeout, 5000);
  EXPECT_EQ(cfg.lobMode, 1);
  EXPECT_EQ(cfg.doSwitch, 1);
  EXPECT_EQ(cfg.osName, "linux");
  EXPECT_TRUE(cfg.autoCommit);
  EXPECT_TRUE(cfg.loginEncrypt);
  EXPECT_TRUE(cfg.alwayseAllowCommit);
  EXPECT_EQ(cfg.logDir, startDirectory());
  EXPECT_EQ(cfg.statSqlMaxCount, 100000);
  EXPECT_EQ(cfg.svcConfPath, "");  // only confPath fills it

  ASSERT_NE(c->group(), nullptr);
  EXPECT_EQ(c->group()->name, "127.0.0.1:5236");
  ASSERT_EQ(c->group()->epList.size(), 1u);
  EXPECT_EQ(c->group()->epList[0]->serverMode, -1);
  EXPECT_EQ(c->group()->epList[0]->sort, std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(c->group()->props.empty());
}

TEST_F(ConnectorTest, ValuesThatDoNotParseOrFitTakeTheDefault) {
  struct Case {
    std::string query;
    std::function<std::int64_t(const ConnectorConfig&)> field;
    std::int64_t want;
  };
  auto socketTimeout = [](const ConnectorConfig& c) { return c.socketTimeout; };
  auto lobMode = [](const ConnectorConfig& c) { return c.lobMode; };
  auto autoCommit = [](const ConnectorConfig& c) { return c.autoCommit ? 1 : 0; };
  auto logLevel = [](const ConnectorConfig& c) { return c.logLevel; };
  auto compress = [](const ConnectorConfig& c) { return c.compress; };
  auto compatibleMode = [](const ConnectorConfig& c) { return c.compatibleMode; };
  auto columnNameCase = [](const ConnectorConfig& c) { return c.columnNameCase; };
  auto timeZone = [](const ConnectorConfig& c) { return c.localTimezone; };
  auto bufPrefetch = [](const ConnectorConfig& c) { return c.bufPrefetch; };
  auto port = [](const ConnectorConfig& c) { return c.port; };
  for (const Case& c : std::vector<Case>{
           {"socketTimeout=abc", socketTimeout, 0},
           {"socketTimeout=-1", socketTimeout, 0},
           {"socketTimeout=", socketTimeout, 0},
           {"SOCKETTIMEOUT=30", socketTimeout, 30},
           {"LobMode=3", lobMode, 1},
           {"lobmode=2", lobMode, 2},
           {"autoCommit=yes", autoCommit, 1},
           {"autoCommit=F", autoCommit, 0},
           {"logLevel=all", logLevel, 9},
           {"logLevel=9", logLevel, 0},
           {"logLevel=3", logLevel, 3},
           {"isCompress=true", compress, 2},
           {"isCompress=true&compress=1", compress, 1},
           {"isCompress=true&compress=7", compress, 2},
           {"comOra=1", compatibleMode, 1},
           {"comOra=1&compatibleMode=mysql", compatibleMode, 2},
           {"columnNameUpperCase=true", columnNameCase, 1},
           {"columnNameUpperCase=true&columnNameCase=LOWER", columnNameCase, 2},
           {"timeZone=-780", timeZone, ConnectorConfig().localTimezone},
           {"timeZone=840", timeZone, 840},
           {"bufPrefetch=16", bufPrefetch, 0},
           {"bufPrefetch=64", bufPrefetch, 64},
           {"port=70000", port, 1},
           {"port=7", port, 7},
       }) {
    auto connector = build(dsn("h:1", c.query));
    ASSERT_NE(connector, nullptr) << c.query;
    EXPECT_EQ(c.field(connector->config()), c.want) << c.query;
  }
}

TEST_F(ConnectorTest, ReadWriteSeparationImpliesLoginSettings) {
  auto one = build(dsn("h:1", "rwSeparate=1"));
  EXPECT_EQ(one->config().loginMode, 1);
  EXPECT_EQ(one->config().loginStatus, 4);
  EXPECT_EQ(one->config().doSwitch, 1);
  auto kept = build(dsn("h:1", "rwSeparate=1&loginMode=4&doSwitch=2"));
  EXPECT_EQ(kept->config().loginMode, 4);
  EXPECT_EQ(kept->config().doSwitch, 2);
  auto five = build(dsn("h:1", "rwSeparate=5"));
  EXPECT_EQ(five->config().rwSeparate, 5);
  EXPECT_EQ(five->config().loginStatus, 4);
  auto six = build(dsn("h:1", "rwSeparate=6"));
  EXPECT_EQ(six->config().rwSeparate, 0);
  EXPECT_EQ(six->config().loginMode, 4);
  EXPECT_EQ(six->config().loginStatus, 0);
}

TEST_F(ConnectorTest, CertificatePathsDerivedFromFilesPath) {
  auto derived = build(dsn("h:1", "sslFilesPath=/opt/certs"));
  EXPECT_EQ(derived->config().sslCertPath, "/opt/certs/client-cert.pem");
  EXPECT_EQ(derived->config().sslKeyPath, "/opt/certs/client-key.pem");
  auto given = build(dsn("h:1", "sslFilesPath=/opt/certs/&sslCertPath=/x/c.pem"));
  EXPECT_EQ(given->config().sslCertPath, "/x/c.pem");
  EXPECT_EQ(given->config().sslKeyPath, "/opt/certs/client-key.pem");
}

TEST_F(ConnectorTest, AddressAndUserRemapping) {
  auto c = build(dsn("h1:5236", "addressRemap=(h1:5236,h2:5237)&userRemap=(u,APP)"));
  EXPECT_EQ(c->config().host, "h2");
  EXPECT_EQ(c->config().port, 5237);
  EXPECT_EQ(c->config().user, "APP");
  EXPECT_EQ(c->group()->name, "h2:5237");
  auto caseKept = build(dsn("H1:5236", "addressRemap=(h1:5236,h2:5237)"));
  EXPECT_EQ(caseKept->config().host, "H1");

  // Rules from the file's global part apply when the DSN has none; a remapped name can be a group.
  writeServiceFile("ADDRESS_REMAP=(old,grp1)\nADDRESS_REMAP=(x:1,y:2)\ngrp1=(a:1,b:2)\n");
  auto toGroup = build(dsn("old"));
  EXPECT_EQ(toGroup->group()->name, "grp1");
  EXPECT_EQ(toGroup->group()->epList.size(), 2u);
  EXPECT_EQ(build(dsn("x:1"))->config().host, "y");
}

TEST_F(ConnectorTest, PrecedenceDsnThenSectionThenGlobalThenDefault) {
  writeServiceFile(
      "SOCKET_TIMEOUT=10\n"
      "LOGIN_MODE=2\n"
      "GRP1=(192.168.0.1:5236,192.168.0.2:5236)\n"
      "APP_NAME=late\n"
      "[GRP1]\n"
      "SOCKET_TIMEOUT=20\n"
      "SWITCH_TIMES=3\n");
  auto dsnWins = build(dsn("grp1", "socketTimeout=30"));
  EXPECT_EQ(dsnWins->config().socketTimeout, 30);
  EXPECT_EQ(dsnWins->config().switchTimes, 3);
  EXPECT_EQ(dsnWins->config().loginMode, 2);
  EXPECT_EQ(dsnWins->config().appName, "late");
  EXPECT_EQ(dsnWins->group()->epList.size(), 2u);

  auto sectionWins = build(dsn("GRP1"));
  EXPECT_EQ(sectionWins->config().socketTimeout, 20);

  auto plain = build(dsn("h:1"));
  EXPECT_EQ(plain->config().socketTimeout, 10);
  EXPECT_EQ(plain->config().switchTimes, 1);
  EXPECT_EQ(plain->config().loginMode, 2);
  EXPECT_EQ(plain->config().lobMode, 1);
}

TEST_F(ConnectorTest, GroupsIgnoreTheDsnSchema) {
  writeServiceFile("LOGIN_MODE=1\ngrp1=h1:1\n");
  auto fromDsn = build(dsn("grp/SCH", "grp=( h1:5236 , h2:5237 )"));
  ASSERT_NE(fromDsn, nullptr);
  EXPECT_EQ(fromDsn->group()->name, "grp");
  ASSERT_EQ(fromDsn->group()->epList.size(), 2u);
  EXPECT_EQ(fromDsn->group()->epList[1]->host, "h2");
  EXPECT_EQ(fromDsn->group()->epList[1]->port, 5237);
  EXPECT_EQ(fromDsn->group()->props.find("loginMode"), "1");  // a copy of the global settings
  EXPECT_EQ(fromDsn->config().schema, "");

  auto fromFile = build(dsn("Grp1/SCH"));
  EXPECT_EQ(fromFile->group()->name, "grp1");
  EXPECT_EQ(fromFile->config().schema, "");
  EXPECT_EQ(fromFile->config().loginMode, 1);
}

TEST_F(ConnectorTest, Ipv6AndPortsThatDoNotParse) {
  auto v6 = build(dsn("[::1]:5236"));
  EXPECT_EQ(v6->config().host, "[::1]");
  EXPECT_EQ(v6->group()->name, "[::1]:5236");
  // Dialling the default port in place of the one named would reach another server.
  for (const char* address : {"dbhost:port", "dbhost:-1", "dbhost:5237x"}) {
    auto refused = driver_.openVarnConnector(dsn(address));
    ASSERT_FALSE(refused.ok()) << address;
    EXPECT_TRUE(errors::DSN_INVALID_FORMAT.matches(refused.error())) << address;
    EXPECT_EQ(refused.error().message().find("u:p"), std::string::npos);
  }
}

TEST_F(ConnectorTest, Language) {
  i18n::setCurrentLanguage(i18n::English);
  build(dsn("h:1", "language=klingon"));
  EXPECT_EQ(i18n::currentLanguage(), i18n::English);
  build(dsn("h:1", "language=TW"));
  EXPECT_EQ(i18n::currentLanguage(), i18n::TraditionalChinese);
  build(dsn("h:1", "language=en"));
  EXPECT_EQ(i18n::currentLanguage(), i18n::English);

  // A service file without LANGUAGE sets Simplified Chinese before the DSN's own setting applies.
  writeServiceFile("LOGIN_MODE=1\n");
  build(dsn("h:1"));
  EXPECT_EQ(i18n::currentLanguage(), i18n::SimplifiedChinese);
  build(dsn("h:1", "language=hk"));
  EXPECT_EQ(i18n::currentLanguage(), i18n::TraditionalChinese);
  writeServiceFile("LANGUAGE=en\n");
  build(dsn("h:1"));
  EXPECT_EQ(i18n::currentLanguage(), i18n::English);
}

TEST_F(ConnectorTest, OperatingSystemAuthentication) {
  ScopedEnv osUser("user", "alice");
  auto withUser = driver_.openVarnConnector(dsn("h:1", "osAuthType=SYSDBA"));
  ASSERT_FALSE(withUser.ok());
  EXPECT_TRUE(errors::RUZE_OSAUTH_ERROR.matches(withUser.error()));
  EXPECT_EQ(withUser.error().message().find(":p@"), std::string::npos);

  auto os = build("varn://:secret@h:1?osAuthType=4&svcConfPath=" + svcPath_);
  EXPECT_EQ(os->config().osAuthType, 4);
  EXPECT_EQ(os->config().user, "alice");
  EXPECT_EQ(os->config().password, "");

  auto off = build("varn://:pw@h:1?osAuthType=off&svcConfPath=" + svcPath_);
  EXPECT_EQ(off->config().user, "SYSDBA");
}

TEST_F(ConnectorTest, ProcessWideLogAndStatisticsSettings) {
  build(dsn("h:1", "logDir= /var/log/varn &statEnable=true&statFlushFreq=0&logFlushFreq=4"));
  ObservabilitySettings s = observabilitySettings();
  EXPECT_EQ(s.logDir, "/var/log/varn/");
  EXPECT_TRUE(s.statEnable);
  EXPECT_EQ(s.statFlushFreq, 3);
  EXPECT_EQ(s.logFlushFreq, 4);
  EXPECT_EQ(s.statDir, startDirectory());

  // The latest build wins: its fixed defaults replace the earlier values.
  build(dsn("h:1", "logLevel=sql"));
  s = observabilitySettings();
  EXPECT_EQ(s.logLevel, 3);
  EXPECT_FALSE(s.statEnable);
  EXPECT_EQ(s.logDir, startDirectory());

  // With no property at all nothing process-wide is touched.
  ObservabilitySettings custom;
  custom.logLevel = 2;
  setObservabilitySettings(custom);
  auto bare = driver_.openVarnConnector("varn://u:p@h:1");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(observabilitySettings().logLevel, 2);
}

// Settings given one by one are taken as they are, as from a DSN without query items: a password
// may hold every DSN separator, and an IPv6 host needs no brackets.
TEST_F(ConnectorTest, ExplicitSettingsNeedNoEscaping) {
  struct Case {
    ConnectionSettings settings;
    std::string host, group;
  } cases[] = {
      {{"db1", 5237, "u", "p?x=1&y=2@h:1/s"}, "db1", "db1:5237"},
      {{"::1", 1, "SYSDBA", ""}, "[::1]", "[::1]:1"},
      {{"[::1]", 65535, "a", ":@"}, "[::1]", "[::1]:65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.host);
    auto built = driver_.openVarnConnector(c.settings);
    ASSERT_TRUE(built.ok()) << built.error().message();
    const ConnectorConfig& cfg = (*built)->config();
    EXPECT_EQ(cfg.host, c.host);
    EXPECT_EQ(cfg.port, c.settings.port);
    EXPECT_EQ(cfg.user, c.settings.user);
    EXPECT_EQ(cfg.password, c.settings.password);
    EXPECT_EQ(cfg.schema, "");
    EXPECT_EQ(cfg.url, "");
    EXPECT_EQ((*built)->group()->name, c.group);
  }
  // Everything else as for the same address in a DSN.
  auto fromSettings = driver_.openVarnConnector(ConnectionSettings{"h", 5236, "u", "p"});
  auto fromDsn = driver_.openVarnConnector("varn://u:p@h:5236");
  ASSERT_TRUE(fromSettings.ok() && fromDsn.ok());
  EXPECT_EQ((*fromSettings)->config().loginMode, (*fromDsn)->config().loginMode);
  EXPECT_EQ((*fromSettings)->config().connectTimeout, (*fromDsn)->config().connectTimeout);
  EXPECT_EQ((*fromSettings)->group()->name, (*fromDsn)->group()->name);
}

TEST_F(ConnectorTest, DsnErrorsSurfaceWhenTheConnectorIsBuilt) {
  auto schemeless = driver_.openConnector("mysql://u:p@h:1");
  ASSERT_FALSE(schemeless.ok());
  EXPECT_TRUE(errors::DSN_INVALID_SCHEMA.matches(schemeless.error()));
  auto noAt = driver_.open("varn://h:5236");
  ASSERT_FALSE(noAt.ok());
  EXPECT_EQ(noAt.error().text(), "error.dsn.invalidFormat");
}

TEST_F(ConnectorTest, ConnectingReportsTheDialAddressWithoutSecrets) {
  // Port 1 on loopback: nothing listens there, so the dial itself fails.
  auto connector = driver_.openConnector("varn://u:s3cret@127.0.0.1:1");
  ASSERT_TRUE(connector.ok());
  EXPECT_EQ(&(*connector)->driver(), &driver_);
  auto conn = (*connector)->connect(Context::background());
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(conn.error()));
  EXPECT_EQ(conn.error().detail(), "\tdial address: 127.0.0.1:1");
  EXPECT_EQ(conn.error().message().find("s3cret"), std::string::npos);

  auto opened = driver_.open("varn://u:s3cret@[::1]:1");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().detail(), "\tdial address: [::1]:1");
}

TEST(DialRegistryTest, RegisteredFunctionsAreFoundByName) {
  EXPECT_FALSE(findDialFunc("").has_value());
  registerDialFunc(
      "unit-test-dial",
      [](const Context&, std::string_view address) -> Result<std::unique_ptr<protocol::Stream>> {
        return errors::RUZE_COMMUNITION_ERROR.raise("\tdial address: " + std::string(address));
      });
  auto dial = findDialFunc("unit-test-dial");
  ASSERT_TRUE(dial.has_value());
  auto result = (*dial)(Context::background(), "h:1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().detail(), "\tdial address: h:1");
  EXPECT_FALSE(findDialFunc("other").has_value());
}

}  // namespace
}  // namespace varn::driver
