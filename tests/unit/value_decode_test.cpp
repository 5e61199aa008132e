/*
 * Checks how the bytes of a column become client values, both through getColumnData, which picks
 * the result type from the column, and through typed conversions such as toInt32 or toString,
 * where the caller picks it. A test builds a Column by hand, lays out the wire bytes with the
 * helpers, runs the decoder and compares either a variant alternative or a short outcome string.
 * The fixture holds the session settings and the codec. Settings are changed before the session
 * that has to show them is taken, so a case that needs another character set, zone or pattern sets
 * it first and then calls session() again.
 */
#include "driver/types/value_decode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "driver/errors.h"
#include "driver/types/type_codes.h"
#include "driver/util/little_endian.h"

namespace varn::types {
namespace {

// The mask keeps its default, so a case about a local-time-zone column sets it afterwards. The
// type name matters for BIT columns, which decode as bool or as int8 depending on it.
Column columnOf(std::int32_t code, std::string typeName = {}, std::int32_t prec = 0,
                std::int32_t scale = 0) {
  Column column;
  column.colType = code;
  column.typeName = std::move(typeName);
  column.prec = prec;
  column.scale = scale;
  return column;
}

// The caller names T where a plain literal would be an int: le<std::int16_t>(-2) gives the two
// bytes FE FF of a SMALLINT, while le(-2) would give four.
template <std::integral T>
Bytes le(T value) {
  Bytes bytes(sizeof(T));
  protocol::storeLittleEndian<T>(bytes.data(), value);
  return bytes;
}
// Keeps the bit pattern instead of converting the number: 1.5f is 0x3FC00000 and becomes 00 00 C0
// 3F, where a cast to an integer would store 1.
Bytes le(float value) {
  return le(std::bit_cast<std::uint32_t>(value));
}
// A literal without the f suffix lands here and gives eight bytes, so REAL cases need the suffix
// to get their four.
Bytes le(double value) {
  return le(std::bit_cast<std::uint64_t>(value));
}
// Takes the characters as they stand in the source, without a terminator; nothing is converted to
// the session's character set.
Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// The decoded value is a T equal to `expected`.
template <typename T>
::testing::AssertionResult holds(const DecodedValue& value, const T& expected) {
  // get_if gives null for another alternative, so a wrong result type is reported by its index
  // instead of throwing.
  const T* held = std::get_if<T>(&value);
  if (held == nullptr) {
    return ::testing::AssertionFailure() << "holds alternative " << value.index();
  }
  if (!(*held == expected)) return ::testing::AssertionFailure() << "holds another value";
  return ::testing::AssertionSuccess();
}

// "ok <value>" or "error <code>": one comparable outcome for decoders of every result type.
template <typename T>
std::string outcome(const Result<T>& r) {
  // The error branch comes first because *r below needs a result that holds a value.
  if (!r.ok()) return "error " + std::to_string(r.error().code());
  if constexpr (std::is_same_v<T, std::string>) {
    return "ok " + *r;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *r ? "ok true" : "ok false";
  } else if constexpr (std::is_floating_point_v<T>) {
    // Prints without an exponent and by the width of T: 0.1f as a float gives 0.1, but widened to
    // double it gives 0.10000000149011612.
    return "ok " + shortestFixed(*r);
  } else if constexpr (std::is_same_v<T, VarnDecimal>) {
    return "ok " + r->toString();
  } else {
    // to_string promotes the 8-bit types to int, so int8 -128 prints as a number and not as a
    // character.
    return "ok " + std::to_string(*r);
  }
}

// The expected errors have the same form as outcome() gives, and take their codes from the error
// templates so that no number is repeated here.
const std::string kOverflow = "error " + std::to_string(errors::RUZE_DATA_OVERFLOW.code());
const std::string kConversion =
    "error " + std::to_string(errors::RUZE_DATA_CONVERTION_ERROR.code());
const std::string kUnsupported = "error " + std::to_string(errors::RUZE_UNSUPPORTED_TYPE.code());

// GoogleTest builds a new fixture for each test, so settings changed in one test do not reach the
// next.
class ValueDecodeTest : public ::testing::Test {
 protected:
  DecodeSession session() { return {settings_, codec_}; }

