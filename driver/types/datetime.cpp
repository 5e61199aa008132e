/*
 * Converts date-time values between wire bytes, a field record, client times, text and integers.
 * Reading goes from bytes through decode into the fields, and from there to a client time or text.
 * Writing runs the other way: text, a client time or an integer first becomes fields, and encode
 * then shifts the zone, checks the year and packs the bits. The bit helpers, the calendar steps
 * and the floor arithmetic are shared by both directions. Nothing is kept between calls, though
 * the integer conversions read the machine's zone.
 */
#include "driver/types/datetime.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "driver/errors.h"
#include "driver/types/type_codes.h"
#include "driver/util/little_endian.h"
#include "driver/util/strings.h"

namespace varn::types::datetime {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// The Gregorian calendar repeats after 400 years: 400 * 365 days plus 97 leap days.
constexpr std::int64_t kDaysPer400Years = 146097;
// 1900-01-01 00:00:00 at +08:00, the origin of the integer forms.
constexpr std::int64_t kIntegerEpoch = -2'209'017'600;
// The day number of 9999-12-31 counted from 1900-01-01; kMaxDatetimeSeconds is this number times
// 86400.
constexpr std::int64_t kMaxDateDays = 2'958'463;
constexpr std::int64_t kMaxDatetimeSeconds = 255'611'203'200;
// Far enough back that the year is before -4712 whatever the zone: such integers overflow
// without risking arithmetic overflow on the way.
constexpr std::int64_t kMinDateDays = -3'000'000;
constexpr std::int64_t kMinDatetimeSeconds = -300'000'000'000;

// Twenty bits hold up to 1,048,575, enough for 999,999 microseconds; the thirty bits of kNanosMask
// hold up to 1,073,741,823, enough for 999,999,999 nanoseconds.
constexpr std::uint64_t kMicrosMask = (1u << 20) - 1;
constexpr std::uint64_t kNanosMask = (1u << 30) - 1;

// Rounds toward minus infinity where C++ division rounds toward zero, so instants before the epoch
// land in the right day: -1 / 86400 is 0, but floorDiv(-1, 86400) is -1. `b` must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// For a positive `b` the result lies in 0 to b - 1, also for negative `a`: floorMod(-1, 86400) is
// 86399, the last second of the previous day.
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
  return a - floorDiv(a, b) * b;
}

// Pins a value to the nearest 32-bit limit instead of wrapping, so an absurdly distant year stays
// outside kMinYear to kMaxYear and is still caught by the range checks.
std::int32_t saturate32(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Days since the epoch of the first of `month` (1-12) of any year. Whole 400-year cycles are
// taken out first, so the calendar types only ever see years 0 to 399.
std::int64_t daysFromCivil(std::int64_t year, unsigned month) {
  using namespace std::chrono;
  // Floor division keeps the year within the cycle non-negative: -4712 gives cycle -12 and year
  // 88, and the result is moved back by 12 * 146097 days.
  const std::int64_t cycles = floorDiv(year, 400);
  const int inCycle = static_cast<int>(year - cycles * 400);
  const sys_days first{std::chrono::year{inCycle} / std::chrono::month{month} / 1};
  return first.time_since_epoch().count() + cycles * kDaysPer400Years;
}

// The calendar reading of an instant at a fixed offset in seconds.
DateTimeFields fieldsAt(std::int64_t unixSeconds, std::int64_t nanos, std::int64_t offsetSeconds) {
  using namespace std::chrono;
  // Days are split off first, so the offset and the nanosecond carry are added to a second of the
  // day rather than to the full count.
  std::int64_t days = floorDiv(unixSeconds, kSecondsPerDay);
  std::int64_t rest =
      unixSeconds - days * kSecondsPerDay + offsetSeconds + floorDiv(nanos, kNanosPerSecond);
  // The offset may push the time of day below 0 or past 86399. Instant 0 at -3600 gives -3600
  // here, which becomes day -1 and second 82800: 1969-12-31 23:00:00.
  days += floorDiv(rest, kSecondsPerDay);
  rest = floorMod(rest, kSecondsPerDay);
  // Reduces the day to 0 to 146096, which is 1970-01-01 to 2369-12-31, so the calendar type gets a
  // year it can represent; the cycles are added back to the year below.
  const std::int64_t cycles = floorDiv(days, kDaysPer400Years);
  const year_month_day ymd{sys_days{std::chrono::days{days - cycles * kDaysPer400Years}}};
  DateTimeFields f;
  f.year = saturate32(static_cast<int>(ymd.year()) + cycles * 400);
  f.month = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
  f.day = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
  f.hour = static_cast<std::int32_t>(rest / 3600);
  f.minute = static_cast<std::int32_t>(rest % 3600 / 60);
  f.second = static_cast<std::int32_t>(rest % 60);
  f.nanos = static_cast<std::int32_t>(floorMod(nanos, kNanosPerSecond));
  // The clock fields use the offset to the second, while the zone holds whole minutes: 29143
  // seconds gives zone 485.
  f.zone = saturate32(offsetSeconds / 60);
  return f;
}

// Gathers `width` bytes into one integer, the first byte lowest. The caller guarantees that `at +
// width` lies within `bytes` and that `width` is at most 8; neither is checked.
std::uint64_t loadBits(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < width; ++i) bits |= std::uint64_t{bytes[at + i]} << (8 * i);
  return bits;
}

