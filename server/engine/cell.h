// Values as the engine hands them to a session: one typed cell per column of a row, and the same
// kinds as parameter values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "varn/timestamp.h"

namespace varn::server {

using Bytes = std::vector<std::uint8_t>;

// An exact number in plain decimal notation ("-12.50"): its digits survive unchanged.
struct DecimalText {
  std::string text;
  bool operator==(const DecimalText&) const = default;
};

// A date, time or date-time as stored, checked by `parseDateTime`.
struct DateTimeText {
  std::string text;
  bool operator==(const DateTimeText&) const = default;
};

// std::monostate is SQL NULL.
using Cell = std::variant<std::monostate, std::int64_t, double, std::string, Bytes, DecimalText,
                          DateTimeText>;

inline bool isNull(const Cell& c) {
  return std::holds_alternative<std::monostate>(c);
}

// The parts of a date-time text. Absent parts are 0; `hasDate`/`hasTime` tell which were given.
struct DateTimeFields {
  bool hasDate = false;
  bool hasTime = false;
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  int nanos = 0;
  std::optional<int> zoneMinutes;  // east of UTC, when the text names a zone
};

// Accepts "YYYY-MM-DD" (with a leading '-' for years before 1), "HH:MM:SS[.f...]" and "YYYY-MM-DD
// HH:MM:SS[.f...]" (or 'T' between), each optionally followed by a zone "+HH:MM", "-HH:MM" or "Z"
// (with or without a space before it). Up to 9 fraction digits. Calendar days are checked, leap
// years included.
std::optional<DateTimeFields> parseDateTime(std::string_view text);

// The parts as the driver's date-time codecs take them, with a zone when the text names one.
types::DateTimeFields codecFields(const DateTimeFields& parsed);

// Plain decimal notation: optional sign, digits, optional point and digits, at least one digit.
bool isDecimalText(std::string_view text);

}  // namespace varn::server
