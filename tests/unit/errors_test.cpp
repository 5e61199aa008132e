#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "driver/errors.h"
#include "driver/i18n/catalogue.h"

namespace varn {
namespace {

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::loadEmbeddedCatalogues();
    saved_ = i18n::currentLanguage();
  }
  void TearDown() override { i18n::setCurrentLanguage(saved_); }
  int saved_ = 0;
};

TEST_F(ErrorsTest, TextInEachLanguage) {
  Error e = errors::DSN_INVALID_SCHEMA.raise();
  i18n::setCurrentLanguage(i18n::SimplifiedChinese);
  EXPECT_EQ(e.message(), "Error 9001: DSN串必须以varn://开头");
  i18n::setCurrentLanguage(i18n::English);
  EXPECT_EQ(e.message(), "Error 9001: DSN must start with varn://");
  i18n::setCurrentLanguage(i18n::TraditionalChinese);
  EXPECT_EQ(e.message(), "Error 9001: DSN串必須以varn://開頭");
}

TEST_F(ErrorsTest, CataloguesAgreeOnIdsAndQuirks) {
  EXPECT_EQ(i18n::get("error.connectionClosedOrNotBuild", i18n::English),
            "Connection is colsed or not build");
  EXPECT_EQ(i18n::get("errorRollbackInAutoCommitMode", i18n::English),
            "Can't rollback in Auto commit status");
  EXPECT_EQ(i18n::get("errorCommitInAutoCommitMode", i18n::English),
            "Can't commit in Auto commit status");
  EXPECT_EQ(i18n::get("error.dataOverflow", i18n::TraditionalChinese), "数字溢出");
  for (int lang : {0, 1, 2}) {
    EXPECT_NE(i18n::get("error.batchError", lang), "error.batchError") << lang;
    EXPECT_EQ(i18n::get("no.such.id", lang), "no.such.id");
  }
}

TEST_F(ErrorsTest, ServerTextAndDetailPassThroughUnchanged) {
  Error server = Error::varn(-2501, "invalid username or password");
  Error dial = errors::RUZE_COMMUNITION_ERROR.raise("\tdial address: 10.0.0.1:5236");
  for (int lang : {0, 1, 2}) {
    i18n::setCurrentLanguage(lang);
    EXPECT_EQ(server.message(), "Error -2501: invalid username or password");
  }
  i18n::setCurrentLanguage(i18n::English);
  EXPECT_EQ(dial.message(), "Error 6001: Communication  error\tdial address: 10.0.0.1:5236");
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(dial));
  EXPECT_FALSE(errors::RUZE_MSG_CHECK_ERROR.matches(dial));
  EXPECT_TRUE(errors::DSN_INVALID_FORMAT.matches(errors::DSN_INVALID_SCHEMA.raise()));
}

TEST_F(ErrorsTest, ConcurrentRaisesKeepTheirOwnDetails) {
  Error a, b;
  std::thread ta([&] { a = errors::RUZE_COMMUNITION_ERROR.raise("\tdial address: a:1"); });
  std::thread tb([&] { b = errors::RUZE_COMMUNITION_ERROR.raise("\tdial address: b:2"); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.detail(), "\tdial address: a:1");
  EXPECT_EQ(b.detail(), "\tdial address: b:2");
  EXPECT_FALSE(a.stack().empty());
}

TEST_F(ErrorsTest, ParseLanguage) {
  struct Case {
    const char* word;
    int expected;
  } cases[] = {{"EN", 1}, {"cn", 0}, {"tw", 2}, {"Hk", 2}, {"cnt_hk", 2}, {"fr", 2}, {"", 2}};
  for (const auto& c : cases) {
    i18n::parseLanguage(c.word);
    EXPECT_EQ(i18n::currentLanguage(), c.expected) << c.word;
  }
}

}  // namespace
}  // namespace varn
