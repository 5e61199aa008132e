// The tools' message language read from the locale variables, in their order of precedence.
#include "varn/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace varn::driver {
namespace {

// Sets the three variables for one case and puts the process's own back afterwards.
class LocaleEnvironment {
 public:
  // All three values are saved before the first one is changed. They are copied into strings
  // because a getenv pointer may not survive a later setenv, and an unset variable is kept apart
  // from an empty one.
  LocaleEnvironment(const char* all, const char* messages, const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* saved = std::getenv(kNames[i]);
      saved_[i] = saved ? std::optional<std::string>(saved) : std::nullopt;
    }
    set(0, all);
    set(1, messages);
    set(2, lang);
  }
  // A variable that was unset before is removed again, not left behind as an empty string.
  ~LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) set(i, saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  // The index order is shared by the constructor's arguments and saved_.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  static void set(int i, const char* value) {
    if (value) {
      ::setenv(kNames[i], value, 1);
    } else {
      ::unsetenv(kNames[i]);
    }
  }
  std::optional<std::string> saved_[3];
};

TEST(ApiTypesLocaleLanguage, TheFirstSetVariableDecides) {
  // An empty variable counts as unset: "" followed by zh_TW gives hk. A set one decides even when
  // its language is neither of the Chinese forms: de_DE gives en, although LANG says zh_CN.
  const struct {
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, ""},
      {"", "", "", ""},
      {nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, "POSIX", "en"},
      {nullptr, nullptr, "zh_CN.UTF-8", "cn"},
      {nullptr, nullptr, "zh_SG", "cn"},
      {nullptr, nullptr, "zh_TW.UTF-8", "hk"},
      {nullptr, nullptr, "zh_HK", "hk"},
      {nullptr, nullptr, "zh_Hant_MO", "hk"},
      {nullptr, "de_DE.UTF-8", "zh_CN.UTF-8", "en"},
      {"zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "cn"},
      {"", "zh_TW", "en_US", "hk"},
  };
  for (const auto& c : cases) {
    // Lives for one iteration, so the environment is restored before the next row is set.
    const LocaleEnvironment env(c.all, c.messages, c.lang);
    EXPECT_EQ(localeLanguage(), c.expected) << (c.lang ? c.lang : "unset");
  }
}

}  // namespace
}  // namespace varn::driver
