/*
 * Keeps settings as text under lower-cased keys and converts them when they are read. Each method
 * that takes a key lowers it first, so the bulk copies can move pairs between bags with their keys
 * as they stand. The typed readers go through find and give the caller's fallback when there is no
 * usable text.
 */
#include "driver/config/properties.h"

#include "driver/util/strings.h"

namespace varn::driver {

void Properties::set(std::string_view key, std::string value) {
  values_.insert_or_assign(toLower(key), std::move(value));
}

std::optional<std::string> Properties::find(std::string_view key) const {
  auto it = values_.find(toLower(key));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool Properties::contains(std::string_view key) const {
  return values_.contains(toLower(key));
}

std::string Properties::getString(std::string_view key, std::string_view fallback) const {
  auto value = find(key);
  if (!value || value->empty()) return std::string(fallback);
  return *value;
}

std::string Properties::getTrimString(std::string_view key, std::string_view fallback) const {
  auto value = find(key);
  // Emptiness is tested before trimming: a value of blanks alone comes back as an empty text, not
  // as the fallback.
  if (!value || value->empty()) return std::string(fallback);
  return std::string(trim(*value));
}

std::int32_t Properties::getInt(std::string_view key, std::int32_t fallback, std::int32_t min,
                                std::int32_t max) const {
  auto value = find(key);
  if (!value) return fallback;
  // Parsing in 64 bits lets the range test run before the narrowing cast, so 4294967297 gives the
  // fallback instead of wrapping to 1.
  auto number = parseInt64(*value);
  if (!number || *number < min || *number > max) return fallback;
  return static_cast<std::int32_t>(*number);
}

bool Properties::getBool(std::string_view key, bool fallback) const {
  auto value = find(key);
  if (!value) return fallback;
  return parseBoolText(*value).value_or(fallback);
}

std::vector<std::string> Properties::getStringArray(std::string_view key,
                                                    std::vector<std::string> fallback) const {
  auto value = find(key);
  if (!value) return fallback;
  std::vector<std::string> items;
  for (std::string_view item : split(*value, ',')) items.emplace_back(item);
  return items;
}

void Properties::setProperties(const Properties& other) {
  for (const auto& [key, value] : other.values_) values_.insert_or_assign(key, value);
}

void Properties::setDiffProperties(const Properties& other) {
  // A key stored here with an empty value counts as present and keeps that value.
  for (const auto& [key, value] : other.values_) values_.try_emplace(key, value);
}

void Properties::setIfNotExist(std::string_view key, std::string value) {
  values_.try_emplace(toLower(key), std::move(value));
}

std::optional<bool> parseBoolText(std::string_view text) {
  // Matching is exact, so "tRUE" or " true" is no boolean.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

}  // namespace varn::driver
