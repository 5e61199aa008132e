/*
 * Checks how client values become the bytes sent for a parameter, and that decoding brings them
 * back. Single cases compare a from... call with uppercase hex or an error code, and large values
 * also with the flag that takes them out of the row. The later tests encode a value, pass the
 * bytes to the decoders of value_decode.h with a matching column and compare the result with the
 * start. At the end a table crosses the client kinds with the server types and records one letter
 * for each pair. The fixture starts in UTF-8, and tests that change the settings take a new
 * session afterwards.
 */
#include "driver/types/value_encode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "driver/errors.h"
#include "driver/types/bind_value.h"
#include "driver/types/datetime.h"
#include "driver/types/type_codes.h"

namespace varn::types {
namespace {

// Sets no mask. A test whose column depends on it, such as the file locator, calls deriveMask()
// itself.
Column columnOf(std::int32_t code, std::int32_t prec = 0, std::int32_t scale = 0) {
  Column column;
  column.colType = code;
  column.prec = prec;
  column.scale = scale;
  return column;
}

// A column typed as a parameter that takes its type from the client value.
Column parameterOf(std::int32_t code) {
  Column column;
  setParameterType(column, code);
  return column;
}

// The digits follow the order of the bytes on the wire, so the INT 3 reads 03000000.
std::string hex(const Bytes& bytes) {
  return upperHex(bytes);
}

// Has the form that outcome() gives for a failure, so both can be compared as strings.
std::string errorOf(const ErrorTemplate& e) {
  return "error " + std::to_string(e.code());
}

// "ok <hex>", "ok offrow <hex>" or "error <code>".
std::string outcome(const Result<EncodedValue>& r) {
  if (!r.ok()) return "error " + std::to_string(r.error().code());
  // Asked before bytes is dereferenced below, since a NULL has no bytes to print.
  if (r->isNull()) return "ok NULL";
  return std::string(r->offRow ? "ok offrow " : "ok ") + hex(*r->bytes);
}

class ValueEncodeTest : public ::testing::Test {
 protected:
  // Set here so that derived fixtures start with UTF-8 too; the GB18030 cases replace it within
  // their own test.
  ValueEncodeTest() { settings_.charset = protocol::kUtf8; }
  // Called anew for each conversion, so a setting changed in the middle of a test applies from the
  // next call on.
  EncodeSession session() { return {settings_, codec_}; }

