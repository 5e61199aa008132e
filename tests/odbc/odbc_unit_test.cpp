// The ODBC driver's pure parts: connection strings into DSNs, texts across the boundary, and the
// conversions' answers to values that do not fit.
#include <gtest/gtest.h>

#include <cstring>

#include "odbc/connect_string.h"
#include "odbc/convert.h"
#include "odbc/impl.h"
#include "odbc/text.h"

namespace varn::odbc {
namespace {

TEST(OdbcConnectString, BracedValuesAndMalformedStrings) {
  const auto parsed = parseConnectionString(" DRIVER={Varn ODBC};SERVER=db1 ; PWD={a;b}}c};;");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(lookup(*parsed, {"driver"}), "Varn ODBC");
  EXPECT_EQ(lookup(*parsed, {"SERVER"}), "db1");
  EXPECT_EQ(lookup(*parsed, {"pwd"}), "a;b}c");
  EXPECT_FALSE(parseConnectionString("PWD={never closed"));
  EXPECT_FALSE(parseConnectionString("SERVER=db1;garbage"));
}

TEST(OdbcConnectString, KeysAndAliasesMakeTheDriversDsn) {
  struct Case {
    const char* in;
    const char* dsn;
  } cases[] = {
      {"", "varn://SYSDBA:@localhost:5236?"},
      {"HOST=h;PORT=1;USER=u;PASSWORD=p;SCHEMA=S", "varn://u:p@h:1?schema=S"},
      {"SERVER=h;UID=u;PWD=p?@x;DATABASE=D", "varn://u:p?@x@h:5236?schema=D"},
      {"SERVER=::1;connectTimeout=5;language=en",
       "varn://SYSDBA:@[::1]:5236?language=en&connectTimeout=5"},
      {"SERVER=a;SERVER=b;logLevel=1;LOGLEVEL=2", "varn://SYSDBA:@b:5236?LOGLEVEL=2"},
      {"DSN=x;DRIVER=Varn;Description=d;SERVER=h", "varn://SYSDBA:@h:5236?"},
  };
  for (const Case& c : cases) {
    const auto attrs = parseConnectionString(c.in);
    ASSERT_TRUE(attrs) << c.in;
    const Result<std::string> dsn = varnDsn(*attrs);
    ASSERT_TRUE(dsn.ok()) << c.in << ": " << dsn.error().message();
    EXPECT_EQ(*dsn, c.dsn) << c.in;
  }
}

TEST(OdbcConnectString, WhatADsnCannotCarryIsRefusedWithoutItsValue) {
  for (const char* in : {"UID=a:b", "UID=a@b", "SERVER=h/x", "PORT=1&x=2", "uKeyPin=s3&cret"}) {
    const Result<std::string> dsn = varnDsn(*parseConnectionString(in));
    ASSERT_FALSE(dsn.ok()) << in;
    EXPECT_EQ(dsn.error().message().find("s3&cret"), std::string::npos);
  }
}

TEST(OdbcConnectString, TheCompletedStringLeavesThePasswordOut) {
  const auto attrs =
      parseConnectionString("DRIVER=Varn;UID=u;PWD=secret;PASSWORD=also;appName=a b");
  EXPECT_EQ(completedString(*attrs), "DRIVER=Varn;UID=u;appName={a b}");
}

TEST(OdbcText, Utf16BothWaysWithSurrogatesAndBadInput) {
  const std::string text = "h\xc3\xa9 \xe4\xb8\x96 \xf0\x9f\x98\x80";
  const std::u16string wide = toUtf16(text);
  EXPECT_EQ(wide.size(), 7u);  // the emoji is a surrogate pair
  EXPECT_EQ(fromUtf16(wide), text);
  // Each byte of a malformed sequence is one replacement character (the overlong C0 AF is two).
  EXPECT_EQ(fromUtf16(toUtf16("a\xff"
                              "b\xc0\xaf")),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(fromUtf16(u"\xd800x"), "\xef\xbf\xbdx");  // a lone surrogate
}

TEST(OdbcText, TruncationKeepsCharactersWholeAndReportsTheFullLength) {
  Diagnostics diag;
  char narrow[4];
  SQLLEN length = 0;
  EXPECT_FALSE(outText("a\xc3\xa9z", narrow, sizeof narrow, &length, diag));
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(narrow, "a\xc3\xa9");
  EXPECT_FALSE(outText("ab\xc3\xa9", narrow, sizeof narrow, &length, diag));
  EXPECT_STREQ(narrow, "ab");  // the two-byte letter does not fit: it is left out whole
  ASSERT_EQ(diag.records().size(), 2u);
  EXPECT_EQ(diag.records()[0].state, "01004");

  SQLWCHAR wide[3];
  EXPECT_FALSE(outWide("x\xf0\x9f\x98\x80", wide, sizeof wide, &length, true, diag));
  EXPECT_EQ(length, 3 * static_cast<SQLLEN>(sizeof(SQLWCHAR)));  // in bytes, as asked
  EXPECT_EQ(wide[0], u'x');
  EXPECT_EQ(wide[1], 0);  // half a surrogate pair is never handed out
  EXPECT_TRUE(outWide("xy", wide, 3, &length, false, diag));
  EXPECT_EQ(length, 2);  // in characters
}

TEST(OdbcText, ParameterMarkersOutsideQuotesAndComments) {
  EXPECT_EQ(countMarkers("select ?, '?', \"?\", ? -- ?\n/* ? */ ?"), 3);
  EXPECT_EQ(countMarkers("select 'it''s ?' || ?"), 1);
  EXPECT_EQ(countMarkers("select '?"), 0);
}

class OdbcConvert : public ::testing::Test {
 protected:
  SQLRETURN into(const sql::Value& v, SQLSMALLINT cType, void* buffer, SQLLEN* indicator,
                 SQLSMALLINT scale = 0) {
    ColumnInfo column;
    column.sqlType = SQL_DECIMAL;
    column.digits = scale;
    return deliver(v, column, Target{cType, buffer, 0, indicator, indicator}, nullptr, diag_);
  }
  std::string lastState() const {
    return diag_.records().empty() ? "" : diag_.records().back().state;
  }
  Diagnostics diag_;
};

TEST_F(OdbcConvert, NumbersThatDoNotFitTheirTarget) {
  SQLLEN ind = 0;
  std::int8_t tiny = 0;
  EXPECT_EQ(into(sql::Value("300"), SQL_C_STINYINT, &tiny, &ind), SQL_ERROR);
  EXPECT_EQ(lastState(), "22003");
  SQLINTEGER i = 0;
  EXPECT_EQ(into(sql::Value("2.75"), SQL_C_SLONG, &i, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(lastState(), "01S07");
  EXPECT_EQ(into(sql::Value("banana"), SQL_C_SLONG, &i, &ind), SQL_ERROR);
  EXPECT_EQ(lastState(), "22018");
  EXPECT_EQ(into(sql::Value(), SQL_C_SLONG, &i, nullptr), SQL_ERROR);
  EXPECT_EQ(lastState(), "22002");
  EXPECT_EQ(into(sql::Value(), SQL_C_SLONG, &i, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, SQL_NULL_DATA);
  SQLUBIGINT big = 0;
  EXPECT_EQ(into(sql::Value(std::uint64_t{18446744073709551615u}), SQL_C_UBIGINT, &big, &ind),
            SQL_SUCCESS);
  EXPECT_EQ(big, 18446744073709551615u);
}

TEST_F(OdbcConvert, NumericStructuresBothWays) {
  SQL_NUMERIC_STRUCT n{};
  SQLLEN ind = 0;
  ASSERT_EQ(into(sql::Value("-12.345"), SQL_C_NUMERIC, &n, &ind, 2), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(lastState(), "01S07");
  EXPECT_EQ(n.sign, 0);
  EXPECT_EQ(n.scale, 2);
  EXPECT_EQ(n.val[0] | (n.val[1] << 8), 1234);
  EXPECT_EQ(into(sql::Value(std::string(40, '9')), SQL_C_NUMERIC, &n, &ind), SQL_ERROR);
  EXPECT_EQ(lastState(), "22003");

  ParamBinding p;
  p.cType = SQL_C_NUMERIC;
  SQL_NUMERIC_STRUCT in{};
  in.scale = 3;
  in.sign = 1;
  in.val[0] = 5;  // 0.005
  sql::Value out;
  ASSERT_EQ(parameterValue(p, &in, sizeof in, out, diag_), SQL_SUCCESS);
  EXPECT_EQ(*out.get<std::string>(), "0.005");
}

TEST_F(OdbcConvert, DateTimeParametersOutOfRangeAre22008) {
  ParamBinding p;
  p.cType = SQL_C_TYPE_TIMESTAMP;
  SQL_TIMESTAMP_STRUCT ts{2024, 13, 1, 0, 0, 0, 0};
  sql::Value out;
  EXPECT_EQ(parameterValue(p, &ts, sizeof ts, out, diag_), SQL_ERROR);
  EXPECT_EQ(lastState(), "22008");
  ts.month = 2;
  ts.fraction = 5000;
  ASSERT_EQ(parameterValue(p, &ts, sizeof ts, out, diag_), SQL_SUCCESS);
  EXPECT_EQ(out.get<sql::Time>()->nanos, 5000);
}

TEST_F(OdbcConvert, IntervalParametersTravelAsTheirLiteralText) {
  struct Case {
    SQLSMALLINT cType;
    SQLINTERVAL type;
    bool negative;
    SQL_DAY_SECOND_STRUCT ds;
    SQL_YEAR_MONTH_STRUCT ym;
    const char* text;
  } cases[] = {
      {SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_IS_YEAR_TO_MONTH, true, {}, {1, 6}, "-1-06"},
      {SQL_C_INTERVAL_DAY_TO_SECOND,
       SQL_IS_DAY_TO_SECOND,
       false,
       {3, 4, 5, 6, 500000000},
       {},
       "3 04:05:06.5"},
      {SQL_C_INTERVAL_MINUTE, SQL_IS_MINUTE, false, {0, 0, 90, 0, 0}, {}, "90"},
      {SQL_C_INTERVAL_SECOND, SQL_IS_SECOND, false, {0, 0, 0, 7, 250000000}, {}, "7.25"},
  };
  for (const Case& c : cases) {
    ParamBinding p;
    p.cType = c.cType;
    SQL_INTERVAL_STRUCT v{};
    v.interval_type = c.type;
    v.interval_sign = c.negative ? SQL_TRUE : SQL_FALSE;
    if (c.type == SQL_IS_YEAR_TO_MONTH) {
      v.intval.year_month = c.ym;
    } else {
      v.intval.day_second = c.ds;
    }
    sql::Value out;
    ASSERT_EQ(parameterValue(p, &v, sizeof v, out, diag_), SQL_SUCCESS) << c.text;
    EXPECT_EQ(*out.get<std::string>(), c.text);
  }
}

TEST_F(OdbcConvert, BytesInPiecesEndWithNoData) {
  std::string whole;
  bool filled = false;
  std::size_t offset = 0;
  Pieces pieces{&whole, &filled, &offset};
  ColumnInfo column;
  column.sqlType = SQL_VARBINARY;
  const sql::Value v(sql::Bytes{1, 2, 3, 4, 5});
  unsigned char buffer[2];
  SQLLEN length = 0;
  const Target t{SQL_C_BINARY, buffer, sizeof buffer, &length, &length};
  EXPECT_EQ(deliver(v, column, t, &pieces, diag_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(deliver(v, column, t, &pieces, diag_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(deliver(v, column, t, &pieces, diag_), SQL_SUCCESS);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(deliver(v, column, t, &pieces, diag_), SQL_NO_DATA);
}

}  // namespace
}  // namespace varn::odbc
