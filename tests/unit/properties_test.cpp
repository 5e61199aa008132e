#include "driver/config/properties.h"

#include <gtest/gtest.h>

#include "driver/config/connector_config.h"

namespace varn::driver {
namespace {

Properties bag(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  Properties p;
  for (const auto& [k, v] : pairs) p.set(k, v);
  return p;
}

TEST(PropertiesTest, KeysAreCaseInsensitiveValuesKeptExactly) {
  Properties p;
  p.set("LobMode", " 2 ");
  p.set("LOBMODE", "2");
  EXPECT_EQ(p.len(), 1u);
  EXPECT_EQ(p.values().begin()->first, "lobmode");
  EXPECT_EQ(p.find("lobMODE"), "2");
  p.set("name", " spaced ");
  EXPECT_EQ(p.getString("NAME", "d"), " spaced ");
  EXPECT_EQ(p.getTrimString("name", "d"), "spaced");
  p.set("empty", "");
  EXPECT_EQ(p.getString("empty", "d"), "d");
  EXPECT_EQ(p.getTrimString("missing", "d"), "d");
}

TEST(PropertiesTest, IntegerOutsideRangeOrUnparsableTakesTheDefault) {
  struct Case {
    std::optional<std::string> text;
    std::int32_t want;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 7},
                                         {"", 7},
                                         {"abc", 7},
                                         {"-1", 7},
                                         {" 5", 7},
                                         {"5 ", 7},
                                         {"11", 7},
                                         {"99999999999999999999", 7},
                                         {"0", 0},
                                         {"10", 10},
                                         {"+3", 3}}) {
    Properties p;
    if (c.text) p.set("k", *c.text);
    EXPECT_EQ(p.getInt("k", 7, 0, 10), c.want) << c.text.value_or("<absent>");
  }
}

TEST(PropertiesTest, BooleanTextsAndFallback) {
  for (std::string t : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_TRUE(bag({{"b", t}}).getBool("b", false)) << t;
  }
  for (std::string f : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_FALSE(bag({{"b", f}}).getBool("b", true)) << f;
  }
  for (std::string other : {"", "yes", "tRUE", " true"}) {
    EXPECT_TRUE(bag({{"b", other}}).getBool("b", true)) << other;
    EXPECT_FALSE(bag({{"b", other}}).getBool("b", false)) << other;
  }
}

TEST(PropertiesTest, StringArraySplitsWithoutTrimming) {
  EXPECT_EQ(bag({{"k", "a, b,,c"}}).getStringArray("k", {"d"}),
            (std::vector<std::string>{"a", " b", "", "c"}));
  EXPECT_EQ(bag({{"k", ""}}).getStringArray("k", {"d"}), (std::vector<std::string>{""}));
  EXPECT_EQ(Properties().getStringArray("k", {"d"}), (std::vector<std::string>{"d"}));
}

TEST(PropertiesTest, WritersReplaceOrKeep) {
  Properties p = bag({{"a", "1"}, {"b", "2"}});
  p.setDiffProperties(bag({{"B", "x"}, {"c", "3"}}));
  EXPECT_EQ(p.find("b"), "2");
  EXPECT_EQ(p.find("c"), "3");
  p.setProperties(bag({{"a", "y"}}));
  EXPECT_EQ(p.find("a"), "y");
  p.setIfNotExist("A", "z");
  p.setIfNotExist("D", "4");
  EXPECT_EQ(p.find("a"), "y");
  EXPECT_EQ(p.find("d"), "4");
  EXPECT_EQ(p.len(), 4u);
}

TEST(RemapTest, FirstExactRuleWins) {
  const std::string rules = "(192.168.0.1:5236,10.0.0.1:5236)( h1:5236 , h2:5237 )(h1:5236,h3:1)";
  EXPECT_EQ(remap("h1:5236", rules), "h2:5237");
  EXPECT_EQ(remap("192.168.0.1:5236", rules), "10.0.0.1:5236");
  EXPECT_EQ(remap("H1:5236", rules), "H1:5236");  // case-sensitive
  EXPECT_EQ(remap("h9", rules), "h9");
  EXPECT_EQ(remap("h1", "h1,h2"), "h1");  // no parenthesised pair
  EXPECT_EQ(remap("h1", "(h1)(h2)"), "h1");
  EXPECT_EQ(remap("", rules), "");
  EXPECT_EQ(remap("GRP1", "(GRP1,GRP2)"), "GRP2");
}

TEST(SpecialReadersTest, NamesDigitsAndLeftovers) {
  EXPECT_EQ(parseLogLevel(bag({{"logLevel", "all"}})), 9);
  EXPECT_EQ(parseLogLevel(bag({{"logLevel", "DEBUG"}})), 5);
  EXPECT_EQ(parseLogLevel(bag({{"logLevel", "9"}})), 0);
  EXPECT_EQ(parseLogLevel(bag({{"logLevel", "3"}})), 3);
  EXPECT_EQ(parseLogLevel(bag({{"logLevel", "loud"}})), 0);
  EXPECT_EQ(parseLogLevel(Properties()), 0);

  EXPECT_EQ(parseOsAuthType(bag({{"osAuthType", "sysdba"}}), 0), 1);
  EXPECT_EQ(parseOsAuthType(bag({{"osAuthType", "bogus"}}), 3), 3);
  EXPECT_EQ(parseOsAuthType(bag({{"osAuthType", "7"}}), 2), 2);

  EXPECT_EQ(parseCompatibleMode(bag({{"compatibleMode", "MySQL"}}), 0), 2);
  EXPECT_EQ(parseCompatibleMode(bag({{"compatibleMode", "db2"}}), 1), 1);
  EXPECT_EQ(parseCompatibleMode(bag({{"compatibleMode", "3"}}), 1), 1);

  EXPECT_EQ(parseStatSqlRemoveMode(bag({{"statSqlRemoveMode", "eldest"}}), 0), 1);
  EXPECT_EQ(parseStatSqlRemoveMode(bag({{"statSqlRemoveMode", "latest"}}), 1), 0);
  EXPECT_EQ(parseStatSqlRemoveMode(bag({{"statSqlRemoveMode", "5"}}), 1), 0);
  EXPECT_EQ(parseStatSqlRemoveMode(bag({{"statSqlRemoveMode", "2"}}), 0), 2);

  EXPECT_EQ(parseCluster(bag({{"cluster", " dsc "}})), 3);
  EXPECT_EQ(parseCluster(bag({{"cluster", "mpp"}})), 4);
  EXPECT_EQ(parseCluster(bag({{"cluster", "ring"}})), 0);

  using Options = std::vector<std::string>;
  EXPECT_EQ(parseServerOption(bag({{"serverOption", "{a=1,b=2}}"}}), {}), (Options{"a=1", "b=2"}));
  EXPECT_EQ(parseServerOption(bag({{"serverOption", "x,y"}}), {}), (Options{"x", "y"}));
  EXPECT_EQ(parseServerOption(Properties(), {"kept"}), (Options{"kept"}));
}

}  // namespace
}  // namespace varn::driver
