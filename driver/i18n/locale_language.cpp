/*
 * Picks the message language from the locale environment variables and makes it the process-wide
 * current one; when none is set, the current language stays.
 */
#include <cstdlib>
#include <string_view>

#include "driver/i18n/catalogue.h"
#include "driver/util/strings.h"
#include "varn/language.h"

namespace varn::driver {

std::string localeLanguage() {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  if (locale.empty()) return {};
  const std::string lower = toLower(locale);
  if (!lower.starts_with("zh")) return "en";
  // "zh_TW.UTF-8" is lowered to "zh_tw.utf-8" and yields "hk"; "zh_CN" falls through to "cn".
  for (std::string_view traditional : {"_tw", "_hk", "_mo", "hant"}) {
    if (lower.find(traditional) != std::string::npos) return "hk";
  }
  return "cn";
}

void useLocaleLanguage() {
  i18n::parseLanguage(localeLanguage());
}

}  // namespace varn::driver
