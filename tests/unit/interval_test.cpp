/*
 * Checks how year-month and day-time intervals are decoded from wire bytes, parsed from SQL
 * literals, converted to another qualifier, encoded again and scanned. The larger tests are
 * tables: an input goes in, and textOf turns the result into one string that holds either the
 * printed literal or an error code. The scale word ties the parts together: it packs the kind with
 * its precisions, travels as the last word of the wire form and names the target of convertTo and
 * encode. Values built by hand skip the parser, so conversion is tested on its own.
 */
#include "varn/interval.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "driver/errors.h"

namespace varn::types {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the values as 32-bit little-endian words. The low byte goes first, so -2, which is
// 0xFFFFFFFE unsigned, comes out as FE FF FF FF. Converting to unsigned first makes the shift
// bring in zero bits for negative input.
Bytes words(std::initializer_list<std::int32_t> values) {
  Bytes out;
  for (std::int32_t v : values) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  return out;
}

// Folds success and failure into one string so a table can list both in the same column. The
// result has to be tested before the dereference, since a failed one has no value to print.
template <typename T>
std::string textOf(const Result<T>& r) {
  if (!r.ok()) return "error " + std::to_string(r.error().code());
  return r->toString();
}

// Built in the same form as the failure branch of textOf, so comparing strings compares error
// codes.
const std::string kInvalid = "error " + std::to_string(errors::RUZE_INVALID_TIME_INTERVAL.code());
const std::string kOverflow = "error " + std::to_string(errors::RUZE_INTERVAL_OVERFLOW.code());

TEST(IntervalYmTest, BytesPrintAndRoundTrip) {
  // Three words: 1 year, 2 months and the scale 0x120, which is YEAR(2) TO MONTH. They are spelled
  // out byte by byte, so this value checks byte order and packing without help from words or
  // intervalScale.
  const Bytes wire{0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x20, 0x01, 0, 0};
  auto v = newVarnIntervalYMByBytes(wire);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->toString(), "INTERVAL '01-02' YEAR(2) TO MONTH");
  // Scale 0 asks for no conversion, so the value goes out under its own qualifier and the bytes
  // must equal the input.
  EXPECT_EQ(*v->encode(0), wire);

