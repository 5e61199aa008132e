#include "varn/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/types/bind_value.h"

namespace varn::types {
namespace {

using Bytes = std::vector<std::uint8_t>;

// EXPECT is used because the ASSERT macros return without a value and do not compile in a function
// that returns one. After a failure the test goes on with a null decimal.
VarnDecimal parse(std::string_view text) {
  auto d = VarnDecimal::fromString(text);
  EXPECT_TRUE(d.ok()) << text;
  return d.ok() ? *d : VarnDecimal();
}

Bytes encode(const VarnDecimal& d) {
  auto bytes = encodeDecimal(d);
  EXPECT_TRUE(bytes.ok()) << d.toString();
  return bytes.ok() ? *bytes : Bytes{};
}

mpz_class power10(unsigned long n) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10, n);
  return p;
}

// The examples of the wire format: text, normal form and bytes both ways.
TEST(DecimalTest, WireFormExamples) {
  struct Case {
    std::string_view text;
    std::string_view digits;
    std::int64_t weight;
    Bytes wire;
  };
  // Digits are padded so that pairs line up with the decimal point: 123.45 becomes 01 23 45 with
  // weight -2. A positive pair is sent plus 1 (02 18 2E); a negative one as 101 minus the pair (64
  // 4E 38), closed by 0x66. Byte 0 is 0xC1 plus the power of 100 of the first pair, with its bits
  // inverted for negative values, so 0xC2 becomes 0x3D. Zero is the single byte 0x80.
  const Case cases[] = {
      {"0", "", 0, {0x80}},
      {"1", "01", 0, {0xC1, 0x02}},
      {"-1", "01", 0, {0x3E, 0x64, 0x66}},
      {"123.45", "012345", -2, {0xC2, 0x02, 0x18, 0x2E}},
      {"-123.45", "012345", -2, {0x3D, 0x64, 0x4E, 0x38, 0x66}},
      {"0.015", "0150", -4, {0xC0, 0x02, 0x33}},
      {"0.0015", "15", -4, {0xBF, 0x10}},
      {"1200", "12", 2, {0xC2, 0x0D}},
      {"100", "01", 2, {0xC2, 0x02}},
      {"0.5", "50", -2, {0xC0, 0x33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    VarnDecimal d = parse(c.text);
    EXPECT_EQ(d.digits(), c.digits);
    EXPECT_EQ(d.weight(), c.weight);
    EXPECT_EQ(d.toString(), c.text);
    EXPECT_EQ(encode(d), c.wire);

    auto decoded = decodeDecimal(c.wire, 10, 0);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->toString(), c.text);
    EXPECT_EQ(decoded->prec(), 10);
    EXPECT_EQ(decoded->scale(), 0);
    EXPECT_TRUE(decoded->valid());
  }
}

// The wire keeps no trailing zeros; a decimal read from it shows its column's scale again, and
// only a fixed scale adds digits: none are taken away, and a decimal the client made is as built.
TEST(DecimalTest, DecodedTextShowsTheColumnScale) {
  struct Case {
    std::string_view value;
    std::int32_t scale;
    std::string_view shown;
  };
  const Case cases[] = {
      {"1000.5", 2, "1000.50"},
      {"0.1", 2, "0.10"},
      {"-0.5", 3, "-0.500"},
      {"1200", 2, "1200.00"},
      {"0", 2, "0.00"},
      {"-7", 1, "-7.0"},
      {"42", 0, "42"},
      {"0.015", 2, "0.015"},
      {"0.5", -1, "0.5"},
      {"0.5", VarnDecimal::kFloatingScale, "0.5"},
      {"-12345678901234567890123456789012345678", 0, "-12345678901234567890123456789012345678"},
      {"1234567890123456789012345678901234567.8", 2, "1234567890123456789012345678901234567.80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " at scale " + std::to_string(c.scale));
    // Every digit of the text, past what a float carries.
    std::string digits(c.value);
    // The text is taken apart by hand: 1000.5 gives the digits 10005 and weight -1. Going through
    // fromString would round the 38-digit rows.
    const int sign = digits.front() == '-' ? -1 : 1;
    if (sign < 0) digits.erase(0, 1);
    const std::size_t point = digits.find('.');
    std::int64_t weight = 0;
    if (point != std::string::npos) {
      weight = -static_cast<std::int64_t>(digits.size() - point - 1);
      digits.erase(point, 1);
    }
    auto wire = encodeDecimalDigits(digits == "0" ? 0 : sign, digits, weight);
    ASSERT_TRUE(wire.ok());
    auto decoded = decodeDecimal(*wire, 38, c.scale);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->toString(), c.shown);
  }
  // The scale of 4 adds no zeros here, since this decimal was not decoded from the wire.
  auto built = VarnDecimal::newDecimal(BigFloat(0.5), 10, 4);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->toString(), "0.5");
}

