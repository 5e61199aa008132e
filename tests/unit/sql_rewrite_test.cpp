/*
 * Checks two rewrites of SQL text. The first, escapeProcess, turns brace escapes into plain SQL
 * and quotes the keywords it is given; the second, execOpt, replaces literals with question marks
 * and returns their values as typed, encoded parameters in the same order. Both take a flag for
 * backslash escapes, because that decides where a string literal ends. Tables of input and wanted
 * text drive the larger tests, and for execOpt the parameters are compared with the marks as well,
 * since a mismatch would bind values to the wrong places.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/parser/escape.h"
#include "driver/parser/exec_opt.h"
#include "driver/types/charset.h"
#include "driver/types/type_codes.h"
#include "varn/decimal.h"

namespace varn::parser {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the escape's own braces and marker words go, and blanks stay where they were: "{fn
// ucase(a)}" keeps the blank after fn, and "{? = call f(?)}" ends up with two blanks where call
// stood. Without call, as in "{? = g}", the braces are not an escape and the text is left alone.
TEST(EscapeProcessTest, RewritesEscapesAndQuotesKeywords) {
  struct Case {
    std::string_view sql;
    // Matched as whole words in either case; a hit comes back quoted and in upper case, so user
    // becomes "USER" while users stays as it is.
    std::vector<std::string> keyWords;
    std::string_view want;
  } cases[] = {
      {"{call p(?)}", {}, "call p(?)"},
      {"{ CALL p(?) }", {}, " CALL p(?) "},
      {"{d '2024-01-02'}", {}, "date '2024-01-02'"},
      {"{t '03:04:05'}", {}, "time '03:04:05'"},
      {"{ts '2024-01-02 03:04:05'}", {}, "datetime '2024-01-02 03:04:05'"},
      {"{fn database()}", {}, " cur_database()"},
      {"{fn ucase(a)}", {}, " ucase(a)"},
      {"{? = call f(?)}", {}, "? =  f(?)"},
      {"{?}", {}, "{?}"},
      {"{? = g}", {}, "{? = g}"},
      {"select * from {oj a left join b on a.x=b.x}",
       {},
       "select * from  a left join b on a.x=b.x"},
      {"like 'a\\_b' {escape '\\'}", {}, "like 'a\\_b' escape '\\'"},
      // Other braces stay, with their closing brace, also inside an escape.
      {"{a}", {}, "{a}"},
      {"{call p({x})}", {}, "call p({x})"},
      {"{", {}, "{"},
      {"}", {}, "}"},
      {"{}}", {}, "{}}"},
      {"{/*c*/d '2024-01-02'}", {}, "/*c*/date '2024-01-02'"},
      {"select user from t", {"user"}, "select \"USER\" from t"},
      {"select User, users from t", {"USER"}, "select \"USER\", users from t"},
      // Literals come back with their meaning, white space and comments as they were.
      {"select NULL, 1.50, 'it''s', q'[a'b]' --x\n/*y*/",
       {"z"},
       "select null, 1.50, 'it''s', q'[a'b]' --x\n/*y*/"},
      // Brace-free text without keywords is not even scanned.
      {"select 'unterminated", {}, "select 'unterminated"},
      {"{call p('中文')}", {}, "call p('中文')"},
  };
  for (const auto& c : cases) {
    auto out = escapeProcess(c.sql, c.keyWords);
    ASSERT_TRUE(out.ok()) << c.sql << ": " << out.error().message();
    EXPECT_EQ(*out, c.want) << c.sql;
  }
}

// Where the server reads backslash escapes, a quote after a backslash stays inside the literal.
TEST(EscapeProcessTest, BackslashEscapesKeepLiteralBounds) {
  // The SQL reads {call p('a\'}', {d '2024-01-02'})}. The quote after the backslash does not end
  // the literal, so the brace behind it is content, and the date escape that follows is still
  // recognized.
  auto out = escapeProcess("{call p('a\\'}', {d '2024-01-02'})}", {}, true);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(*out, "call p('a\\'}', date '2024-01-02')");
  // Here the backslash claims what looks like the closing quote, so the literal runs to the end of
  // the text and is an error.
  EXPECT_FALSE(escapeProcess("{call p('a\\')}", {}, true).ok());
}

TEST(EscapeProcessTest, LexicalErrorIsReturned) {
  // The brace is what gets this text scanned; the open quote in the table above passes because
  // that text has neither a brace nor a keyword.
  auto out = escapeProcess("{call p('x)}", {});
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.error().message().ends_with("unterminated quoted string"));
}

class ExecOptTest : public ::testing::Test {
 protected:
  Result<ExecOptResult> run(std::string_view sql, bool backslash = false,
                            std::string_view charset = protocol::kUtf8) {
    // execOpt takes the charset before the backslash flag, the reverse of the order in run().
    return execOpt(sql, charset, backslash, codec_);
  }
  protocol::CharsetCodec codec_;
};

struct Want {
  std::int32_t code;
  std::int32_t prec;
  // No value at all for a NULL, which is different from an empty list of bytes.
  std::optional<Bytes> bytes;
};