  // The conversion is wrapped in a function so that it runs inside the loop of check(), next to
  // the name that is printed when it fails.
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  };
  // The lambdas capture locals of the test by reference. That holds because check() runs them
  // before it returns; they must not be kept for later. A failed row does not stop the rows after
  // it.
  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
  }

  SessionSettings settings_;
  protocol::CharsetCodec codec_;
};

TEST_F(ValueDecodeTest, RowValues) {
  settings_.charset = protocol::kUtf8;
  // Takes a new session on each call. A failed decode is recorded and gives an empty DecodedValue,
  // so the holds() around it fails too instead of reading a value that is not there. The message
  // is streamed only when the expectation fails, so error() is not called on a good result.
  auto row = [&](const Column& column, const Bytes& bytes) {
    auto value = getColumnData(column, bytes, session());
    EXPECT_TRUE(value.ok()) << column.colType << ": " << value.error().message();
    return value.ok() ? *value : DecodedValue();
  };
  // A missing value is SQL NULL and gives the first alternative of the variant, even for an INT
  // column.
  EXPECT_EQ(getColumnData(columnOf(kInt), std::nullopt, session())->index(), 0u);
  EXPECT_TRUE(holds(row(columnOf(kVarchar), text("中文")), std::string("中文")));
  // The row value of a fixed-length CHAR(5) is not padded; toString() in the CharacterSets test
  // pads the same bytes to five.
  EXPECT_TRUE(holds(row(columnOf(kFixedChar, "CHAR", 5), text("ab")), std::string("ab")));
  // A BIT column whose type name is "boolean" in any of the tested letter cases gives a bool, with
  // any non-zero byte such as 0x02 as true.
  EXPECT_TRUE(holds(row(columnOf(kBit, "Boolean"), {0x02}), true));
  EXPECT_TRUE(holds(row(columnOf(kBit, "BOOLEAN"), {0x00}), false));
  // Under the name BIT the same type code gives a signed byte, so 0xFF is -1 and not true.
  EXPECT_TRUE(holds(row(columnOf(kBit, "BIT"), {0xFF}), std::int8_t{-1}));
  EXPECT_TRUE(holds(row(columnOf(kBoolean), {0x01}), true));
  EXPECT_TRUE(holds(row(columnOf(kTinyint), {0x80}), std::int8_t{-128}));
  EXPECT_TRUE(holds(row(columnOf(kSmallint), le<std::int16_t>(-2)), std::int16_t{-2}));
  EXPECT_TRUE(holds(row(columnOf(kInt), le<std::int32_t>(std::numeric_limits<std::int32_t>::min())),
                    std::numeric_limits<std::int32_t>::min()));
  EXPECT_TRUE(
      holds(row(columnOf(kBigint), le<std::int64_t>(std::numeric_limits<std::int64_t>::max())),
            std::numeric_limits<std::int64_t>::max()));
  // 1.5 and -0.25 have exact binary forms, so comparing with == is sound here.
  EXPECT_TRUE(holds(row(columnOf(kReal), le(1.5f)), 1.5f));
  EXPECT_TRUE(holds(row(columnOf(kDouble), le(-0.25)), -0.25));
  // The row value of a DECIMAL is text; toObject() gives a VarnDecimal for the same bytes.
  EXPECT_TRUE(holds(row(columnOf(kDecimal, "DEC", 10, 2), {0x3D, 0x64, 0x4E, 0x38, 0x66}),
                    std::string("-123.45")));
  EXPECT_TRUE(holds(row(columnOf(kVarbinary), {0x00, 0xFF}), Bytes{0x00, 0xFF}));
  // 1710510330 is 2024-03-15 13:45:30 at offset 0, and the fraction .123456 becomes 123456000
  // nanoseconds.
  EXPECT_TRUE(holds(row(columnOf(kDatetime), {0xE8, 0x87, 0x79, 0xAD, 0xF5, 0x80, 0xC4, 0x03}),
                    ClientTime{1710510330, 123456000, 0}));
  // Codes without a conversion of their own give their bytes as they came.
  EXPECT_TRUE(holds(row(columnOf(4), {0x41, 0x00, 0xFF}), std::string("A\0\xFF", 3)));
  EXPECT_TRUE(holds(row(columnOf(kArray), {0x01}), std::string("\x01")));
}

