#include "driver/parser/literal_roles.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "driver/util/strings.h"

namespace varn::parser {
namespace {

bool isLiteral(const LVal& token) {
  switch (token.kind) {
    case LexKind::kInteger:
    case LexKind::kExpNumber:
    case LexKind::kDecimal:
    case LexKind::kString:
    case LexKind::kNull:
      return true;
    default:
      return false;
  }
}

bool isWord(const LVal& token, std::string_view word) {
  return token.kind == LexKind::kWord && equalsIgnoreCase(token.value, word);
}

template <std::size_t N>
bool isOneOf(const LVal& token, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (isWord(token, word)) return true;
  }
  return false;
}

// Words after which a literal is syntax: row limits (LIMIT m, n and TOP m, n take a list), the
// wait of a lock, an alias, a LIKE's escape character, and the text of a typed literal
// (DATE '...', INTERVAL '1' DAY), whose type the text decides.
constexpr std::array<std::string_view, 13> kBeforeSyntax = {
    "LIMIT", "OFFSET",    "TOP",  "FIRST",    "NEXT",     "WAIT",  "AS",
    "DATE",  "TIMESTAMP", "TIME", "DATETIME", "INTERVAL", "ESCAPE"};
constexpr std::array<std::string_view, 2> kListsOfSyntax = {"LIMIT", "TOP"};

// Words whose parenthesised arguments are syntax: the precision and scale of types, interval
// qualifiers, and the parenthesised forms of the row limits and samples.
constexpr std::array<std::string_view, 34> kArgumentsAreSyntax = {
    "DECIMAL",  "DEC",       "NUMERIC",   "NUMBER",   "FLOAT",  "DOUBLE",   "REAL",
    "CHAR",     "CHARACTER", "VARCHAR",   "VARCHAR2", "NCHAR",  "NVARCHAR", "NVARCHAR2",
    "VARYING",  "BINARY",    "VARBINARY", "RAW",      "BIT",    "TIME",     "TIMESTAMP",
    "DATETIME", "INTERVAL",  "YEAR",      "MONTH",    "DAY",    "HOUR",     "MINUTE",
    "SECOND",   "TOP",       "FIRST",     "NEXT",     "SAMPLE", "SEED"};

// Words after a literal that make it syntax: the bounds of a window frame.
constexpr std::array<std::string_view, 2> kAfterSyntax = {"PRECEDING", "FOLLOWING"};

// Words that end a GROUP BY or ORDER BY at its own depth.
constexpr std::array<std::string_view, 12> kEndOfOrdering = {
    "HAVING", "LIMIT", "OFFSET", "FETCH",  "UNION", "INTERSECT",
    "EXCEPT", "MINUS", "FOR",    "WINDOW", "ROWS",  "RANGE"};

}  // namespace

std::vector<bool> shapeLiterals(const std::vector<LVal>& tokens) {
  std::vector<bool> syntax(tokens.size(), false);
  std::vector<std::size_t> significant;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != LexKind::kSpace) significant.push_back(i);
  }
  int depth = 0;
  std::vector<int> orderings;        // depths of the open GROUP BY and ORDER BY clauses
  std::vector<int> syntaxArguments;  // depths of open parentheses whose contents are syntax
  bool inLimitList = false;          // after LIMIT m or TOP m, where ", n" may follow
  for (std::size_t s = 0; s < significant.size(); ++s) {
    const LVal& token = tokens[significant[s]];
    const LVal* before = s > 0 ? &tokens[significant[s - 1]] : nullptr;
    const LVal* after = s + 1 < significant.size() ? &tokens[significant[s + 1]] : nullptr;
    if (token.value == "(" && token.kind == LexKind::kWord) {
      ++depth;
      if (before != nullptr && isOneOf(*before, kArgumentsAreSyntax)) {
        syntaxArguments.push_back(depth);
      }
      inLimitList = false;
      continue;
    }
    if (token.value == ")" && token.kind == LexKind::kWord) {
      if (!syntaxArguments.empty() && syntaxArguments.back() == depth) syntaxArguments.pop_back();
      --depth;
      while (!orderings.empty() && orderings.back() > depth) orderings.pop_back();
      inLimitList = false;
      continue;
    }
    if (token.kind == LexKind::kWord) {
      if (isWord(token, "BY") && before != nullptr &&
          (isWord(*before, "GROUP") || isWord(*before, "ORDER") || isWord(*before, "SIBLINGS"))) {
        if (orderings.empty() || orderings.back() != depth) orderings.push_back(depth);
      } else if (!orderings.empty() && orderings.back() == depth &&
                 (isOneOf(token, kEndOfOrdering) || token.value == ";")) {
        orderings.pop_back();
      }
      if (!(inLimitList && token.value == ",")) inLimitList = false;
      continue;
    }
    if (!isLiteral(token)) {
      inLimitList = false;
      continue;
    }
    const bool listed = inLimitList && before != nullptr && before->value == ",";
    const bool limitStart = before != nullptr && isOneOf(*before, kListsOfSyntax);
    syntax[significant[s]] = !orderings.empty() || listed ||
                             (before != nullptr && isOneOf(*before, kBeforeSyntax)) ||
                             (after != nullptr && isOneOf(*after, kAfterSyntax)) ||
                             (!syntaxArguments.empty() && syntaxArguments.back() == depth);
    inLimitList = limitStart || listed;
  }
  return syntax;
}

}  // namespace varn::parser
