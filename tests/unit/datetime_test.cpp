/*
 * Checks the date-time conversions between fields, wire bytes, free-form text, integers and client
 * times. Most expectations sit in tables of literal fields or bytes, and where a conversion has an
 * inverse the test often runs it too, so the two sides have to agree. Zones are offsets in minutes
 * and come from three places: the value itself, the client or server setting, and the machine's
 * TZ. The last is state of the whole process, so tests that depend on it set it through a scoped
 * guard. Errors are compared by kind, since callers can tell an overflow from bad text or an
 * impossible conversion.
 */
#include "driver/types/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/types/type_codes.h"
#include "driver/types/varn_timestamp.h"

namespace varn::types {
namespace {

using Bytes = std::vector<std::uint8_t>;
using datetime::decode;
using datetime::encode;

// Only the type code and the mask are set; a test that needs a scale or the batch row flag sets it
// on the returned column.
Column columnOf(std::int32_t code, ColumnMask mask = ColumnMask::kNone) {
  Column column;
  column.colType = code;
  column.mask = mask;
  return column;
}

DateTimeFields fields(std::int32_t y, std::int32_t mo, std::int32_t d, std::int32_t h = 0,
                      std::int32_t mi = 0, std::int32_t s = 0, std::int32_t ns = 0,
                      std::int32_t zone = kNoZone) {
  return {y, mo, d, h, mi, s, ns, zone};
}

// Used for failure messages: the widest type and nine fraction digits show date, time, fraction
// and zone whatever type the value came from.
std::string describe(const DateTimeFields& f) {
  return datetime::defaultText(f, kDatetime2Tz, 9);
}

// Runs a test body with the machine's zone set to a POSIX TZ rule, then puts the old one back.
class MachineZone {
 public:
  explicit MachineZone(const char* rule) {
    // The old rule is copied before setenv runs, because the pointer from getenv may stop being
    // valid once the variable changes.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", rule, 1);
    ::tzset();
  }
  ~MachineZone() {
    // A variable that was not set is removed again rather than set to an empty text, which is a
    // different state. The tzset after it makes the C library take up the restored rule.
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The byte layouts both ways: encoding the fields gives the bytes, decoding gives the fields.
TEST(DateTimeTest, WireLayoutsBothWays) {
  // A date is 24 little-endian bits: 15 for the year in two's complement, 4 for the month, 5 for
  // the day. For 2024-12-31 that is 2024 + (12 << 15) + (31 << 19) = 0xFE07E8, sent as E8 07 FE. A
  // time holds 5 bits of hour, 6 of minute, 6 of second and then the fraction: microseconds in the
  // DATETIME and TIME types, nanoseconds in the DATETIME2 types. A zone adds two bytes of signed
  // minutes.
  struct Case {
    const char* what;
    std::int32_t code;
    DateTimeFields fields;
    // Equal to the value's own zone where it has one, so that encoding does not shift the clock
    // time.
    std::int32_t localZone;
    Bytes wire;
  };
  const Case cases[] = {
      {"datetime",
       kDatetime,
       fields(2024, 3, 15, 13, 45, 30, 123456000),
       0,
       {0xE8, 0x87, 0x79, 0xAD, 0xF5, 0x80, 0xC4, 0x03}},
      {"date", kDate, fields(2024, 12, 31), 0, {0xE8, 0x07, 0xFE}},
      {"date before year 1", kDate, fields(-44, 3, 15), 0, {0xD4, 0xFF, 0x79}},
      {"time with zone",
       kTimeTz,
       fields(0, 0, 0, 8, 0, 0, 0, 480),
       480,
       {0x08, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x01}},
      {"datetime2 with zone",
       kDatetime2Tz,
       fields(2024, 3, 15, 13, 45, 30, 123456789, -300),
       -300,
       {0xE8, 0x87, 0x79, 0xAD, 0xF5, 0x2A, 0x9A, 0xB7, 0x0E, 0xD4, 0xFE}},
      {"leap day", kDate, fields(2024, 2, 29), 0, {0xE8, 0x07, 0xE9}},
      {"first day", kDate, fields(-4712, 1, 1), 0, {0x98, 0xED, 0x08}},
      {"last instant",
       kDatetime,
       fields(9999, 12, 31, 23, 59, 59, 999999000),
       0,
       {0x0F, 0x27, 0xFE, 0x77, 0xDF, 0x7F, 0x84, 0x1E}},
      {"time", kTime, fields(0, 0, 0, 23, 59, 59, 1000), 0, {0x77, 0xDF, 0x03, 0x00, 0x00}},
      {"datetime with zone",
       kDatetimeTz,
       fields(2000, 1, 1, 0, 0, 0, 0, 840),
       840,
       {0xD0, 0x87, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x03}},
      {"datetime2",
       kDatetime2,
       fields(1, 1, 1, 0, 0, 0, 999999999),
       0,
       {0x01, 0x80, 0x08, 0x00, 0x00, 0xFE, 0x93, 0x35, 0x77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto wire = encode(c.fields, c.localZone, 0, columnOf(c.code));
    ASSERT_TRUE(wire.ok());
    EXPECT_EQ(*wire, c.wire);
    EXPECT_EQ(wire->size(), datetime::wireLength(c.code));

    DateTimeFields expected = c.fields;
    // The time layouts carry no date bytes, so the date decodes as zeros.
    if (c.code == kTime || c.code == kTimeTz) expected.year = expected.month = expected.day = 0;
    auto decoded = decode(c.wire, false, 0, 0, columnOf(c.code));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, expected) << describe(*decoded);
  }
}

TEST(DateTimeTest, UnknownLengthsDecodeToTheStartOfYearZero) {
  // The decoder gets no type code and goes by length alone. The known layouts take 3, 5 and 7 to
  // 11 bytes, so these lengths match none of them.
  for (std::size_t length : {0, 1, 4, 6, 12}) {
    SCOPED_TRACE(length);
    const Bytes wire(length, 0xFF);
    const DateTimeFields f = datetime::varndtDecodeFast(wire);
    EXPECT_EQ(f, fields(0, 0, 0));
    const ClientTime time = datetime::toTimeFromDT(f, 60);
    // Month 0 and day 0 count as January 1 on the way through the client time, and the missing
    // zone takes the fallback of 60 minutes.
    EXPECT_EQ(datetime::toDTFromTime(time), fields(0, 1, 1, 0, 0, 0, 0, 60));
  }
}

// Values stored in the server's zone (+08:00) and read in the client's (UTC) cross day, month and
// year boundaries backwards, February of a leap year included.
TEST(DateTimeTest, LocalTimeZoneColumnsShiftIntoTheClientZone) {
  struct Case {
    DateTimeFields stored;
    DateTimeFields shown;
  };
  const Case cases[] = {
      {fields(2024, 3, 1, 2, 0, 0), fields(2024, 2, 29, 18, 0, 0, 0, 0)},
      {fields(2024, 1, 1, 0, 30, 0), fields(2023, 12, 31, 16, 30, 0, 0, 0)},
      {fields(2023, 5, 1, 3, 0, 0), fields(2023, 4, 30, 19, 0, 0, 0, 0)},
      {fields(2023, 3, 1, 7, 59, 59, 5000), fields(2023, 2, 28, 23, 59, 59, 5000, 0)},
  };
  const Column local = columnOf(kDatetime, ColumnMask::kLocalTimeZone);
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.stored));
    // The column here has no mask and the fields have no zone, so the server's clock time is
    // written unshifted. Only the masked column used below moves the value between the zones:
    // 02:00 at +08:00 on March 1, 2024 is 18:00 UTC on February 29.
    auto wire = encode(c.stored, 0, 480, columnOf(kDatetime));
    ASSERT_TRUE(wire.ok());
    auto shown = decode(*wire, false, 0, 480, local);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(*shown, c.shown) << describe(*shown);

    // Sending the shown value back to the column stores the original.
    auto back = encode(c.shown, 0, 480, local);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, *wire);
  }
}

TEST(DateTimeTest, ZoneShiftWithoutEffect) {
  const DateTimeFields start = fields(2024, 1, 1, 0, 30, 0, 0, 60);
  // A shift needs two known and different zones. With equal zones, or kNoZone on either side, both
  // the clock time and the zone field stay as they are.
  for (auto [from, to] : {std::pair{60, 60}, std::pair{kNoZone, 60}, std::pair{60, kNoZone}}) {
    DateTimeFields f = start;
    datetime::transformTZ(f, from, to);
    EXPECT_EQ(f, start);
  }
}

TEST(DateTimeTest, CalendarSteps) {
  struct Case {
    const char* what;
    DateTimeFields start;
    std::int64_t minutes;
    DateTimeFields end;
  };
  // Years are counted with a year 0 between -1 and 1, so one minute before year 1 is the last
  // minute of year 0. Going forty days back from March 10, 2024 passes the 29 days of February and
  // ends on January 30.
  const Case cases[] = {
      {"into a leap day", fields(2024, 3, 1, 0, 0), -1, fields(2024, 2, 29, 23, 59)},
      {"no leap day in 1900", fields(1900, 3, 1, 0, 0), -1, fields(1900, 2, 28, 23, 59)},
      {"leap day in 2000", fields(2000, 2, 28, 23, 0), 60, fields(2000, 2, 29, 0, 0)},
      {"over a year end", fields(2023, 12, 31, 23, 0), 120, fields(2024, 1, 1, 1, 0)},
      {"back over year 1", fields(1, 1, 1, 0, 0), -1, fields(0, 12, 31, 23, 59)},
      {"back over year 0", fields(0, 1, 1, 0, 0), -1, fields(-1, 12, 31, 23, 59)},
      {"forty days back", fields(2024, 3, 10, 12, 0), -40 * 1440, fields(2024, 1, 30, 12, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DateTimeFields f = c.start;
    datetime::addMinute(f, c.minutes);
    EXPECT_EQ(f, c.end) << describe(f);
  }

  // A day the new month does not have is pulled back to its last day, not carried over: January 31
  // plus one month is February 28.
  DateTimeFields endOfJanuary = fields(2023, 1, 31);
  datetime::addMonth(endOfJanuary, 1);
  EXPECT_EQ(endOfJanuary, fields(2023, 2, 28));
  DateTimeFields january = fields(2024, 1, 15);
  datetime::addMonth(january, -1);
  EXPECT_EQ(january, fields(2023, 12, 15));
}

TEST(DateTimeTest, CheckDate) {
  struct Case {
    std::int64_t y, m, d;
    bool valid;
  };
  // The range runs from -4712-01-01 to 9999-12-31. Leap years follow the Gregorian rule
  // throughout, before year 1 as well, so -4 has a February 29 and 1900 does not.
  const Case cases[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false},   {1900, 2, 29, false}, {2000, 2, 29, true},
      {-4712, 1, 1, true},  {-4713, 12, 31, false}, {9999, 12, 31, true}, {10000, 1, 1, false},
      {2024, 4, 31, false}, {2024, 13, 1, false},   {2024, 1, 0, false},  {-4, 2, 29, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(datetime::checkDate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(DateTimeTest, EncodeKeepsYearsInRange) {
  for (std::int32_t year : {-4712, 9999}) {
    EXPECT_TRUE(encode(fields(year, 6, 1), 0, 0, columnOf(kDate)).ok()) << year;
  }
  for (std::int32_t year : {-4713, 10000}) {
    auto wire = encode(fields(year, 6, 1), 0, 0, columnOf(kDate));
    ASSERT_FALSE(wire.ok()) << year;
    EXPECT_TRUE(errors::RUZE_DATETIME_OVERFLOW.matches(wire.error()));
  }
  // The shift into the client's zone happens first: one minute past the end overflows.
  auto shifted = encode(fields(9999, 12, 31, 23, 59, 0, 0, -60), 0, 0, columnOf(kDatetime));
  // At +00:00, 23:59 at -01:00 is already 00:59 on January 1 of year 10000.
  ASSERT_FALSE(shifted.ok());
  EXPECT_TRUE(errors::RUZE_DATETIME_OVERFLOW.matches(shifted.error()));
  // A code that is no date-time type gives nothing.
  auto none = encode(fields(2024, 1, 1), 0, 0, columnOf(kInt));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(DateTimeTest, FreeFormTextAccepted) {
  struct Case {
    const char* text;
    std::int32_t code;
    DateTimeFields fields;
  };
  // The type comes from the parts found: a date, a time or both, each with or without a zone. A
  // time alone gets the date 1900-01-01. A leading minus is the sign of the year, and a zone
  // number without sign counts as hours east, so 8 is 480 minutes. Zones reach from -12:59 (-779)
  // to +14:00 (840).
  const Case cases[] = {
      {"2024-01-02", kDate, fields(2024, 1, 2)},
      {"10:20:30", kTime, fields(1900, 1, 1, 10, 20, 30)},
      {"2024/1/2 10:20:30.5", kDatetime, fields(2024, 1, 2, 10, 20, 30, 500000000)},
      {"2024.01.02 10:20:30.25", kDatetime, fields(2024, 1, 2, 10, 20, 30, 250000000)},
      {"2024-01-02 10:20:30 +08:00", kDatetimeTz, fields(2024, 1, 2, 10, 20, 30, 0, 480)},
      {"10:20:30 -05:30", kTimeTz, fields(1900, 1, 1, 10, 20, 30, 0, -330)},
      {"-44-03-15", kDate, fields(-44, 3, 15)},
      {"  2024-02-29 23:59:59.123456789 ", kDatetime, fields(2024, 2, 29, 23, 59, 59, 123456789)},
      {"2024-01-02 10:20:30 +8", kDatetimeTz, fields(2024, 1, 2, 10, 20, 30, 0, 480)},
      {"2024-01-02 10:20:30 8", kDatetimeTz, fields(2024, 1, 2, 10, 20, 30, 0, 480)},
      {"10:20:30 +14:00", kTimeTz, fields(1900, 1, 1, 10, 20, 30, 0, 840)},
      {"10:20:30 -12:59", kTimeTz, fields(1900, 1, 1, 10, 20, 30, 0, -779)},
      {"-4712-01-01", kDate, fields(-4712, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DateTimeFields f;
    auto code = datetime::toDTFromString(c.text, f);
    ASSERT_TRUE(code.ok()) << code.error().message();
    EXPECT_EQ(*code, c.code);
    EXPECT_EQ(f, c.fields) << describe(f);
  }
}

TEST(DateTimeTest, FreeFormTextRejected) {
  const char* const cases[] = {
      "2024-02-30",
      "2024-01",
      "2024-01-02T10:20:30",
      "2024-01-02  10:20:30",
      "10:20",
      "10:20:30.",
      "10:20:30.1234567890",
      "10:20:30.x5",
      "24:00:00",
      "10:60:00",
      "10:20:30 +14:01",
      "10:20:30 -13:00",
      "10:20:30 +1:2:3",
      "   ",
      "",
      "-4713-12-31",
      "2024-01-02 10:20:30 +1093",  // would wrap to +00:44 in 16 bits
      "-2024-01-02x",
      "2024-x-02",
      "a b c d",
      "-",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The destination starts with a different nonzero value in each field, so even a partial write
    // by a failed parse would be seen.
    DateTimeFields f = fields(1, 2, 3, 4, 5, 6, 7, 8);
    auto code = datetime::toDTFromString(text, f);
    ASSERT_FALSE(code.ok());
    EXPECT_TRUE(errors::RUZE_INVALID_DATETIME_FORMAT.matches(code.error()));
    EXPECT_EQ(f, fields(1, 2, 3, 4, 5, 6, 7, 8));  // untouched
  }
  DateTimeFields f;
  auto badNumber = datetime::toDTFromString("2024-ab-01", f);
  ASSERT_FALSE(badNumber.ok());
  EXPECT_EQ(badNumber.error().detail(), "\nparsing \"ab\": invalid syntax");
}

TEST(DateTimeTest, TextToTime) {
  // Unreadable text is no error here: it gives January 1 of year 0 in UTC, and the fallback zone
  // of 480 is not applied.
  const ClientTime yearZero = datetime::toTimeFromString("no date at all", 480);
  EXPECT_EQ(yearZero, (ClientTime{-62167219200, 0, 0}));

  const ClientTime zoned = datetime::toTimeFromString("2024-01-02 10:20:30 +08:00", 0);
  // A zone in the text wins over the fallback: 10:20:30 at +08:00 is 02:20:30 UTC. Without one the
  // fallback counts, so below the same clock time at -01:00 is 11:20:30 UTC, nine hours later.
  EXPECT_EQ(zoned, (ClientTime{1704162030, 0, 480}));
  const ClientTime unzoned = datetime::toTimeFromString("2024-01-02 10:20:30", -60);
  EXPECT_EQ(unzoned, (ClientTime{1704194430, 0, -60}));
}

TEST(DateTimeTest, FieldsAndTimesRoundTrip) {
  const DateTimeFields cases[] = {
      fields(-44, 3, 15, 12, 0, 0, 0, 0),
      fields(-4712, 1, 1, 0, 0, 0, 0, -779),
      fields(9999, 12, 31, 23, 59, 59, 999999999, 840),
      fields(2024, 2, 29, 6, 7, 8, 9, 330),
      fields(1600, 2, 29, 0, 0, 0, 0, 0),
  };
  for (const DateTimeFields& f : cases) {
    SCOPED_TRACE(describe(f));
    EXPECT_EQ(datetime::toDTFromTime(datetime::toTimeFromDT(f, 0)), f);
  }
  // Out-of-range days roll over: February 30 is March 1 in a leap year, March 2 otherwise.
  EXPECT_EQ(datetime::toDTFromTime(datetime::toTimeFromDT(fields(2024, 2, 30), 0)),
            fields(2024, 3, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(datetime::toDTFromTime(datetime::toTimeFromDT(fields(2023, 2, 30), 0)),
            fields(2023, 3, 2, 0, 0, 0, 0, 0));
}

// The access layer's time keeps an instant the same way; the client time converts both ways.
struct AccessLayerTime {
  std::int64_t unixSeconds = 0;
  std::int32_t nanos = 0;
  std::int32_t offsetMinutes = 0;
};

TEST(DateTimeTest, ClientTimeConvertsToTimeRecords) {
  // The instant is the local time minus the offset. -210863520000 is that midnight in UTC, and at
  // -779 minutes the same clock time comes 779 * 60 = 46740 seconds later.
  const ClientTime time{-210863520000 + 779 * 60, 5, -779};  // -4712-01-01T00:00-12:59
  const auto other = time.to<AccessLayerTime>();
  EXPECT_EQ(other.unixSeconds, time.unixSeconds);
  EXPECT_EQ(other.nanos, 5);
  EXPECT_EQ(other.offsetMinutes, -779);
  EXPECT_EQ(ClientTime::from(other), time);
  EXPECT_EQ(datetime::toDTFromTime(time), fields(-4712, 1, 1, 0, 0, 0, 5, -779));
}

TEST(DateTimeTest, BatchRowFormat) {
  // Twelve bytes mean microseconds: a two-byte year, one byte each for month, day, hour, minute
  // and second, three bytes of fraction (0x01E240 = 123456) and two of zone (0x01E0 = 480).
  const Bytes micros = {0xE8, 0x07, 2, 29, 13, 45, 30, 0x40, 0xE2, 0x01, 0xE0, 0x01};
  auto f = datetime::varndtDecodeBdta(micros);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, fields(2024, 2, 29, 13, 45, 30, 123456000, 480));

  // Thirteen bytes mean nanoseconds. The low three bytes of the fraction keep their place and the
  // high one comes last, behind the zone: 15 CD 5B and 07 join to 0x075BCD15 = 123456789.
  const Bytes nanos = {0x2C, 0xFF, 3, 15, 0, 0, 0, 0x15, 0xCD, 0x5B, 0x00, 0x00, 0x07};
  f = datetime::varndtDecodeBdta(nanos);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f, fields(-212, 3, 15, 0, 0, 0, 123456789, 0));

  Column column = columnOf(kDatetime);
  column.isBdta = true;
  // Eleven bytes are too short for either batch layout and must give an error, although they would
  // be a valid length for the other decoder.
  auto shortValue = decode(Bytes(11, 0), true, 0, 0, column);
  ASSERT_FALSE(shortValue.ok());
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(shortValue.error()));
}

TEST(DateTimeTest, IntegersToDates) {
  SessionSettings utc;
  {
    // Each guard ends with its block, so the zone is restored before the next one is set.
    MachineZone zone("UTC0");
    auto wire = datetime::toDate(45000, utc, columnOf(kDate));
    ASSERT_TRUE(wire.ok());
    // The count of days starts at 1900-01-01 00:00 at +08:00, which is 16:00 UTC on the day
    // before. 45000 days later it is March 17 at +08:00, as checked below, but still March 16 in
    // UTC.
    EXPECT_EQ(datetime::varndtDecodeFast(*wire), fields(2023, 3, 16));
  }
  {
    // POSIX rules count offsets westwards, so CST-8 is eight hours east of UTC, or +08:00.
    MachineZone zone("CST-8");
    SessionSettings east;
    east.localTimezone = 480;
    auto wire = datetime::toDate(45000, east, columnOf(kDate));
    ASSERT_TRUE(wire.ok());
    EXPECT_EQ(datetime::varndtDecodeFast(*wire), fields(2023, 3, 17));

    // DATETIME counts seconds from 1900-01-01 00:00:00 at +08:00.
    auto start = datetime::toDate(0, east, columnOf(kDatetime));
    ASSERT_TRUE(start.ok());
    EXPECT_EQ(datetime::varndtDecodeFast(*start), fields(1900, 1, 1));
  }

  MachineZone zone("UTC0");
  struct Limit {
    std::int32_t code;
    std::int64_t last;
  };
  // The limits are the same span in two units: 2958463 days lead from 1900-01-01 to 9999-12-31,
  // and times 86400 they make 255611203200 seconds.
  for (const Limit& limit :
       {Limit{kDate, 2958463}, Limit{kDatetime, 255611203200}, Limit{kDatetime2, 255611203200}}) {
    SCOPED_TRACE(limit.code);
    EXPECT_TRUE(datetime::toDate(limit.last, utc, columnOf(limit.code)).ok());
    auto over = datetime::toDate(limit.last + 1, utc, columnOf(limit.code));
    ASSERT_FALSE(over.ok());
    EXPECT_TRUE(errors::RUZE_DATETIME_OVERFLOW.matches(over.error()));
    // The smallest 64-bit count has to be reported as an overflow rather than wrap into a
    // plausible date.
    auto under =
        datetime::toDate(std::numeric_limits<std::int64_t>::min(), utc, columnOf(limit.code));
    ASSERT_FALSE(under.ok());
    EXPECT_TRUE(errors::RUZE_DATETIME_OVERFLOW.matches(under.error()));
  }
  // For TIME the integer is the seconds since midnight.
  auto time = datetime::toDate(3600 * 5 + 7, utc, columnOf(kTime));
  ASSERT_TRUE(time.ok());
  EXPECT_EQ(datetime::varndtDecodeFast(*time), fields(0, 0, 0, 5, 0, 7));
  auto zoned = datetime::toDate(0, utc, columnOf(kTimeTz));
  ASSERT_FALSE(zoned.ok());
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(zoned.error()));
}

TEST(DateTimeTest, TextsTakeTheTargetColumnsLayout) {
  // The two session zones differ, so the results show which one was applied.
  SessionSettings session;
  session.localTimezone = 480;
  session.dbTimezone = 60;
  auto wire = datetime::encodeByString("2024-01-02", session, columnOf(kDatetime));
  ASSERT_TRUE(wire.ok());
  EXPECT_EQ(datetime::varndtDecodeFast(*wire), fields(2024, 1, 2));
  // A zoned text comes into the client's zone; a zoned column without zone gets the server's.
  wire = datetime::encodeByString("2024-01-02 10:00:00 +00:00", session, columnOf(kDatetimeTz));
  ASSERT_TRUE(wire.ok());
  EXPECT_EQ(datetime::varndtDecodeFast(*wire), fields(2024, 1, 2, 18, 0, 0, 0, 480));
  wire = datetime::encodeByString("2024-01-02 10:00:00", session, columnOf(kDatetimeTz));
  ASSERT_TRUE(wire.ok());
  EXPECT_EQ(datetime::varndtDecodeFast(*wire), fields(2024, 1, 2, 10, 0, 0, 0, 60));

  auto bad = datetime::encodeByString("2024-13-01", session, columnOf(kDate));
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_DATETIME_FORMAT.matches(bad.error()));

  // A client time at -05:00 bound to DATETIME is written in the client's zone.
  wire =
      datetime::encodeByTime(ClientTime{1704162030, 250000000, -300}, session, columnOf(kDatetime));
  ASSERT_TRUE(wire.ok());
  EXPECT_EQ(datetime::varndtDecodeFast(*wire), fields(2024, 1, 2, 10, 20, 30, 250000000));
}

TEST(DateTimeTest, TimestampReadsAtTheMachinesOffset) {
  SessionSettings session;
  session.localTimezone = 480;  // the session's zone does not matter to toTime
  session.patterns.formatTimestamp = "YYYY-MM-DD HH24:MI:SS";
  Column column = columnOf(kDatetime);
  column.scale = 6;
  const Bytes wire = {0xE8, 0x87, 0x79, 0xAD, 0xF5, 0x80, 0xC4, 0x03};
  auto ts = newVarnTimestampFromBytes(wire, session, column);
  ASSERT_TRUE(ts.ok());
  EXPECT_TRUE(ts->valid);
  EXPECT_EQ(ts->dtype, kDatetime);
  EXPECT_EQ(ts->scale, 6);
  EXPECT_EQ(ts->oracleFormatPattern, "YYYY-MM-DD HH24:MI:SS");
  {
    // The same timestamp object is read in both blocks, so the offset has to be looked up when
    // toTime is called, not when the object is built. The clock time stays 13:45:30; eight hours
    // further east it is an instant 28800 seconds earlier.
    MachineZone zone("UTC0");
    EXPECT_EQ(ts->toTime(), (ClientTime{1710510330, 123456000, 0}));
  }
  {
    MachineZone zone("CST-8");
    EXPECT_EQ(ts->toTime(), (ClientTime{1710510330 - 8 * 3600, 123456000, 480}));
  }
}

}  // namespace
}  // namespace varn::types
