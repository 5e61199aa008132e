// The shell's variables (\set, -v): names to texts, and how they are put into statements.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varn::shell {

// The value of a variable by name; nothing when it is not set.
using VariableLookup = std::function<std::optional<std::string>(std::string_view)>;

class Variables {
 public:
  void set(const std::string& name, std::string value) { values_[name] = std::move(value); }
  void unset(const std::string& name) { values_.erase(name); }
  std::optional<std::string> get(std::string_view name) const;
  const std::map<std::string, std::string, std::less<>>& all() const { return values_; }
  VariableLookup lookup() const {
    return [this](std::string_view name) { return get(name); };
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// A name \set takes: letters, digits and '_'.
bool isVariableName(std::string_view name);

// psql's booleans: a prefix of true, false, yes, no, on or off (on and off need two letters), 1
// or 0, in any case. Nothing for anything else.
std::optional<bool> parseBoolean(std::string_view text);

// The forms of :'name' and :"name": an SQL literal, its quotes doubled, and an identifier.
std::string quotedLiteral(std::string_view text);
std::string quotedIdentifier(std::string_view text);

// What `text` holds at `at` (which is ':'): the text to put in, and how many characters the
// reference takes; nothing when it is no reference to a set variable (a '::' cast, an unknown
// name), which then stays as written.
struct Interpolation {
  std::string text;
  std::size_t length = 0;
};
std::optional<Interpolation> interpolationAt(std::string_view text, std::size_t at,
                                             const VariableLookup& lookup);

}  // namespace varn::shell
