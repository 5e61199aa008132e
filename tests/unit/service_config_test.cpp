/*
 * Writes small service files into a temporary directory, loads them through ServiceConfig and
 * checks which settings land in the global properties, which in a named group and which are
 * dropped. The fixture gives each test a directory of its own, and write() puts the text into one
 * fixed file there, so a second write in the same test replaces the first. The remaining tests
 * need no file: they check the order in which the path of the service file is chosen, and parse
 * endpoint lists and charset names directly.
 */
#include "driver/config/service_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace varn::driver {
namespace {

class ServiceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep parallel runs, and the tests within one run,
    // from sharing a directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("varn_svc_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& text) {
    std::string path = (dir_ / "varn_svc.conf").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(ServiceFileTest, GlobalSettingsAndGroups) {
  ServiceConfig svc;
  svc.load(
      write("# machine-wide settings\r\n"
            "GRP1=(192.168.0.1:5236, 192.168.0.2:5237)\r\n"
            "login_mode = 1\n"
            "socket_timeout = 30 # seconds\n"
            "db1 = host1\n"
            "\n"
            "=orphan\n"
            "no equals sign\n"
            "APP_NAME=\n"
            "SESS_ENCODE=LATIN1\n"
            "TIME_ZONE=480\n"));
  const Properties& g = svc.globalProperties();
  EXPECT_EQ(g.find("loginMode"), "1");
  // The blanks around the equals sign and the comment after the 30 are not part of the value.
  EXPECT_EQ(g.find("socketTimeout"), "30");
  // The two malformed lines above TIME_ZONE do not stop the load, so this setting after them still
  // counts.
  EXPECT_EQ(g.find("timeZone"), "480");
  // One TIME_ZONE line is found under two keys.
  EXPECT_EQ(g.find("localTimezone"), "480");
  // A name with an empty value sets nothing, so the key is absent rather than present with an
  // empty text.
  EXPECT_FALSE(g.contains("appName"));
  // LATIN1 is not a supported charset, so the setting is dropped; the line must not turn into a
  // group either, as "db1 = host1" does.
  EXPECT_FALSE(g.contains("sessEncode"));
  EXPECT_EQ(svc.findGroup("sess_encode"), nullptr);

  auto grp1 = svc.findGroup("Grp1");
  ASSERT_NE(grp1, nullptr);
  EXPECT_EQ(grp1->name, "grp1");
  ASSERT_EQ(grp1->epList.size(), 2u);
  EXPECT_EQ(grp1->epList[0]->host, "192.168.0.1");
  EXPECT_EQ(grp1->epList[1]->port, 5237);
  EXPECT_TRUE(grp1->props.empty());  // defined before any global setting

  auto db1 = svc.findGroup("db1");
  ASSERT_NE(db1, nullptr);
  ASSERT_EQ(db1->epList.size(), 1u);
  EXPECT_EQ(db1->epList[0]->host, "host1");
  // A host without a port gets 5236.
  EXPECT_EQ(db1->epList[0]->port, 5236);
  // A group copies the global settings that stood before its line.
  EXPECT_EQ(db1->props.find("loginMode"), "1");
  EXPECT_FALSE(db1->props.contains("timeZone"));
}

TEST_F(ServiceFileTest, SectionsSetOnlyTheirGroup) {
  ServiceConfig svc;
  svc.load(
      write("LOGIN_MODE=1\n"
            "GRP1=(h1:1,h2:2)\n"
            "GRP2=h3\n"
            "[GRP1]\n"
            "SWITCH_TIMES=3\n"
            "GRP3=h4\n"
            "[grp9]\n"  // names no group: its settings go nowhere
            "LOGIN_STATUS=4\n"
            "[grp2]\n"
            "switch_time=7\n"));
  EXPECT_EQ(svc.findGroup("grp1")->props.find("switchTimes"), "3");
  // Entering the section adds to the settings grp1 copied when it was defined; it does not replace
  // them.
  EXPECT_EQ(svc.findGroup("grp1")->props.find("loginMode"), "1");
  // The file says switch_time, without the final s, and the value is still found under
  // switchTimes.
  EXPECT_EQ(svc.findGroup("grp2")->props.find("switchTimes"), "7");
  EXPECT_NE(svc.findGroup("grp3"), nullptr);  // group lines count inside sections too
  EXPECT_FALSE(svc.globalProperties().contains("switchTimes"));
  EXPECT_FALSE(svc.globalProperties().contains("loginStatus"));
  EXPECT_FALSE(svc.findGroup("grp1")->props.contains("loginStatus"));
}

TEST_F(ServiceFileTest, RemapLinesAccumulateRules) {
  ServiceConfig svc;
  svc.load(
      write("ADDRESS_REMAP=(h1:5236,h2:5237)\n"
            "address_remap = h3:1 , h4:2\n"
            "USER_REMAP=(A,B)\n"));
  // The first line brings its own parentheses, the second gets them added, and the two are joined
  // in file order. Blanks inside a rule stay as written.
  EXPECT_EQ(svc.globalProperties().find("addressRemap"), "(h1:5236,h2:5237)(h3:1 , h4:2)");
  EXPECT_EQ(svc.globalProperties().find("userRemap"), "(A,B)");
}

TEST_F(ServiceFileTest, RereadingOverwritesButNeverEmpties) {
  ServiceConfig svc;
  svc.load(write("LOGIN_MODE=1\nAPP_NAME=first\n"));
  // The second text has no APP_NAME, so the "first" from the earlier load has to survive while
  // LOGIN_MODE goes from 1 to 2.
  svc.load(write("LOGIN_MODE=2\n"));
  EXPECT_EQ(svc.globalProperties().find("loginMode"), "2");
  EXPECT_EQ(svc.globalProperties().find("appName"), "first");
  // Missing files, directories and endless devices are all skipped without a sound.
  for (std::string skipped :
       {(dir_ / "missing.conf").string(), dir_.string(), std::string("/dev/zero")}) {
    // /dev/zero never reaches an end, so a load that read until end of file would hang here.
    svc.load(skipped);
    EXPECT_EQ(svc.globalProperties().find("loginMode"), "2") << skipped;
  }
}

TEST(ServiceFileLocationTest, DsnThenEnvironmentThenDefault) {
  const char* saved = std::getenv("VARN_SVC_PATH");
  // The value is copied before the first setenv, which may invalidate the pointer from getenv.
  // Afterwards the pointer is only compared with null, to tell an unset variable from an empty
  // one.
  std::string savedValue = saved != nullptr ? saved : "";
  ::setenv("VARN_SVC_PATH", "/tmp/from_env.conf", 1);
  EXPECT_EQ(serviceFilePath("/tmp/from_dsn.conf"), "/tmp/from_dsn.conf");
  EXPECT_EQ(serviceFilePath(""), "/tmp/from_env.conf");
  ::setenv("VARN_SVC_PATH", "", 1);
  // An empty variable counts as unset.
  EXPECT_EQ(serviceFilePath(""), "/etc/varn_svc.conf");
  if (saved != nullptr) {
    ::setenv("VARN_SVC_PATH", savedValue.c_str(), 1);
  } else {
    ::unsetenv("VARN_SVC_PATH");
  }
}

TEST(ServerNameTest, EndpointListForms) {
  struct Want {
    std::string host;
    std::int32_t port;
  };
  auto group = parseServerName("g", "h1:5236, h2 ,[::1]:5237,[fe80::2], [::3]: 9 ,h4: 5,h5:x,");
  // A missing port gives 5236. The bracketed "[::3]: 9" may have a blank before its port and gives
  // 9, while "h4: 5" and "h5:x" both give 0. The comma at the end adds an eighth entry with an
  // empty host.
  std::vector<Want> want{{"h1", 5236}, {"h2", 5236}, {"[::1]", 5237}, {"[fe80::2]", 5236},
                         {"[::3]", 9}, {"h4", 0},    {"h5", 0},       {"", 5236}};
  ASSERT_EQ(group->epList.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(group->epList[i]->host, want[i].host) << i;
    EXPECT_EQ(group->epList[i]->port, want[i].port) << i;
    EXPECT_EQ(group->epList[i]->serverMode, 0);
    EXPECT_EQ(group->epList[i]->sort, 0);
  }
  // Only the range of the start position is checked: for these eight endpoints it runs from -1 to
  // 6.
  EXPECT_GE(group->epStartPos, -1);
  EXPECT_LT(group->epStartPos, static_cast<std::int32_t>(want.size()) - 1);
  // An empty list still yields one endpoint, not none.
  EXPECT_EQ(parseServerName("e", "")->epList.size(), 1u);
}

TEST(ServerNameTest, CharsetNames) {
  EXPECT_TRUE(isSupportedCharset("utf-8"));
  EXPECT_TRUE(isSupportedCharset("Big5"));
  EXPECT_FALSE(isSupportedCharset("LATIN1"));
}

}  // namespace
}  // namespace varn::driver