TEST(DecimalTest, FortyDigitIntegers) {
  // 10^39 is the smallest integer of forty digits and 10^40 has one too many.
  EXPECT_TRUE(VarnDecimal::fromBigInt(power10(39)).ok());
  auto tooLong = VarnDecimal::fromBigInt(power10(40));
  ASSERT_FALSE(tooLong.ok());
  EXPECT_TRUE(errors::RUZE_DATA_TOO_LONG.matches(tooLong.error()));

  // Forty digits fit a positive value exactly: 20 pairs after byte 0.
  const std::string forty = "1234567890123456789012345678901234567890";
  auto positive = VarnDecimal::fromBigInt(mpz_class(forty));
  ASSERT_TRUE(positive.ok());
  Bytes wire = encode(*positive);
  EXPECT_EQ(wire.size(), 21u);
  EXPECT_EQ(decodeDecimal(wire, 0, 0)->toString(), forty);

  // A negative value holds 19 pairs: the rest is rounded, half away from zero, not dropped.
  auto negative = VarnDecimal::fromBigInt(mpz_class("-" + forty));
  ASSERT_TRUE(negative.ok());
  wire = encode(*negative);
  EXPECT_EQ(wire.size(), 21u);
  EXPECT_EQ(wire.back(), 0x66);
  // The closing 0x66 takes one of the 21 bytes, leaving 38 digits. The last pair, 90, rounds the
  // one before it from 78 up to 79.
  EXPECT_EQ(decodeDecimal(wire, 0, 0)->toString(), "-1234567890123456789012345678901234567900");

  // Rounding that carries into a new leading digit.
  auto nines = VarnDecimal::fromBigInt(-(power10(40) - 1));
  ASSERT_TRUE(nines.ok());
  // The result, 10^40, has 41 digits and could not be built from an integer, but on the wire it is
  // a single pair with a higher exponent.
  EXPECT_EQ(decodeDecimal(encode(*nines), 0, 0)->toString(), "-" + power10(40).get_str());
}

TEST(DecimalTest, ExponentRangeOfTheWire) {
  struct Case {
    std::string_view text;
    bool fits;
  };
  // Byte 0 sets the limits. 1e125 is 10 * 100^62, giving 0xC1 + 62 = 0xFF, the largest byte.
  // 1e-128 gives 0xC1 - 64 = 0x81, and one step lower would be 0x80, which means zero. For
  // negative values the inverted byte of 1e123 is 0x01; that of 1e125 would be 0x00 and is
  // refused.
  const Case cases[] = {
      {"1e125", true},  {"1e127", false},  {"-1e123", true},  {"-1e125", false},
      {"1e-128", true}, {"1e-130", false}, {"-1e-128", true},
  };
  for (const Case& c : cases) {
    auto wire = encodeDecimal(parse(c.text));
    EXPECT_EQ(wire.ok(), c.fits) << c.text;
    if (wire.ok()) {
      EXPECT_EQ(decodeDecimal(*wire, 0, 0)->toString(), parse(c.text).toString()) << c.text;
    } else {
      EXPECT_TRUE(errors::RUZE_DATA_TOO_LONG.matches(wire.error()));
    }
  }
  EXPECT_EQ(encode(parse("1e125"))[0], 0xFF);
  EXPECT_EQ(encode(parse("1e-128"))[0], 0x81);
}

TEST(DecimalTest, PrecisionAndScale) {
  // From an integer the precision bounds the digits.
  EXPECT_FALSE(VarnDecimal::newDecimal(mpz_class(12345), 4, 0).ok());
  EXPECT_TRUE(VarnDecimal::newDecimal(mpz_class(12345), 5, 0).ok());
  // Precision 0 sets no bound.
  EXPECT_TRUE(VarnDecimal::newDecimal(mpz_class(12345), 0, 0).ok());

  // A floating decimal's precision comes in bits and becomes digits; its scale becomes none.
  struct Case {
    std::int32_t bits;
    std::int32_t digits;
  };
  // These rows fit bits times 0.30103, rounded, plus one: 126 bits give 37.93, then 38, then 39,
  // and 5 bits give 1.505, then 2, then 3.
  for (Case c : {Case{126, 39}, Case{38, 12}, Case{5, 3}, Case{0, 1}}) {
    auto d = VarnDecimal::newDecimal(mpz_class(1), c.bits, VarnDecimal::kFloatingScale);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->prec(), c.digits) << c.bits;
    EXPECT_EQ(d->scale(), -1);
  }

  auto fromInt = VarnDecimal::fromInt64(-5);
  EXPECT_EQ(fromInt->prec(), 2);
  EXPECT_EQ(fromInt->scale(), 0);
  EXPECT_EQ(VarnDecimal::fromFloat64(0.5)->prec(), 53);
  EXPECT_EQ(parse("0.5").scale(), 64);
}