TEST_F(ValueDecodeTest, RowValueFailures) {
  // Success is returned as "ok", so a decode that should have failed shows up as a plain mismatch.
  auto failure = [&](const Column& column, const Bytes& bytes) {
    auto value = getColumnData(column, bytes, session());
    return value.ok() ? std::string("ok") : "error " + std::to_string(value.error().code());
  };
  // Fixed-width types check their length: three bytes for a four-byte INT are refused rather than
  // filled up.
  EXPECT_EQ(failure(columnOf(kInt), {1, 2, 3}), kConversion);
  EXPECT_EQ(failure(columnOf(kBigint), {1, 2, 3, 4, 5, 6, 7}), kConversion);
  EXPECT_EQ(failure(columnOf(kDouble), {}), kConversion);
  EXPECT_EQ(failure(columnOf(kBit, "boolean"), {}), kConversion);
  // An empty TINYINT fails in the row path, while the typed toInt8() in the IntegerConversions
  // test answers 0 for it.
  EXPECT_EQ(failure(columnOf(kTinyint), {}), kConversion);
  // A BLOB is refused as a row value with or without the object scale.
  EXPECT_EQ(failure(columnOf(kBlob), {1}), kUnsupported);
  EXPECT_EQ(failure(columnOf(kBlob, "", 0, kObjectBlobScale), {1}), kUnsupported);
  EXPECT_EQ(failure(columnOf(kClob), {1}), kUnsupported);
  // An interval shorter than its wire form.
  EXPECT_EQ(failure(columnOf(kIntervalDt), {1}),
            "error " + std::to_string(errors::RUZE_INVALID_TIME_INTERVAL.code()));
  // An empty DECIMAL has an error code of its own kind, unlike the conversion error of the empty
  // numbers above.
  EXPECT_EQ(failure(columnOf(kDecimal), {}),
            "error " + std::to_string(errors::RUZE_FATAL_ERROR.code()));
  // Bytes that are no text in the session's set.
  settings_.charset = protocol::kGb18030;
  // 0xFF cannot begin a character in GB18030. The test asks only for a failure and leaves the code
  // open.
  EXPECT_NE(failure(columnOf(kVarchar), {0x61, 0xFF}), "ok");
}

TEST_F(ValueDecodeTest, CharacterSets) {
  settings_.charset = protocol::kGb18030;
  settings_.serverEncoding = protocol::kGb18030;
  // The GB18030 bytes of two Chinese characters, a space and an "a"; the decoded string is
  // compared in UTF-8.
  const Bytes gb = {0xD6, 0xD0, 0xCE, 0xC4, 0x20, 0x61};
  EXPECT_TRUE(holds(*getColumnData(columnOf(kChar), gb, session()), std::string("中文 a")));
  EXPECT_EQ(outcome(toString(gb, columnOf(kVarchar), session())), "ok 中文 a");
  // The typed text conversion pads a fixed-length value in the server's encoding.
  EXPECT_EQ(outcome(toString(Bytes{0xD6, 0xD0}, columnOf(kFixedChar, "CHAR", 5), session())),
            "ok 中   ");

  settings_.charset = protocol::kUtf8;
  settings_.serverEncoding = protocol::kUtf8;
  EXPECT_TRUE(holds(*getColumnData(columnOf(kChar), text("中文"), session()), std::string("中文")));
  EXPECT_EQ(outcome(toString(text("ab"), columnOf(kFixedChar, "CHAR", 5), session())), "ok ab   ");
  // A value longer than the precision is kept whole; the precision only pads and never cuts.
  EXPECT_EQ(outcome(toString(text("abcdef"), columnOf(kFixedChar, "CHAR", 5), session())),
            "ok abcdef");
  // A precision no column has is not an allocation of that size.
  auto huge = toString(text("a"), columnOf(kFixedChar, "CHAR", 2147483647), session());
  ASSERT_TRUE(huge.ok());
  // The padded length stops at 65535, whatever the column claims.
  EXPECT_EQ(huge->size(), 65535u);
}

