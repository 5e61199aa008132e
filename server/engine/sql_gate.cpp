#include "server/engine/sql_gate.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "server/engine/column_declarations.h"
#include "server/engine/data_dictionary.h"
#include "server/engine/decimal_casts.h"
#include "server/engine/dialect_expressions.h"
#include "server/engine/dialect_names.h"
#include "server/engine/literal_rewrite.h"
#include "server/engine/row_limits.h"
#include "server/engine/server_errors.h"
#include "server/engine/sql_tokens.h"
#include "server/engine/table_keys.h"

namespace varn::server {
namespace {

// SQLite has no schemas: "SYS.NAME", the server's own schema, names the object NAME.
std::optional<std::string> dropSysQualifier(std::string_view sql,
                                            const std::vector<Token>& tokens) {
  std::vector<Edit> edits;
  for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
    const Token& next = tokens[i + 2];
    // The three tokens must touch: SYS.T becomes T, while SYS . T is left as it is.
    if (isWord(tokens[i], "SYS") && isPunct(tokens[i + 1], ".") &&
        tokens[i + 1].begin == tokens[i].end && next.begin == tokens[i + 1].end &&
        (next.kind == TokenKind::Word || next.kind == TokenKind::QuotedName)) {
      edits.push_back({tokens[i].begin, next.begin, ""});
    }
  }
  if (edits.empty()) return std::nullopt;
  return applyEdits(sql, std::move(edits));
}

// Edits that only move or replace whole clauses, made before the expressions are looked at.
std::string clauses(std::string text, bool rownum) {
  auto tokens = tokenize(text);
  if (rownum) {
    if (auto limited = rownumToLimit(text, tokens)) {
      text = std::move(*limited);
      // The old offsets no longer fit once the ROWNUM condition has been replaced.
      tokens = tokenize(text);
    }
  }
  auto edits = topAndFetchEdits(tokens);
  return edits.empty() ? text : applyEdits(text, std::move(edits));
}

std::string expressions(const std::string& text) {
  const auto tokens = tokenize(text);
  auto edits = dialectNameEdits(tokens);
  auto literals = numberLiteralEdits(text, tokens);
  edits.insert(edits.end(), literals.begin(), literals.end());
  auto casts = decimalCastEdits(tokens);
  edits.insert(edits.end(), casts.begin(), casts.end());
  return edits.empty() ? text : applyEdits(text, std::move(edits));
}

}  // namespace

SqlGate::SqlGate(std::vector<std::string> absent) : absent_(std::move(absent)) {}

// The comparison is exact, so the list has to hold upper-case names too.
bool SqlGate::isAbsent(std::string_view upperName) const {
  return std::find(absent_.begin(), absent_.end(), upperName) != absent_.end();
}

Result<std::string> SqlGate::rewrite(std::string_view original) const {
  std::optional<std::string> unqualified = dropSysQualifier(original, tokenize(original));
  std::string sql(unqualified ? std::string_view(*unqualified) : original);
  const auto tokens = tokenize(sql);
  bool rownum = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::Word && t.kind != TokenKind::QuotedName) continue;
    if (t.kind == TokenKind::Word && t.upper == "LIMIT" && isAbsent("LIMIT")) {
      return serverError(kErrSyntax, "Syntax error near \"LIMIT\"");
    }
    if (t.upper == "ROWNUM") rownum = true;
    if (t.upper != "LIMIT" && t.upper != "ROWNUM" && isAbsent(t.upper)) {
      bool call = i + 1 < tokens.size() && isPunct(tokens[i + 1], "(");
      return serverError(
          kErrNoObject, fmt::format("{} \"{}\"", call ? "Invalid routine" : "Invalid table or view",
                                    sql.substr(t.begin, t.end - t.begin)));
    }
  }
  VARN_ASSIGN_OR_RETURN(std::optional<std::string> sequence, sequenceStatement(tokens));
  if (sequence) return std::move(*sequence);
  // A pragma's value is a value, not an expression: `foreign_keys = 1` stays as written.
  if (!tokens.empty() && isWord(tokens[0], "PRAGMA")) return sql;
  if (auto statistics = statisticsStatement(sql)) return std::move(*statistics);
  VARN_ASSIGN_OR_RETURN(std::string identity, declareTableKeys(sql));
  VARN_ASSIGN_OR_RETURN(std::string dialect, rewriteDialectExpressions(identity));
  return declareColumns(expressions(clauses(std::move(dialect), rownum && !isAbsent("ROWNUM"))));
}

std::string SqlGate::rewriteScript(std::string_view script) const {
  return declareColumns(expressions(std::string(script)));
}

std::string firstKeyword(std::string_view sql) {
  for (const auto& t : tokenize(sql)) {
    if (t.kind == TokenKind::Word) return t.upper;
    // Opening parentheses are passed over, so "(SELECT 1)" gives SELECT; another token before the
    // first word gives an empty result.
    if (!isPunct(t, "(")) return {};
  }
  return {};
}

}  // namespace varn::server
