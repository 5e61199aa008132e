// Message catalogues: message id -> text, one catalogue per language, filled once at start-up.
#pragma once

#include <string>
#include <string_view>

#include "varn/result.h"

namespace varn::i18n {

enum Language : int { SimplifiedChinese = 0, English = 1, TraditionalChinese = 2 };

// Parses one catalogue document ({"language": tag, "messages": [{"id", "translation"}...]}) and
// enters its messages under the document's language.
Status initConfig(std::string_view json);

// Loads the three embedded catalogues: Simplified Chinese, English, Traditional Chinese. Idempotent.
void loadEmbeddedCatalogues();

// The text of `id` in `language`; an id without an entry comes back unchanged (server texts).
std::string get(std::string_view id, int language);

// The process-wide current language, 0 at start.
int currentLanguage();
void setCurrentLanguage(int language);

// "cn" -> 0, "en" -> 1, "cnt_hk"/"hk"/"tw" -> 2 (any case); anything else leaves it unchanged.
void parseLanguage(std::string_view word);

}  // namespace varn::i18n