  SessionSettings settings_;
  protocol::CharsetCodec codec_;
};

TEST_F(ValueEncodeTest, ScalarTargets) {
  const std::string overflow = errorOf(errors::RUZE_DATA_OVERFLOW);
  const std::string conversion = errorOf(errors::RUZE_DATA_CONVERTION_ERROR);
  const std::string unsupported = errorOf(errors::RUZE_UNSUPPORTED_TYPE);
  // run returns the raw result; the loop at the end turns it into text, so the rows hold nothing
  // but the call and the expected string.
  struct Case {
    const char* what;
    std::function<Result<EncodedValue>()> run;
    std::string expected;
  };
  // How a fraction is lost depends on the source. A double is cut toward zero, -3.7 to -3, but its
  // range is tested first, so 127.9 overflows a TINYINT. Text is rounded with halves away from
  // zero: 2.5 gives 3 and -2.5 gives -3. NaN is a conversion error except for BIT, where it counts
  // as non-zero. Text for binary columns is read as hex, with an odd digit filled up to 0ABC;
  // "0xZZ" is no hex, so the characters after the prefix are stored.
  const Case cases[] = {
      {"300 to TINYINT", [&] { return fromInt64(300, columnOf(kTinyint), session()); }, overflow},
      {"-128 to TINYINT", [&] { return fromInt64(-128, columnOf(kTinyint), session()); }, "ok 80"},
      {"-129 to TINYINT", [&] { return fromInt64(-129, columnOf(kTinyint), session()); }, overflow},
      {"32768 to SMALLINT", [&] { return fromInt64(32768, columnOf(kSmallint), session()); },
       overflow},
      {"-2 to SMALLINT", [&] { return fromInt64(-2, columnOf(kSmallint), session()); }, "ok FEFF"},
      {"2^31 to INT", [&] { return fromInt64(0x80000000LL, columnOf(kInt), session()); }, overflow},
      {"int64 max to BIGINT",
       [&] {
         // Integers go out little-endian, so the byte with the sign comes last. Into VARBINARY
         // they go big-endian, cut to the precision: 258 gives 0102 for two bytes and the full
         // eight bytes for precision 0.
         return fromInt64(std::numeric_limits<std::int64_t>::max(), columnOf(kBigint), session());
       },
       "ok FFFFFFFFFFFFFF7F"},
      {"258 to VARBINARY(2)", [&] { return fromInt64(258, columnOf(kVarbinary, 2), session()); },
       "ok 0102"},
      {"258 to VARBINARY(0)", [&] { return fromInt64(258, columnOf(kVarbinary, 0), session()); },
       "ok 0000000000000102"},
      {"-1 to VARCHAR", [&] { return fromInt64(-1, columnOf(kVarchar), session()); }, "ok 2D31"},
      {"5 to BIT", [&] { return fromInt64(5, columnOf(kBit), session()); }, "ok 01"},
      {"7 to DECIMAL", [&] { return fromInt64(7, columnOf(kDecimal), session()); }, "ok C108"},
      {"123 to DECIMAL(2)", [&] { return fromInt64(123, columnOf(kDecimal, 2), session()); },
       errorOf(errors::RUZE_DATA_TOO_LONG)},
      {"1 to DOUBLE", [&] { return fromInt64(1, columnOf(kDouble), session()); },
       "ok 000000000000F03F"},
      {"int to INTERVAL_DT", [&] { return fromInt64(1, columnOf(kIntervalDt), session()); },
       conversion},
      {"int to TIME_TZ", [&] { return fromInt64(1, columnOf(kTimeTz), session()); }, conversion},
      {"2^31 to DATETIME", [&] { return fromInt64(0x80000000LL, columnOf(kDatetime), session()); },
       overflow},
      {"true to BLOB", [&] { return fromBool(true, columnOf(kBlob), session()); }, "ok 01"},
      {"true to REAL", [&] { return fromBool(true, columnOf(kReal), session()); }, "ok 0000803F"},
      {"false to CHAR", [&] { return fromBool(false, columnOf(kChar), session()); }, "ok 30"},
      {"bool to DATE", [&] { return fromBool(true, columnOf(kDate), session()); }, conversion},
      {"1e40 to REAL", [&] { return fromFloat64(1e40, columnOf(kReal), session()); }, overflow},
      {"-1.5 to REAL", [&] { return fromFloat64(-1.5, columnOf(kReal), session()); },
       "ok 0000C0BF"},
      {"2^63 to BIGINT", [&] { return fromFloat64(0x1p63, columnOf(kBigint), session()); },
       overflow},
      {"-2^63 to BIGINT", [&] { return fromFloat64(-0x1p63, columnOf(kBigint), session()); },
       "ok 0000000000000080"},
      {"127.9 to TINYINT", [&] { return fromFloat64(127.9, columnOf(kTinyint), session()); },
       overflow},
      {"-3.7 to INT", [&] { return fromFloat64(-3.7, columnOf(kInt), session()); }, "ok FDFFFFFF"},
      {"NaN to DOUBLE", [&] { return fromFloat64(std::nan(""), columnOf(kDouble), session()); },
       conversion},
      {"NaN to INT", [&] { return fromFloat64(std::nan(""), columnOf(kInt), session()); },
       conversion},
      {"NaN to DECIMAL", [&] { return fromFloat64(std::nan(""), columnOf(kDecimal), session()); },
       conversion},
      {"NaN to VARCHAR", [&] { return fromFloat64(std::nan(""), columnOf(kVarchar), session()); },
       conversion},
      {"NaN to BIT", [&] { return fromFloat64(std::nan(""), columnOf(kBit), session()); }, "ok 01"},
      {"+Inf to DOUBLE",
       [&] {
         // Infinity is an overflow, while NaN is a conversion error and so is the text "inf".
         return fromFloat64(std::numeric_limits<double>::infinity(), columnOf(kDouble), session());
       },
       overflow},
      {"-Inf to float32 VARCHAR",
       [&] {
         // The float32 path has to refuse infinity for text as well; otherwise the column would
         // receive a word instead of a number.
         return fromFloat32(-std::numeric_limits<float>::infinity(), columnOf(kVarchar), session());
       },
       overflow},
      {"0.1f to VARCHAR", [&] { return fromFloat32(0.1f, columnOf(kVarchar), session()); },
       "ok 302E31"},
      {"1e21 to VARCHAR", [&] { return fromFloat64(1e21, columnOf(kVarchar), session()); },
       "ok 31303030303030303030303030303030303030303030"},
      {"float to DATE", [&] { return fromFloat64(1, columnOf(kDate), session()); }, conversion},
      {"2.5 text to INT", [&] { return fromString("2.5", columnOf(kInt), session()); },
       "ok 03000000"},
      {"-2.5 text to INT", [&] { return fromString("-2.5", columnOf(kInt), session()); },
       "ok FDFFFFFF"},
      {"text int64 max to BIGINT",
       [&] { return fromString(" 9223372036854775807 ", columnOf(kBigint), session()); },
       "ok FFFFFFFFFFFFFF7F"},
      {"text 2^63 to BIGINT",
       [&] { return fromString("9223372036854775808", columnOf(kBigint), session()); }, overflow},
      {"text 1e30 to BIGINT", [&] { return fromString("1e30", columnOf(kBigint), session()); },
       overflow},
      {"text 200 to TINYINT", [&] { return fromString("200", columnOf(kTinyint), session()); },
       overflow},
      {"text abc to INT", [&] { return fromString("abc", columnOf(kInt), session()); }, conversion},
      {"text inf to DOUBLE", [&] { return fromString("inf", columnOf(kDouble), session()); },
       conversion},
      {"empty text to INT", [&] { return fromString("", columnOf(kInt), session()); }, conversion},
      {"text 1e40 to REAL", [&] { return fromString("1e40", columnOf(kReal), session()); },
       overflow},
      {"text TRUE to BOOLEAN", [&] { return fromString(" TRUE ", columnOf(kBoolean), session()); },
       "ok 01"},
      {"text yes to BIT", [&] { return fromString("yes", columnOf(kBit), session()); }, "ok 00"},
      {"text 0x1 to VARBINARY", [&] { return fromString("0x1", columnOf(kVarbinary), session()); },
       "ok 01"},
      {"text 0xZZ to VARBINARY",
       [&] { return fromString("0xZZ", columnOf(kVarbinary), session()); }, "ok 5A5A"},
      {"text ABC to BLOB", [&] { return fromString("abc", columnOf(kBlob), session()); },
       "ok 0ABC"},
      {"text to INTERVAL_YM",
       [&] { return fromString("INTERVAL '1-2' YEAR TO MONTH", columnOf(kIntervalYm), session()); },
       "ok 0100000002000000"
       "10010000"},
      {"text to INTERVAL_YM of another scale",
       [&] {
         // The scale of the column decides the layout, not the text: 1-2 is one year and two
         // months in the case above, and 12 + 2 = 14 months, 0E, here.
         return fromString("INTERVAL '1-2' YEAR TO MONTH", columnOf(kIntervalYm, 0, 0x230),
                           session());
       },
       "ok 000000000E000000"
       "30020000"},
      {"bare text to INTERVAL_YM",
       [&] { return fromString("1-2", columnOf(kIntervalYm), session()); },
       errorOf(errors::RUZE_INVALID_TIME_INTERVAL)},
      {"text to INTERVAL_DT",
       [&] { return fromString("INTERVAL '1' HOUR", columnOf(kIntervalDt), session()); },
       "ok 0000000001000000000000000000000000000000"
       "26070000"},
      {"text to ARRAY", [&] { return fromString("x", columnOf(kArray), session()); }, conversion},
      {"bytes to VARCHAR",
       [&] {
         // Bytes become hex digits in a text column: 01 AB is stored as the four characters
         // "01AB", which are 30 31 41 42.
         return fromBytes(Bytes{0x01, 0xAB}, columnOf(kVarchar), session());
       },
       "ok 30314142"},
      {"bytes to CLOB", [&] { return fromBytes(Bytes{0xFF}, columnOf(kClob), session()); },
       "ok 4646"},
      {"bytes to INT", [&] { return fromBytes(Bytes{0x01}, columnOf(kInt), session()); },
       conversion},
      {"bytes to object BLOB",
       [&] { return fromBytes(Bytes{0x01}, columnOf(kBlob, 0, kObjectBlobScale), session()); },
       conversion},
      {"time to INT", [&] { return fromTime(ClientTime{}, columnOf(kInt), session()); },
       conversion},
  };
  // The name is printed with a mismatch, and the remaining rows still run.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.run()), c.expected) << c.what;
}

TEST_F(ValueEncodeTest, DecimalTargets) {
  // Dereferences without a check, so it is meant for literals known to parse.
  auto decimal = [](std::string_view text) { return *VarnDecimal::fromString(text); };
  EXPECT_EQ(outcome(fromDecimal(decimal("128"), columnOf(kTinyint), session())),
            errorOf(errors::RUZE_DATA_OVERFLOW));
  // A decimal is cut before its range is tested, so 127.9 fits as 127. The double 127.9 in the
  // scalar cases overflows instead.
  EXPECT_EQ(outcome(fromDecimal(decimal("127.9"), columnOf(kTinyint), session())), "ok 7F");
  // Cut toward zero to -128, the lowest TINYINT, although -128.9 itself lies below the range.
  EXPECT_EQ(outcome(fromDecimal(decimal("-128.9"), columnOf(kTinyint), session())), "ok 80");
  // The largest binary32 is about 3.4e38, so 1e39 does not fit.
  EXPECT_EQ(outcome(fromDecimal(decimal("1e39"), columnOf(kReal), session())),
            errorOf(errors::RUZE_DATA_OVERFLOW));
  // Any non-zero value is true; cutting the fraction first would make 0.5 false.
  EXPECT_EQ(outcome(fromDecimal(decimal("0.5"), columnOf(kBoolean), session())), "ok 01");
  EXPECT_EQ(outcome(fromDecimal(decimal("1"), columnOf(kDate), session())),
            errorOf(errors::RUZE_DATA_CONVERTION_ERROR));
  // A decimal into text keeps every digit, past what a binary float holds.
  auto big = VarnDecimal::newDecimal(mpz_class("123456789012345678901234567890"), 30, 0);
  ASSERT_TRUE(big.ok());
  auto text = fromDecimal(*big, columnOf(kVarchar), session());
  ASSERT_TRUE(text.ok());
  // The thirty digits are compared as characters, because a number comparison could hide a
  // rounding.
  EXPECT_EQ(std::string(text->bytes->begin(), text->bytes->end()),
            "123456789012345678901234567890");
  // So does a text into a DECIMAL parameter.
  auto encoded = fromString("12345678901234567890123.5", columnOf(kDecimal, 30, 1), session());
  ASSERT_TRUE(encoded.ok()) << encoded.error().message();
  // Decoded with the precision and scale used for encoding. The value has 24 digits, more than the
  // 17 or so of a double, so equality shows that neither direction passes through one.
  auto back = decodeDecimal(*encoded->bytes, 30, 1);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->toString(), "12345678901234567890123.5");
}

TEST_F(ValueEncodeTest, LargeObjectsLeaveTheRowFrom2049Bytes) {
  // 2048 is the last size that stays in the row and 2049 the first that leaves it; 3000 lies well
  // beyond the step.
  for (std::size_t size : {std::size_t{2048}, std::size_t{2049}, std::size_t{3000}}) {
    const std::string text(size, 'x');
    auto clob = fromString(text, columnOf(kClob), session());
    ASSERT_TRUE(clob.ok());
    EXPECT_EQ(clob->offRow, size >= 2049) << size;
    // The bytes are complete for off-row values as well; the flag changes how they travel, not
    // what the result holds.
    EXPECT_EQ(clob->bytes->size(), size);
    // fromBytes() has to keep the same limit for a BLOB as fromString() does for a CLOB.
    auto blob = fromBytes(Bytes(size, 0x5A), columnOf(kBlob), session());
    ASSERT_TRUE(blob.ok());
    EXPECT_EQ(blob->offRow, size >= 2049) << size;
  }
  // The large-object rule counts the bytes of the session character set.
  settings_.charset = protocol::kGb18030;
  // 1000 + 1025 = 2025 ASCII characters take one byte each in GB18030, so the value stays below
  // the limit.
  auto clob =
      fromString(std::string(1000, 'x') + std::string(1025, '\x41'), columnOf(kClob), session());
  ASSERT_TRUE(clob.ok());
  EXPECT_FALSE(clob->offRow);
  // 700 + 1346 = 2046 ASCII bytes and one Chinese character: 2048 bytes in GB18030, but 2049 in
  // UTF-8. The size therefore shows that the text was converted before it was counted.
  auto wide = fromString(std::string(700, 'x') + "中" + std::string(1346, 'x'), columnOf(kVarchar),
                         session());
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->bytes->size(), 2048u);  // two bytes in GB18030, three in UTF-8
}