// The inverse of loadBits: appends the low `width` bytes, lowest first, and drops higher bits.
void storeBits(std::vector<std::uint8_t>& out, std::uint64_t bits, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void readDate(std::span<const std::uint8_t> bytes, DateTimeFields& f) {
  const std::uint64_t bits = loadBits(bytes, 0, 3);
  const auto year = static_cast<std::int32_t>(bits & 0x7FFF);
  // Valid years end at 9999, so a larger raw value stands for a negative year: 32724 - 32768 is
  // -44.
  f.year = year > kMaxYear ? year - 0x8000 : year;
  f.month = static_cast<std::int32_t>((bits >> 15) & 0xF);
  f.day = static_cast<std::int32_t>((bits >> 19) & 0x1F);
}

// `withNanos` decides both the byte count and the unit of the fraction. Whichever was stored, the
// fields hold nanoseconds, so microseconds are multiplied by 1000.
void readTime(std::span<const std::uint8_t> bytes, std::size_t at, bool withNanos,
              DateTimeFields& f) {
  const std::uint64_t bits = loadBits(bytes, at, withNanos ? 6 : 5);
  f.hour = static_cast<std::int32_t>(bits & 0x1F);
  f.minute = static_cast<std::int32_t>((bits >> 5) & 0x3F);
  f.second = static_cast<std::int32_t>((bits >> 11) & 0x3F);
  const std::uint64_t fraction = (bits >> 17) & (withNanos ? kNanosMask : kMicrosMask);
  f.nanos = static_cast<std::int32_t>(withNanos ? fraction : fraction * 1000);
}

void readZone(std::span<const std::uint8_t> bytes, std::size_t at, DateTimeFields& f) {
  f.zone = protocol::loadLittleEndian<std::int16_t>(bytes.data() + at);
}

// Each field is masked to its width so that an out-of-range value cannot spill into its neighbour.
// 2024-03-15 packs as 2024 | 3 << 15 | 15 << 19 = 0x7987E8 and goes out as E8 87 79.
void writeDate(std::vector<std::uint8_t>& out, const DateTimeFields& f) {
  const std::uint64_t year = static_cast<std::uint64_t>(f.year < 0 ? f.year + 0x8000 : f.year);
  storeBits(
      out,
      (year & 0x7FFF) | (std::uint64_t(f.month) & 0xF) << 15 | (std::uint64_t(f.day) & 0x1F) << 19,
      3);
}

void writeTime(std::vector<std::uint8_t>& out, const DateTimeFields& f, bool withNanos) {
  // Microsecond layouts cut the fraction and do not round it: 123456789 nanoseconds is stored as
  // 123456, so a rounding carry into the seconds cannot arise.
  const std::uint64_t fraction =
      withNanos ? std::uint64_t(f.nanos) & kNanosMask : std::uint64_t(f.nanos / 1000) & kMicrosMask;
  storeBits(out,
            (std::uint64_t(f.hour) & 0x1F) | (std::uint64_t(f.minute) & 0x3F) << 5 |
                (std::uint64_t(f.second) & 0x3F) << 11 | fraction << 17,
            withNanos ? 6 : 5);
}

// The 16-bit cast gives a negative zone its two's-complement form, which readZone reads back as
// signed: -300 becomes 0xFED4, written as D4 FE.
void writeZone(std::vector<std::uint8_t>& out, std::int32_t zone) {
  storeBits(out, static_cast<std::uint16_t>(zone), 2);
}

Error formatError(std::string detail = {}) {
  return errors::RUZE_INVALID_DATETIME_FORMAT.raise(std::move(detail));
}

// A whole-text signed decimal within [min, max]; a failure carries the parser's reason.
Result<std::int64_t> parseNumber(std::string_view text, std::int64_t min, std::int64_t max) {
  std::string_view digits = text;
  // std::from_chars accepts a minus sign but no plus sign, so one leading plus is taken off here.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Syntax is tested before range. For a number too large for 64 bits the parser still stops after
  // the last digit, so trailing characters are reported as invalid syntax and a purely numeric
  // text as out of range.
  if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
    return formatError(fmt::format("\nparsing \"{}\": invalid syntax", text));
  }
  if (ec == std::errc::result_out_of_range || value < min || value > max) {
    return formatError(fmt::format("\nparsing \"{}\": value out of range", text));
  }
  return value;
}

