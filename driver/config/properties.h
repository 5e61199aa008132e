// The bag of connection properties: texts under case-insensitive keys, with typed readers that fall
// back to a default for anything they cannot use, so a bad setting never stops a connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::driver {

class Properties {
 public:
  using Map = std::map<std::string, std::string, std::less<>>;

  // Stores `value` exactly as given under the lower-cased `key`.
  void set(std::string_view key, std::string value);
  // The stored value, or nullopt when the key is absent.
  std::optional<std::string> find(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::size_t len() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  const Map& values() const { return values_; }

  // The value, or `fallback` when the key is absent or its value is empty.
  std::string getString(std::string_view key, std::string_view fallback) const;
  // As getString, with surrounding white space removed from a present value.
  std::string getTrimString(std::string_view key, std::string_view fallback) const;
  // A signed decimal integer within [min, max]; anything else (absent, empty, not a number, out of
  // range) gives `fallback`. Out-of-range values are not clamped.
  std::int32_t getInt(std::string_view key, std::int32_t fallback, std::int32_t min,
                      std::int32_t max) const;
  // "1", "t", "T", "TRUE", "true", "True" and their false counterparts; anything else: `fallback`.
  bool getBool(std::string_view key, bool fallback) const;
  // A present value split on every "," (no trimming); `fallback` when the key is absent.
  std::vector<std::string> getStringArray(std::string_view key,
                                          std::vector<std::string> fallback) const;

  // Copies every pair of `other`, replacing existing values.
  void setProperties(const Properties& other);
  // Copies only the pairs of `other` whose key is absent here.
  void setDiffProperties(const Properties& other);
  void setIfNotExist(std::string_view key, std::string value);

 private:
  Map values_;
};

// The boolean texts shared by every boolean property; nullopt for any other text.
std::optional<bool> parseBoolText(std::string_view text);

}  // namespace varn::driver
