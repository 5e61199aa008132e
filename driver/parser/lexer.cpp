/*
 * Cuts SQL text into tokens that cover it without gaps, white space and comments included, so the
 * slices from `begin` to `end` joined together give back the source. next() picks a scanner from
 * up to three characters of lookahead; the scanners move through advance(), which keeps the byte
 * offset, line, column and character count in step. An error is sticky: failAt stores it and later
 * calls to next() return it until reset(). The lexer holds a view, so the text must outlive the
 * scan, while token values are copies of their own.
 */
#include "driver/parser/lexer.h"

#include <array>
#include <string>

#include "driver/util/strings.h"

namespace varn::parser {
namespace {

// Character classes of the ASCII range; every byte from 0x80 up has none.
enum CharClass : std::uint8_t {
  kLetter = 1 << 0,
  kDigit = 1 << 1,
  kWordPart = 1 << 2,  // letters, digits, "_", "$", "#"
  kHex = 1 << 3,
  kWhite = 1 << 4,
};

constexpr std::array<std::uint8_t, 256> buildClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c) classes[c] |= kLetter | kWordPart;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] |= kLetter | kWordPart;
  for (int c = '0'; c <= '9'; ++c) classes[c] |= kDigit | kWordPart | kHex;
  for (int c = 'a'; c <= 'f'; ++c) classes[c] |= kHex;
  for (int c = 'A'; c <= 'F'; ++c) classes[c] |= kHex;
  for (char c : {'_', '$', '#'}) classes[static_cast<unsigned char>(c)] |= kWordPart;
  for (char c : {' ', '\t', '\n', '\r', '\v', '\f'})
    classes[static_cast<unsigned char>(c)] |= kWhite;
  return classes;
}

// Looked up through an unsigned char: a plain char may be negative from 0x80 up and would index
// outside the table.
constexpr std::array<std::uint8_t, 256> kClasses = buildClasses();

bool is(char c, CharClass cls) {
  return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}
bool isDigit(char c) {
  return is(c, kDigit);
}
bool isHex(char c) {
  return is(c, kHex);
}
bool isWordPart(char c) {
  return is(c, kWordPart);
}