Result<std::int64_t> parseInt32(std::string_view text) {
  return parseNumber(text, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max());
}

Result<std::int64_t> parseInt16(std::string_view text) {
  return parseNumber(text, std::numeric_limits<std::int16_t>::min(),
                     std::numeric_limits<std::int16_t>::max());
}

// A date part holds no ':' after its first character.
bool looksLikeDate(std::string_view part) {
  return part.find(':', 1) == std::string_view::npos;
}

Status parseDate(std::string_view part, bool negativeYear, DateTimeFields& f) {
  std::size_t first = std::string_view::npos;
  char separator = 0;
  // The candidates are tried in this order over the whole part, and the one found must separate
  // both pairs of fields: "2024-03/15" has no second '-' and fails.
  for (char candidate : {'-', '.', '/'}) {
    first = part.find(candidate);
    if (first != std::string_view::npos) {
      separator = candidate;
      break;
    }
  }
  // Position 0 would mean an empty year. The sign of a negative year never reaches this point as
  // text; toDTFromString removes it and passes `negativeYear`.
  if (first == std::string_view::npos || first == 0) return formatError();
  const std::size_t second = part.find(separator, first + 1);
  if (second == std::string_view::npos || second == first + 1 || second + 1 == part.size()) {
    return formatError();
  }
  VARN_ASSIGN_OR_RETURN(std::int64_t year, parseInt32(part.substr(0, first)));
  VARN_ASSIGN_OR_RETURN(std::int64_t month, parseInt32(part.substr(first + 1, second - first - 1)));
  VARN_ASSIGN_OR_RETURN(std::int64_t day, parseInt32(part.substr(second + 1)));
  // The sign goes on before the range check because the limits are not symmetric: 5000 is a valid
  // year, -5000 is not.
  if (negativeYear) year = -year;
  if (!checkDate(year, month, day)) return formatError();
  f.year = static_cast<std::int32_t>(year);
  f.month = static_cast<std::int32_t>(month);
  f.day = static_cast<std::int32_t>(day);
  return okStatus();
}

