/*
 * Checks the SQL lexer from the outside: what tokens a text splits into, where errors are
 * reported, and how the stateful Lexer behaves after a failure. Table cases run through lex(),
 * which yields a whole token list or an error, and are compared as value and kind pairs. One test
 * steps a Lexer by hand with next() and reset(). The last one checks the helper that walks a
 * finished list past space and comments.
 */
#include "driver/parser/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace varn::parser {
namespace {

// Holds the parts of a token that the tables compare. The position is left out here because
// tokensOf checks it for every token.
struct Tok {
  std::string value;
  LexKind kind;
  bool operator==(const Tok&) const = default;
};

// gtest picks this up to print a readable value and kind number when a comparison of token lists
// fails.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.value << "," << static_cast<int>(t.kind) << "}";
}

// Lexes a text that is expected to be valid. A lexer error is recorded as a failure and yields an
// empty list, so the caller's loop goes on to its next case. Positions must be the token's ordinal
// counted from 1, with space and comment tokens counted too: in "a b" the b has position 3.
std::vector<Tok> tokensOf(std::string_view sql) {
  auto tokens = lex(sql);
  EXPECT_TRUE(tokens.ok()) << sql << ": " << (tokens.ok() ? "" : tokens.error().message());
  std::vector<Tok> out;
  if (!tokens.ok()) return out;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    EXPECT_EQ((*tokens)[i].position, static_cast<std::int32_t>(i + 1));
    out.push_back({(*tokens)[i].value, (*tokens)[i].kind});
  }
  return out;
}

constexpr auto W = LexKind::kWord;
constexpr auto I = LexKind::kInteger;
constexpr auto E = LexKind::kExpNumber;
constexpr auto D = LexKind::kDecimal;
constexpr auto S = LexKind::kString;
constexpr auto H = LexKind::kHexNumber;
constexpr auto SP = LexKind::kSpace;
constexpr auto N = LexKind::kNull;