  struct Case {
    Bytes bytes;
    std::string text;
  };
  // A negative interval carries the minus on both fields but prints one sign before the quote. A
  // field outside the qualifier is dropped: 99 months under YEAR(3) and 99 years under MONTH(2)
  // leave no trace. A kind from the other family still decodes and prints just the keyword, while
  // 11 bytes, one short of three words, is an error.
  const Case cases[] = {
      {words({-1, -2, intervalScale(kYearToMonth, 2)}), "INTERVAL -'01-02' YEAR(2) TO MONTH"},
      {words({7, 99, intervalScale(kYear, 3)}), "INTERVAL '007' YEAR(3)"},
      {words({99, 14, intervalScale(kMonth, 2)}), "INTERVAL '14' MONTH(2)"},
      {words({1, 2, intervalScale(9, 2)}), "INTERVAL "},  // a day-time kind
      {Bytes(11, 0), kInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(newVarnIntervalYMByBytes(c.bytes)), c.text);
  EXPECT_EQ(VarnIntervalYM{}.toString(), "");
}

TEST(IntervalYmTest, ParsesLiterals) {
  struct Case {
    const char* text;
    std::string printed;
    std::int32_t scale = 0;
  };
  // Without a precision the leading field takes the number of digits written, so '1-2' becomes
  // YEAR(1). A stated precision pads or limits: '12' under YEAR(3) prints 012, and '123' under
  // YEAR(2) is refused. The minus may stand before or inside the quote. Nothing after the dash
  // counts as 0 months, and 12 months is refused because the field ends at 11.
  const Case cases[] = {
      {"INTERVAL '1-2' YEAR TO MONTH", "INTERVAL '1-02' YEAR(1) TO MONTH", 0x110},
      {" interval -'1-2' year to month ", "INTERVAL -'1-02' YEAR(1) TO MONTH", 0x110},
      {"INTERVAL '-1-2' YEAR TO MONTH", "INTERVAL -'1-02' YEAR(1) TO MONTH", 0x110},
      {"INTERVAL '12' YEAR(3)", "INTERVAL '012' YEAR(3)", 0x030},
      {"INTERVAL '5' MONTH", "INTERVAL '5' MONTH(1)", 0x210},
      {"INTERVAL '3-' YEAR(2) TO MONTH", "INTERVAL '03-00' YEAR(2) TO MONTH", 0x120},
      {"INTERVAL '123-2' YEAR(2) TO MONTH", kInvalid},
      {"INTERVAL '1-12' YEAR TO MONTH", kInvalid},
      {"INTERVAL 1-2 YEAR TO MONTH", kInvalid},  // unquoted
      {"INTERVAL '1' YEAR MONTH", kInvalid},
      {"INTERVAL '1' YEAR(2", kInvalid},
      {"INTERVAL '1' YEAR()", kInvalid},
      {"INTERVAL '1' YEAR(12)", kInvalid},  // would not fit the scale word
      {"INTERVAL 'x' YEAR", kInvalid},
      {"INTERVAL '1' DAY", kInvalid},
      {"INTERVAL", kInvalid},
      {"", kInvalid},
  };
  for (const Case& c : cases) {
    auto v = newVarnIntervalYMByString(c.text);
    EXPECT_EQ(textOf(v), c.printed) << c.text;
    // A failed parse has no value to inspect, so the rows that expect kInvalid leave scale at 0
    // and it is not compared.
    if (v.ok()) {
      EXPECT_EQ(v->scaleForSvr, c.scale) << c.text;
    }
  }
  // The sign is stored on both fields, not just on the leading one, which matches the negative
  // words of the wire form.
  auto negative = newVarnIntervalYMByString("INTERVAL -'1-2' YEAR TO MONTH");
  ASSERT_TRUE(negative.ok());
  EXPECT_EQ(negative->years, -1);
  EXPECT_EQ(negative->months, -2);
}

TEST(IntervalYmTest, ConvertsToTargetQualifier) {
  // Sets the fields directly, past the parser's range checks, which is how the 12-month value at
  // the end of this test can exist. type, leadScale and scaleForSvr describe one qualifier and are
  // kept in agreement.
  auto ym = [](std::int32_t years, std::int32_t months) {
    VarnIntervalYM v;
    v.type = kYearToMonth;
    v.leadScale = 2;
    v.scaleForSvr = intervalScale(kYearToMonth, 2);
    v.years = years;
    v.months = months;
    v.valid = true;
    return v;
  };
  struct Case {
    VarnIntervalYM from;
    std::int32_t scale;
    std::string text;
  };
  // Months round to the nearest year, with half going away from zero: 1 year 6 months gives 2, its
  // negative gives -2, and 5 months gives 1. Towards MONTH the years are folded in, 2 * 12 + 3 =
  // 27. For 9 years 3 months that is 111, too wide for MONTH(2), which this type reports as an
  // invalid interval where the day-time type reports overflow.
  const Case cases[] = {
      {ym(1, 6), intervalScale(kYear, 2), "INTERVAL '02' YEAR(2)"},
      {ym(-1, -6), intervalScale(kYear, 2), "INTERVAL -'02' YEAR(2)"},
      {ym(1, 5), intervalScale(kYear, 2), "INTERVAL '01' YEAR(2)"},
      {ym(2, 3), intervalScale(kMonth, 2), "INTERVAL '27' MONTH(2)"},
      {ym(9, 3), intervalScale(kMonth, 2), kInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.from.convertTo(c.scale)), c.text);
  // Encoding with another scale converts first.
  EXPECT_EQ(*ym(2, 3).encode(intervalScale(kMonth, 3)), words({0, 27, intervalScale(kMonth, 3)}));
  // The month range is checked on encoding too, even when no conversion is asked for.
  EXPECT_FALSE(ym(1, 12).encode(0).ok());
}

TEST(IntervalDtTest, BytesPrintAndRoundTrip) {
  // Six words: days, hours, minutes, seconds, fraction and scale. The fields beyond HOUR are zero
  // here because encode writes zeros for fields the qualifier lacks, and the round trip compares
  // them.
  const Bytes wire = words({-1, -2, 0, 0, 0, intervalScale(kDayToHour, 2)});
  auto v = newVarnIntervalDTByBytes(wire);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->negative);
  EXPECT_EQ(v->toString(), "INTERVAL -'01 02' DAY(2) TO HOUR");
  EXPECT_EQ(*v->encode(0), wire);