Status parseTime(std::string_view part, DateTimeFields& f) {
  const std::size_t first = part.find(':');
  if (first == std::string_view::npos) return formatError();
  const std::size_t second = part.find(':', first + 1);
  if (second == std::string_view::npos || second + 1 == part.size()) return formatError();
  std::string_view secondText = part.substr(second + 1);
  std::int64_t nanos = 0;
  if (const std::size_t point = secondText.find('.'); point != std::string_view::npos) {
    const std::string_view fraction = secondText.substr(point + 1);
    // Only the first character needs a test here, to keep out a sign that parseInt32 would accept;
    // other stray characters fail in the parse below.
    if (fraction.empty() || fraction.size() > 9 || fraction.front() < '0' ||
        fraction.front() > '9') {
      return formatError();
    }
    // Padding on the right turns the fraction into nanoseconds: ".5" becomes "500000000". Nine
    // digits are at most 999,999,999, which fits 32 bits.
    std::string padded(fraction);
    padded.resize(9, '0');
    VARN_ASSIGN_OR_RETURN(nanos, parseInt32(padded));
    secondText = secondText.substr(0, point);
  }
  VARN_ASSIGN_OR_RETURN(std::int64_t hours, parseInt32(part.substr(0, first)));
  VARN_ASSIGN_OR_RETURN(std::int64_t minutes,
                        parseInt32(part.substr(first + 1, second - first - 1)));
  VARN_ASSIGN_OR_RETURN(std::int64_t seconds, parseInt32(secondText));
  // Second 60 is rejected, so a leap second cannot be entered as text.
  if (hours < 0 || hours >= 24 || minutes < 0 || minutes >= 60 || seconds < 0 || seconds >= 60 ||
      nanos < 0) {
    return formatError();
  }
  f.hour = static_cast<std::int32_t>(hours);
  f.minute = static_cast<std::int32_t>(minutes);
  f.second = static_cast<std::int32_t>(seconds);
  f.nanos = static_cast<std::int32_t>(nanos);
  return okStatus();
}

Status parseZone(std::string_view part, DateTimeFields& f) {
  // The sign belongs to hours and minutes together, so it is set aside and applied to their sum:
  // "-05:30" gives -(5 * 60 + 30) = -330. Left on the hours, it would give -270.
  const bool negative = !part.empty() && part.front() == '-';
  if (!part.empty() && (part.front() == '-' || part.front() == '+')) part.remove_prefix(1);
  const std::vector<std::string_view> pieces = split(trim(part), ':');
  if (pieces.size() > 2) return formatError();
  VARN_ASSIGN_OR_RETURN(std::int64_t hours, parseInt16(trim(pieces[0])));
  std::int64_t minutes = 0;
  if (pieces.size() == 2) {
    VARN_ASSIGN_OR_RETURN(minutes, parseInt16(trim(pieces[1])));
  }
  // Kept wide: folding the sum into 16 bits would let "+1093" wrap to 44 minutes.
  std::int64_t zone = hours * 60 + minutes;
  if (zone < 0) return formatError();
  // Negated before the range check, since the limits differ by direction: 840 is accepted, -840 is
  // not.
  if (negative) zone = -zone;
  if (zone < kMinZoneMinutes || zone > kMaxZoneMinutes) return formatError();
  f.zone = static_cast<std::int32_t>(zone);
  return okStatus();
}

}  // namespace

// Each length is the sum of its parts: 3 for a date, 5 or 6 for a time, 2 for a zone, so
// DATETIME_TZ is 3 + 5 + 2. The lengths must stay distinct, because varndtDecodeFast recognises a
// layout by its length alone.
std::size_t wireLength(std::int32_t code) {
  switch (code) {
    case kDate:
      return 3;
    case kTime:
      return 5;
    case kTimeTz:
      return 7;
    case kDatetime:
      return 8;
    case kDatetime2:
      return 9;
    case kDatetimeTz:
      return 10;
    case kDatetime2Tz:
      return 11;
    default:
      return 0;
  }
}