void expectParameters(const ExecOptResult& result, const std::vector<Want>& want) {
  // Stops the loop below from indexing past the end. ASSERT_EQ leaves only this helper, so the
  // calling test goes on after it.
  ASSERT_EQ(result.parameters.size(), want.size()) << result.sql;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& p = result.parameters[i];
    EXPECT_EQ(p.parameter.column.colType, want[i].code) << i;
    EXPECT_EQ(p.parameter.column.prec, want[i].prec) << i;
    EXPECT_EQ(p.parameter.column.scale, 0) << i;
    EXPECT_EQ(p.parameter.ioType, types::IoType::kIn) << i;
    EXPECT_EQ(p.value.bytes, want[i].bytes) << i;
  }
}

TEST_F(ExecOptTest, LiteralsBecomeTypedParameters) {
  auto out = run("SELECT * FROM t WHERE a = 5 AND b = 'x' AND c = 3000000000 AND d IS NULL");
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->sql, "SELECT * FROM t WHERE a = ? AND b = ? AND c = ? AND d IS ?");
  // Integers travel in little-endian order and in the smaller type that holds them. 5 takes four
  // bytes; 3000000000 is above 2147483647 and takes eight, with 0xB2D05E00 written as 00 5E D0 B2
  // and four zero bytes.
  expectParameters(*out, {{types::kInt, 4, Bytes{5, 0, 0, 0}},
                          {types::kVarchar, kOptVarcharPrecision, Bytes{'x'}},
                          {types::kBigint, 8, Bytes{0x00, 0x5E, 0xD0, 0xB2, 0, 0, 0, 0}},
                          {types::kNull, 0, std::nullopt}});
  EXPECT_EQ(out->parameters[1].text(), "x");
}

TEST_F(ExecOptTest, NumbersAndInlineForms) {
  // The wanted bytes come from the driver's own encoder, so the test ties execOpt to that encoder
  // and does not spell out the layout.
  auto decimal = types::encodeDecimal(*types::VarnDecimal::fromString("1.50"));
  ASSERT_TRUE(decimal.ok());
  auto out = run("insert into t values (2147483647, 1e0, 1.50, 0x1F, x'AB', -1)");
  ASSERT_TRUE(out.ok()) << out.error().message();
  // The exponent makes 1e0 a double, while 1.50 is a decimal. The minus sign is not part of the
  // literal: -1 becomes -? with the value 1. Both hexadecimal forms stay in the text.
  EXPECT_EQ(out->sql, "insert into t values (?, ?, ?, 0x1F, x'AB', -?)");
  expectParameters(*out, {{types::kInt, 4, Bytes{0xFF, 0xFF, 0xFF, 0x7F}},
                          {types::kDouble, 8, Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
                          {types::kDecimal, 0, *decimal},
                          {types::kInt, 4, Bytes{1, 0, 0, 0}}});
}

TEST_F(ExecOptTest, ValuesThatWouldLoseTheirMeaningStayInline) {
  // The doubled quote stands for one character, so the string's value is kMaxOptStringBytes + 1
  // bytes long. The number has 23 digits. Both are left in the text, which is a success without
  // parameters and not an error.
  auto out = run("update t set a = '" + std::string(kMaxOptStringBytes, 'a') +
                 "''', b = " + "1234567890.1234567890123");
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->sql, "update t set a = '" + std::string(kMaxOptStringBytes, 'a') +
                          "''', b = 1234567890.1234567890123");
  EXPECT_TRUE(out->parameters.empty());
}

