/*
 * Reads just enough of a statement to classify it, without parsing it. Both public functions run
 * one scanner, which skips comments, passes over quoted text as a unit and hands out upper-cased
 * words. One collects words until the first other character; the other looks for two adjacent
 * words anywhere in the statement.
 */
#include "shell/sql_words.h"

#include <cctype>

namespace varn::shell {

namespace {

bool isWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Calls `onWord` with each upper-cased word outside quotes and comments, and `onOther` with
// every other character there, until either returns false.
template <typename OnWord, typename OnOther>
void scanWords(std::string_view sql, OnWord onWord, OnOther onOther) {
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '-' && sql.substr(i, 2) == "--") {
      const std::size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && sql.substr(i, 2) == "/*") {
      const std::size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '\'' || c == '"') {
      const std::size_t end = sql.find(c, i + 1);
      i = end == std::string_view::npos ? sql.size() : end + 1;
      if (!onOther(c)) return;
    } else if (isWordCharacter(c)) {
      std::string word;
      while (i < sql.size() && isWordCharacter(sql[i])) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
      }
      if (!onWord(std::move(word))) return;
    } else {
      if (!std::isspace(static_cast<unsigned char>(c)) && !onOther(c)) return;
      ++i;
    }
  }
}

}  // namespace

std::vector<std::string> leadingWords(std::string_view sql, std::size_t count) {
  std::vector<std::string> words;
  // The callback adds a word before it counts, so a count of 0 has to return here.
  if (count == 0) return words;
  scanWords(
      sql,
      [&](std::string word) {
        words.push_back(std::move(word));
        return words.size() < count;
      },
      [](char) { return false; });
  return words;
}

bool holdsSecret(std::string_view sql) {
  bool identified = false, found = false;
  scanWords(
      sql,
      [&](const std::string& word) {
        // Tests the flag that the previous word left, so it must come before the flag is set for
        // this word. A comment or line break between the two words does not clear the flag; a
        // quote or punctuation does.
        found = identified && word == "BY";
        identified = word == "IDENTIFIED";
        return !found;
      },
      [&](char) {
        identified = false;
        return true;
      });
  return found;
}

}  // namespace varn::shell
