// The date-time value a caller passes as an argument or receives as an output parameter: the
// decoded fields with the type, scale and session pattern they came with.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "varn/argument.h"
#include "varn/export.h"
#include "varn/sql/value.h"

namespace varn::types {

// The zone field of a value that carries no zone.
inline constexpr std::int32_t kNoZone = std::numeric_limits<std::int32_t>::min();

// The eight fields every date-time passes through. Years before 1 are negative as stored, with no
// year-zero adjustment; month and day are 0 for a value without a date.
struct DateTimeFields {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  std::int32_t nanos = 0;
  std::int32_t zone = kNoZone;  // minutes east of UTC

  friend bool operator==(const DateTimeFields&, const DateTimeFields&) = default;
};

struct VARN_EXPORT VarnTimestamp {
  DateTimeFields dt;
  std::int32_t dtype = 0;           // one of the seven date-time type codes
  std::int32_t scale = 0;           // fractional-second digits, for formatting
  std::string oracleFormatPattern;  // the session pattern for dtype when the value was read
  std::int32_t oracleDateLanguage = 0;
  bool valid = false;  // false for the zero value that stands for NULL

  // The fields as a client time; fields without zone are read at the machine's offset at the
  // time of the call, whatever zone the session uses.
  sql::Time toTime() const;
  // A column value as the access layer holds it: NULL gives the invalid zero value, a time its
  // reading at its own offset, as a timestamp with that zone.
  Status scan(const sql::Value& source);
};

}  // namespace varn::types

namespace varn::sql {

template <>
struct Converter<types::VarnTimestamp> {
  static Value toValue(const types::VarnTimestamp& v) { return types::toArgument(v); }
};

}  // namespace varn::sql
