#include "server/engine/literal_rewrite.h"

#include <algorithm>
#include <array>
#include <string>

#include "driver/util/strings.h"
#include "server/engine/decimal_text.h"

namespace varn::server {
namespace {

// IN, BETWEEN and LIKE do not count, so a literal after them gets no cast.
bool isComparison(const Token& t) {
  static constexpr std::array kOperators = {"=", "<>", "!=", "<", "<=", ">", ">="};
  for (const char* op : kOperators) {
    if (isPunct(t, op)) return true;
  }
  return false;
}

// Keywords after which a sign starts a number rather than subtracting.
bool isKeywordBeforeOperand(const Token& t) {
  static constexpr std::array kKeywords = {
      "SELECT",  "WHERE",  "AND",     "OR",     "NOT",      "VALUES", "THEN",  "ELSE",
      "WHEN",    "CASE",   "ON",      "SET",    "BY",       "IN",     "IS",    "LIKE",
      "BETWEEN", "RETURN", "DEFAULT", "HAVING", "DISTINCT", "ALL",    "LIMIT", "OFFSET",
      "AS",      "ESCAPE", "GLOB",    "EXISTS", "TOP"};
  for (const char* w : kKeywords) {
    if (isWord(t, w)) return true;
  }
  return false;
}

// Tells whether a sign after this token subtracts. A word outside the keyword list is taken for a
// column or other value, so in A - 5 the sign stays out of the literal.
bool endsOperand(const Token& t) {
  switch (t.kind) {
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::QuotedName:
      return true;
    case TokenKind::Word:
      return !isKeywordBeforeOperand(t);
    case TokenKind::Punct:
      return t.upper == ")";
  }
  return false;
}

// Digits, optionally a point and digits: the literals read here. Exponents, hexadecimal and
// others stay as SQLite reads them.
bool isPlainDecimal(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789.") == std::string_view::npos &&
         s.find('.') == s.rfind('.') && s.front() != '.';
}

// The "=" tokens that assign in a SET clause (of UPDATE, or of an upsert's DO UPDATE) rather than
// compare: those at the clause's own depth, from SET to the word or parenthesis that ends it.
std::vector<bool> assignments(const std::vector<Token>& tokens) {
  static constexpr std::array kClauseEnds = {"WHERE", "FROM", "RETURNING", "ON"};
  std::vector<bool> assigns(tokens.size(), false);
  int depth = 0;
  int setDepth = -1;  // the depth of the SET clause being read, or -1
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (isPunct(t, "(")) ++depth;
    if (isPunct(t, ")") && --depth < setDepth) setDepth = -1;
    if (isPunct(t, ";")) setDepth = -1;
    if (depth == setDepth) {
      for (const char* end : kClauseEnds) {
        if (isWord(t, end)) setDepth = -1;
      }
    }
    if (isWord(t, "SET")) setDepth = depth;
    assigns[i] = depth == setDepth && isPunct(t, "=");
  }
  return assigns;
}

}  // namespace

std::vector<Edit> numberLiteralEdits(std::string_view sql, const std::vector<Token>& tokens) {
  std::vector<Edit> edits;
  const std::vector<bool> assigns = assignments(tokens);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::Number || !isPlainDecimal(t.upper)) continue;
    // "t.5", ".5" or a numbered parameter ("?1", ":1"): not a literal of its own.
    if (i > 0 && tokens[i - 1].end == t.begin &&
        (isPunct(tokens[i - 1], ".") || isPunct(tokens[i - 1], "?") ||
         isPunct(tokens[i - 1], ":") || isPunct(tokens[i - 1], "@"))) {
      continue;
    }
    std::size_t first = i;
    if (i > 0 && (isPunct(tokens[i - 1], "-") || isPunct(tokens[i - 1], "+")) &&
        (i == 1 || !endsOperand(tokens[i - 2]))) {
      first = i - 1;
    }
    const bool compared = (first > 0 && isComparison(tokens[first - 1]) && !assigns[first - 1]) ||
                          (i + 1 < tokens.size() && isComparison(tokens[i + 1]));
    const bool exact = !numberHoldsExactly(t.upper);
    if (!compared && !exact) continue;
    std::string literal(sql.substr(tokens[first].begin, t.end - tokens[first].begin));
    literal.erase(std::remove(literal.begin(), literal.end(), ' '), literal.end());
    if (literal.front() == '+') literal.erase(0, 1);
    if (exact) literal = "'" + literal + "'";
    if (compared) literal = "CAST(" + literal + " AS NUMERIC)";
    edits.push_back({tokens[first].begin, t.end, std::move(literal)});
  }
  return edits;
}

std::string withoutComparisonCasts(std::string_view sql) {
  const auto tokens = tokenize(sql);
  std::vector<Edit> edits;
  for (std::size_t i = 0; i + 5 < tokens.size(); ++i) {
    if (isWord(tokens[i], "CAST") && isPunct(tokens[i + 1], "(") &&
        tokens[i + 2].kind == TokenKind::Number && isWord(tokens[i + 3], "AS") &&
        isWord(tokens[i + 4], "NUMERIC") && isPunct(tokens[i + 5], ")")) {
      edits.push_back(
          {tokens[i].begin, tokens[i + 5].end,
           std::string(sql.substr(tokens[i + 2].begin, tokens[i + 2].end - tokens[i + 2].begin))});
      i += 5;
    }
  }
  return edits.empty() ? std::string(sql) : applyEdits(sql, std::move(edits));
}

}  // namespace varn::server