// Walks through the integer targets by source type. Values out of range are overflow errors, but a
// source of the target's own width is reread as unsigned: SMALLINT -1 is 65535 as uint16, while
// INT -1 overflows there. TINYINT FF is -1 for int32 and 255 for the unsigned targets.
TEST_F(ValueDecodeTest, IntegerConversions) {
  auto s = session();
  const Column smallint = columnOf(kSmallint), integer = columnOf(kInt), bigint = columnOf(kBigint),
               tinyint = columnOf(kTinyint), real = columnOf(kReal), dbl = columnOf(kDouble),
               varchar = columnOf(kVarchar), varbinary = columnOf(kVarbinary);
  // Binary values are read big-endian. The leading zero is dropped and the last bytes 01 00 make
  // 256.
  const Bytes nineBytes = {0, 0, 0, 0, 0, 0, 0, 1, 0};
  // Here the ninth byte from the right is not zero, so the value needs more than eight bytes and
  // is a conversion error, not an overflow.
  const Bytes leadingByte = {1, 0, 0, 0, 0, 0, 0, 0, 0};
  // Text and floating values lose their fraction toward zero, 12.9 to 12 and -12.9 to -12, but the
  // range is tested before that: 127.5 overflows an int8 although 127 would fit. DOUBLE -1 wraps
  // to the largest uint64, while 2^64 overflows.
  check({
      {"int8 of SMALLINT 200", [&] { return outcome(toInt8(le<std::int16_t>(200), smallint, s)); },
       kOverflow},
      {"int8 of SMALLINT -128",
       [&] { return outcome(toInt8(le<std::int16_t>(-128), smallint, s)); }, "ok -128"},
      {"int32 of TINYINT FF", [&] { return outcome(toInt32(Bytes{0xFF}, tinyint, s)); }, "ok -1"},
      {"byte of TINYINT FF", [&] { return outcome(toByte(Bytes{0xFF}, tinyint, s)); }, "ok 255"},
      {"uint64 of TINYINT FF", [&] { return outcome(toUInt64(Bytes{0xFF}, tinyint, s)); },
       "ok 255"},
      {"int8 of empty TINYINT", [&] { return outcome(toInt8(Bytes{}, tinyint, s)); }, "ok 0"},
      {"int16 of BIT", [&] { return outcome(toInt16(Bytes{0x01}, columnOf(kBit), s)); }, "ok 1"},
      {"uint16 of SMALLINT -1",
       [&] { return outcome(toUInt16(le<std::int16_t>(-1), smallint, s)); }, "ok 65535"},
      {"uint16 of INT -1", [&] { return outcome(toUInt16(le<std::int32_t>(-1), integer, s)); },
       kOverflow},
      {"uint32 of INT -1", [&] { return outcome(toUInt32(le<std::int32_t>(-1), integer, s)); },
       "ok 4294967295"},
      {"int16 of INT 32768", [&] { return outcome(toInt16(le<std::int32_t>(32768), integer, s)); },
       kOverflow},
      {"int32 of BIGINT 2^31",
       [&] { return outcome(toInt32(le<std::int64_t>(2147483648), bigint, s)); }, kOverflow},
      {"uint32 of BIGINT 2^32-1",
       [&] { return outcome(toUInt32(le<std::int64_t>(4294967295), bigint, s)); }, "ok 4294967295"},
      {"uint64 of BIGINT -1", [&] { return outcome(toUInt64(le<std::int64_t>(-1), bigint, s)); },
       "ok 18446744073709551615"},
      {"int32 of a 3-byte INT",
       [&] {
         return outcome(toInt32(Bytes{1, 2, 3}, integer, s));
       },
       kConversion},
      {"int64 of text 12.9", [&] { return outcome(toInt64(text("12.9"), varchar, s)); }, "ok 12"},
      {"int64 of text -12.9", [&] { return outcome(toInt64(text("-12.9"), varchar, s)); },
       "ok -12"},
      {"int64 of text abc", [&] { return outcome(toInt64(text("abc"), varchar, s)); }, kConversion},
      {"int8 of text 127.5", [&] { return outcome(toInt8(text("127.5"), varchar, s)); }, kOverflow},
      {"int64 of text 1e30", [&] { return outcome(toInt64(text("1e30"), varchar, s)); }, kOverflow},
      {"int32 of text nan", [&] { return outcome(toInt32(text("nan"), varchar, s)); }, kOverflow},
      {"uint64 of text 2^63",
       [&] { return outcome(toUInt64(text("9223372036854775808"), varchar, s)); },
       "ok 9223372036854775808"},
      {"int16 of 9-byte VARBINARY", [&] { return outcome(toInt16(nineBytes, varbinary, s)); },
       "ok 256"},
      {"int16 of 9 bytes, first not zero",
       [&] { return outcome(toInt16(leadingByte, varbinary, s)); }, kConversion},
      {"uint16 of VARBINARY FF FF FF",
       [&] {
         // The value is 16777215, which eight bytes hold but a uint16 does not, hence an overflow
         // here.
         return outcome(toUInt16(Bytes{0xFF, 0xFF, 0xFF}, varbinary, s));
       },
       kOverflow},
      {"int64 of empty VARBINARY", [&] { return outcome(toInt64(Bytes{}, varbinary, s)); }, "ok 0"},
      {"int32 of REAL -2^31", [&] { return outcome(toInt32(le(-2147483648.0f), real, s)); },
       "ok -2147483648"},
      // 2^31 is the binary32 nearest 2147483647 and does not fit an int32.
      {"int32 of REAL 2^31", [&] { return outcome(toInt32(le(2147483648.0f), real, s)); },
       kOverflow},
      {"uint32 of REAL 2^32", [&] { return outcome(toUInt32(le(4294967296.0f), real, s)); },
       kOverflow},
      {"int32 of DOUBLE 2147483647.0", [&] { return outcome(toInt32(le(2147483647.0), dbl, s)); },
       "ok 2147483647"},
      {"int32 of DOUBLE -2.9", [&] { return outcome(toInt32(le(-2.9), dbl, s)); }, "ok -2"},
      {"int64 of DOUBLE 2^63", [&] { return outcome(toInt64(le(9223372036854775808.0), dbl, s)); },
       kOverflow},
      {"uint64 of DOUBLE 2^63",
       [&] { return outcome(toUInt64(le(9223372036854775808.0), dbl, s)); },
       "ok 9223372036854775808"},
      {"uint64 of DOUBLE -1", [&] { return outcome(toUInt64(le(-1.0), dbl, s)); },
       "ok 18446744073709551615"},
      {"uint64 of DOUBLE 2^64",
       [&] { return outcome(toUInt64(le(18446744073709551616.0), dbl, s)); }, kOverflow},
      {"int64 of DATE",
       [&] {
         // DATE and DECIMAL sources answer an integer request with a conversion error, a BLOB with
         // the unsupported-type error.
         return outcome(toInt64(Bytes{1, 2, 3}, columnOf(kDate), s));
       },
       kConversion},
      {"int64 of DECIMAL", [&] { return outcome(toInt64(Bytes{0x80}, columnOf(kDecimal), s)); },
       kConversion},
      {"int64 of BLOB", [&] { return outcome(toInt64(Bytes{1}, columnOf(kBlob), s)); },
       kUnsupported},
  });
}

