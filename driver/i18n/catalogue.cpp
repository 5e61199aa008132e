/*
 * Turns message ids into text in one of three languages. initConfig parses a JSON document into
 * the map of its language, loadEmbeddedCatalogues feeds it the built-in ones, and get reads the
 * maps. The maps carry no lock, so filling them must be finished before other threads call get.
 * The current language is a separate atomic that get does not consult: callers pass the language
 * they want.
 */
#include "driver/i18n/catalogue.h"

#include <array>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "driver/util/strings.h"
#include "varn/embedded.h"

namespace varn::i18n {
namespace {

using Catalogue = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

// The array index is the Language value. A function-local static is built on first use, so it is
// ready even for the initialisers of other statics.
std::array<Catalogue, 3>& catalogues() {
  static std::array<Catalogue, 3> all;
  return all;
}

std::atomic<int> language{SimplifiedChinese};

int languageOfTag(std::string_view tag) {
  if (tag == "zh-Hans") return SimplifiedChinese;
  if (tag == "en-US") return English;
  if (tag == "zh-Hant") return TraditionalChinese;
  return -1;
}

Error badCatalogue(std::string_view why) {
  return Error::of(ErrorKind::Other, "message catalogue: " + std::string(why));
}

}  // namespace

Status initConfig(std::string_view json) {
  auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return badCatalogue("not a JSON object");
  auto tag = doc.find("language");
  auto messages = doc.find("messages");
  if (tag == doc.end() || !tag->is_string()) return badCatalogue("missing language");
  if (messages == doc.end() || !messages->is_array()) return badCatalogue("missing messages");
  int lang = languageOfTag(tag->get<std::string>());
  if (lang < 0) return badCatalogue("unknown language " + tag->get<std::string>());
  Catalogue& target = catalogues()[lang];
  // Entries are stored as they are read: a malformed one ends the load with an error, while those
  // before it stay. A repeated id takes the later text.
  for (const auto& m : *messages) {
    auto id = m.find("id");
    auto text = m.find("translation");
    // On a JSON value that is not an object, find yields end(), so the lookups above may come
    // before this check.
    if (!m.is_object() || id == m.end() || text == m.end() || !id->is_string() ||
        !text->is_string()) {
      return badCatalogue("malformed message entry");
    }
    target[id->get<std::string>()] = text->get<std::string>();
  }
  return okStatus();
}

void loadEmbeddedCatalogues() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Order of loading is fixed: Simplified Chinese, English, Traditional Chinese.
    for (std::string_view name : {"zh-Hans.json", "en-US.json", "zh-Hant.json"}) {
      for (const auto& file : embeddedCatalogues()) {
        if (file.name == name) (void)initConfig(file.contents);
      }
    }
  });
}

std::string get(std::string_view id, int lang) {
  if (lang >= 0 && lang < 3) {
    const Catalogue& c = catalogues()[lang];
    if (auto it = c.find(id); it != c.end()) return it->second;
  }
  return std::string(id);
}

int currentLanguage() { return language.load(std::memory_order_relaxed); }

void setCurrentLanguage(int lang) {
  // An out-of-range number is ignored, so the stored language is always a valid catalogue index.
  if (lang >= 0 && lang < 3) language.store(lang, std::memory_order_relaxed);
}

void parseLanguage(std::string_view word) {
  std::string w = toLower(word);
  if (w == "cn") {
    setCurrentLanguage(SimplifiedChinese);
  } else if (w == "en") {
    setCurrentLanguage(English);
  } else if (w == "cnt_hk" || w == "hk" || w == "tw") {
    setCurrentLanguage(TraditionalChinese);
  }
}

}  // namespace varn::i18n