// A locator text is a directory and a file name with exactly one colon between them. Spaces around
// it are accepted, and so are names up to 128 and 256 characters.
TEST_F(ValueEncodeTest, FileLocatorText) {
  EXPECT_TRUE(isValidBFileStr("a:b"));
  EXPECT_TRUE(isValidBFileStr(" dir:file.txt "));
  EXPECT_FALSE(isValidBFileStr("a:b:c"));
  EXPECT_FALSE(isValidBFileStr("ab"));
  // One character over the directory limit.
  EXPECT_FALSE(isValidBFileStr(std::string(129, 'd') + ":f"));
  // Both names at their limit are still accepted.
  EXPECT_TRUE(isValidBFileStr(std::string(128, 'd') + ":" + std::string(256, 'f')));
  Column locator = columnOf(kVarchar, 512, 6);
  // Works out the mask from the type, precision and scale set above. It has to run before the
  // column is encoded, since the mask marks the file locator.
  deriveMask(locator);
  // The text itself is sent, "a:b" as 61 3A 62, without any change of form.
  EXPECT_EQ(outcome(fromString("a:b", locator, session())), "ok 613A62");
  EXPECT_EQ(outcome(fromString("ab", locator, session())), errorOf(errors::RUZE_INVALID_BFILE_STR));
  // Only the file-locator column checks its texts.
  EXPECT_EQ(outcome(fromString("ab", columnOf(kVarchar, 512), session())), "ok 6162");
}

