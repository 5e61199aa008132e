#include "server/engine/dialect_names.h"

#include <fmt/format.h>

#include "driver/util/strings.h"
#include "server/engine/sequences.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

bool followedByParenthesis(const std::vector<Token>& tokens, std::size_t i) {
  return i + 1 < tokens.size() && isPunct(tokens[i + 1], "(");
}

bool afterDot(const std::vector<Token>& tokens, std::size_t i) {
  return i > 0 && isPunct(tokens[i - 1], ".");
}

// 'now' among the arguments of a date function call starting at `open` (its "(").
void nowArguments(const std::vector<Token>& tokens, std::size_t open, std::vector<Edit>& edits) {
  // Depth 1 means directly inside this call. In DATE(TIME('now')) the text is at depth 2 for DATE
  // and is left to the pass for TIME, so it is edited once.
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")") && --depth == 0) return;
    if (depth == 1 && tokens[i].kind == TokenKind::String &&
        equalsIgnoreCase(tokens[i].upper, "'now'")) {
      edits.push_back({tokens[i].begin, tokens[i].end, "NOW()"});
    }
  }
}

// With NOW() in a zone of +08:00, %s would come out 28800 seconds too high, so such a call keeps
// SQLite's own 'now'. Only a format written as a text literal is recognised; any other first
// argument gives false.
bool zoneFreeFormat(const std::vector<Token>& tokens, std::size_t open) {
  if (open + 1 >= tokens.size() || tokens[open + 1].kind != TokenKind::String) return false;
  const std::string& format = tokens[open + 1].upper;
  return format.find("%s") != std::string::npos || format.find("%J") != std::string::npos;
}

}  // namespace

std::vector<Edit> dialectNameEdits(const std::vector<Token>& tokens) {
  std::vector<Edit> edits;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // A quoted name, or a word after a dot such as a column T.SYSDATE, is not a clock name and
    // stays as written. The two sequence words are the reverse: they count only after a dot.
    if (t.kind != TokenKind::Word || afterDot(tokens, i)) {
      // name.NEXTVAL, schema.name.NEXTVAL
      if ((isWord(t, "NEXTVAL") || isWord(t, "CURRVAL")) && i >= 2 && isName(tokens[i - 2]) &&
          tokens[i - 1].begin == tokens[i - 2].end && t.begin == tokens[i - 1].end) {
        // The edit begins at the schema when there is one: APP.SEQ.NEXTVAL is replaced whole, but
        // only SEQ goes into the call.
        std::size_t first = i - 2;
        if (first >= 2 && isPunct(tokens[first - 1], ".") && isName(tokens[first - 2])) {
          first -= 2;
        }
        const auto function = isWord(t, "NEXTVAL") ? kNextValueFunction : kCurrentValueFunction;
        edits.push_back({tokens[first].begin, t.end,
                         fmt::format("{}({})", function, quoteSqlText(tokens[i - 2].upper))});
      }
      continue;
    }
    if ((t.upper == "SYSDATE" || t.upper == "SYSTIMESTAMP") && !followedByParenthesis(tokens, i)) {
      // An empty range inserts, so the name stays as written and only the parentheses are added.
      edits.push_back({t.end, t.end, "()"});
    } else if (t.upper == "CURRENT_TIMESTAMP") {
      // The outer parentheses let the call stand after DEFAULT in a column definition, where
      // SQLite takes a function call only in parentheses.
      edits.push_back({t.begin, t.end, "(SYSDATE())"});
    } else if (t.upper == "CURRENT_DATE") {
      edits.push_back({t.begin, t.end, "(date(NOW()))"});
    } else if (t.upper == "CURRENT_TIME") {
      edits.push_back({t.begin, t.end, "(time(NOW()))"});
    } else if ((t.upper == "DATE" || t.upper == "TIME" || t.upper == "DATETIME") &&
               followedByParenthesis(tokens, i)) {
      nowArguments(tokens, i + 1, edits);
    } else if (t.upper == "STRFTIME" && followedByParenthesis(tokens, i) &&
               !zoneFreeFormat(tokens, i + 1)) {
      nowArguments(tokens, i + 1, edits);
    }
  }
  return edits;
}

Result<std::optional<std::string>> sequenceStatement(const std::vector<Token>& tokens) {
  std::size_t n = tokens.size();
  if (n > 0 && isPunct(tokens[n - 1], ";")) --n;
  if (n < 3 || !isWord(tokens[1], "SEQUENCE") || !isName(tokens[2]))
    return std::optional<std::string>();
  const bool create = isWord(tokens[0], "CREATE");
  if (!create && !isWord(tokens[0], "DROP")) return std::optional<std::string>();
  const std::string& name = tokens[2].upper;
  if (!create) {
    // A schema or IF EXISTS makes more than three tokens and ends here as an error.
    if (n != 3) return serverError(kErrSyntax, "DROP SEQUENCE takes a name only");
    return std::optional<std::string>(fmt::format("DELETE FROM {} WHERE NAME = {}({})",
                                                  kSequenceTable, kKnownSequenceFunction,
                                                  quoteSqlText(name)));
  }
  // Stays empty until START WITH is read, because the default depends on the sign of an increment
  // that may come later.
  std::optional<std::int64_t> start;
  std::int64_t increment = 1;
  // Reads an optional sign and an integer at i and moves i past them. After a failure i may
  // already be past the sign, so callers must stop there.
  auto number = [&](std::size_t& i) -> std::optional<std::int64_t> {
    bool negative = false;
    if (i < n && (isPunct(tokens[i], "-") || isPunct(tokens[i], "+")))
      negative = isPunct(tokens[i++], "-");
    if (i >= n || tokens[i].kind != TokenKind::Number) return std::nullopt;
    auto v = parseInt64(tokens[i++].upper);
    if (!v) return std::nullopt;
    return negative ? -*v : *v;
  };
  // Options may come in any order, and a repeated one replaces the earlier value.
  for (std::size_t i = 3; i < n;) {
    const Token& t = tokens[i++];
    if (isWord(t, "START") && i < n && isWord(tokens[i], "WITH")) {
      ++i;
      start = number(i);
      if (!start) return serverError(kErrSyntax, "START WITH needs an integer");
    } else if (isWord(t, "INCREMENT") && i < n && isWord(tokens[i], "BY")) {
      ++i;
      auto by = number(i);
      if (!by || *by == 0)
        return serverError(kErrSyntax, "INCREMENT BY needs an integer other than 0");
      increment = *by;
    } else if (isWord(t, "CACHE")) {
      // The number must be there but is then dropped.
      if (!number(i)) return serverError(kErrSyntax, "CACHE needs an integer");
    } else if (isWord(t, "NOCACHE") || isWord(t, "NOCYCLE") || isWord(t, "ORDER") ||
               isWord(t, "NOORDER") || isWord(t, "NOMINVALUE") || isWord(t, "NOMAXVALUE")) {
      // No effect on the values this server gives.
    } else {
      return serverError(kErrSyntax,
                         fmt::format("CREATE SEQUENCE: \"{}\" is not supported by this server "
                                     "(START WITH, INCREMENT BY, CACHE, NOCACHE, NOCYCLE are)",
                                     t.upper));
    }
  }
  // Without START WITH, INCREMENT BY -2 stores a next value of -1, and a positive increment stores
  // 1.
  return std::optional<std::string>(
      fmt::format("INSERT INTO {}(NAME, NEXT_VALUE, INCREMENT) VALUES({}, {}, {})", kSequenceTable,
                  quoteSqlText(name), start.value_or(increment > 0 ? 1 : -1), increment));
}

}  // namespace varn::server