// Continuation bytes have the bit pattern 10xxxxxx; 0xA9 is one, 0xC3 is not.
bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` (1 to 4) and its code point; an invalid or cut
// sequence is one byte long.
std::pair<std::size_t, char32_t> decodeUtf8(std::string_view text, std::size_t at) {
  // Reading past the end gives 0, which is not a continuation byte, so a sequence cut off by the
  // end of the text falls through to the one-byte result.
  auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead};
  unsigned char b1 = byte(1);
  // Leads C0 and C1 could only start overlong forms and are left out. For C3 A9 the parts are 3 <<
  // 6 and 0x29, which give code point 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF && isContinuation(b1)) {
    return {2, (char32_t(lead & 0x1F) << 6) | (b1 & 0x3F)};
  }
  unsigned char b2 = byte(2);
  // The extra tests on the second byte reject overlong forms after E0 and surrogates after ED.
  if (lead >= 0xE0 && lead <= 0xEF && isContinuation(b1) && isContinuation(b2) &&
      !(lead == 0xE0 && b1 < 0xA0) && !(lead == 0xED && b1 > 0x9F)) {
    return {3, (char32_t(lead & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F)};
  }
  unsigned char b3 = byte(3);
  // After F0 the second byte must rule out overlong forms, and after F4 code points above
  // 0x10FFFF.
  if (lead >= 0xF0 && lead <= 0xF4 && isContinuation(b1) && isContinuation(b2) &&
      isContinuation(b3) && !(lead == 0xF0 && b1 < 0x90) && !(lead == 0xF4 && b1 > 0x8F)) {
    return {4, (char32_t(lead & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
                   (char32_t(b2 & 0x3F) << 6) | (b3 & 0x3F)};
  }
  return {1, lead};
}

bool isLineEnd(char32_t c) {
  return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

}  // namespace

// Clears the stored error along with the position; otherwise next() would go on returning the
// failure of the previous text.
void Lexer::reset(std::string_view text, bool backslashEscapes) {
  text_ = text;
  backslashEscapes_ = backslashEscapes;
  pos_ = 0;
  line_ = 1;
  column_ = 1;
  chars_ = 0;
  afterCarriageReturn_ = false;
  produced_ = 0;
  failed_.reset();
}

// '\0' stands for the end but may also occur in the text, so loops that could run off the end ask
// atEnd() as well.
char Lexer::peek(std::size_t ahead) const {
  return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
}

// Moves by one whole character, so a token does not split a valid multi-byte sequence. At the end
// it does nothing, which lets scanners call it without a check.
void Lexer::advance() {
  if (atEnd()) return;
  auto [size, code] = decodeUtf8(text_, pos_);
  pos_ += size;
  ++chars_;
  // "\r\n" ends one line, not two.
  bool joinsCarriageReturn = afterCarriageReturn_ && code == '\n';
  // Set after joinsCarriageReturn has been computed, since that needs the flag from the previous
  // character. The "\n" of a "\r\n" changes neither line nor column but still counts in `chars_`.
  afterCarriageReturn_ = code == '\r';
  if (isLineEnd(code) && !joinsCarriageReturn) {
    ++line_;
    column_ = 1;
  } else if (!joinsCarriageReturn) {
    ++column_;
  }
}

void Lexer::advanceWhile(bool (*pred)(char)) {
  while (!atEnd() && pred(peek())) advance();
}

std::string_view Lexer::since(const Mark& from) const {
  return text_.substr(from.offset, pos_ - from.offset);
}

// `at` is the start of the token, so an unterminated literal is reported where it opens.
Error Lexer::failAt(const Mark& at, std::string_view message) {
  std::string text = "syntex error(line: " + std::to_string(at.line) +
                     ", column: " + std::to_string(at.column) +
                     ", char: " + std::to_string(at.chars) + ")";
  if (!message.empty()) text.append(": ").append(message);
  failed_ = Error::of(ErrorKind::Other, std::move(text));
  pos_ = text_.size();
  return *failed_;
}

Result<std::optional<LVal>> Lexer::next() {
  // Comes before the end test: failAt moves the position to the end, and the error would otherwise
  // look like a normal finish.
  if (failed_) return *failed_;
  if (atEnd()) return std::optional<LVal>();
  Mark start = mark();
  char c = peek();
  char c1 = peek(1);
  Result<LVal> token = LVal{};
  // The prefixed forms are tested before words, or the b of b'01' would be taken as a word
  // followed by a string. A q without "'[" after it is still a word.
  if (c1 == '\'' && (c == 'b' || c == 'B')) {
    token = scanPrefixedLiteral(start, "unterminated binary string literal");
  } else if (c1 == '\'' && (c == 'x' || c == 'X')) {
    token = scanPrefixedLiteral(start, "unterminated hexadecimal integer");
  } else if (c1 == '\'' && peek(2) == '[' && (c == 'q' || c == 'Q')) {
    token = scanQQuoted(start);
  } else if (is(c, kLetter)) {
    token = scanWord(start);
  } else if (isDigit(c) || (c == '.' && isDigit(c1))) {
    token = scanNumber(start);
  } else if (c == '\'') {
    token = scanQuotedString(start);
  } else if (c == '"') {
    token = scanQuotedIdentifier(start);
  } else if (c == '/' && c1 == '*') {
    token = scanBlockComment(start);
  } else if (c == '-' && c1 == '-') {
    token = scanLineComment(start);
  } else {
    // One character becomes one token: operators, braces, "?" and non-ASCII characters are words
    // here. "_", "$" and "#" also land here when they come first, because a word has to start with
    // a letter.
    advance();
    token = LVal{std::string(since(start)), is(c, kWhite) ? LexKind::kSpace : LexKind::kWord, 0};
  }
  if (!token.ok()) return std::move(token).error();
  // Positions count from 1 and include space tokens; `end` is the offset just past the token.
  token->position = ++produced_;
  token->begin = start.offset;
  token->end = pos_;
  return std::optional<LVal>(std::move(*token));
}

LVal Lexer::scanWord(const Mark& start) {
  advanceWhile(isWordPart);
  std::string_view word = since(start);
  // The value is normalized to lower case, so the original spelling is available only through the
  // source offsets.
  if (equalsIgnoreCase(word, "null")) return {"null", LexKind::kNull, 0};
  return {std::string(word), LexKind::kWord, 0};
}

LVal Lexer::scanNumber(const Mark& start) {
  // Requires a hexadecimal digit after the x: "0x1F" is one token, while "0xg" is the number 0
  // followed by the word xg.
  if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X') && isHex(peek(2))) {
    advance();
    advance();
    advanceWhile(isHex);
    return {std::string(since(start)), LexKind::kHexNumber, 0};
  }
  // May match nothing, as in ".5". A trailing point is accepted as well, so "1." is a decimal.
  advanceWhile(isDigit);
  bool point = false;
  if (peek() == '.') {
    point = true;
    advance();
    advanceWhile(isDigit);
  }
  // An exponent needs digits; "1e" is the number 1 followed by the word e.
  char e = peek();
  if (e == 'e' || e == 'E') {
    // The digits begin after an optional sign: offset 2 for "e+5", 1 for "e5". Nothing is consumed
    // until a digit is found there.
    std::size_t digitsAt = (peek(1) == '+' || peek(1) == '-') ? 2 : 1;
    if (isDigit(peek(digitsAt))) {
      for (std::size_t i = 0; i < digitsAt; ++i) advance();
      advanceWhile(isDigit);
      return {std::string(since(start)), LexKind::kExpNumber, 0};
    }
  }
  return {std::string(since(start)), point ? LexKind::kDecimal : LexKind::kInteger, 0};
}

// A doubled quote stands for one quote and the value holds that one quote: the value is the
// literal's content, whatever the server's backslash setting. Rewriters that keep a literal in
// the text copy its source bytes, never a re-quoted value.
Result<LVal> Lexer::scanQuotedString(const Mark& start) {
  advance();
  std::string value;
  while (true) {
    if (atEnd()) return failAt(start, "unterminated quoted string");
    std::size_t from = pos_;
    if (peek() == '\'') {
      advance();
      // The quote just passed closes the literal unless another follows: 'it''s' has the value
      // it's.
      if (peek() != '\'') break;
      advance();
      value.push_back('\'');
      continue;
    }
    // Steps over the backslash so that the next character, even a quote, cannot close the literal.
    // Both are appended to the value, and resolving the escape is left to the caller.
    if (backslashEscapes_ && peek() == '\\') advance();
    advance();
    value.append(text_.substr(from, pos_ - from));
  }
  return LVal{std::move(value), LexKind::kString, 0};
}

Result<LVal> Lexer::scanQuotedIdentifier(const Mark& start) {
  advance();
  while (true) {
    if (atEnd()) return failAt(start, "unterminated quoted identifier");
    if (peek() == '"') {
      advance();
      // In a doubled quote the second one is consumed by the advance below. The value stays the
      // source text, with outer quotes and doubling.
      if (peek() != '"') break;
    }
    advance();
  }
  return LVal{std::string(since(start)), LexKind::kWord, 0};
}

// b'..' and x'..': the value is the whole text, prefix and quotes included.
Result<LVal> Lexer::scanPrefixedLiteral(const Mark& start, std::string_view unterminated) {
  // Two steps pass the prefix letter and the opening quote. There is no escape for a quote inside,
  // so the first one ends the literal.
  advance();
  advance();
  while (peek() != '\'') {
    if (atEnd()) return failAt(start, unterminated);
    advance();
  }
  advance();
  return LVal{std::string(since(start)), LexKind::kWord, 0};
}

// q'[..]': the value runs to the first "]'".
Result<LVal> Lexer::scanQQuoted(const Mark& start) {
  // Skips q, the quote and the bracket. The value leaves out these delimiters, though the token's
  // offsets include them.
  for (int i = 0; i < 3; ++i) advance();
  std::size_t from = pos_;
  while (!(peek() == ']' && peek(1) == '\'')) {
    if (atEnd()) return failAt(start, "unterminated q2 string");
    advance();
  }
  std::string value(text_.substr(from, pos_ - from));
  advance();
  advance();
  return LVal{std::move(value), LexKind::kString, 0};
}

Result<LVal> Lexer::scanBlockComment(const Mark& start) {
  advance();
  advance();
  while (!(peek() == '*' && peek(1) == '/')) {
    if (atEnd()) return failAt(start, "unterminated /* comment");
    advance();
  }
  advance();
  advance();
  return LVal{std::string(since(start)), LexKind::kSpace, 0};
}

// The line end is not part of the comment: it is a white-space token of its own.
LVal Lexer::scanLineComment(const Mark& start) {
  while (!atEnd() && peek() != '\n' && peek() != '\r') advance();
  return {std::string(since(start)), LexKind::kSpace, 0};
}

// Ends because each token takes at least one character. On an error the tokens collected so far
// are dropped.
Result<std::vector<LVal>> lex(std::string_view sql, bool backslashEscapes) {
  Lexer lexer(sql, backslashEscapes);
  std::vector<LVal> tokens;
  tokens.reserve(64);
  while (true) {
    VARN_ASSIGN_OR_RETURN(auto token, lexer.next());
    if (!token) return tokens;
    tokens.push_back(std::move(*token));
  }
}

// The search starts after `from`, so the token at `from` is not itself a candidate. Comments are
// passed over too, since they have the space kind.
std::optional<std::size_t> nextSignificant(const std::vector<LVal>& tokens, std::size_t from) {
  for (std::size_t i = from + 1; i < tokens.size(); ++i) {
    if (tokens[i].kind != LexKind::kSpace) return i;
  }
  return std::nullopt;
}

}  // namespace varn::parser
