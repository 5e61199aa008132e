// The diagnosis of a DSN's query items: what the lenient reading drops or replaces by a default.
#include "varn/dsn_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/errors.h"

namespace varn::driver {
namespace {

std::vector<std::string> shown(std::string_view dsn) {
  auto warnings = checkDsn(dsn);
  if (!warnings.ok()) return {"error " + warnings.error().message()};
  std::vector<std::string> lines;
  for (const DsnWarning& w : *warnings) lines.push_back(w.key + "=" + w.value + ": " + w.reason);
  return lines;
}

TEST(DsnCheck, UnknownKeysAndValuesThatFallBackAreReported) {
  EXPECT_EQ(shown("varn://u:p@h:5236?compress=banana&sslmode=require&autoCommit=maybe"
                  "&loginMode=9&logLevel=loud&timeZone=-60&PASWORD=secret"),
            (std::vector<std::string>{
                "autoCommit=maybe: not a boolean (1, t, true or 0, f, false): the default (true) "
                "is used",
                "compress=banana: not an integer from 0 to 2: the default (0) is used",
                "loginMode=9: not an integer from 0 to 4: the default (4) is used",
                "logLevel=loud: not one of 0 to 4, off, error, warn, sql, info, debug, all: the "
                "default (0) is used",
                "pasword=: unknown key",
                "sslmode=: unknown key",
            }));
}

TEST(DsnCheck, SoundDsnsAndGroupNamesGiveNothing) {
  EXPECT_TRUE(shown("varn://u:p@h:5236").empty());
  EXPECT_TRUE(shown("varn://u:p@h:5236?compress=2&autoCommit=false&logLevel=SQL&cluster=dsc"
                    "&compatibleMode=oracle&serverOption={a,b}")
                  .empty());
  // The address names a group that a query item defines.
  EXPECT_TRUE(shown("varn://u:p@grp?grp=(h1:1,h2:2)").empty());
  auto malformed = checkDsn("mysql://u:p@h");
  ASSERT_FALSE(malformed.ok());
  EXPECT_TRUE(errors::DSN_INVALID_SCHEMA.matches(malformed.error()));
}

}  // namespace
}  // namespace varn::driver