  struct Case {
    Bytes bytes;
    std::string text;
  };
  // The fraction counts millionths of a second, so 500000 prints as .500000 at precision 6, and
  // precision 0 drops the point as well. The smallest 32-bit day count prints as 2147483648, which
  // has no positive 32-bit form, so the magnitude needs a wider type. It also shows that decoding
  // does not hold the value to the stated precision: ten digits pass under DAY(9). Six words make
  // 24 bytes, so 23 is refused.
  const Case cases[] = {
      {words({1, 2, 3, 4, 500000, intervalScale(kDayToSecond, 2, 6)}),
       "INTERVAL '01 02:03:04.500000' DAY(2) TO SECOND(6)"},
      {words({9, 2, 3, 4, 123456, intervalScale(kMinuteToSecond, 3, 2)}),
       "INTERVAL '003:04.12' MINUTE(3) TO SECOND(2)"},
      {words({0, 0, 0, 4, 0, intervalScale(kSecond, 2, 0)}), "INTERVAL '04' SECOND(2, 0)"},
      // Fields the qualifier lacks are ignored.
      {words({5, 7, 9, 9, 9, intervalScale(kHour, 2)}), "INTERVAL '07' HOUR(2)"},
      {words({std::numeric_limits<std::int32_t>::min(), 0, 0, 0, 0, intervalScale(kDay, 9)}),
       "INTERVAL -'2147483648' DAY(9)"},
      {words({1, 2, 3, 4, 5, intervalScale(1, 2)}), "INTERVAL "},
      {Bytes(23, 0), kInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(newVarnIntervalDTByBytes(c.bytes)), c.text);
  EXPECT_EQ(VarnIntervalDT{}.toString(), "");
}

TEST(IntervalDtTest, ParsesLiterals) {
  struct Case {
    const char* text;
    std::string printed;
  };
  // The defaults are 2 leading digits and 6 fraction digits. An unstated leading precision grows
  // with the text, so '100:59' gives HOUR(3), but a stated one does not, so '123.5' under
  // SECOND(2, 3) is refused. Empty brackets mean the default here, while YEAR() is an error. A
  // minus on a later field makes the whole interval negative. Fields after the first are held to
  // their range: hour 24 and minute 60 fail.
  const Case cases[] = {
      {"INTERVAL '1 2:3:4.5' DAY TO SECOND", "INTERVAL '01 02:03:04.500000' DAY(2) TO SECOND(6)"},
      {"INTERVAL '4.5' SECOND(2, 3)", "INTERVAL '04.500' SECOND(2, 3)"},
      {"INTERVAL '5:4.5' MINUTE(2) TO SECOND(3)", "INTERVAL '05:04.500' MINUTE(2) TO SECOND(3)"},
      {"interval -'3' day(4)", "INTERVAL -'0003' DAY(4)"},
      {"INTERVAL '-1 2' DAY TO HOUR", "INTERVAL -'01 02' DAY(2) TO HOUR"},
      {"INTERVAL '1 -2' DAY TO HOUR", "INTERVAL -'01 02' DAY(2) TO HOUR"},
      {"INTERVAL '100:59' HOUR TO MINUTE", "INTERVAL '100:59' HOUR(3) TO MINUTE"},
      {"INTERVAL '2:3:4' HOUR TO SECOND(0)", "INTERVAL '02:03:04' HOUR(2) TO SECOND(0)"},
      {"INTERVAL '1 2:3' DAY TO MINUTE", "INTERVAL '01 02:03' DAY(2) TO MINUTE"},
      {"INTERVAL '7' MINUTE()", "INTERVAL '07' MINUTE(2)"},
      {"INTERVAL '123.5' SECOND(2, 3)", kInvalid},
      {"INTERVAL '1 24' DAY TO HOUR", kInvalid},
      {"INTERVAL '1 2' DAY TO MINUTE", kInvalid},
      {"INTERVAL '1234567890' DAY", kInvalid},
      {"INTERVAL '1:60' HOUR TO MINUTE", kInvalid},
      {"INTERVAL '1:2' SECOND TO MINUTE", kInvalid},
      {"INTERVAL '1' YEAR", kInvalid},
      {"INTERVAL '1' DAY(x)", kInvalid},
      {"INTERVAL '1.x' SECOND", kInvalid},
      {"INTERVAL '1' DAY TO", kInvalid},
      {"INTERVAL '1 DAY", kInvalid},
      {"INTERVAL 1 DAY", kInvalid},
      {"INTERVAL '1  2' DAY TO HOUR", kInvalid},
      {"INTERVAL", kInvalid},
      {"", kInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(newVarnIntervalDTByString(c.text)), c.printed) << c.text;
  }
  auto v = newVarnIntervalDTByString("INTERVAL '1 2:3:4.5' DAY TO SECOND");
  ASSERT_TRUE(v.ok());
  // The digits after the point are scaled to six places: .5 is half a second, not 5 millionths.
  EXPECT_EQ(v->fraction, 500000);
  EXPECT_EQ(v->scaleForSvr, intervalScale(kDayToSecond, 2, 6));
}

TEST(IntervalDtTest, ConvertsAndRounds) {
  auto dt = [](std::uint8_t kind, std::int32_t secScale, std::int64_t d, std::int64_t h,
               std::int64_t m, std::int64_t s, std::int64_t f) {
    VarnIntervalDT v;
    v.type = kind;
    v.leadScale = 2;
    v.secScale = secScale;
    v.scaleForSvr = intervalScale(kind, 2, secScale);
    v.days = d;
    v.hours = h;
    v.minutes = m;
    v.seconds = s;
    v.fraction = f;
    v.valid = true;
    return v;
  };
  struct Case {
    const char* what;
    VarnIntervalDT from;
    std::int32_t scale;
    std::string text;
  };
  // Fields below the target are rounded at the half and the carry moves upwards: 23:59:30 becomes
  // minute 60, then hour 24, then 1 day 00:00. Fields above the target are folded in: 2 days 1:30
  // is 49 hours plus a half, so 50. A large leading field is split the other way: 3725 seconds is
  // 1 * 3600 + 2 * 60 + 5, or 01:02:05. The precision is checked on the result, so 10 days
  // overflow DAY(1).
  const Case cases[] = {
      {"11:59 rounds down", dt(kDayToMinute, 6, 1, 11, 59, 0, 0), intervalScale(kDay, 2),
       "INTERVAL '01' DAY(2)"},
      {"12:00 rounds up", dt(kDayToMinute, 6, 1, 12, 0, 0, 0), intervalScale(kDay, 2),
       "INTERVAL '02' DAY(2)"},
      {"25 hours", dt(kHour, 6, 0, 25, 0, 0, 0), intervalScale(kDayToHour, 2),
       "INTERVAL '01 01' DAY(2) TO HOUR"},
      {"23:30 rolls into a day", dt(kDayToMinute, 6, 0, 23, 30, 0, 0), intervalScale(kDayToHour, 2),
       "INTERVAL '01 00' DAY(2) TO HOUR"},
      {"seconds carry into days", dt(kDayToSecond, 6, 0, 23, 59, 30, 0),
       intervalScale(kDayToMinute, 2), "INTERVAL '01 00:00' DAY(2) TO MINUTE"},
      {"total hours", dt(kDayToMinute, 6, 2, 1, 30, 0, 0), intervalScale(kHour, 2),
       "INTERVAL '50' HOUR(2)"},
      {"minutes carry into the hour", dt(kDayToSecond, 6, 0, 1, 59, 45, 0),
       intervalScale(kHourToMinute, 2), "INTERVAL '02:00' HOUR(2) TO MINUTE"},
      {"total minutes", dt(kHourToSecond, 6, 0, 1, 1, 30, 0), intervalScale(kMinute, 2),
       "INTERVAL '62' MINUTE(2)"},
      {"seconds lead", dt(kSecond, 6, 0, 0, 0, 3725, 0), intervalScale(kHourToSecond, 2, 0),
       "INTERVAL '01:02:05' HOUR(2) TO SECOND(0)"},
      {"total seconds", dt(kDayToSecond, 6, 0, 1, 0, 1, 0), intervalScale(kSecond, 4, 0),
       "INTERVAL '3601' SECOND(4, 0)"},
      {"round down", dt(kMinuteToSecond, 6, 0, 0, 0, 4, 123456),
       intervalScale(kMinuteToSecond, 2, 3), "INTERVAL '00:04.123' MINUTE(2) TO SECOND(3)"},
      {"round up", dt(kMinuteToSecond, 6, 0, 0, 0, 4, 123556), intervalScale(kMinuteToSecond, 2, 3),
       "INTERVAL '00:04.124' MINUTE(2) TO SECOND(3)"},
      {"carry into the minute", dt(kMinuteToSecond, 6, 0, 0, 0, 59, 999600),
       intervalScale(kMinuteToSecond, 2, 3), "INTERVAL '01:00.000' MINUTE(2) TO SECOND(3)"},
      {"carry into the day", dt(kDayToSecond, 6, 0, 23, 59, 59, 999999),
       intervalScale(kDayToSecond, 2, 0), "INTERVAL '01 00:00:00' DAY(2) TO SECOND(0)"},
      {"ten days to DAY(1)", dt(kDay, 6, 10, 0, 0, 0, 0), intervalScale(kDay, 1), kOverflow},
      {"to a year-month kind", dt(kDay, 6, 1, 0, 0, 0, 0), intervalScale(kYear, 2), kInvalid},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.from.convertTo(c.scale)), c.text) << c.what;
  auto rounded = dt(kSecond, 6, 0, 0, 0, 4, 123456).convertTo(intervalScale(kSecond, 2, 3));
  ASSERT_TRUE(rounded.ok());
  // Rounding to 3 digits changes the stored number but not its unit: it stays in millionths,
  // 123000 and not 123.
  EXPECT_EQ(rounded->fraction, 123000);
}