TEST(DecimalTest, FromTextAndFloats) {
  EXPECT_EQ(parse("  12.5\t").toString(), "12.5");
  EXPECT_EQ(parse("1.5e3").toString(), "1500");
  EXPECT_EQ(parse("-.25").toString(), "-0.25");
  EXPECT_EQ(parse("-0.0").sign(), 0);
  EXPECT_EQ(parse("0.1").toString(), "0.1");  // the shortest text, not the binary expansion
  // Forms that common number parsers accept, such as inf, nan and hexadecimal, are refused along
  // with plain garbage.
  for (std::string_view bad : {"1,5", "", "  ", "abc", "1e", "inf", "nan", "0x10", "1.2.3"}) {
    auto d = VarnDecimal::fromString(bad);
    ASSERT_FALSE(d.ok()) << bad;
    EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(d.error())) << bad;
  }
  // A 64-bit mantissa keeps about 19 digits.
  EXPECT_NE(parse("1234567890123456789012345").toString(), "1234567890123456789012345");

  EXPECT_EQ(VarnDecimal::fromFloat64(0.1)->toString(), "0.1");
  EXPECT_EQ(VarnDecimal::fromFloat64(-1e-7)->toString(), "-0.0000001");
  EXPECT_EQ(VarnDecimal::fromFloat64(1e20)->toString(), "100000000000000000000");
  EXPECT_EQ(VarnDecimal::fromFloat64(0.0)->sign(), 0);
  EXPECT_FALSE(VarnDecimal::fromFloat64(std::nan("")).ok());
  EXPECT_FALSE(VarnDecimal::fromFloat64(INFINITY).ok());
  EXPECT_EQ(VarnDecimal::fromFloat64(1e308)->weight(), 308);

  // Magnitudes no column can hold are refused when built, not when printed.
  for (std::string_view far : {"1e300000000", "1e-300000000", "1e4097", "1e-4097"}) {
    auto d = VarnDecimal::fromString(far);
    ASSERT_FALSE(d.ok()) << far;
    EXPECT_TRUE(errors::RUZE_DATA_OVERFLOW.matches(d.error())) << far;
  }
  EXPECT_EQ(parse("1e4096").weight(), 4096);
  EXPECT_EQ(parse("1e-4096").weight(), -4096);
}

TEST(DecimalTest, Conversions) {
  // The fraction is cut towards zero, so -123.45 gives -123 and not -124, and -0.5 gives 0.
  EXPECT_EQ(parse("123.45").toBigInt(), 123);
  EXPECT_EQ(parse("-123.45").toBigInt(), -123);
  EXPECT_EQ(parse("-0.5").toBigInt(), 0);
  EXPECT_EQ(parse("1200").toBigInt(), 1200);
  EXPECT_EQ(VarnDecimal::fromBigInt(power10(39))->toBigInt(), power10(39));
  EXPECT_EQ(parse("0").toBigInt(), 0);

  EXPECT_DOUBLE_EQ(parse("123.45").toFloat64(), 123.45);
  EXPECT_DOUBLE_EQ(parse("-0.015").toFloat64(), -0.015);
  EXPECT_DOUBLE_EQ(parse("1200").toFloat64(), 1200.0);
  EXPECT_EQ(parse("0").toFloat64(), 0.0);
  EXPECT_EQ(parse("0.5").toBigFloat().precision(), 64);
}

// Whatever a server sends decodes to a value or an error, never past the bytes; a value that
// encodes back decodes to the same text.
TEST(DecimalTest, DecodesAnyBytes) {
  // True only for the fatal error; a decode that succeeds or fails in another way counts as false.
  // The longest value accepted is 21 bytes, and no bytes at all are an error too.
  auto fatal = [](const Bytes& b) {
    auto d = decodeDecimal(b, 0, 0);
    return !d.ok() && errors::RUZE_FATAL_ERROR.matches(d.error());
  };
  EXPECT_TRUE(fatal({}));
  EXPECT_TRUE(fatal(Bytes(22, 0x02)));
  EXPECT_FALSE(fatal(Bytes(21, 0x02)));
  EXPECT_EQ(decodeDecimal(Bytes{0xC1}, 0, 0)->sign(), 0);
  EXPECT_EQ(decodeDecimal(Bytes{0xC1, 0x00}, 0, 0)->toString(), "0");  // no digit pair at all
  EXPECT_EQ(decodeDecimal(Bytes{0x3E, 0x66}, 0, 0)->toString(), "0");

  // Runs through the 65536 combinations of the first two bytes. The fixed 0x66 closes a negative
  // value, while in a positive one it stands where a digit pair would, as 101, more than two
  // digits can hold.
  for (int b0 = 0; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      Bytes wire{static_cast<std::uint8_t>(b0), static_cast<std::uint8_t>(b1), 0x66};
      auto d = decodeDecimal(wire, 0, 0);
      ASSERT_TRUE(d.ok());
      std::string text = d->toString();
      auto again = encodeDecimal(*d);
      // Odd bytes can decode to a value outside the range that encodeDecimal takes; such values
      // are skipped. The rest are compared as text, because different bytes can mean the same
      // value: C1 alone decodes to zero, whose normal form is 80.
      if (!again.ok()) continue;
      ASSERT_EQ(decodeDecimal(*again, 0, 0)->toString(), text) << b0 << " " << b1;
    }
  }
}