TEST_F(ValueEncodeTest, TimesAsText) {
  // The offset is given in minutes. Trailing zeros of the 500000000 nanoseconds are dropped in the
  // text, which leaves .5.
  const ClientTime halfSecond = ClientTime::fromCivil({2024, 3, 5, 14, 7, 9, 500000000}, 8 * 60);
  EXPECT_EQ(timeText(halfSecond), "2024-03-05 14:07:09.5 +08:00");
  // The sign covers hours and minutes together: -330 minutes print as -05:30. A whole second
  // prints no fraction at all.
  const ClientTime whole = ClientTime::fromCivil({1999, 12, 31, 23, 59, 59, 0}, -(5 * 60 + 30));
  EXPECT_EQ(timeText(whole), "1999-12-31 23:59:59 -05:30");
  // A time sent to a text column must give the same text as timeText(), zone included.
  auto encoded = fromTime(halfSecond, columnOf(kVarchar), session());
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(std::string(encoded->bytes->begin(), encoded->bytes->end()),
            "2024-03-05 14:07:09.5 +08:00");
}

TEST_F(ValueEncodeTest, DateTimeTextFollowsSessionPatterns) {
  // Day first, so that 05/03 is 5 March. Read month first it would be 3 May, and the comparison of
  // the bytes below would fail.
  settings_.patterns.formatDate = "DD/MM/YYYY";
  auto date = fromString("05/03/2024", columnOf(kDate, 3), session());
  ASSERT_TRUE(date.ok()) << date.error().message();
  // The expected bytes come from the date encoder given plain fields, so the test checks the
  // reading of the text and not the layout of a DATE.
  const Bytes expected = *datetime::encode(DateTimeFields{2024, 3, 5}, 0, 0, columnOf(kDate, 3));
  EXPECT_EQ(*date->bytes, expected);
  // With a pattern set, the usual year-first form is refused rather than tried as a fallback.
  EXPECT_EQ(outcome(fromString("2024-03-05", columnOf(kDate, 3), session())),
            errorOf(errors::RUZE_INVALID_DATETIME_VALUE));
  // Types without a pattern still parse the free form.
  EXPECT_TRUE(fromString("2024-03-05 01:02:03", parameterOf(kDatetime), session()).ok());
  // The free form reports a format error, which differs from the value error of the pattern above.
  EXPECT_EQ(outcome(fromString("not a date", parameterOf(kDatetime), session())),
            errorOf(errors::RUZE_INVALID_DATETIME_FORMAT));
}

