/*
 * Rewrites SQL by lexing it once and writing the tokens back in order. At an opening brace
 * openEscape looks ahead and edits later tokens in place, before the main loop reaches them; the
 * loop then writes the edited values. A stack of flags pairs each closing brace with its opener,
 * so nested escapes and ordinary braces can be mixed.
 */
#include "driver/parser/escape.h"

#include <optional>
#include <unordered_set>

#include "driver/parser/lexer.h"
#include "driver/util/strings.h"

namespace varn::parser {
namespace {

bool isWord(const LVal& token, std::string_view text) {
  return token.kind == LexKind::kWord && equalsIgnoreCase(token.value, text);
}

// An empty space token writes nothing and is skipped by nextSignificant, so a keyword disappears
// without shifting the indexes of the other tokens.
void blank(LVal& token) {
  token.value.clear();
  token.kind = LexKind::kSpace;
}

// Whether the brace before tokens[n] opens an escape, rewriting the escape's keyword in place.
bool openEscape(std::vector<LVal>& tokens, std::size_t n) {
  LVal& word = tokens[n];
  if (word.kind != LexKind::kWord) return false;
  // These two words stay in the output; just the braces around them go.
  if (equalsIgnoreCase(word.value, "escape") || equalsIgnoreCase(word.value, "call")) return true;
  if (equalsIgnoreCase(word.value, "oj")) {
    blank(word);
    return true;
  }
  if (equalsIgnoreCase(word.value, "d")) {
    word.value = "date";
    return true;
  }
  if (equalsIgnoreCase(word.value, "t")) {
    word.value = "time";
    return true;
  }
  if (equalsIgnoreCase(word.value, "ts")) {
    word.value = "datetime";
    return true;
  }
  if (equalsIgnoreCase(word.value, "fn")) {
    blank(word);
    auto function = nextSignificant(tokens, n);
    if (function && isWord(tokens[*function], "database")) tokens[*function].value = "cur_database";
    return true;
  }
  if (word.value == "?") {
    // {? = call f(..)}: the call keyword goes, the assignment stays.
    auto equals = nextSignificant(tokens, n);
    // Both checks come before the edit, so a brace that proves not to be an escape leaves its
    // tokens untouched.
    if (!equals || !isWord(tokens[*equals], "=")) return false;
    auto call = nextSignificant(tokens, *equals);
    if (!call || !isWord(tokens[*call], "call")) return false;
    blank(tokens[*call]);
    return true;
  }
  return false;
}

}  // namespace

Result<std::string> escapeProcess(std::string_view sql, const std::vector<std::string>& keyWords,
                                  bool backslashEscapes) {
  if (keyWords.empty() && sql.find('{') == std::string_view::npos) return std::string(sql);
  std::unordered_set<std::string> keywordSet;
  for (const auto& keyword : keyWords) keywordSet.insert(toUpper(keyword));
  VARN_ASSIGN_OR_RETURN(auto tokens, lex(sql, backslashEscapes));

  std::string out;
  out.reserve(sql.size());
  std::vector<bool> braceDropped;  // one entry per open brace: an escape brace is not written
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const LVal& token = tokens[i];
    if (token.kind == LexKind::kString) {
      // The token's value has lost its quotes, so the literal is copied from the source instead.
      out += sql.substr(token.begin, token.end - token.begin);
    } else if (token.kind != LexKind::kWord) {
      out += token.value;
    } else if (token.value == "{") {
      auto n = nextSignificant(tokens, i);
      // {d '2020-01-01'} comes out as date '2020-01-01'; a brace before an unknown word, or with
      // nothing after it, is written.
      bool dropped = n && openEscape(tokens, *n);
      braceDropped.push_back(dropped);
      if (!dropped) out += '{';
    } else if (token.value == "}") {
      // A closing brace without an opener is ordinary text, and the stack must not be popped for
      // it.
      if (braceDropped.empty() || !braceDropped.back()) out += '}';
      if (!braceDropped.empty()) braceDropped.pop_back();
    } else {
      std::string upper = toUpper(token.value);
      if (keywordSet.contains(upper)) {
        out += '"';
        for (char c : upper) {
          // A quote inside a configured keyword is doubled so that it cannot end the identifier
          // early.
          if (c == '"') out += '"';
          out += c;
        }
        out += '"';
      } else {
        out += token.value;
      }
    }
  }
  return out;
}

}  // namespace varn::parser
