#include "server/engine/sql_tokens.h"

#include <algorithm>

#include "driver/util/strings.h"

namespace varn::server {
namespace {

// Bytes from 0x80 up count as letters, so a name in UTF-8 stays one word.
bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#' || c >= 0x80;
}

}  // namespace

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
        out.push_back({TokenKind::String, start, i, std::string(s.substr(start, i - start))});
      } else {
        std::string_view inner = s.substr(start + 1, i > start + 1 ? i - start - 2 : 0);
        out.push_back({TokenKind::QuotedName, start, i, toUpper(inner)});
      }
    } else if (c >= '0' && c <= '9') {
      while (i < s.size() && (isWordByte(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      // Letters are taken along with digits and points, so 0x1F, 1e5 and 1.50 are one token each.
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

bool isPunct(const Token& t, std::string_view text) {
  return t.kind == TokenKind::Punct && t.upper == text;
}

std::string quoteSqlText(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

bool isName(const Token& t) {
  return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName;
}

std::string quotedName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string applyEdits(std::string_view sql, std::vector<Edit> edits) {
  // The stable sort keeps insertions at the same place in the order the caller gave them.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t from = 0;
  for (const Edit& e : edits) {
    // Copies the untouched stretch before the edit. An overlapping edit would make e.begin smaller
    // than from, and the unsigned difference would wrap.
    out.append(sql.substr(from, e.begin - from)).append(e.text);
    from = e.end;
  }
  return out.append(sql.substr(from));
}

}  // namespace varn::server
