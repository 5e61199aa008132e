#include "server/engine/dialect_expressions.h"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "server/engine/server_errors.h"
#include "server/engine/sql_tokens.h"

namespace varn::server {
namespace {

std::string_view textOf(std::string_view sql, const Token& t) {
  return sql.substr(t.begin, t.end - t.begin);
}

std::string_view span(std::string_view sql, const std::vector<Token>& tokens, std::size_t first,
                      std::size_t last) {
  return sql.substr(tokens[first].begin, tokens[last].end - tokens[first].begin);
}

// The token closing the parenthesis opened at `open`, or tokens.size().
std::size_t closing(const std::vector<Token>& tokens, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")") && --depth == 0) return i;
  }
  return tokens.size();
}

// The token opening the parenthesis closed at `close`, or nothing.
std::optional<std::size_t> opening(const std::vector<Token>& tokens, std::size_t close) {
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (isPunct(tokens[i], ")")) ++depth;
    if (isPunct(tokens[i], "(") && --depth == 0) return i;
  }
  return std::nullopt;
}

bool afterDot(const std::vector<Token>& tokens, std::size_t i) {
  return i > 0 && isPunct(tokens[i - 1], ".");
}

// Statements whose USER is a column name rather than the function.
bool declaresColumns(const std::vector<Token>& tokens) {
  return tokens.size() > 1 && ((isWord(tokens[0], "CREATE") && isWord(tokens[1], "TABLE")) ||
                               (isWord(tokens[0], "ALTER") && isWord(tokens[1], "TABLE")));
}

Result<std::vector<Edit>> simpleEdits(std::string_view sql, const std::vector<Token>& tokens) {
  std::vector<Edit> edits;
  const bool columns = declaresColumns(tokens);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::Word || afterDot(tokens, i)) continue;
    const bool call = i + 1 < tokens.size() && isPunct(tokens[i + 1], "(");
    if (t.upper == "EXTRACT" && call) {
      if (i + 3 >= tokens.size() || tokens[i + 2].kind != TokenKind::Word ||
          !isWord(tokens[i + 3], "FROM")) {
        return serverError(kErrSyntax, "EXTRACT needs (field FROM value)");
      }
      edits.push_back({t.begin, tokens[i + 3].end,
                       fmt::format("VARN_EXTRACT({},", quoteSqlText(tokens[i + 2].upper))});
      i += 3;
    } else if ((t.upper == "DATE" || t.upper == "TIMESTAMP" || t.upper == "DATETIME") &&
               i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::String) {
      // DATETIME '...' is the server's own spelling of a timestamp literal (what a {ts ...}
      // escape becomes).
      const std::string_view kind = t.upper == "DATE" ? "DATE" : "TIMESTAMP";
      edits.push_back(
          {t.begin, tokens[i + 1].end,
           fmt::format("(VARN_DATETIME_LITERAL({}, '{}'))", textOf(sql, tokens[i + 1]), kind)});
      ++i;
    } else if (t.upper == "LISTAGG" && call) {
      const std::size_t close = closing(tokens, i + 1);
      if (close >= tokens.size()) return serverError(kErrSyntax, "LISTAGG is not closed");
      if (i + 2 < close && isWord(tokens[i + 2], "DISTINCT")) {
        return serverError(kErrUnsupported,
                           "LISTAGG(DISTINCT ...) is not supported by this server");
      }
      // The value and the separator: the arguments split at their top-level comma.
      std::size_t comma = close;
      int depth = 0;
      for (std::size_t k = i + 2; k < close; ++k) {
        if (isPunct(tokens[k], "(")) ++depth;
        if (isPunct(tokens[k], ")")) --depth;
        if (depth == 0 && isPunct(tokens[k], ",")) {
          if (comma != close)
            return serverError(kErrSyntax, "LISTAGG takes a value and a separator");
          comma = k;
        }
      }
      if (comma == i + 2 || close == i + 2 || comma + 1 == close) {
        return serverError(kErrSyntax, "LISTAGG needs a value and, after a comma, a separator");
      }
      const std::string value(span(sql, tokens, i + 2, comma - 1));
      const std::string separator =
          comma == close ? std::string("''") : std::string(span(sql, tokens, comma + 1, close - 1));
      std::size_t end = close;
      std::string order;
      if (close + 3 < tokens.size() && isWord(tokens[close + 1], "WITHIN") &&
          isWord(tokens[close + 2], "GROUP") && isPunct(tokens[close + 3], "(")) {
        const std::size_t groupClose = closing(tokens, close + 3);
        if (groupClose >= tokens.size() || close + 5 >= groupClose ||
            !isWord(tokens[close + 4], "ORDER") || !isWord(tokens[close + 5], "BY")) {
          return serverError(kErrSyntax, "LISTAGG: WITHIN GROUP needs (ORDER BY key)");
        }
        std::size_t keyEnd = groupClose - 1;
        bool descending = false;
        if (isWord(tokens[keyEnd], "DESC") || isWord(tokens[keyEnd], "ASC")) {
          descending = isWord(tokens[keyEnd], "DESC");
          --keyEnd;
        }
        depth = 0;
        for (std::size_t k = close + 6; k <= keyEnd; ++k) {
          if (isPunct(tokens[k], "(")) ++depth;
          if (isPunct(tokens[k], ")")) --depth;
          if ((depth == 0 && isPunct(tokens[k], ",")) || isWord(tokens[k], "NULLS")) {
            return serverError(kErrUnsupported,
                               "LISTAGG ... WITHIN GROUP orders by one key (ASC or DESC) on this "
                               "server");
          }
        }
        if (keyEnd < close + 6) return serverError(kErrSyntax, "LISTAGG: ORDER BY needs a key");
        order = fmt::format(", {}, {}", span(sql, tokens, close + 6, keyEnd), descending ? 1 : 0);
        end = groupClose;
      }
      edits.push_back({t.begin, tokens[end].end,
                       fmt::format("VARN_LISTAGG({}, {}{})", value, separator, order)});
      i = end;
    } else if (t.upper == "USER" && !call && !columns &&
               !(i + 1 < tokens.size() && isPunct(tokens[i + 1], ".")) &&
               !(i > 0 && (isWord(tokens[i - 1], "CREATE") || isWord(tokens[i - 1], "ALTER") ||
                           isWord(tokens[i - 1], "DROP")))) {
      edits.push_back({t.begin, t.end, "VARN_USER()"});
    }
  }
  return edits;
}

