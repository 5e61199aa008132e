// The date-time codec: the server's seven date-time wire layouts, the field array between them and
// client times, the zone shift with its calendar steps, the free-form text parser and the integer
// conversions.
//
// Standard layout, little-endian bit fields packed back to back in the order date, time, zone:
//   date, 3 bytes: year in bits 0-14 (a negative year y stored as y + 32768), month 15-18,
//     day 19-23;
//   time, 5 bytes: hour 0-4, minute 5-10, second 11-16, microseconds 17-36; the DATETIME2 forms
//     use 6 bytes with nanoseconds in bits 17-46;
//   zone, 2 bytes: signed minutes east of UTC.
// The batch row format is byte-aligned instead; see varndtDecodeBdta.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/types/client_time.h"
#include "driver/types/column.h"
#include "driver/types/session_settings.h"
#include "varn/result.h"
#include "varn/timestamp.h"

namespace varn::types {

inline constexpr std::int32_t kMinYear = -4712;
inline constexpr std::int32_t kMaxYear = 9999;
inline constexpr std::int32_t kMinZoneMinutes = -779;  // -12:59
inline constexpr std::int32_t kMaxZoneMinutes = 840;   // +14:00

namespace datetime {

// The wire length of a date-time type code; 0 for any other code.
std::size_t wireLength(std::int32_t code);

// Column bytes to fields: the batch row format when `isBdta`, else the standard layout; a column
// marked local-time-zone is then shifted from the server's zone `dtz` to the client's `ltz`.
// Fails only for a batch-format value shorter than 12 bytes.
Result<DateTimeFields> decode(std::span<const std::uint8_t> bytes, bool isBdta, std::int16_t ltz,
                              std::int16_t dtz, const Column& column);
// The standard layout, chosen by the length alone (3 DATE, 5 TIME, 7 TIME_TZ, 8 DATETIME,
// 9 DATETIME2, 10 DATETIME_TZ, 11 DATETIME2_TZ). Any other length gives zero fields without zone.
DateTimeFields varndtDecodeFast(std::span<const std::uint8_t> bytes);
// The batch row format, at least 12 bytes: year (signed 16-bit) at 0, month, day, hour, minute,
// second in bytes 2-6, the fraction in 7-9 (and 12), the zone (signed 16-bit) at 10. The fraction
// is microseconds in bytes 7-9 for a 12-byte value; a longer value carries nanoseconds, bytes
// 7, 8, 9 and 12 from low to high.
Result<DateTimeFields> varndtDecodeBdta(std::span<const std::uint8_t> bytes);

// Fields to a client time in the fields' zone, or `defaultZone` when they carry none. A month or
// day of 0 or less counts as 1; other out-of-range fields roll over.
ClientTime toTimeFromDT(const DateTimeFields& fields, std::int32_t defaultZone);
// Free-form text to a client time; a text that does not parse gives year 0, January 1, 00:00:00
// at offset 0.
ClientTime toTimeFromString(std::string_view text, std::int32_t defaultZone);
// The calendar reading of `time` at its own offset.
DateTimeFields toDTFromTime(const ClientTime& time);
// An instant since the epoch read in the machine's local zone.
DateTimeFields toDTFromUnix(std::int64_t seconds, std::int64_t nanos);

// Parses "[-]date", "time", "date time", "time zone" or "date time zone", where the date is
// Y-M-D, Y.M.D or Y/M/D, the time H:M:S[.fraction of up to 9 digits] and the zone [+|-]H[:M].
// Returns the type code the shape implies; `fields` is written only on success. Every failure is
// RUZE_INVALID_DATETIME_FORMAT.
Result<std::int32_t> toDTFromString(std::string_view text, DateTimeFields& fields);

// Moves `fields` from zone `from` to zone `to`; nothing happens when they are equal or either is
// kNoZone.
void transformTZ(DateTimeFields& fields, std::int32_t from, std::int32_t to);

// Fields to the wire bytes of `column`'s type: zoned values are first brought into the client's
// zone `lTz`, then a local-time-zone column's values into the server's zone `dTz`. A year outside
// -4712 to 9999 fails with RUZE_DATETIME_OVERFLOW; a code that is no date-time type gives no bytes.
Result<std::vector<std::uint8_t>> encode(DateTimeFields fields, std::int32_t lTz, std::int32_t dTz,
                                         const Column& column);
// The target column chooses the layout, not the text's shape.
Result<std::vector<std::uint8_t>> encodeByString(std::string_view text,
                                                 const SessionSettings& session,
                                                 const Column& column);
Result<std::vector<std::uint8_t>> encodeByTime(const ClientTime& time,
                                               const SessionSettings& session,
                                               const Column& column);
// An integer bound to a date-time parameter: days since 1900-01-01 (DATE), Unix seconds (TIME) or
// seconds since 1900-01-01 00:00:00 (DATETIME, DATETIME2), both from +08:00. Any other type fails
// with RUZE_DATA_CONVERTION_ERROR.
Result<std::vector<std::uint8_t>> toDate(std::int64_t n, const SessionSettings& session,
                                         const Column& column);

// A text form for a value without a session pattern: "-0044-03-15", "13:45:30.123456",
// "2024-03-15 13:45:30 +08:00" (the zone for the zoned types only); `scale` fraction digits
// (0 to 9).
std::string defaultText(const DateTimeFields& fields, std::int32_t code, std::int32_t scale);

// Gregorian calendar.
int daysInMonth(std::int64_t year, std::int64_t month);
bool checkDate(std::int64_t year, std::int64_t month, std::int64_t day);
// Steps that carry into the larger fields; seconds and nanoseconds are never touched.
void addMonth(DateTimeFields& fields, std::int64_t n);
void addDay(DateTimeFields& fields, std::int64_t n);
void addHour(DateTimeFields& fields, std::int64_t n);
void addMinute(DateTimeFields& fields, std::int64_t n);

}  // namespace datetime
}  // namespace varn::types