TEST(DecimalTest, ScanAndValue) {
  VarnDecimal d;
  EXPECT_FALSE(d.valid());
  EXPECT_FALSE(d.value().has_value());

  ASSERT_TRUE(d.scan(std::int16_t{-42}).ok());
  EXPECT_EQ(d.toString(), "-42");
  // The largest unsigned 64-bit value would turn negative if it went through a signed integer on
  // the way.
  ASSERT_TRUE(d.scan(std::numeric_limits<std::uint64_t>::max()).ok());
  EXPECT_EQ(d.toString(), "18446744073709551615");
  ASSERT_TRUE(d.scan(0.25f).ok());
  EXPECT_EQ(d.toString(), "0.25");
  ASSERT_TRUE(d.scan(std::string(" 7.5 ")).ok());
  EXPECT_EQ(d.toString(), "7.5");
  ASSERT_TRUE(d.scan(parse("-123.45")).ok());
  EXPECT_EQ(d.toString(), "-123.45");
  ASSERT_TRUE(d.value().has_value());
  EXPECT_EQ(d.value()->toString(), "-123.45");

  // Failures leave the destination as it was.
  Status s = d.scan("1,5");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(s.error()));
  EXPECT_EQ(d.toString(), "-123.45");
  // A bool is refused as an unsupported source rather than read as the integer 1.
  s = d.scan(true);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(errors::UNSUPPORTED_SCAN.matches(s.error()));
  s = d.scan(std::vector<std::uint8_t>{1});
  EXPECT_TRUE(errors::UNSUPPORTED_SCAN.matches(s.error()));

  ASSERT_TRUE(d.scan(std::optional<std::int64_t>(5)).ok());
  EXPECT_EQ(d.toString(), "5");
  // An empty optional acts like nullptr below: the scan succeeds and the decimal becomes null.
  ASSERT_TRUE(d.scan(std::optional<double>()).ok());
  EXPECT_FALSE(d.valid());

  ASSERT_TRUE(d.scan(nullptr).ok());
  EXPECT_FALSE(d.valid());
  // A null decimal also reports sign 0, so valid is what separates it from a real zero.
  EXPECT_EQ(d.sign(), 0);
  EXPECT_FALSE(d.value().has_value());
}

// A value of the access layer holds a decimal column as its text: scanning it keeps every digit,
// in each plain form; other texts are read as any text is, and fail the same way.
TEST(DecimalTest, ScanningAColumnsTextKeepsEveryDigit) {
  struct Case {
    std::string text;
    std::string read;
  };
  for (const Case& c :
       {Case{"9999999999999999.9999", "9999999999999999.9999"},
        Case{" -0001234567890123456789.50 ", "-1234567890123456789.5"},
        Case{"+12345678901234567890123e-3", "12345678901234567890.123"}, Case{"1.5E+2", "150"},
        Case{"-0.000", "0"}, Case{".5", "0.5"}, Case{"7.", "7"}}) {
    VarnDecimal d;
    ASSERT_TRUE(d.scan(sql::Value(c.text)).ok()) << c.text;
    EXPECT_EQ(d.toString(), c.read) << c.text;
  }
  for (const char* bad : {"1,5", ".", "-", "1e", "1e5x", "nan", ""}) {
    VarnDecimal d;
    EXPECT_FALSE(d.scan(sql::Value(std::string(bad))).ok()) << bad;
  }
  // The driver's own decimal, as an output parameter brings it, is copied whole.
  auto wire = encodeDecimalDigits(1, "1234567890123456789012345", -1);
  ASSERT_TRUE(wire.ok());
  auto wide = decodeDecimal(*wire, 0, 0);
  ASSERT_TRUE(wide.ok());
  VarnDecimal d;
  ASSERT_TRUE(d.scan(argument(*wide)).ok());
  EXPECT_EQ(d.toString(), "123456789012345678901234.5");
}

}  // namespace
}  // namespace varn::types
