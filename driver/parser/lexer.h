// The SQL lexer behind escape processing and constant extraction. It reads the caller's SQL text
// as UTF-8; a byte that does not start a valid UTF-8 sequence is a character of its own, so text
// in any other encoding is still split safely, never over-read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varn/result.h"

namespace varn::parser {

enum class LexKind : std::int32_t {
  kWord = 0,       // words, quoted identifiers, b'..' and x'..' literals, single characters
  kInteger = 1,    // unsigned integer literal
  kExpNumber = 2,  // number with an exponent
  kDecimal = 3,    // number with a decimal point and no exponent
  kString = 4,     // '..' or q'[..]' literal; the value is the literal's content
  kHexNumber = 5,  // 0x1F
  kSpace = 6,      // one white-space character or one whole comment
  kNull = 7,       // the keyword NULL; the value is "null"
};

struct LVal {
  std::string value;
  LexKind kind = LexKind::kWord;
  std::int32_t position = 0;  // 1-based index of the token in its text
  std::size_t begin = 0;      // the token's bytes in its text: [begin, end)
  std::size_t end = 0;
};

// Scans one text, token by token. The text must outlive the scan. With `backslashEscapes` (a
// session whose server reads backslash escapes in string literals) a backslash inside '..' takes
// the next character into the literal, so "'a\'b'" is one literal, as the server reads it; the
// value keeps the backslash for the caller to resolve.
class Lexer {
 public:
  explicit Lexer(std::string_view text = {}, bool backslashEscapes = false) {
    reset(text, backslashEscapes);
  }

  void reset(std::string_view text, bool backslashEscapes = false);

  // The next token, or nullopt at the end of the text. A lexical error is final: every later call
  // returns it again.
  Result<std::optional<LVal>> next();

 private:
  struct Mark {
    std::size_t offset;
    std::int64_t line;
    std::int64_t column;
    std::int64_t chars;
  };

  bool atEnd() const { return pos_ >= text_.size(); }
  // The byte `ahead` bytes past the cursor, or 0 past the end.
  char peek(std::size_t ahead = 0) const;
  // Moves over one character (one byte when the bytes there are not valid UTF-8).
  void advance();
  void advanceWhile(bool (*pred)(char));
  Mark mark() const { return {pos_, line_, column_, chars_}; }
  std::string_view since(const Mark& from) const;
  Error failAt(const Mark& at, std::string_view message);

  LVal scanWord(const Mark& start);
  LVal scanNumber(const Mark& start);
  Result<LVal> scanQuotedString(const Mark& start);
  Result<LVal> scanQuotedIdentifier(const Mark& start);
  Result<LVal> scanPrefixedLiteral(const Mark& start, std::string_view unterminated);
  Result<LVal> scanQQuoted(const Mark& start);
  Result<LVal> scanBlockComment(const Mark& start);
  LVal scanLineComment(const Mark& start);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::int64_t line_ = 1;
  std::int64_t column_ = 1;
  std::int64_t chars_ = 0;
  bool backslashEscapes_ = false;
  bool afterCarriageReturn_ = false;
  std::int32_t produced_ = 0;
  std::optional<Error> failed_;
};

// Every token of `sql`, numbered from 1. A lexical error reads
// "syntex error(line: L, column: C, char: N): message", at the start of the construct that failed
// (line and column from 1, the character offset from 0).
Result<std::vector<LVal>> lex(std::string_view sql, bool backslashEscapes = false);

// The index of the first token after `from` that is not white space or a comment, if any.
std::optional<std::size_t> nextSignificant(const std::vector<LVal>& tokens, std::size_t from);

}  // namespace varn::parser