TEST(IntervalDtTest, EncodesWithTargetScale) {
  auto v = newVarnIntervalDTByString("INTERVAL -'1 2:3:4.5' DAY TO SECOND");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v->encode(0), words({-1, -2, -3, -4, -500000, intervalScale(kDayToSecond, 2, 6)}));
  // 1 day 2 hours becomes 26 hours under HOUR TO MINUTE, and the 4.5 seconds round away. The slots
  // for days, seconds and fraction go out as 0.
  const Bytes hours = *v->encode(intervalScale(kHourToMinute, 2));
  EXPECT_EQ(hours, words({0, -26, -3, 0, 0, intervalScale(kHourToMinute, 2)}));
  auto back = newVarnIntervalDTByBytes(hours);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->toString(), "INTERVAL -'26:03' HOUR(2) TO MINUTE");
  EXPECT_EQ(*back->encode(0), hours);
  // A value that outgrew the 32-bit wire field.
  auto wide = newVarnIntervalDTByString("INTERVAL '999999999' DAY(9)");
  ASSERT_TRUE(wide.ok());
  // 999999999 days are 86399999913600 seconds. Those 14 digits fit the precision of 15, so the
  // failure comes from the 32-bit field and not from the precision check.
  EXPECT_TRUE(
      errors::RUZE_INTERVAL_OVERFLOW.matches(wide->encode(intervalScale(kSecond, 15, 0)).error()));
}

