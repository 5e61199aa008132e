// Session date patterns such as "YYYY-MM-DD HH24:MI:SS.FF6": writing date-time fields with a
// pattern and reading them back. Elements: Y... (year, one digit per Y), MONTH, MON, MM, DD,
// HH24, HH/HH12, MI, SS, F... (fraction, digit count after the last F, as in FF6), TZH, TZM,
// AM/PM; anything else is literal text. The exact-case forms MONTH/month and MON/mon choose an
// upper- or lower-case name; every other word is matched without regard to case.
//
// Date language 0 writes months as "3月" and the day halves as "上午"/"下午"; any other language
// uses English month names and "AM"/"PM".
//
// A pattern is analysed on every call: nothing is cached or shared between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/types/datetime.h"
#include "varn/result.h"

namespace varn::types::datefmt {

enum class ElementKind {
  kLiteral,
  kYear,
  kMonth,
  kMon,
  kMm,
  kDd,
  kHh24,
  kHh12,
  kMi,
  kSs,
  kFraction,
  kTzh,
  kTzm,
  kAmPm,
};

struct Element {
  ElementKind kind = ElementKind::kLiteral;
  std::string literal;     // kLiteral only
  std::int32_t len = -1;   // year digits; fraction digits, -1 when the pattern gives none
  bool upperCase = false;  // MONTH, MON
  bool lowerCase = false;  // month, mon

  friend bool operator==(const Element&, const Element&) = default;
};

// The pattern as elements and literal texts. Runs of ASCII letters and digits are cut into
// elements longest match first; any other character is a literal of its own. A "+" or "-"
// literal right before a zone element is dropped: the zone writes its own sign.
Result<std::vector<Element>> analysePattern(std::string_view pattern);

// `scale` is the fraction digit count for a fraction element without its own count.
Result<std::string> format(const DateTimeFields& fields, std::string_view pattern,
                           std::int32_t scale, std::int32_t language);

// Fields the text does not give are today's date (machine clock) at 00:00:00 without zone.
// Literal texts are skipped by their length, not compared. Failures: RUZE_INVALID_DATETIME_FORMAT
// for text that does not match the pattern, RUZE_INVALID_DATETIME_VALUE for out-of-range fields,
// a day beyond its month, a zone outside -12:59 to +14:00 or text left over.
Result<DateTimeFields> parse(std::string_view text, std::string_view pattern,
                             std::int32_t language);
// The same with the date taken from `today` instead of the machine clock.
Result<DateTimeFields> parse(std::string_view text, std::string_view pattern, std::int32_t language,
                             const DateTimeFields& today);

}  // namespace varn::types::datefmt
