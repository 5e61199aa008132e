/*
 * Finds row-limiting clauses in a token list and expresses them as SQLite's LIMIT. rownumToLimit
 * returns a whole new statement text, while topAndFetchEdits only lists edits whose offsets refer
 * to the text the tokens came from. A caller that uses both must tokenize the new text before
 * asking for the edits. A clause that does not match gets no edit and stays as written.
 */
#include "server/engine/row_limits.h"

#include <algorithm>

#include <fmt/format.h>

#include "driver/util/strings.h"

namespace varn::server {
namespace {

bool isCount(const Token& t) {
  return t.kind == TokenKind::Number || isPunct(t, "?");
}

bool isRows(const Token& t) {
  return isWord(t, "ROW") || isWord(t, "ROWS");
}

std::string textOf(const Token& t) {
  return t.upper;  // numbers and "?" are kept as written
}

// Index of the first token after the query that starts at `from`: the ")" that closes its
// parenthesis, its ";", or the end.
std::size_t queryEnd(const std::vector<Token>& tokens, std::size_t from) {
  // In "(SELECT TOP 3 a FROM (SELECT b FROM t)) x" the inner pair takes depth to 1 and back to 0;
  // the next ")" takes it to -1 and so ends the query.
  int depth = 0;
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")") && --depth < 0) return i;
    if (isPunct(tokens[i], ";") && depth == 0) return i;
  }
  return tokens.size();
}

// "SELECT TOP 5 a FROM t" becomes "SELECT a FROM t LIMIT 5" through two edits: one deletes from
// TOP up to a, the other adds the LIMIT after t.
void topEdits(const std::vector<Token>& tokens, std::vector<Edit>& edits) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!isWord(tokens[i], "SELECT")) continue;
    std::size_t top = i + 1;
    if (isWord(tokens[top], "DISTINCT") || isWord(tokens[top], "ALL")) ++top;
    if (top + 1 >= tokens.size() || !isWord(tokens[top], "TOP")) continue;
    std::size_t count = top + 1;
    std::size_t last = count;
    // For TOP (5), count moves to the 5 and last to the ")"; for TOP 5 both stay on the number.
    // TOP (2 + 3) leaves count on the "(", which isCount then turns down.
    if (isPunct(tokens[count], "(") && count + 2 < tokens.size() &&
        isPunct(tokens[count + 2], ")")) {
      ++count;
      last = count + 1;
    }
    if (!isCount(tokens[count])) continue;
    if (last + 1 < tokens.size() && isWord(tokens[last + 1], "PERCENT")) continue;
    if (last + 1 >= tokens.size()) continue;
    const std::size_t end = queryEnd(tokens, last + 1);
    // Up to the next word, so that no second blank is left behind.
    edits.push_back({tokens[top].begin, tokens[last + 1].begin, ""});
    // An empty range makes this an insertion right after the query's last token, so inside its
    // closing parenthesis and before its semicolon.
    edits.push_back({tokens[end - 1].end, tokens[end - 1].end,
                     fmt::format(" LIMIT {}", textOf(tokens[count]))});
  }
}

// "OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY" becomes "LIMIT 5 OFFSET 10" in one edit.
void fetchEdits(const std::vector<Token>& tokens, std::vector<Edit>& edits) {
  const std::size_t n = tokens.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<std::size_t> offset;  // index of the offset count
    std::size_t first = i;
    std::size_t at = i;
    if (isWord(tokens[i], "OFFSET") && i + 2 < n && isCount(tokens[i + 1]) &&
        isRows(tokens[i + 2])) {
      offset = i + 1;
      at = i + 3;
    }
    std::optional<std::size_t> count;
    std::size_t last = at;
    bool fetch = at + 2 < n && isWord(tokens[at], "FETCH") &&
                 (isWord(tokens[at + 1], "FIRST") || isWord(tokens[at + 1], "NEXT"));
    if (fetch) {
      std::size_t rows = at + 2;
      // The count may be left out: FETCH FIRST ROW ONLY gives LIMIT 1.
      if (isCount(tokens[rows])) count = rows++;
      fetch = rows + 1 < n && isRows(tokens[rows]) && isWord(tokens[rows + 1], "ONLY");
      last = rows + 1;
    }
    if (!fetch && !offset) continue;
    // SQLite takes OFFSET only after a LIMIT and reads a negative limit as none, so OFFSET 10 ROWS
    // alone becomes LIMIT -1 OFFSET 10.
    std::string limit =
        fmt::format("LIMIT {}", fetch ? (count ? textOf(tokens[*count]) : "1") : "-1");
    if (offset) limit += fmt::format(" OFFSET {}", textOf(tokens[*offset]));
    const std::size_t end = fetch ? last : at - 1;
    edits.push_back({tokens[first].begin, tokens[end].end, std::move(limit)});
    // Goes on after the replaced clause; otherwise a FETCH that followed an OFFSET would match
    // again and give an overlapping edit.
    i = end;
  }
}

}  // namespace

std::optional<std::string> rownumToLimit(std::string_view sql, const std::vector<Token>& tokens) {
  std::size_t n = tokens.size();
  if (n > 0 && isPunct(tokens[n - 1], ";")) --n;
  if (n < 4) return std::nullopt;
  const Token& connective = tokens[n - 4];
  const Token& column = tokens[n - 3];
  const Token& op = tokens[n - 2];
  const Token& bound = tokens[n - 1];
  if (!(isWord(connective, "WHERE") || isWord(connective, "AND")) || !isWord(column, "ROWNUM") ||
      op.kind != TokenKind::Punct || bound.kind != TokenKind::Number) {
    return std::nullopt;
  }
  int depth = 0;
  for (std::size_t i = 0; i + 4 < n; ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")")) --depth;
  }
  if (depth != 0) return std::nullopt;
  auto value = parseInt64(bound.upper);
  if (!value || *value < 0) return std::nullopt;
  std::int64_t limit;
  if (op.upper == "=") {
    limit = *value == 1 ? 1 : 0;  // ROWNUM = k matches nothing beyond the first row
  } else if (op.upper == "<=") {
    limit = *value;
  } else if (op.upper == "<") {
    // ROWNUM < 5 keeps four rows. For ROWNUM < 0 the difference is -1, which SQLite would read as
    // no limit, hence the floor of 0.
    limit = std::max<std::int64_t>(*value - 1, 0);
  } else {
    return std::nullopt;
  }
  return fmt::format("{} LIMIT {}", sql.substr(0, connective.begin), limit);
}

std::vector<Edit> topAndFetchEdits(const std::vector<Token>& tokens) {
  std::vector<Edit> edits;
  topEdits(tokens, edits);
  fetchEdits(tokens, edits);
  return edits;
}

}  // namespace varn::server