Result<DateTimeFields> decode(std::span<const std::uint8_t> bytes, bool isBdta, std::int16_t ltz,
                              std::int16_t dtz, const Column& column) {
  DateTimeFields fields;
  if (isBdta) {
    VARN_ASSIGN_OR_RETURN(fields, varndtDecodeBdta(bytes));
  } else {
    fields = varndtDecodeFast(bytes);
  }
  // The shift starts from `dtz`, not from a zone in the value, and leaves `ltz` as the zone of the
  // fields. If the two are equal, the zone stays as it was decoded.
  if (column.mask == ColumnMask::kLocalTimeZone) transformTZ(fields, dtz, ltz);
  return fields;
}

// A date takes 3 bytes, so a time after it starts at 3 and a zone at 8 or, after a 6-byte time, at
// 9. Parts absent from the layout keep their initial values.
DateTimeFields varndtDecodeFast(std::span<const std::uint8_t> bytes) {
  DateTimeFields f;
  switch (bytes.size()) {
    case 3:
      readDate(bytes, f);
      break;
    case 5:
      readTime(bytes, 0, false, f);
      break;
    case 7:
      readTime(bytes, 0, false, f);
      readZone(bytes, 5, f);
      break;
    case 8:
      readDate(bytes, f);
      readTime(bytes, 3, false, f);
      break;
    case 9:
      readDate(bytes, f);
      readTime(bytes, 3, true, f);
      break;
    case 10:
      readDate(bytes, f);
      readTime(bytes, 3, false, f);
      readZone(bytes, 8, f);
      break;
    case 11:
      readDate(bytes, f);
      readTime(bytes, 3, true, f);
      readZone(bytes, 9, f);
      break;
    default:
      break;
  }
  return f;
}

Result<DateTimeFields> varndtDecodeBdta(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kMinLength = 12;
  if (bytes.size() < kMinLength) {
    return errors::RUZE_DATA_CONVERTION_ERROR.raise(
        fmt::format("\tbatch-format date-time of {} bytes, needs {}", bytes.size(), kMinLength));
  }
  DateTimeFields f;
  f.year = protocol::loadLittleEndian<std::int16_t>(bytes.data());
  f.month = bytes[2];
  f.day = bytes[3];
  f.hour = bytes[4];
  f.minute = bytes[5];
  f.second = bytes[6];
  const std::uint64_t fraction = loadBits(bytes, 7, 3);
  // The zone sits at bytes 10 and 11 in both forms, so the fourth fraction byte follows it at 12.
  // The mask clears the top bit, which keeps the nanoseconds non-negative in 32 bits.
  f.nanos = static_cast<std::int32_t>(bytes.size() > kMinLength
                                          ? (fraction | std::uint64_t{bytes[12]} << 24) & 0x7FFFFFFF
                                          : fraction * 1000);
  f.zone = protocol::loadLittleEndian<std::int16_t>(bytes.data() + 10);
  return f;
}

ClientTime toTimeFromDT(const DateTimeFields& f, std::int32_t defaultZone) {
  const std::int64_t zone = f.zone == kNoZone ? defaultZone : f.zone;
  // Months are normalised before the calendar is consulted: month 14 of 2023 has index 13, which
  // gives year 2024 and month 2.
  const std::int64_t monthIndex = std::int64_t{f.month <= 0 ? 1 : f.month} - 1;
  const std::int64_t year = std::int64_t{f.year} + floorDiv(monthIndex, 12);
  const auto month = static_cast<unsigned>(floorMod(monthIndex, 12) + 1);
  // Days count on from the first of the month, so an excess day runs into the next one: 2024-02-30
  // becomes 2024-03-01.
  const std::int64_t days = daysFromCivil(year, month) + (f.day <= 0 ? 1 : f.day) - 1;
  const std::int64_t carry = floorDiv(f.nanos, kNanosPerSecond);
  // The fields are local time, so the zone is subtracted to reach the instant: 08:00 at +480
  // minutes is 00:00 UTC.
  const std::int64_t seconds = days * kSecondsPerDay + std::int64_t{f.hour} * 3600 +
                               std::int64_t{f.minute} * 60 + f.second - zone * 60 + carry;
  return ClientTime{seconds, static_cast<std::int32_t>(f.nanos - carry * kNanosPerSecond),
                    static_cast<std::int32_t>(zone)};
}

