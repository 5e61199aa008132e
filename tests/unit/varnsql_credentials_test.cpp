// The password varnsql adds to a DSN that has none reaches the driver exactly as given.
#include <gtest/gtest.h>

#include <string>

#include "driver/config/dsn.h"
#include "shell/credentials.h"

namespace varn::shell {
namespace {

// Two functions are checked here: dsnHasPassword, which decides whether a DSN already carries a
// password, and dsnWithPassword, which splices one in. A password counts when it stands after the
// user's colon, even if empty, or in the query under any case of its name. The spliced DSN is
// judged by running it through driver::parseDsn and comparing the fields.
TEST(VarnsqlCredentials, TellsWhetherTheDsnGivesAPassword) {
  struct Case {
    const char* dsn;
    bool has;
  };
  const Case cases[] = {
      {"varn://U:P@h:5236", true},
      {"varn://U:@h:5236", true},  // an empty password is a password
      {"varn://U@h:5236", false},
      {"varn://U@h:5236/S?socketTimeout=3", false},
      {"varn://U@h:5236?PassWord=x", true},
      {"varn://h:5236", true},  // no DSN at all: the driver says why
      {"mysql://U@h:5236", true},
  };
  for (const Case& c : cases) EXPECT_EQ(dsnHasPassword(c.dsn), c.has) << c.dsn;
}

TEST(VarnsqlCredentials, AnyPasswordReachesTheDriverAsGivenAndChangesNothingElse) {
  struct Case {
    const char* dsn;
    const char* user;
    const char* host;
    std::optional<std::string> schema;
  };
  const Case cases[] = {
      {"varn://ALICE@db1:5236", "ALICE", "db1:5236", std::nullopt},
      {"varn://@db1:5236/SALES?compress=1", "SYSDBA", "db1:5236", "SALES"},
      {"varn://BOB@[::1]:5236?compress=1&socketTimeout=3", "BOB", "[::1]:5236", std::nullopt},
  };
  for (const char* password : {"plain", "p?ss@wo:rd/&x=1", "?", "@", "", "a?compress=2"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.dsn) + " with " + password);
      const std::string spliced = dsnWithPassword(c.dsn, password);
      auto given = driver::parseDsn(c.dsn);
      auto parsed = driver::parseDsn(spliced);
      ASSERT_TRUE(parsed.ok() && given.ok());
      EXPECT_EQ(parsed->password, password);
      EXPECT_EQ(parsed->user, c.user);
      EXPECT_EQ(parsed->hostString, c.host);
      EXPECT_EQ(parsed->schema, c.schema);
      EXPECT_EQ(parsed->properties.getString("compress", "none"),
                given->properties.getString("compress", "none"));
      EXPECT_FALSE(dsnHasPassword(c.dsn));
      EXPECT_TRUE(dsnHasPassword(spliced));
    }
  }
  // -W: the password typed replaces the DSN's own.
  auto replaced = driver::parseDsn(dsnWithPassword("varn://CAROL:old@db1:5236", "new"));
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->user, "CAROL");
  EXPECT_EQ(replaced->password, "new");
}

}  // namespace
}  // namespace varn::shell