TEST(IntervalTest, ScansAndGivesValues) {
  VarnIntervalYM ym;
  ASSERT_TRUE(ym.scan("INTERVAL '3' MONTH").ok());
  EXPECT_EQ(ym.toString(), "INTERVAL '3' MONTH(1)");
  ASSERT_TRUE(ym.value().has_value());
  // Two kinds of failure are kept apart: an integer is a type scan does not take, while a string
  // is taken and then fails to parse.
  EXPECT_TRUE(errors::UNSUPPORTED_SCAN.matches(ym.scan(3).error()));
  EXPECT_TRUE(errors::RUZE_INVALID_TIME_INTERVAL.matches(ym.scan(std::string("3")).error()));
  EXPECT_EQ(ym.toString(), "INTERVAL '3' MONTH(1)");  // unchanged by the failures
  // An empty optional is a null. It succeeds and clears the interval held so far, so value() has
  // nothing to give.
  ASSERT_TRUE(ym.scan(std::optional<VarnIntervalYM>()).ok());
  EXPECT_FALSE(ym.value().has_value());

  VarnIntervalDT dt;
  const VarnIntervalDT hour = *newVarnIntervalDTByString("INTERVAL '1' HOUR");
  ASSERT_TRUE(dt.scan(hour).ok());
  EXPECT_EQ(dt, hour);
  // The source is refused for its type: a year-month interval does not convert to a day-time one,
  // here or in convertTo.
  EXPECT_TRUE(errors::UNSUPPORTED_SCAN.matches(dt.scan(ym).error()));
  ASSERT_TRUE(dt.scan(nullptr).ok());
  EXPECT_EQ(dt, VarnIntervalDT{});
}

}  // namespace
}  // namespace varn::types