ClientTime toTimeFromString(std::string_view text, std::int32_t defaultZone) {
  DateTimeFields fields;
  // This zone survives only when parsing fails, because toDTFromString then leaves `fields` alone.
  // Text that parses without a zone brings kNoZone, and `defaultZone` applies.
  fields.zone = 0;
  static_cast<void>(toDTFromString(text, fields));  // a text that does not parse keeps the zeros
  return toTimeFromDT(fields, defaultZone);
}

DateTimeFields toDTFromTime(const ClientTime& time) {
  DateTimeFields f = fieldsAt(time.unixSeconds, time.nanos, std::int64_t{time.offsetMinutes} * 60);
  f.zone = time.offsetMinutes;
  return f;
}

DateTimeFields toDTFromUnix(std::int64_t seconds, std::int64_t nanos) {
  // The carry first, so the zone is the one in force at the normalised instant.
  const std::int64_t carry = floorDiv(nanos, kNanosPerSecond);
  if (__builtin_add_overflow(seconds, carry, &seconds)) {
    seconds = carry < 0 ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
  }
  // The remainder is 0 to 999,999,999 nanoseconds: 10 seconds and -1 nanosecond is read as 9
  // seconds and 999,999,999.
  return fieldsAt(seconds, nanos - carry * kNanosPerSecond, machineOffsetSeconds(seconds));
}

Result<std::int32_t> toDTFromString(std::string_view text, DateTimeFields& fields) {
  if (!text.empty() && trim(text).empty()) return formatError();
  text = trim(text);
  bool negativeYear = false;
  // A leading '-' has to go before the date is split, or parseDate would take it for the
  // separator.
  if (!text.empty() && text.front() == '-') {
    negativeYear = true;
    text = trim(text.substr(1));
  }
  const std::vector<std::string_view> parts = split(text, ' ');
  std::string_view datePart, timePart, zonePart;
  std::int32_t code = 0;
  switch (parts.size()) {
    case 1:
      if (looksLikeDate(parts[0])) {
        datePart = parts[0];
        code = kDate;
      } else {
        timePart = parts[0];
        code = kTime;
      }
      break;
    case 2:
      // A colon in the first part tells "time zone" from "date time". A date followed by a zone is
      // treated as "date time" and fails in parseTime, which needs two colons.
      if (looksLikeDate(parts[0])) {
        datePart = parts[0];
        timePart = parts[1];
        code = kDatetime;
      } else {
        timePart = parts[0];
        zonePart = parts[1];
        code = kTimeTz;
      }
      break;
    case 3:
      datePart = parts[0];
      timePart = parts[1];
      zonePart = parts[2];
      // The fraction does not affect the code: even nine digits give kDatetime or kDatetimeTz, not
      // a DATETIME2 code.
      code = kDatetimeTz;
      break;
    default:
      return formatError();
  }
  // Time-only text gets a real date, 1900-01-01, so that a later zone shift has a valid day to
  // carry into. Parsing works on this copy, so an error in a later part leaves the caller's fields
  // unchanged.
  DateTimeFields parsed{1900, 1, 1, 0, 0, 0, 0, kNoZone};
  if (code != kTime && code != kTimeTz) VARN_TRY(parseDate(datePart, negativeYear, parsed));
  if (code != kDate) VARN_TRY(parseTime(timePart, parsed));
  if (code == kTimeTz || code == kDatetimeTz) VARN_TRY(parseZone(zonePart, parsed));
  fields = parsed;
  return code;
}

// Keeps the instant and changes its reading: 2024-03-01 03:00 from +480 to 0 moves back 480
// minutes to 2024-02-29 19:00.
void transformTZ(DateTimeFields& fields, std::int32_t from, std::int32_t to) {
  if (from == kNoZone || to == kNoZone || from == to) return;
  addMinute(fields, std::int64_t{to} - from);
  fields.zone = to;
}

