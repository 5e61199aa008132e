#include "server/engine/sql_gate.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "driver/util/strings.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

enum class TokenKind { Word, QuotedName, Number, String, Punct };

struct Token {
  TokenKind kind;
  std::size_t begin;
  std::size_t end;
  std::string upper;  // words and quoted names: the name in upper case; punctuation: its text
};

bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#' || c >= 0x80;
}

// Splits SQL into tokens, dropping blanks and comments. An unterminated string, quoted name or
// comment simply runs to the end; SQLite reports it.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t start = i;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      auto close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
    } else if (c == '\'' || c == '"' || c == '`') {
      // Doubled quotes stand for one quote inside.
      ++i;
      while (i < s.size()) {
        if (s[i] == static_cast<char>(c)) {
          if (i + 1 < s.size() && s[i + 1] == static_cast<char>(c)) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      if (c == '\'') {
        out.push_back({TokenKind::String, start, i, {}});
      } else {
        std::string_view inner = s.substr(start + 1, i > start + 1 ? i - start - 2 : 0);
        out.push_back({TokenKind::QuotedName, start, i, toUpper(inner)});
      }
    } else if (c >= '0' && c <= '9') {
      while (i < s.size() && (isWordByte(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      out.push_back({TokenKind::Number, start, i, std::string(s.substr(start, i - start))});
    } else if (isWordByte(c)) {
      while (i < s.size() && isWordByte(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({TokenKind::Word, start, i, toUpper(s.substr(start, i - start))});
    } else {
      ++i;
      // Two-character comparison operators are one token.
      if (i < s.size() && (c == '<' || c == '>' || c == '!') && (s[i] == '=' || s[i] == '>')) ++i;
      out.push_back({TokenKind::Punct, start, i, std::string(s.substr(start, i - start))});
    }
  }
  return out;
}

bool isWord(const Token& t, std::string_view upper) {
  return t.kind == TokenKind::Word && t.upper == upper;
}

// Rewrites a trailing "WHERE|AND ROWNUM op N [;]" of the outermost query into a LIMIT clause.
std::optional<std::string> rownumToLimit(std::string_view sql, const std::vector<Token>& tokens) {
  std::size_t n = tokens.size();
  if (n > 0 && tokens[n - 1].kind == TokenKind::Punct && tokens[n - 1].upper == ";") --n;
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
    if (tokens[i].kind != TokenKind::Punct) continue;
    if (tokens[i].upper == "(") ++depth;
    if (tokens[i].upper == ")") --depth;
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
    limit = std::max<std::int64_t>(*value - 1, 0);
  } else {
    return std::nullopt;
  }
  return fmt::format("{} LIMIT {}", sql.substr(0, connective.begin), limit);
}

}  // namespace

SqlGate::SqlGate(std::vector<std::string> absent) : absent_(std::move(absent)) {}

bool SqlGate::isAbsent(std::string_view upperName) const {
  return std::find(absent_.begin(), absent_.end(), upperName) != absent_.end();
}

Result<std::string> SqlGate::rewrite(std::string_view sql) const {
  auto tokens = tokenize(sql);
  bool rownum = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::Word && t.kind != TokenKind::QuotedName) continue;
    if (t.kind == TokenKind::Word && t.upper == "LIMIT" && isAbsent("LIMIT")) {
      return serverError(kErrSyntax, "Syntax error near \"LIMIT\"");
    }
    if (t.upper == "ROWNUM") rownum = true;
    if (t.upper != "LIMIT" && t.upper != "ROWNUM" && isAbsent(t.upper)) {
      bool call = i + 1 < tokens.size() && tokens[i + 1].upper == "(";
      return serverError(
          kErrNoObject, fmt::format("{} \"{}\"", call ? "Invalid routine" : "Invalid table or view",
                                    sql.substr(t.begin, t.end - t.begin)));
    }
  }
  if (rownum && !isAbsent("ROWNUM")) {
    if (auto rewritten = rownumToLimit(sql, tokens)) return *rewritten;
  }
  return std::string(sql);
}

std::string firstKeyword(std::string_view sql) {
  for (const auto& t : tokenize(sql)) {
    if (t.kind == TokenKind::Word) return t.upper;
    if (t.upper != "(") return {};
  }
  return {};
}

}  // namespace varn::server
