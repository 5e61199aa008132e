#include "server/engine/decimal_casts.h"

#include <array>
#include <string>

#include "server/engine/cell.h"
#include "server/engine/decimal_text.h"
#include "server/engine/stored_cells.h"

namespace varn::server {
namespace {

bool isDecimalTypeWord(const Token& t) {
  static constexpr std::array kWords = {"DECIMAL", "DEC", "NUMERIC", "NUMBER"};
  for (const char* w : kWords) {
    if (isWord(t, w)) return true;
  }
  return false;
}

// The index of the ")" that closes the "(" at `open`, or tokens.size().
std::size_t closingParen(const std::vector<Token>& tokens, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < tokens.size(); ++i) {
    if (isPunct(tokens[i], "(")) ++depth;
    if (isPunct(tokens[i], ")") && --depth == 0) return i;
  }
  return tokens.size();
}

// A text that is a decimal number a double would shorten stays that text; anything else is
// converted as CAST(... AS NUMERIC) converts it.
void decimalValue(sqlite3_context* ctx, int, sqlite3_value** args) {
  sqlite3_value* value = args[0];
  if (sqlite3_value_type(value) == SQLITE_TEXT) {
    const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(value));
    std::string_view text(raw, static_cast<std::size_t>(sqlite3_value_bytes(value)));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (isDecimalText(text) && !numberHoldsExactly(digits)) {
      return sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
  sqlite3_value* copy = sqlite3_value_dup(value);
  if (copy == nullptr) return sqlite3_result_error_nomem(ctx);
  sqlite3_value_numeric_type(copy);
  sqlite3_result_value(ctx, copy);
  sqlite3_value_free(copy);
}

}  // namespace

std::vector<Edit> decimalCastEdits(const std::vector<Token>& tokens) {
  std::vector<Edit> edits;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!isWord(tokens[i], "CAST") || !isPunct(tokens[i + 1], "(")) continue;
    const std::size_t close = closingParen(tokens, i + 1);
    if (close == tokens.size()) continue;
    // The AS of this cast: the last one at the cast's own depth.
    std::size_t as = tokens.size();
    int depth = 0;
    for (std::size_t k = i + 2; k < close; ++k) {
      if (isPunct(tokens[k], "(")) ++depth;
      if (isPunct(tokens[k], ")")) --depth;
      if (depth == 0 && isWord(tokens[k], "AS")) as = k;
    }
    if (as + 1 >= close || !isDecimalTypeWord(tokens[as + 1])) continue;
    // Precision and scale are what the column the value goes to shows; the value keeps its
    // digits.
    std::size_t typeEnd = as + 2;
    if (typeEnd < close && isPunct(tokens[typeEnd], "("))
      typeEnd = closingParen(tokens, typeEnd) + 1;
    if (typeEnd != close) continue;
    edits.push_back({tokens[i].begin, tokens[i].end, std::string(kDecimalFunction)});
    edits.push_back({tokens[as - 1].end, tokens[close - 1].end, ""});
  }
  return edits;
}

Status installDecimalCast(sqlite3* db) {
  const std::string name(kDecimalFunction);
  int rc = sqlite3_create_function_v2(db, name.c_str(), 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, decimalValue, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return sqliteError(db, rc);
  return okStatus();
}

}  // namespace varn::server