Result<std::vector<std::uint8_t>> encode(DateTimeFields f, std::int32_t lTz, std::int32_t dTz,
                                         const Column& column) {
  if (f.zone != kNoZone) transformTZ(f, f.zone, lTz);
  if (column.mask == ColumnMask::kLocalTimeZone) transformTZ(f, f.zone, dTz);
  // Checked after the shifts, which can cross a year: 9999-12-31 20:00 at -05:00 is 10000-01-01
  // 09:00 at +08:00. The check applies to every column type, including those that store no date.
  if (f.year < kMinYear || f.year > kMaxYear) {
    return errors::RUZE_DATETIME_OVERFLOW.raise(fmt::format("\tyear {}", f.year));
  }
  // A zoned layout needs some zone, so fields without one are labelled with the server's.
  const std::int32_t zone = f.zone == kNoZone ? dTz : f.zone;
  std::vector<std::uint8_t> out;
  out.reserve(wireLength(column.colType));
  switch (column.colType) {
    case kDate:
      writeDate(out, f);
      break;
    case kTime:
      writeTime(out, f, false);
      break;
    case kTimeTz:
      writeTime(out, f, false);
      writeZone(out, zone);
      break;
    case kDatetime:
      writeDate(out, f);
      writeTime(out, f, false);
      break;
    case kDatetime2:
      writeDate(out, f);
      writeTime(out, f, true);
      break;
    case kDatetimeTz:
      writeDate(out, f);
      writeTime(out, f, false);
      writeZone(out, zone);
      break;
    case kDatetime2Tz:
      writeDate(out, f);
      writeTime(out, f, true);
      writeZone(out, zone);
      break;
    default:
      break;
  }
  return out;
}

// The type code from the parser is dropped. Date-only text for a TIME column writes 00:00:00, and
// time-only text for a DATE column writes 1900-01-01.
Result<std::vector<std::uint8_t>> encodeByString(std::string_view text,
                                                 const SessionSettings& session,
                                                 const Column& column) {
  DateTimeFields fields;
  VARN_TRY(toDTFromString(text, fields));
  return encode(fields, session.localTimezone, session.dbTimezone, column);
}

// The fields carry the client time's own offset, so encode moves them to the session's zone; a
// zoned column then stores the session's zone, not the original offset.
Result<std::vector<std::uint8_t>> encodeByTime(const ClientTime& time,
                                               const SessionSettings& session,
                                               const Column& column) {
  return encode(toDTFromTime(time), session.localTimezone, session.dbTimezone, column);
}

Result<std::vector<std::uint8_t>> toDate(std::int64_t n, const SessionSettings& session,
                                         const Column& column) {
  auto overflow = [n] { return errors::RUZE_DATETIME_OVERFLOW.raise(fmt::format("\t{}", n)); };
  DateTimeFields fields;
  switch (column.colType) {
    case kDate:
      // Bounds come before the multiplication, so it cannot overflow. For n = 0 the instant is
      // 1899-12-31 16:00 UTC, read as 1900-01-01 00:00 at a machine offset of +08:00.
      if (n > kMaxDateDays || n < kMinDateDays) return overflow();
      fields = toDTFromUnix(n * kSecondsPerDay + kIntegerEpoch, 0);
      break;
    case kTime:
      fields = toDTFromUnix(n, 0);
      break;
    case kDatetime:
    case kDatetime2:
      if (n > kMaxDatetimeSeconds || n < kMinDatetimeSeconds) return overflow();
      fields = toDTFromUnix(n + kIntegerEpoch, 0);
      break;
    default:
      return errors::RUZE_DATA_CONVERTION_ERROR.raise(
          fmt::format("\tinteger to date-time type {}", column.colType));
  }
  // The lower bounds are coarse and TIME has none, so years out of range can get this far. Failing
  // here reports the integer the caller passed; encode would report the year.
  if (fields.year < kMinYear || fields.year > kMaxYear) return overflow();
  return encode(fields, session.localTimezone, session.dbTimezone, column);
}

