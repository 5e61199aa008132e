// The two interval types: year-month and day-time values, their wire forms, their SQL literal text
// forms and the conversion to the qualifier and precisions of a target column.
//
// Both carry a scale word, which is also the column's scale in its descriptor:
//   bits 0-3 fractional-second precision (day-time only), bits 4-7 leading-field precision,
//   bits 8-15 qualifier kind (below).
// Year-month wire value, 12 bytes little-endian: years, months, scale word (signed 32-bit each).
// Day-time wire value, 24 bytes little-endian: days, hours, minutes, seconds, microseconds, scale
// word. A negative interval carries every field negated.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "varn/argument.h"
#include "varn/export.h"
#include "varn/result.h"
#include "varn/scan.h"
#include "varn/sql/value.h"

namespace varn::types {

// Qualifier kinds, bits 8-15 of the scale word.
enum IntervalKind : std::uint8_t {
  kYear = 0,
  kYearToMonth = 1,
  kMonth = 2,
  kDay = 3,
  kDayToHour = 4,
  kDayToMinute = 5,
  kDayToSecond = 6,
  kHour = 7,
  kHourToMinute = 8,
  kHourToSecond = 9,
  kMinute = 10,
  kMinuteToSecond = 11,
  kSecond = 12,
};

inline constexpr std::size_t kIntervalYmWireLength = 12;
inline constexpr std::size_t kIntervalDtWireLength = 24;

constexpr std::int32_t intervalScale(std::int32_t kind, std::int32_t leadPrec,
                                     std::int32_t secPrec = 0) {
  return kind * 256 + leadPrec * 16 + secPrec;
}

struct VARN_EXPORT VarnIntervalYM {
  std::int32_t leadScale = 0;
  std::uint8_t type = kYear;
  std::int32_t years = 0;
  std::int32_t months = 0;
  std::int32_t scaleForSvr = 0;
  bool valid = false;  // false for the zero value that stands for NULL

  // "INTERVAL '01-02' YEAR(2) TO MONTH"; "" when not valid.
  std::string toString() const;
  // Wire bytes for `scale` (0: the value's own), converting first when it differs.
  Result<std::vector<std::uint8_t>> encode(std::int32_t scale) const;
  Result<VarnIntervalYM> convertTo(std::int32_t scale) const;
  // Fails when the leading field has more digits than `leadPrec`, or months exceed 11 in a
  // YEAR TO MONTH value.
  Status checkScale(std::int32_t leadPrec) const;

  // From NULL (nullptr, nullopt: the zero value), an interval of this type, or a literal text;
  // anything else fails with UNSUPPORTED_SCAN. On failure the value is unchanged.
  template <typename T>
  Status scan(const T& source);
  // A column value as the access layer holds it: NULL or the interval's text.
  Status scan(const sql::Value& source);
  // Itself when valid, else null.
  std::optional<VarnIntervalYM> value() const {
    return valid ? std::optional<VarnIntervalYM>(*this) : std::nullopt;
  }

  friend bool operator==(const VarnIntervalYM&, const VarnIntervalYM&) = default;
};

struct VARN_EXPORT VarnIntervalDT {
  std::uint8_t type = kDay;
  std::int32_t leadScale = 2;
  std::int32_t secScale = 6;
  bool negative = false;
  // Magnitudes; 64-bit so that the magnitude of any 32-bit wire field and any total reached by a
  // conversion is representable.
  std::int64_t days = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
  std::int64_t fraction = 0;  // microseconds
  std::int32_t scaleForSvr = intervalScale(kDay, 2, 6);
  bool valid = false;

  // "INTERVAL '01 02:03:04.500000' DAY(2) TO SECOND(6)"; "" when not valid.
  std::string toString() const;
  Result<std::vector<std::uint8_t>> encode(std::int32_t scale) const;
  Result<VarnIntervalDT> convertTo(std::int32_t scale) const;
  // Checks the fields against the qualifier and `leadPrec` (-1: any up to 9 digits) and returns
  // the leading precision in effect.
  Result<std::int32_t> checkScale(std::int32_t leadPrec) const;

