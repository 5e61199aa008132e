// The tools on the public API: they speak the locale's language unless a setting names one, and
// warn of what the lenient DSN reading ignores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace varn::testing