std::string defaultText(const DateTimeFields& f, std::int32_t code, std::int32_t scale) {
  std::string text;
  const bool hasDate = code != kTime && code != kTimeTz;
  const bool hasTime = code != kDate;
  if (hasDate) {
    // The width in a format counts the minus sign, so -44 would print as "-044"; formatting the
    // positive value after a literal '-' gives "-0044".
    text +=
        f.year < 0 ? fmt::format("-{:04}", -std::int64_t{f.year}) : fmt::format("{:04}", f.year);
    text += fmt::format("-{:02}-{:02}", f.month, f.day);
  }
  if (hasTime) {
    if (hasDate) text += ' ';
    text += fmt::format("{:02}:{:02}:{:02}", f.hour, f.minute, f.second);
    const int digits = std::clamp(scale, 0, 9);
    if (digits > 0) {
      text += '.';
      // Padding to nine digits keeps leading zeros, and the cut truncates: 5,000,000 nanoseconds
      // at scale 3 prints "005".
      text += fmt::format("{:09}", f.nanos).substr(0, static_cast<std::size_t>(digits));
    }
  }
  const bool zoned = code == kTimeTz || code == kDatetimeTz || code == kDatetime2Tz;
  if (zoned && f.zone != kNoZone) {
    // Split as a positive number so that the minutes carry no sign of their own: -330 prints
    // "-05:30".
    const std::int32_t minutes = f.zone < 0 ? -f.zone : f.zone;
    text += fmt::format(" {}{:02}:{:02}", f.zone < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return text;
}

int daysInMonth(std::int64_t year, std::int64_t month) {
  switch (month) {
    case 2:
      // Also holds for years of 0 and below, because a remainder of 0 has no sign: year 0 and year
      // -44 are leap years.
      return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

// The month is tested before the day because daysInMonth answers 31 for a month outside 1 to 12.
bool checkDate(std::int64_t year, std::int64_t month, std::int64_t day) {
  return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month);
}

void addMonth(DateTimeFields& f, std::int64_t n) {
  // A zero-based index lets floor arithmetic carry both ways: January minus one month is index -1,
  // which gives December of the previous year.
  const std::int64_t index = std::int64_t{f.month} - 1 + n;
  f.year = saturate32(f.year + floorDiv(index, 12));
  f.month = static_cast<std::int32_t>(floorMod(index, 12) + 1);
  const int length = daysInMonth(f.year, f.month);
  // A day the new month lacks is pulled back to its last one: 2024-01-31 plus one month is
  // 2024-02-29.
  if (f.day > length) f.day = length;
}

void addDay(DateTimeFields& f, std::int64_t n) {
  // The running day is kept outside the fields because addMonth may shorten `f.day`. The loops
  // move one month at a time, so the cost grows with `n`.
  std::int64_t day = std::int64_t{f.day} + n;
  while (day > daysInMonth(f.year, f.month)) {
    // Going forward, the length of the month being left is subtracted before the step: 2024-02-28
    // plus 2 is day 30, minus 29, March 1.
    day -= daysInMonth(f.year, f.month);
    addMonth(f, 1);
  }
  while (day <= 0) {
    // Going back, the step comes first, since the length added is that of the month entered: March
    // 1, 2024 minus 1 is day 0, plus 29, February 29.
    addMonth(f, -1);
    day += daysInMonth(f.year, f.month);
  }
  f.day = static_cast<std::int32_t>(day);
}

void addHour(DateTimeFields& f, std::int64_t n) {
  const std::int64_t hour = std::int64_t{f.hour} + n;
  f.hour = static_cast<std::int32_t>(floorMod(hour, 24));
  addDay(f, floorDiv(hour, 24));
}

// The entry to the carry chain from minutes to hours, days and months. Minute 10 with n = -30
// gives -20, so the minute becomes 40 and addHour receives -1.
void addMinute(DateTimeFields& f, std::int64_t n) {
  const std::int64_t minute = std::int64_t{f.minute} + n;
  f.minute = static_cast<std::int32_t>(floorMod(minute, 60));
  addHour(f, floorDiv(minute, 60));
}

}  // namespace varn::types::datetime
