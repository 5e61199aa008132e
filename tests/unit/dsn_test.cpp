#include "driver/config/dsn.h"

#include <gtest/gtest.h>

#include "driver/errors.h"

namespace varn::driver {
namespace {

TEST(DsnTest, PlainAddress) {
  auto dsn = parseDsn("varn://SCOTT:tiger@127.0.0.1:5236");
  ASSERT_TRUE(dsn.ok());
  EXPECT_EQ(dsn->user, "SCOTT");
  EXPECT_EQ(dsn->password, "tiger");
  EXPECT_EQ(dsn->hostString, "127.0.0.1:5236");
  EXPECT_FALSE(dsn->schema.has_value());
  EXPECT_TRUE(dsn->properties.empty());
}

TEST(DsnTest, SchemaAndQueryKeysLowerCased) {
  auto dsn = parseDsn("varn://u:p@h:5236/MYSCHEMA?socketTimeout=10&LOGLEVEL=all");
  ASSERT_TRUE(dsn.ok());
  EXPECT_EQ(dsn->hostString, "h:5236");
  EXPECT_EQ(dsn->schema, "MYSCHEMA");
  EXPECT_EQ(dsn->properties.values(),
            (Properties::Map{{"loglevel", "all"}, {"sockettimeout", "10"}}));
}

TEST(DsnTest, RejectedShapes) {
  for (const char* bad : {"VARN://u:p@h:5236", "x varn://u:p@h:5236", "", "varn:/u:p@h"}) {
    auto dsn = parseDsn(bad);
    ASSERT_FALSE(dsn.ok()) << bad;
    EXPECT_TRUE(errors::DSN_INVALID_SCHEMA.matches(dsn.error())) << bad;
    EXPECT_EQ(dsn.error().text(), "error.dsn.invalidSchema");
  }
  auto noAt = parseDsn("varn://h:5236");
  ASSERT_FALSE(noAt.ok());
  EXPECT_EQ(noAt.error().text(), "error.dsn.invalidFormat");
  // The "@" must be in the address part, not in the query.
  EXPECT_FALSE(parseDsn("varn://h:5236?x=a@b").ok());
}

TEST(DsnTest, ErrorsNeverCarryTheDsn) {
  auto dsn = parseDsn("VARN://u:s3cret@h");
  ASSERT_FALSE(dsn.ok());
  EXPECT_EQ(dsn.error().detail(), "");
  EXPECT_EQ(dsn.error().message().find("s3cret"), std::string::npos);
}

TEST(DsnTest, QueryItemsSplitAtFirstEqualsLaterWins) {
  auto dsn = parseDsn("varn://u:p@h:1?a&b=1=2&c=x&C=y&d=");
  ASSERT_TRUE(dsn.ok());
  EXPECT_EQ(dsn->properties.values(), (Properties::Map{{"b", "1=2"}, {"c", "y"}, {"d", ""}}));
}

TEST(DsnTest, UserInformation) {
  struct Case {
    const char* dsn;
    std::optional<std::string> user, password;
    std::string host;
  };
  for (const Case& c : std::vector<Case>{
           {"varn://SYSDBA@h:1", std::nullopt, std::nullopt, "h:1"},
           {"varn://u:p@ss:w@rd@h:1", "u", "p@ss:w@rd", "h:1"},
           {"varn://u:%41%3A@h:1", "u", "%41%3A", "h:1"},
           {"varn://:@h:1", "", "", "h:1"},
           {"varn://u:p@", "u", "p", ""},
       }) {
    auto dsn = parseDsn(c.dsn);
    ASSERT_TRUE(dsn.ok()) << c.dsn;
    EXPECT_EQ(dsn->user, c.user) << c.dsn;
    EXPECT_EQ(dsn->password, c.password) << c.dsn;
    EXPECT_EQ(dsn->hostString, c.host) << c.dsn;
  }
}

TEST(DsnTest, QuestionMarkOrSlashAtTheStartIsNoSeparator) {
  auto dsn = parseDsn("varn://?u:p@/h");
  ASSERT_TRUE(dsn.ok());
  EXPECT_TRUE(dsn->properties.empty());
  EXPECT_EQ(dsn->user, "?u");
  EXPECT_EQ(dsn->hostString, "/h");
  EXPECT_FALSE(dsn->schema.has_value());

  auto lastSlash = parseDsn("varn://u:p@h:1/a/B");
  ASSERT_TRUE(lastSlash.ok());
  EXPECT_EQ(lastSlash->hostString, "h:1/a");
  EXPECT_EQ(lastSlash->schema, "B");
}

TEST(DsnTest, AddressSplitting) {
  struct Case {
    const char* address;
    std::string host;
    std::int32_t port;
  };
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1:5236", "127.0.0.1", 5236},
           {"[::1]:5237", "[::1]", 5237},
           {"[fe80::1%eth0]:1", "[fe80::1%eth0]", 1},
           {"[::ffff:10.0.0.1]:2", "[::ffff:10.0.0.1]", 2},
           {"db:65535", "db", 65535},
           {"db", "db", 5236},  // no port: the named host is kept
           {"::1", "[::1]", 5236},
           {"[::1]", "[::1]", 5236},
       }) {
    auto hp = splitAddress(c.address);
    ASSERT_TRUE(hp.ok()) << c.address << ": " << hp.error().message();
    EXPECT_EQ(hp->host, c.host) << c.address;
    EXPECT_EQ(hp->port, c.port) << c.address;
  }
  // A port named but unreadable would dial another server than the one meant: refused.
  for (const char* address : {"db:abc", "db:", "db:-1", "db:5237x", "db:0", "db:65536", "[::1]:x",
                              "db:99999999999999999999"}) {
    auto hp = splitAddress(address);
    ASSERT_FALSE(hp.ok()) << address;
    EXPECT_TRUE(errors::DSN_INVALID_FORMAT.matches(hp.error())) << address;
  }
}

}  // namespace
}  // namespace varn::driver
