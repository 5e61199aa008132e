#include "server/engine/sql_gate.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "driver/util/strings.h"
#include "server/engine/server_errors.h"
#include "server/engine/type_map.h"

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

// SQLite has no schemas: "SYS.NAME", the server's own schema, names the object NAME.
std::optional<std::string> dropSysQualifier(std::string_view sql,
                                            const std::vector<Token>& tokens) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
    const Token& next = tokens[i + 2];
    if (isWord(tokens[i], "SYS") && tokens[i + 1].upper == "." &&
        tokens[i + 1].begin == tokens[i].end && next.begin == tokens[i + 1].end &&
        (next.kind == TokenKind::Word || next.kind == TokenKind::QuotedName)) {
      out.append(sql.substr(from, tokens[i].begin - from));
      from = next.begin;
    }
  }
  if (from == 0) return std::nullopt;
  return out.append(sql.substr(from));
}

bool isDecimalTypeName(const Token& t) {
  return t.kind == TokenKind::Word &&
         (t.upper == "DECIMAL" || t.upper == "DEC" || t.upper == "NUMERIC" || t.upper == "NUMBER");
}

bool startsTableConstraint(const Token& t) {
  return t.kind == TokenKind::Word &&
         (t.upper == "CONSTRAINT" || t.upper == "PRIMARY" || t.upper == "UNIQUE" ||
          t.upper == "CHECK" || t.upper == "FOREIGN");
}

// Collects into `marks` the ends of the DECIMAL type words of the column definitions in one
// statement, tokens [first, last).
void findDecimalColumns(const std::vector<Token>& tokens, std::size_t first, std::size_t last,
                        std::vector<std::size_t>& marks) {
  auto word = [&](std::size_t i, std::string_view w) { return i < last && isWord(tokens[i], w); };
  // A column definition is a name followed by its type.
  auto definitionAt = [&](std::size_t name) {
    const Token& t = tokens[name];
    bool isName =
        t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName || t.kind == TokenKind::String;
    if (isName && name + 1 < last && isDecimalTypeName(tokens[name + 1])) {
      marks.push_back(tokens[name + 1].end);
    }
  };
  if (word(first, "ALTER") && word(first + 1, "TABLE")) {
    for (std::size_t i = first + 2; i < last; ++i) {
      if (!isWord(tokens[i], "ADD")) continue;
      std::size_t name = word(i + 1, "COLUMN") ? i + 2 : i + 1;
      if (name < last) definitionAt(name);
      return;
    }
    return;
  }
  std::size_t i = first;
  if (!word(i++, "CREATE")) return;
  if (word(i, "TEMP") || word(i, "TEMPORARY")) ++i;
  if (!word(i, "TABLE")) return;
  // The column list is the first parenthesis; CREATE TABLE ... AS SELECT declares no types.
  for (; i < last && tokens[i].upper != "("; ++i) {
    if (isWord(tokens[i], "AS")) return;
  }
  int depth = 0;
  bool definitionStarts = false;
  for (; i < last; ++i) {
    const Token& t = tokens[i];
    if (t.kind == TokenKind::Punct && t.upper == "(") {
      definitionStarts = ++depth == 1;
      continue;
    }
    if (t.kind == TokenKind::Punct && t.upper == ")") {
      if (--depth == 0) return;
      continue;
    }
    if (t.kind == TokenKind::Punct && t.upper == "," && depth == 1) {
      definitionStarts = true;
      continue;
    }
    if (definitionStarts && !startsTableConstraint(t)) definitionAt(i);
    definitionStarts = false;
  }
}

}  // namespace

SqlGate::SqlGate(std::vector<std::string> absent) : absent_(std::move(absent)) {}

bool SqlGate::isAbsent(std::string_view upperName) const {
  return std::find(absent_.begin(), absent_.end(), upperName) != absent_.end();
}

Result<std::string> SqlGate::rewrite(std::string_view original) const {
  std::optional<std::string> unqualified = dropSysQualifier(original, tokenize(original));
  std::string_view sql = unqualified ? std::string_view(*unqualified) : original;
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
    if (auto rewritten = rownumToLimit(sql, tokens)) return keepDecimalsExact(*rewritten);
  }
  return keepDecimalsExact(sql);
}

std::string keepDecimalsExact(std::string_view sql) {
  const auto tokens = tokenize(sql);
  std::vector<std::size_t> marks;
  std::size_t first = 0;
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    if (i == tokens.size() || (tokens[i].kind == TokenKind::Punct && tokens[i].upper == ";")) {
      findDecimalColumns(tokens, first, i, marks);
      first = i + 1;
    }
  }
  std::string out;
  std::size_t from = 0;
  for (std::size_t at : marks) {
    out.append(sql.substr(from, at - from)).append(" ").append(kExactDecimalMark);
    from = at;
  }
  out.append(sql.substr(from));
  return out;
}

std::string firstKeyword(std::string_view sql) {
  for (const auto& t : tokenize(sql)) {
    if (t.kind == TokenKind::Word) return t.upper;
    if (t.upper != "(") return {};
  }
  return {};
}

}  // namespace varn::server
