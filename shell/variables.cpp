/*
 * Finds references to shell variables in statement text and works out what replaces them.
 * interpolationAt checks one colon, reads a quoted or bare name, asks the caller's lookup for the
 * value and returns the new text with the length it replaces. An empty result means the characters
 * stay as they are. The quoted and bare forms accept the same name characters.
 */
#include "shell/variables.h"

#include <array>
#include <cctype>

namespace varn::shell {

namespace {

// The cast keeps a negative char out of isalnum, where it would be undefined behaviour. Bytes from
// 0x80 up count as name characters, so UTF-8 letters pass byte by byte.
bool isNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::optional<std::string> Variables::get(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool isVariableName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!isNameCharacter(c)) return false;
  }
  return true;
}

std::optional<bool> parseBoolean(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty()) return std::nullopt;
  struct Word {
    std::string_view word;
    bool value;
    std::size_t shortest;
  };
  static constexpr std::array<Word, 8> kWords = {{{"true", true, 1},
                                                  {"false", false, 1},
                                                  {"yes", true, 1},
                                                  {"no", false, 1},
                                                  {"on", true, 2},
                                                  {"off", false, 2},
                                                  {"1", true, 1},
                                                  {"0", false, 1}}};
  for (const Word& w : kWords) {
    // The word must start with the whole input: "of" gives false through "off", while "o" is too
    // short for "on" and "off" and gives nothing.
    if (lower.size() >= w.shortest && w.word.starts_with(lower)) return w.value;
  }
  return std::nullopt;
}

std::string quotedLiteral(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // A quote inside the text is written twice: O'Brien becomes 'O''Brien'.
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

std::string quotedIdentifier(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::optional<Interpolation> interpolationAt(std::string_view text, std::size_t at,
                                             const VariableLookup& lookup) {
  if (!lookup || at >= text.size() || text[at] != ':') return std::nullopt;
  // "a::int" is a cast, and its second colon no reference either.
  if (at + 1 < text.size() && text[at + 1] == ':') return std::nullopt;
  if (at > 0 && text[at - 1] == ':') return std::nullopt;
  const std::size_t start = at + 1;
  if (start < text.size() && (text[start] == '\'' || text[start] == '"')) {
    const char quote = text[start];
    const std::size_t close = text.find(quote, start + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = text.substr(start + 1, close - start - 1);
    if (!isVariableName(name)) return std::nullopt;
    const std::optional<std::string> value = lookup(name);
    if (!value) return std::nullopt;
    // The length runs from the colon through the closing quote: :'id' at 0 has its close at 4, so
    // 5 characters are replaced.
    return Interpolation{quote == '\'' ? quotedLiteral(*value) : quotedIdentifier(*value),
                         close + 1 - at};
  }
  std::size_t end = start;
  while (end < text.size() && isNameCharacter(text[end])) ++end;
  if (end == start) return std::nullopt;
  const std::optional<std::string> value = lookup(text.substr(start, end - start));
  if (!value) return std::nullopt;
  // The bare form goes in without quotes, so a value can be a number or several tokens.
  return Interpolation{*value, end - at};
}

}  // namespace varn::shell