TEST_F(ValueDecodeTest, FloatDecimalAndBoolConversions) {
  settings_.serverEncoding = protocol::kUtf8;
  auto s = session();
  const Column varchar = columnOf(kVarchar), decimal = columnOf(kDecimal, "DEC", 5, 2);
  // The bytes of -123.45 that the row test uses as well.
  const Bytes minus12345 = {0x3D, 0x64, 0x4E, 0x38, 0x66};
  // Text is trimmed before it is read: " 12.50 " gives 12.5 and " TRUE " gives true. An unknown
  // word such as "yes" is false and not an error. BINARY columns have no float or bool form,
  // though the integer conversions accept VARBINARY.
  check({
      {"float64 of text", [&] { return outcome(toFloat64(text("-1.5e3"), varchar, s)); },
       "ok -1500"},
      {"float64 of text x", [&] { return outcome(toFloat64(text("x"), varchar, s)); }, kConversion},
      {"float32 of text 0.1", [&] { return outcome(toFloat32(text("0.1"), varchar, s)); },
       "ok 0.1"},
      {"float64 of TINYINT", [&] { return outcome(toFloat64(Bytes{0xFE}, columnOf(kTinyint), s)); },
       "ok -2"},
      {"float64 of DECIMAL", [&] { return outcome(toFloat64(minus12345, decimal, s)); },
       "ok -123.45"},
      {"float32 of DOUBLE", [&] { return outcome(toFloat32(le(0.5), columnOf(kDouble), s)); },
       "ok 0.5"},
      {"float64 of REAL", [&] { return outcome(toFloat64(le(0.1f), columnOf(kReal), s)); },
       "ok 0.10000000149011612"},
      {"float64 of BINARY", [&] { return outcome(toFloat64(Bytes{1}, columnOf(kBinary), s)); },
       kConversion},
      {"decimal of text", [&] { return outcome(toVarnDecimal(text(" 12.50 "), varchar, s)); },
       "ok 12.5"},
      {"decimal of BIGINT",
       [&] { return outcome(toVarnDecimal(le<std::int64_t>(-7), columnOf(kBigint), s)); }, "ok -7"},
      {"decimal of DECIMAL", [&] { return outcome(toVarnDecimal(minus12345, decimal, s)); },
       "ok -123.45"},
      {"decimal of DOUBLE", [&] { return outcome(toVarnDecimal(le(0.25), columnOf(kDouble), s)); },
       "ok 0.25"},
      {"decimal of DATE",
       [&] {
         return outcome(toVarnDecimal(Bytes{1, 2, 3}, columnOf(kDate), s));
       },
       kConversion},
      {"bool of text ' TRUE '", [&] { return outcome(toBool(text(" TRUE "), varchar, s)); },
       "ok true"},
      {"bool of text yes", [&] { return outcome(toBool(text("yes"), varchar, s)); }, "ok false"},
      {"bool of text 1", [&] { return outcome(toBool(text("1"), varchar, s)); }, "ok true"},
      {"bool of text 0", [&] { return outcome(toBool(text("0"), varchar, s)); }, "ok false"},
      {"bool of TINYINT", [&] { return outcome(toBool(Bytes{0x80}, columnOf(kTinyint), s)); },
       "ok true"},
      {"bool of INT 0", [&] { return outcome(toBool(le<std::int32_t>(0), columnOf(kInt), s)); },
       "ok false"},
      {"bool of DOUBLE", [&] { return outcome(toBool(le(-0.5), columnOf(kDouble), s)); },
       "ok true"},
      {"bool of BINARY", [&] { return outcome(toBool(Bytes{1}, columnOf(kBinary), s)); },
       kConversion},
  });
}

