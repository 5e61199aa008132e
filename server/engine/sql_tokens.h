// SQL text as the gate reads it: tokens with their places in the text, and edits made at those
// places. Blanks and comments are not tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varn::server {

enum class TokenKind { Word, QuotedName, Number, String, Punct };

struct Token {
  TokenKind kind;
  std::size_t begin;
  std::size_t end;
  std::string upper;  // words and quoted names: the name in upper case; others: their text
};

// An unterminated string, quoted name or comment simply runs to the end; SQLite reports it.
std::vector<Token> tokenize(std::string_view sql);

bool isWord(const Token& t, std::string_view upper);
bool isPunct(const Token& t, std::string_view text);
// A word or a quoted name: what may name a table, column or routine.
bool isName(const Token& t);

// `text` as an SQL string literal: in single quotes, a quote inside doubled.
std::string quoteSqlText(std::string_view text);

// `name` as a quoted SQL name: in double quotes, a double quote inside doubled.
std::string quotedName(std::string_view name);

// Text put in place of [begin, end) of the original; an insertion has begin == end.
struct Edit {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

// `sql` with `edits` made; edits may come in any order but must not overlap.
std::string applyEdits(std::string_view sql, std::vector<Edit> edits);

}  // namespace varn::server