// The ends of each type's range come back unchanged.
TEST_F(ValueEncodeTest, RangeEndsRoundTrip) {
  struct Case {
    std::int32_t code;
    std::int64_t value;
  };
  // The smallest int64 also goes into DECIMAL, VARBINARY and VARCHAR. It has no positive
  // counterpart, so code that negates it before writing the digits would overflow.
  const Case integers[] = {
      {kTinyint, -128},
      {kTinyint, 127},
      {kSmallint, -32768},
      {kSmallint, 32767},
      {kInt, std::numeric_limits<std::int32_t>::min()},
      {kInt, std::numeric_limits<std::int32_t>::max()},
      {kBigint, std::numeric_limits<std::int64_t>::min()},
      {kBigint, std::numeric_limits<std::int64_t>::max()},
      {kDecimal, std::numeric_limits<std::int64_t>::min()},
      {kVarbinary, std::numeric_limits<std::int64_t>::min()},
      {kVarchar, std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : integers) {
    // The same column serves both directions, as the decoder relies on the type, precision and
    // scale the encoder worked with.
    const Column column = parameterOf(c.code);
    auto encoded = fromInt64(c.value, column, session());
    ASSERT_TRUE(encoded.ok()) << c.code << " " << c.value;
    // toInt64() refuses a DECIMAL source, so this value is read as a decimal and compared by its
    // text.
    if (c.code == kDecimal) {
      EXPECT_EQ(toVarnDecimal(*encoded->bytes, column, session())->toString(),
                std::to_string(c.value));
    } else {
      EXPECT_EQ(*toInt64(*encoded->bytes, column, session()), c.value) << c.code;
    }
  }
  // The largest double, the smallest normal one with a minus sign, negative zero and a very small
  // number.
  for (double value :
       {std::numeric_limits<double>::max(), -std::numeric_limits<double>::min(), -0.0, 1e-300}) {
    auto encoded = fromFloat64(value, parameterOf(kDouble), session());
    ASSERT_TRUE(encoded.ok());
    const double back = *toFloat64(*encoded->bytes, parameterOf(kDouble), session());
    // Compares bits, because -0.0 == 0.0 holds and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value));
  }
  // Just below the largest binary32, about 3.4028e38, so a range test that is too strict would
  // refuse it.
  const float real = 3.3999999e38f;
  auto encodedReal = fromFloat32(real, parameterOf(kReal), session());
  ASSERT_TRUE(encodedReal.ok());
  EXPECT_EQ(*toFloat32(*encodedReal->bytes, parameterOf(kReal), session()), real);
  // Forty digits and a sign, far beyond any integer or float type, so the digits have to be
  // carried one by one.
  auto forty = VarnDecimal::fromString("-9999999999999999999999999999999999999999");
  ASSERT_TRUE(forty.ok());
  auto decimal = fromDecimal(*forty, parameterOf(kDecimal), session());
  ASSERT_TRUE(decimal.ok());
  EXPECT_EQ(toVarnDecimal(*decimal->bytes, parameterOf(kDecimal), session())->toString(),
            forty->toString());
  // The last nanosecond of year 9999 and the first day of year -4712. The nine nines also show
  // that DATETIME2 keeps full nanoseconds. The comparison covers the offset, which is 0 on both
  // sides.
  for (const ClientTime& time : {ClientTime::fromCivil({9999, 12, 31, 23, 59, 59, 999999999}, 0),
                                 ClientTime::fromCivil({-4712, 1, 1, 0, 0, 0, 0}, 0)}) {
    auto encoded = fromTime(time, parameterOf(kDatetime2), session());
    ASSERT_TRUE(encoded.ok()) << encoded.error().message();
    EXPECT_EQ(*toTime(*encoded->bytes, parameterOf(kDatetime2), session()), time);
  }
  // One year past the range above is an overflow of its own kind and not the general data
  // overflow.
  EXPECT_TRUE(errors::RUZE_DATETIME_OVERFLOW.matches(
      fromTime(ClientTime::fromCivil({10000, 1, 1, 0, 0, 0, 0}, 0), parameterOf(kDatetime),
               session())
          .error()));
}

// Every client kind into every plain server type: encoding, then decoding with the decoder of
// the same kind, gives the value back ('r'); or the value is accepted but the type cannot give it
// back ('~'); or encoding fails with a conversion ('c'), overflow ('o') or other ('e') error. BLOB
// and CLOB values are read back as the VARBINARY and VARCHAR bytes they hold in the row.
class EveryKindTest : public ValueEncodeTest {
 protected:
  // The decoders answer BLOB and CLOB columns with an unsupported-type error, so reading under the
  // real type would mark these pairs as lost. It works because the values in the table are small
  // enough to stay in the row.
  static Column readBackColumn(const Column& column) {
    if (column.colType == kBlob) return parameterOf(kVarbinary);
    if (column.colType == kClob) return parameterOf(kVarchar);
    return column;
  }

  // A decoder that fails and one that returns a different value both give '~': the letter says
  // that the value did not come back, not why.
  template <typename T, typename Decode>
  char readBack(const Bytes& bytes, const Column& column, const T& expected, Decode decode) {
    auto back = decode(ValueBytes(bytes), readBackColumn(column), session());
    return back.ok() && *back == expected ? 'r' : '~';
  }

  // Gives the letter for one pair. The value is visited twice, first to choose the encoder by its
  // type and then to choose the decoder and the value to compare with.
  char mark(const BindValue& value, const Column& column) {
    auto encoded = std::visit(
        [&](const auto& v) -> Result<EncodedValue> {
          using T = std::decay_t<decltype(v)>;
          // bool is tested before the integers because is_integral holds for it too. The other
          // integer kinds widen to int64, which holds the uint32 4000000000 unchanged.
          if constexpr (std::is_same_v<T, bool>) return fromBool(v, column, session());
          if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            return fromInt64(v, column, session());
          }
          if constexpr (std::is_same_v<T, float>) return fromFloat32(v, column, session());
          if constexpr (std::is_same_v<T, double>) return fromFloat64(v, column, session());
          if constexpr (std::is_same_v<T, std::string>) return fromString(v, column, session());
          if constexpr (std::is_same_v<T, Bytes>) return fromBytes(v, column, session());
          if constexpr (std::is_same_v<T, ClientTime>) return fromTime(v, column, session());
          if constexpr (std::is_same_v<T, VarnDecimal>) return fromDecimal(v, column, session());
          // Reached for alternatives without an encoder in this chain. The error is neither a
          // conversion nor an overflow, so such a value is marked 'e'.
          return errors::RUZE_FATAL_ERROR.raise();
        },
        value);
    if (!encoded.ok()) {
      // The two common errors are told apart first, and what remains falls to 'e', as for the text
      // "42" sent to a DATE.
      if (errors::RUZE_DATA_CONVERTION_ERROR.matches(encoded.error())) return 'c';
      if (errors::RUZE_DATA_OVERFLOW.matches(encoded.error())) return 'o';
      return 'e';
    }
    const Bytes& bytes = *encoded->bytes;
    return std::visit(
        [&](const auto& v) -> char {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_integral_v<T>) {
            // Integers come back from a DECIMAL as a decimal only.
            if (column.colType == kDecimal) {
              // This branch takes bool as well, since is_integral includes it: true is compared as
              // "1". It has to come before the branches below, where toInt64() would refuse the
              // DECIMAL.
              auto back = toVarnDecimal(ValueBytes(bytes), column, session());
              return back.ok() && back->toString() == std::to_string(v) ? 'r' : '~';
            }
          }
          if constexpr (std::is_same_v<T, bool>) return readBack(bytes, column, v, toBool);
          if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            // Unsigned kinds are compared after widening as well. The braces refuse a narrowing
            // conversion, so an alternative that int64 cannot hold, such as uint64, would not
            // compile here.
            return readBack(bytes, column, std::int64_t{v}, toInt64);
          }
          if constexpr (std::is_same_v<T, float>) return readBack(bytes, column, v, toFloat32);
          if constexpr (std::is_same_v<T, double>) return readBack(bytes, column, v, toFloat64);
          if constexpr (std::is_same_v<T, std::string>) {
            // The text "42" comes back from BINARY too: it is stored as the hex byte 0x42 and
            // printed as "42" again.
            return readBack(bytes, column, v, toString);
          }
          if constexpr (std::is_same_v<T, Bytes>) {
            // Bytes have no typed decoder: the row value gives them.
            auto back = getColumnData(readBackColumn(column), ValueBytes(bytes), session());
            // Asks for the Bytes alternative first, because a VARCHAR column gives a string. That
            // is why bytes sent to CHAR and VARCHAR are marked '~' although the hex digits
            // arrived.
            return back.ok() && std::holds_alternative<Bytes>(*back) && std::get<Bytes>(*back) == v
                       ? 'r'
                       : '~';
          }
          if constexpr (std::is_same_v<T, ClientTime>) {
            auto back = toTime(ValueBytes(bytes), readBackColumn(column), session());
            // Compares the instant and leaves out the offset, which a type without a zone cannot
            // return.
            return back.ok() && back->unixSeconds == v.unixSeconds && back->nanos == v.nanos ? 'r'
                                                                                             : '~';
          }
          if constexpr (std::is_same_v<T, VarnDecimal>) {
            auto back = toVarnDecimal(ValueBytes(bytes), readBackColumn(column), session());
            return back.ok() && back->toString() == v.toString() ? 'r' : '~';
          }
          // Alternatives outside the chain have already left with 'e' when their encoding failed;
          // this line gives the lambda a result for them.
          return 'e';
        },
        value);
  }
};