  template <typename T>
  Status scan(const T& source);
  // A column value as the access layer holds it: NULL or the interval's text.
  Status scan(const sql::Value& source);
  std::optional<VarnIntervalDT> value() const {
    return valid ? std::optional<VarnIntervalDT>(*this) : std::nullopt;
  }

  friend bool operator==(const VarnIntervalDT&, const VarnIntervalDT&) = default;
};

// Wire bytes to values; fewer bytes than the wire form fail with RUZE_INVALID_TIME_INTERVAL.
VARN_EXPORT Result<VarnIntervalYM> newVarnIntervalYMByBytes(std::span<const std::uint8_t> bytes);
VARN_EXPORT Result<VarnIntervalDT> newVarnIntervalDTByBytes(std::span<const std::uint8_t> bytes);

// SQL interval literals, case-insensitive: "INTERVAL -'1-2' YEAR(3) TO MONTH",
// "INTERVAL '1 2:3:4.5' DAY TO SECOND(3)", "INTERVAL '4.5' SECOND(2, 3)". Every failure is
// RUZE_INVALID_TIME_INTERVAL.
VARN_EXPORT Result<VarnIntervalYM> newVarnIntervalYMByString(std::string_view text);
VARN_EXPORT Result<VarnIntervalDT> newVarnIntervalDTByString(std::string_view text);

namespace interval_detail {

template <typename Interval, typename T, typename Parse>
Status scan(Interval& dest, const T& source, Parse parse) {
  if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    dest = Interval();
    return Status();
  } else if constexpr (IsOptional<T>::value) {
    return source ? scan(dest, *source, parse) : scan(dest, nullptr, parse);
  } else if constexpr (std::is_same_v<T, Interval>) {
    dest = source;
    return Status();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    VARN_ASSIGN_OR_RETURN(Interval parsed, parse(std::string_view(source)));
    dest = parsed;
    return Status();
  } else {
    return unsupportedScan();
  }
}

}  // namespace interval_detail

template <typename T>
Status VarnIntervalYM::scan(const T& source) {
  return interval_detail::scan(*this, source, newVarnIntervalYMByString);
}

template <typename T>
Status VarnIntervalDT::scan(const T& source) {
  return interval_detail::scan(*this, source, newVarnIntervalDTByString);
}

}  // namespace varn::types

namespace varn::sql {

template <>
struct Converter<types::VarnIntervalYM> {
  static Value toValue(const types::VarnIntervalYM& v) { return types::toArgument(v); }
};
template <>
struct Converter<types::VarnIntervalDT> {
  static Value toValue(const types::VarnIntervalDT& v) { return types::toArgument(v); }
};

// A duration binds as INTERVAL DAY(9) TO SECOND(6), to the microsecond (toward zero).
template <typename Rep, typename Period>
struct Converter<std::chrono::duration<Rep, Period>> {
  static Value toValue(const std::chrono::duration<Rep, Period>& d) {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(d);
    types::VarnIntervalDT v;
    v.type = types::kDayToSecond;
    v.leadScale = 9;
    v.secScale = 6;
    v.scaleForSvr = types::intervalScale(types::kDayToSecond, 9, 6);
    v.negative = micros.count() < 0;
    if (v.negative) micros = -micros;
    v.days = duration_cast<days>(micros).count();
    v.hours = duration_cast<hours>(micros % days(1)).count();
    v.minutes = duration_cast<minutes>(micros % hours(1)).count();
    v.seconds = duration_cast<seconds>(micros % minutes(1)).count();
    v.fraction = (micros % seconds(1)).count();
    v.valid = true;
    return types::toArgument(v);
  }
};

}  // namespace varn::sql
