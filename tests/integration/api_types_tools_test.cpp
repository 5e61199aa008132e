// The tools on the public API: they speak the locale's language unless a setting names one, and
// warn of what the lenient DSN reading ignores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "probe_process.h"
#include "varnlite_process.h"

namespace varn::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Outcome varnsql(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> withHome = env;
  withHome.push_back("HOME=" + freshDir("home").string());
  return runProgram(VARNSQL_PATH, args, withHome);
}

TEST(ApiTypesTools, VarnsqlSpeaksTheLocaleUnlessTheDsnNamesALanguage) {
  const char* kEnglish = "DSN must start with varn://";
  const Outcome english = varnsql({"-c", "select 1", "mysql://u:p@h:1"}, {"LANG=en_US.UTF-8"});
  EXPECT_EQ(english.status, 2);
  EXPECT_THAT(english.err, HasSubstr(kEnglish));
  const Outcome chinese =
      varnsql({"-c", "select 1", "mysql://u:p@h:1"}, {"LC_ALL=zh_CN.UTF-8", "LANG=en_US.UTF-8"});
  EXPECT_THAT(chinese.err, HasSubstr("Error 9001"));
  EXPECT_THAT(chinese.err, Not(HasSubstr(kEnglish)));

  // The DSN's own language wins over the locale, and its doubtful items are named.
  const RefusingLoopbackPort refusing;
  const std::string dsn = "varn://SYSDBA:SYSDBA@127.0.0.1:" + std::to_string(refusing.port()) +
                          "?svcConfPath=/x&language=en&compress=banana&sslmode=require";
  const Outcome warned = varnsql({"-c", "select 1", dsn}, {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(warned.status, 1);
  EXPECT_THAT(warned.err,
              HasSubstr("varnsql: warning: DSN item compress=banana: not an integer from 0 to 2"));
  EXPECT_THAT(warned.err, HasSubstr("varnsql: warning: DSN item sslmode: unknown key"));
  EXPECT_THAT(warned.err, Not(HasSubstr("require")));
}

TEST(ApiTypesTools, TheProbesOtherFormatsSpeakTheLocaleAndItsLineStaysAsItIs) {
  const RefusingLoopbackPort refusing;
  const std::filesystem::path password = freshDir("probe") / "password";
  std::ofstream(password) << "SYSDBA\n";
  std::filesystem::permissions(
      password, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto probe = [&](const char* format, const char* lang) {
    return runProbe({"-format", format, "-host", "127.0.0.1", "-port",
                     std::to_string(refusing.port()), "-password-file", password.string()},
                    {std::string("LANG=") + lang});
  };
  EXPECT_THAT(probe("json", "en_US.UTF-8").out, HasSubstr("Error 6001: Communication"));
  EXPECT_THAT(probe("json", "zh_CN.UTF-8").out, Not(HasSubstr("Communication")));
  EXPECT_THAT(probe("line", "en_US.UTF-8").out, Not(HasSubstr("Communication")));
}

}  // namespace
}  // namespace varn::testing
