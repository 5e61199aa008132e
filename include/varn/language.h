// The message language of the tools. The library starts in Simplified Chinese and changes only
// when a service file or a DSN names a language; a command-line tool instead follows the user's
// locale, as programs on the system do, unless one of those names a language.
#pragma once

#include <string>

#include "varn/export.h"

namespace varn::driver {

// The language word (as the `language` property takes it) that the locale asks for: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty decides. "cn" for Chinese written in
// simplified characters (zh_CN, zh_SG, zh_Hans...), "hk" for the traditional ones (zh_TW, zh_HK,
// zh_MO, zh_Hant...), "en" for any other locale, "C" and "POSIX" included; empty when none is set.
VARN_EXPORT std::string localeLanguage();

// Makes localeLanguage() the current message language when the locale names one. A tool calls it
// before the driver starts (ensureRegistered, newConnector, sql::open), so that a language the
// service file or the DSN names still wins.
VARN_EXPORT void useLocaleLanguage();

}  // namespace varn::driver