// Values are not always the source text. Strings lose their delimiters and doubled quotes, so
// 'it''s' gives it's, and NULL in any case gives null. Quoted identifiers and B'..' or X'..'
// literals keep their full spelling and are words. A malformed number falls back to its valid
// prefix: 0x gives the integer 0 and the word x.
TEST(SqlLexerTest, TokenKindsAndValues) {
  struct Case {
    std::string_view sql;
    std::vector<Tok> tokens;
  } cases[] = {
      {"abc$#x e5", {{"abc$#x", W}, {" ", SP}, {"e5", W}}},
      {"\"Id\"\"x\"", {{"\"Id\"\"x\"", W}}},
      {"B'01' x'AB' X'ab'", {{"B'01'", W}, {" ", SP}, {"x'AB'", W}, {" ", SP}, {"X'ab'", W}}},
      {">=", {{">", W}, {"=", W}}},
      {"123 2147483648", {{"123", I}, {" ", SP}, {"2147483648", I}}},
      {"-1", {{"-", W}, {"1", I}}},
      {"1e5 1.5E-3 1e+5 1.e2 .5e1",
       {{"1e5", E},
        {" ", SP},
        {"1.5E-3", E},
        {" ", SP},
        {"1e+5", E},
        {" ", SP},
        {"1.e2", E},
        {" ", SP},
        {".5e1", E}}},
      {"1.5 .5 1.", {{"1.5", D}, {" ", SP}, {".5", D}, {" ", SP}, {"1.", D}}},
      // An exponent without digits is not one.
      {"1e 1e+", {{"1", I}, {"e", W}, {" ", SP}, {"1", I}, {"e", W}, {"+", W}}},
      {"0x1F 0X1f 0x", {{"0x1F", H}, {" ", SP}, {"0X1f", H}, {" ", SP}, {"0", I}, {"x", W}}},
      {"'abc' ''", {{"abc", S}, {" ", SP}, {"", S}}},
      {"'it''s'", {{"it's", S}}},
      {"q'[a]b]' Q'[]'", {{"a]b", S}, {" ", SP}, {"", S}}},
      {"q'x'", {{"q", W}, {"x", S}}},
      {"NULL nUlL nullx", {{"null", N}, {" ", SP}, {"null", N}, {" ", SP}, {"nullx", W}}},
      {"a/* c */b", {{"a", W}, {"/* c */", SP}, {"b", W}}},
      {"a--c\nb", {{"a", W}, {"--c", SP}, {"\n", SP}, {"b", W}}},
      {"--c", {{"--c", SP}}},
      {"\t\r\n", {{"\t", SP}, {"\r", SP}, {"\n", SP}}},
      // Characters outside ASCII are tokens of their own, whole.
      {"é中", {{"é", W}, {"中", W}}},
      // Bytes that are not UTF-8 (here GB18030) are split byte by byte and kept.
      {"\xD6\xD0\x5C", {{"\xD6", W}, {"\xD0", W}, {"\\", W}}},
      {"'\xD6\xD0'", {{"\xD6\xD0", S}}},
      {"{?}", {{"{", W}, {"?", W}, {"}", W}}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokensOf(c.sql), c.tokens) << c.sql;
}

TEST(SqlLexerTest, UnterminatedConstructsFailWithTheirPosition) {
  struct Case {
    std::string_view sql;
    std::string_view error;
  } cases[] = {
      {"select 'abc", "syntex error(line: 1, column: 8, char: 7): unterminated quoted string"},
      {"a\n /* x", "syntex error(line: 2, column: 2, char: 3): unterminated /* comment"},
      {"/*/", "syntex error(line: 1, column: 1, char: 0): unterminated /* comment"},
      {"\"id", "syntex error(line: 1, column: 1, char: 0): unterminated quoted identifier"},
      {"b'01", "syntex error(line: 1, column: 1, char: 0): unterminated binary string literal"},
      {"x'A", "syntex error(line: 1, column: 1, char: 0): unterminated hexadecimal integer"},
      {"q'[a]", "syntex error(line: 1, column: 1, char: 0): unterminated q2 string"},
      {"'it''", "syntex error(line: 1, column: 1, char: 0): unterminated quoted string"},
      // "\r\n" is one line end; U+2028 is another; characters, not bytes, are counted.
      {"\r\n\xE2\x80\xA8é'",
       "syntex error(line: 3, column: 2, char: 4): unterminated quoted string"},
  };
  for (const auto& c : cases) {
    auto tokens = lex(c.sql);
    // Stops the test at the first text that lexes, since the next line reads an error that would
    // not exist.
    ASSERT_FALSE(tokens.ok()) << c.sql;
    EXPECT_EQ(tokens.error().message(), c.error);
  }
}

// Doubled quotes are resolved by the lexer, but backslash escapes stay as written in the value;
// they only keep the following character from ending the literal. Three literals, three spaces and
// a lone backslash make the seven tokens.
TEST(SqlLexerTest, BackslashEscapesInStrings) {
  auto tokens = lex(R"('a\'b' 'c\\' 'd''e' \)", true);
  ASSERT_TRUE(tokens.ok()) << tokens.error().message();
  ASSERT_EQ(tokens->size(), 7u);
  EXPECT_EQ((*tokens)[0].value, R"(a\'b)");
  EXPECT_EQ((*tokens)[2].value, R"(c\\)");
  EXPECT_EQ((*tokens)[4].value, "d'e");
  EXPECT_EQ((*tokens)[6].value, "\\");
  EXPECT_EQ((*tokens)[0].begin, 0u);
  // The end offset is exclusive and the offsets cover the quotes: the literal takes six bytes,
  // while its value has four.
  EXPECT_EQ((*tokens)[0].end, 6u);
  // With escapes on, the second quote belongs to the content and nothing closes the literal. With
  // them off, the backslash is an ordinary character and the same text is complete.
  EXPECT_FALSE(lex(R"('a\')", true).ok());
  EXPECT_TRUE(lex(R"('a\')", false).ok());
}

TEST(SqlLexerTest, ErrorIsFinalAndResetStartsOver) {
  Lexer lexer("a 'b");
  ASSERT_TRUE(lexer.next().ok());
  ASSERT_TRUE(lexer.next().ok());
  // The first two calls consumed a and the space, so this one meets the open quote. The repeated
  // call must fail as well rather than resume somewhere inside the literal.
  EXPECT_FALSE(lexer.next().ok());
  EXPECT_FALSE(lexer.next().ok());
  // reset() clears the stored error and restarts the numbering, so the next token has position 1
  // again.
  lexer.reset("c");
  auto token = lexer.next();
  ASSERT_TRUE(token.ok());
  ASSERT_TRUE(token->has_value());
  EXPECT_EQ((*token)->value, "c");
  EXPECT_EQ((*token)->position, 1);
  // The end of input is a success without a token, which lets callers tell it from an error.
  auto end = lexer.next();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

TEST(SqlLexerTest, NextSignificantSkipsSpaceAndComments) {
  auto tokens = lex("a /*x*/ \n b");
  ASSERT_TRUE(tokens.ok());
  // The search begins after the given index, so starting at the word a finds b, the last token.
  // Starting at b finds nothing.
  EXPECT_EQ(nextSignificant(*tokens, 0), std::optional<std::size_t>(tokens->size() - 1));
  EXPECT_EQ(nextSignificant(*tokens, tokens->size() - 1), std::nullopt);
}

}  // namespace
}  // namespace varn::parser
