/*
 * Classifies a statement by comparing its first blank-delimited word with known verbs, ignoring
 * case; both tests rest on firstWord, and neither parses further.
 */
#include "driver/parser/statement_kind.h"

#include <array>

#include "driver/util/strings.h"

namespace varn::parser {

std::string_view firstWord(std::string_view sql) {
  std::string_view text = trim(sql);
  return text.substr(0, text.find_first_of(" \t\r\n\f\v"));
}

bool routesAsWrite(std::string_view sql) {
  constexpr std::array<std::string_view, 7> kWrites = {"INSERT",   "UPDATE", "DELETE", "CREATE",
                                                       "TRUNCATE", "DROP",   "ALTER"};
  const std::string_view word = firstWord(sql);
  for (std::string_view w : kWrites) {
    if (equalsIgnoreCase(word, w)) return true;
  }
  return false;
}

bool certainlyReadOnly(std::string_view sql) {
  // For "select*from t" the word is "select*from": its first six letters match and word[6] is '*'.
  // "SELECTED" fails, because its seventh character is a letter.
  std::string_view word = firstWord(sql);
  // "select*from t" has no blank after its verb.
  return word.size() >= 6 && equalsIgnoreCase(word.substr(0, 6), "SELECT") &&
         (word.size() == 6 || word[6] == '*' || word[6] == '(');
}

}  // namespace varn::parser