// Position n of a row of marks belongs to entry n of types. For int16 -300 the row begins "rr~o":
// both text types return it, BIT keeps no more than true, and a TINYINT overflows.
TEST_F(EveryKindTest, EncodeThenDecode) {
  // The order is tied to the marks below, so a type added or moved here needs the same change in
  // each row.
  const std::int32_t types[] = {
      kChar,   kVarchar,    kBit,       kTinyint,     kSmallint, kInt,      kBigint, kDecimal,
      kReal,   kDouble,     kBoolean,   kDate,        kTime,     kDatetime, kBinary, kVarbinary,
      kTimeTz, kDatetimeTz, kDatetime2, kDatetime2Tz, kBlob,     kClob};
  struct Kind {
    const char* what;
    BindValue value;
    std::string marks;  // one per entry of `types`
  };
  // The fraction stops at microseconds, so a plain DATETIME can return it; DATE and TIME each lose
  // a part and are marked '~'.
  const ClientTime instant = ClientTime::fromCivil({2024, 3, 5, 14, 7, 9, 123456000}, 0);
  // clang-format off
  // Columns:                                       CVBtsibDRdBDTDBVTD22BC
  const Kind kinds[] = {
      {"bool", true,                                "rrrrrrrrrrrccc~~cccc~r"},
      {"int8", std::int8_t{-5},                     "rr~rrrrrrr~~~~rrcc~crr"},
      {"int16", std::int16_t{-300},                 "rr~orrrrrr~~~~rrcc~crr"},
      {"int32", std::int32_t{70000},                "rr~oorrrrr~~~~rrcc~crr"},
      {"int64", std::int64_t{-5000000000},          "rr~ooorrrr~ooorrccocrr"},
      {"uint8", std::uint8_t{200},                  "rr~orrrrrr~~~~rrcc~crr"},
      {"uint16", std::uint16_t{60000},              "rr~oorrrrr~~~~rrcc~crr"},
      {"uint32", std::uint32_t{4000000000},         "rr~ooorrrr~ooorrccocrr"},
      {"float32", 1.5f,                             "rr~~~~~rrr~ccccccccccr"},
      {"float64", -2.25,                            "rr~~~~~rrr~ccccccccccr"},
      {"text", std::string("42"),                   "rr~rrrrrrr~eeerreeeerr"},
      {"bytes", Bytes{0x01, 0xAB},                  "~~ccccccccccccrrccccr~"},
      {"time", instant,                             "rrccccccccc~~rcc~rrrcr"},
      {"decimal", *VarnDecimal::fromString("-123.5"), "rr~~~~~rrr~ccccccccccr"},
  };
  // clang-format on
  for (const Kind& kind : kinds) {
    // The letters are collected before the comparison, so a failure shows the whole row and each
    // type that changed at once.
    std::string marks;
    for (std::int32_t code : types) marks += mark(kind.value, parameterOf(code));
    EXPECT_EQ(marks, kind.marks) << kind.what;
  }
}

}  // namespace
}  // namespace varn::types