// Literals the server reads as syntax stay as written; the values beside them still travel.
TEST_F(ExecOptTest, LiteralsThatAreSyntaxStayInTheText) {
  // In ORDER BY and GROUP BY a bare number names an output column, and as a parameter it would be
  // a mere constant. Parentheses nest this state: in "from (select a from t order by 1) x where a
  // = 3" the inner ORDER BY ends at its parenthesis, so the 3 is taken out. Lengths in a type such
  // as decimal(10, 2) stay, while the arguments of substr(c, 1, 2) become marks.
  struct Case {
    std::string_view sql;
    std::string_view rewritten;
  } cases[] = {
      {"select K, sum(N) from G where N > 0 group by 1 order by 1 desc",
       "select K, sum(N) from G where N > ? group by 1 order by 1 desc"},
      {"select a from t group by rollup(1, 2) having count(*) > 1 order by 2, 1 nulls first",
       "select a from t group by rollup(1, 2) having count(*) > ? order by 2, 1 nulls first"},
      {"select a from t order by (select 1 from u order by 1), 2 limit 5",
       "select a from t order by (select 1 from u order by 1), 2 limit 5"},
      {"select a from (select a from t order by 1) x where a = 3 union select 4 order by 1",
       "select a from (select a from t order by 1) x where a = ? union select ? order by 1"},
      {"select a from t where a = 1 limit 10, 20", "select a from t where a = ? limit 10, 20"},
      {"select a from t limit 10 offset 5", "select a from t limit 10 offset 5"},
      {"select top 3, 2 a from t where b = 'x'", "select top 3, 2 a from t where b = ?"},
      {"select top (5) percent a from t", "select top (5) percent a from t"},
      {"select a from t offset 2 rows fetch first 3 rows only",
       "select a from t offset 2 rows fetch first 3 rows only"},
      {"select a from t fetch next 1 row only", "select a from t fetch next 1 row only"},
      {"select cast(a as decimal(10, 2)), cast(b as varchar(20)), substr(c, 1, 2) from t",
       "select cast(a as decimal(10, 2)), cast(b as varchar(20)), substr(c, ?, ?) from t"},
      {"select a + interval '1' day(2), interval '1:2' hour to minute from t",
       "select a + interval '1' day(2), interval '1:2' hour to minute from t"},
      {"select date '2024-01-02', timestamp '2024-01-02 03:04:05', time '03:04' from t",
       "select date '2024-01-02', timestamp '2024-01-02 03:04:05', time '03:04' from t"},
      {"select sum(a) over (order by b rows between 2 preceding and 1 following) from t",
       "select sum(a) over (order by b rows between 2 preceding and 1 following) from t"},
      {"select sum(a) over (partition by 1 order by 2), 3 from t",
       "select sum(a) over (partition by ? order by 2), ? from t"},
      {"select b as 'other' from t where c like 'a!%' escape '!'",
       "select b as 'other' from t where c like ? escape '!'"},
      {"select a from t where b = 1 for update wait 5",
       "select a from t where b = ? for update wait 5"},
      {"update t set a = cast(1 as numeric(5)) where b = 2",
       "update t set a = cast(? as numeric(5)) where b = ?"},
  };
  for (const Case& c : cases) {
    auto out = run(c.sql);
    ASSERT_TRUE(out.ok()) << c.sql << ": " << out.error().message();
    EXPECT_EQ(out->sql, c.rewritten);
    // Counting characters is enough, because no wanted text above has a question mark inside a
    // literal.
    std::size_t marks = 0;
    for (char ch : out->sql) marks += ch == '?' ? 1 : 0;
    EXPECT_EQ(out->parameters.size(), marks) << c.sql;
  }
}

TEST_F(ExecOptTest, OnlyDirectDmlIsRewritten) {
  // One blank or a comment before SELECT is enough to leave the text alone, and "SELECT" in double
  // quotes is a name, not the keyword. The call still succeeds and hands back the same text.
  for (std::string_view sql : {"/*c*/SELECT 1", " select 1", "create table t(a int default 1)",
                               "\"SELECT\" 1", "call p(1)"}) {
    auto out = run(sql);
    ASSERT_TRUE(out.ok()) << sql;
    EXPECT_EQ(out->sql, sql);
    EXPECT_TRUE(out->parameters.empty()) << sql;
  }
}

TEST_F(ExecOptTest, FailuresDisableExtraction) {
  // These fail the whole call instead of staying inline: a string without an end, an integer too
  // large for 64 bits, and a double beyond about 1.8e308.
  for (std::string_view sql : {"select 'x", "select 99999999999999999999", "select 1e999"}) {
    EXPECT_FALSE(run(sql).ok()) << sql;
  }
  // The four bytes are one UTF-8 character, an emoji, for which EUC-KR has no code; the result is
  // an error and not a substitute character.
  EXPECT_FALSE(run("select '\xF0\x9F\x98\x80'", false, protocol::kEucKr).ok());
}

// Without the flag \n stays as two characters; with it the pair becomes a line feed, and an
// unknown pair such as \q leaves just the q. Doubled quotes still count beside backslashes, so
// 'a\'''' holds an a and two quotes. In q'[a\]' the bracket still closes the literal and the
// backslash is dropped.
TEST_F(ExecOptTest, StringsAreResolvedAndEncoded) {
  struct Case {
    std::string_view sql;
    bool backslash;
    std::string_view charset;
    std::string_view bytes;
  } cases[] = {
      {"select 'it''s'", false, protocol::kUtf8, "it's"},
      {"select 'a\\nb'", false, protocol::kUtf8, "a\\nb"},
      {"select 'a\\nb\\t\\r\\f\\b\\q\\\\'", true, protocol::kUtf8, "a\nb\t\r\f\bq\\"},
      {"select 'a\\'b'", true, protocol::kUtf8, "a'b"},
      {"select 'a\\''''", true, protocol::kUtf8, "a''"},
      {"select q'[a\\]'", true, protocol::kUtf8, "a"},
      {"select '中'", false, protocol::kGb18030, "\xD6\xD0"},
  };
  for (const auto& c : cases) {
    auto out = run(c.sql, c.backslash, c.charset);
    ASSERT_TRUE(out.ok()) << c.sql << ": " << out.error().message();
    ASSERT_EQ(out->parameters.size(), 1u) << c.sql;
    // The comparison is on bytes in the target charset: the Chinese character is three bytes in
    // the UTF-8 source but two in GB18030.
    EXPECT_EQ(out->parameters[0].text(), c.bytes) << c.sql;
  }
}

}  // namespace
}  // namespace varn::parser
