#include "shell/command_words.h"

#include <cctype>

namespace varn::shell {

namespace {

bool isBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char escaped(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    default:
      return c;
  }
}

}  // namespace

std::vector<std::string> commandArguments(std::string_view text, const VariableLookup& lookup) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size()) break;
    std::string word;
    while (i < text.size() && !isBlank(text[i])) {
      const char c = text[i];
      if (c == '\'') {
        for (++i; i < text.size(); ++i) {
          if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
            word += '\'';
            ++i;
          } else if (text[i] == '\'') {
            ++i;
            break;
          } else if (text[i] == '\\' && i + 1 < text.size()) {
            word += escaped(text[++i]);
          } else {
            word += text[i];
          }
        }
      } else if (c == '"') {
        const std::size_t close = text.find('"', i + 1);
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
        word.append(text.substr(i, end - i));
        i = end;
      } else if (c == ':') {
        if (std::optional<Interpolation> value = interpolationAt(text, i, lookup)) {
          word += value->text;
          i += value->length;
        } else {
          word += c;
          ++i;
        }
      } else {
        word += c;
        ++i;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

CommandParts splitCommand(std::string_view text) {
  if (text.starts_with('\\')) text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  return {std::string(text.substr(0, end)), text.substr(end)};
}

}  // namespace varn::shell