TEST_F(ValueDecodeTest, TextConversions) {
  settings_.serverEncoding = protocol::kUtf8;
  auto s = session();
  // 2024-03-15 13:45:30.123456, shared by the plain, local-time-zone and pattern cases below.
  const Bytes datetime = {0xE8, 0x87, 0x79, 0xAD, 0xF5, 0x80, 0xC4, 0x03};
  // The text form never uses an exponent in these cases: 1e21 is written out and 1e-7 becomes
  // 0.0000001. The same byte 0xC8 is 200 for a BIT and -56 for a TINYINT.
  check({
      {"VARBINARY",
       [&] {
         // Each byte gives two uppercase digits, so 0x0A keeps its leading zero.
         return outcome(toString(Bytes{0x0A, 0xFF}, columnOf(kVarbinary), s));
       },
       "ok 0AFF"},
      {"DOUBLE 1e21", [&] { return outcome(toString(le(1e21), columnOf(kDouble), s)); },
       "ok 1000000000000000000000"},
      {"DOUBLE 0.1", [&] { return outcome(toString(le(0.1), columnOf(kDouble), s)); }, "ok 0.1"},
      {"REAL 0.1", [&] { return outcome(toString(le(0.1f), columnOf(kReal), s)); }, "ok 0.1"},
      {"REAL 1e-7", [&] { return outcome(toString(le(1e-7f), columnOf(kReal), s)); },
       "ok 0.0000001"},
      {"BIT", [&] { return outcome(toString(Bytes{0xC8}, columnOf(kBit), s)); }, "ok 200"},
      {"TINYINT", [&] { return outcome(toString(Bytes{0xC8}, columnOf(kTinyint), s)); }, "ok -56"},
      {"BIGINT", [&] { return outcome(toString(le<std::int64_t>(-9), columnOf(kBigint), s)); },
       "ok -9"},
      {"DECIMAL",
       [&] {
         return outcome(toString(Bytes{0xC2, 0x02, 0x18, 0x2E}, columnOf(kDecimal, "", 10, 2), s));
       },
       "ok 123.45"},
      {"DATETIME(6) without a pattern",
       [&] { return outcome(toString(datetime, columnOf(kDatetime, "", 8, 6), s)); },
       "ok 2024-03-15 13:45:30.123456"},
      {"DATE before year 1",
       [&] {
         // Years before 1 carry a minus sign and are still filled to four digits.
         return outcome(toString(Bytes{0xD4, 0xFF, 0x79}, columnOf(kDate), s));
       },
       "ok -0044-03-15"},
      {"TIME_TZ",
       [&] {
         return outcome(
             toString(Bytes{0x08, 0, 0, 0, 0, 0xE0, 0x01}, columnOf(kTimeTz, "", 7, 0), s));
       },
       "ok 08:00:00 +08:00"},
      {"CLOB", [&] { return outcome(toString(Bytes{1}, columnOf(kClob), s)); }, kUnsupported},
      {"INTERVAL_YM",
       [&] {
         // The column has neither precision nor scale here, yet the text names YEAR(2) TO MONTH
         // and fills both numbers to two digits.
         return outcome(toString(Bytes{0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x20, 0x01, 0, 0},
                                 columnOf(kIntervalYm), s));
       },
       "ok INTERVAL '01-02' YEAR(2) TO MONTH"},
      {"code 24", [&] { return outcome(toString(Bytes{1}, columnOf(24), s)); }, "ok "},
  });
  // A local-time-zone column shows the client's reading without a zone.
  Column local = columnOf(kDatetime, "", 8, 0);
  // columnOf() does not set the mask, and without it the value would print as the plain 13:45:30.
  local.mask = ColumnMask::kLocalTimeZone;
  // The stored reading is taken as database time at 480 minutes, so 13:45:30 less eight hours
  // gives 05:45:30 for the client at the default offset.
  settings_.dbTimezone = 480;
  EXPECT_EQ(outcome(toString(datetime, local, session())), "ok 2024-03-15 05:45:30");

  // A session pattern decides the text form.
  settings_.patterns.formatTimestamp = "DD Mon YYYY HH12.MI.SS.FF AM";
  settings_.patterns.oracleDateLanguage = 1;
  // The scale of 3 cuts the fraction to .123, and HH12 turns hour 13 into 01. The AM in the
  // pattern marks the place of the half-day word, which is PM here.
  EXPECT_EQ(outcome(toString(datetime, columnOf(kDatetime, "", 8, 3), session())),
            "ok 15 Mar 2024 01.45.30.123 PM");
}