// Words that may stand before a parenthesis without calling it.
bool keyword(const Token& t) {
  static constexpr const char* kWords[] = {
      "SELECT",  "WHERE",  "AND",      "OR",  "NOT",    "ON",     "WHEN", "THEN", "ELSE",
      "CASE",    "IN",     "BY",       "SET", "VALUES", "AS",     "FROM", "IS",   "LIKE",
      "BETWEEN", "HAVING", "DISTINCT", "ALL", "EXISTS", "RETURN", "END",  "JOIN", "USING"};
  for (const char* w : kWords) {
    if (isWord(t, w)) return true;
  }
  return false;
}

// The first token of the primary that ends at `last`.
std::optional<std::size_t> primaryStart(const std::vector<Token>& tokens, std::size_t last) {
  const Token& t = tokens[last];
  if (isPunct(t, ")")) {
    auto open = opening(tokens, last);
    if (!open) return std::nullopt;
    if (*open > 0 && isName(tokens[*open - 1]) && !keyword(tokens[*open - 1])) return *open - 1;
    return open;
  }
  if (t.kind == TokenKind::String || t.kind == TokenKind::Number) return last;
  if (!isName(t)) return std::nullopt;
  std::size_t first = last;
  while (first >= 2 && isPunct(tokens[first - 1], ".") && isName(tokens[first - 2])) first -= 2;
  return first;
}

const char* const kUnits[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};

bool isUnit(const Token& t) {
  for (const char* u : kUnits) {
    if (isWord(t, u)) return true;
  }
  return false;
}

// After a unit word: an optional precision "(n)" or "(n, m)"; the index past it.
std::size_t skipPrecision(const std::vector<Token>& tokens, std::size_t i) {
  if (i < tokens.size() && isPunct(tokens[i], "(")) {
    const std::size_t close = closing(tokens, i);
    return close < tokens.size() ? close + 1 : i;
  }
  return i;
}

// One INTERVAL rewritten, or nothing when the text has none.
Result<std::optional<std::string>> oneInterval(std::string_view sql) {
  const auto tokens = tokenize(sql);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!isWord(tokens[i], "INTERVAL") || afterDot(tokens, i)) continue;
    if (i + 2 >= tokens.size() || tokens[i + 1].kind != TokenKind::String ||
        !isUnit(tokens[i + 2])) {
      return serverError(kErrUnsupported,
                         "INTERVAL is supported as INTERVAL 'text' unit [TO unit] on this server");
    }
    std::string unit = tokens[i + 2].upper;
    std::size_t end = skipPrecision(tokens, i + 3);
    if (end + 1 < tokens.size() && isWord(tokens[end], "TO") && isUnit(tokens[end + 1])) {
      unit += " TO " + tokens[end + 1].upper;
      end = skipPrecision(tokens, end + 2);
    }
    if (i < 2 || !(isPunct(tokens[i - 1], "+") || isPunct(tokens[i - 1], "-"))) {
      return serverError(kErrUnsupported,
                         "INTERVAL values are supported added to or subtracted from a date-time "
                         "(x + INTERVAL ...) on this server");
    }
    auto first = primaryStart(tokens, i - 2);
    if (!first) {
      return serverError(kErrUnsupported,
                         "INTERVAL: the value before the operator is not one "
                         "this server can add an interval to");
    }
    std::string out(sql.substr(0, tokens[*first].begin));
    out += fmt::format("VARN_ADD_INTERVAL({}, {}, '{}', {})", span(sql, tokens, *first, i - 2),
                       textOf(sql, tokens[i + 1]), unit, isPunct(tokens[i - 1], "-") ? -1 : 1);
    out += sql.substr(tokens[end - 1].end);
    return std::optional<std::string>(std::move(out));
  }
  return std::optional<std::string>();
}

}  // namespace

Result<std::string> rewriteDialectExpressions(std::string_view sql) {
  const auto tokens = tokenize(sql);
  VARN_ASSIGN_OR_RETURN(std::vector<Edit> edits, simpleEdits(sql, tokens));
  std::string text = edits.empty() ? std::string(sql) : applyEdits(sql, std::move(edits));
  // Each pass takes one interval, so that one added to the result of another sees the call.
  for (int pass = 0; pass < 64; ++pass) {
    VARN_ASSIGN_OR_RETURN(std::optional<std::string> next, oneInterval(text));
    if (!next) return text;
    text = std::move(*next);
  }
  return serverError(kErrUnsupported, "too many INTERVAL terms in one statement");
}

}  // namespace varn::server