TEST_F(ValueDecodeTest, TimesAndObjects) {
  settings_.serverEncoding = protocol::kUtf8;
  // Values without a zone are read as local time at this offset, and the resulting ClientTime
  // carries the 480.
  settings_.localTimezone = 480;
  auto s = session();
  auto time = toTime(text("2024-01-02 10:20:30"), columnOf(kVarchar), s);
  ASSERT_TRUE(time.ok());
  // 10:20:30 at +08:00 is 02:20:30 UTC, which is 1704162030.
  EXPECT_EQ(*time, (ClientTime{1704162030, 0, 480}));
  time = toTime(Bytes{0xE8, 0x07, 0xFE}, columnOf(kDate), s);
  ASSERT_TRUE(time.ok());
  // Midnight UTC of 2024-12-31 is 1735603200; local midnight comes eight hours earlier.
  EXPECT_EQ(*time, (ClientTime{1735603200 - 8 * 3600, 0, 480}));
  EXPECT_FALSE(toTime(le<std::int32_t>(1), columnOf(kInt), s).ok());

  auto object = toObject(Bytes{0xFF}, columnOf(kTinyint), s);
  ASSERT_TRUE(object.ok());
  // toObject() gives an unsigned byte for a TINYINT, where the row value is a signed one.
  EXPECT_TRUE(holds(*object, std::uint8_t{255}));
  object = toObject(Bytes{0x3D, 0x64, 0x4E, 0x38, 0x66}, columnOf(kDecimal, "", 10, 2), s);
  ASSERT_TRUE(object.ok());
  // Asserted before std::get, which would throw on another alternative.
  ASSERT_TRUE(std::holds_alternative<VarnDecimal>(*object));
  EXPECT_EQ(std::get<VarnDecimal>(*object).toString(), "-123.45");
  // Day and hour are both negative, -1 and -2, and the text shows a single sign before the quotes.
  const Bytes dayToHour{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0,    0,    0, 0,
                        0,    0,    0,    0,    0,    0,    0,    0,    0x20, 0x04, 0, 0};
  object = toObject(dayToHour, columnOf(kIntervalDt), s);
  ASSERT_TRUE(object.ok());
  ASSERT_TRUE(std::holds_alternative<VarnIntervalDT>(*object));
  EXPECT_EQ(std::get<VarnIntervalDT>(*object).toString(), "INTERVAL -'01 02' DAY(2) TO HOUR");
  // Both paths agree on the interval type, unlike on DECIMAL and TINYINT.
  object = getColumnData(columnOf(kIntervalDt), dayToHour, s);
  ASSERT_TRUE(object.ok());
  EXPECT_TRUE(std::holds_alternative<VarnIntervalDT>(*object));
  EXPECT_TRUE(errors::RUZE_INVALID_TIME_INTERVAL.matches(
      toObject(Bytes{1}, columnOf(kIntervalYm), s).error()));
  EXPECT_TRUE(
      errors::RUZE_DATA_CONVERTION_ERROR.matches(toObject(Bytes{1}, columnOf(kCursor), s).error()));
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(
      toComplexType(Bytes{1}, columnOf(kRecord), s).error()));
  // toBytes() refuses even a VARBINARY; its bytes are read through getColumnData().
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(
      toBytes(Bytes{1}, columnOf(kVarbinary), s).error()));
}

}  // namespace
}  // namespace varn::types
