// The client's time value: an instant with the UTC offset it is shown at. The date-time codec
// produces and consumes it; its calendar view is the date-time field array.
#pragma once

#include <concepts>
#include <cstdint>

namespace varn::types {

// Any record holding an instant the same way: seconds since the epoch, nanoseconds of the second
// and an offset in minutes (the access layer's time is one).
template <typename T>
concept TimeRecord = requires(const T& t) {
  { t.unixSeconds } -> std::convertible_to<std::int64_t>;
  { t.nanos } -> std::convertible_to<std::int32_t>;
  { t.offsetMinutes } -> std::convertible_to<std::int32_t>;
};

// Seconds rather than nanoseconds since the epoch: 64-bit nanoseconds reach only the years 1677 to
// 2262, and the server stores years -4712 to 9999.
struct ClientTime {
  std::int64_t unixSeconds = 0;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;        // 0 to 999,999,999
  std::int32_t offsetMinutes = 0;

  template <TimeRecord T>
  static ClientTime from(const T& other) {
    return {static_cast<std::int64_t>(other.unixSeconds), static_cast<std::int32_t>(other.nanos),
            static_cast<std::int32_t>(other.offsetMinutes)};
  }

  template <TimeRecord T>
  T to() const {
    T other{};
    other.unixSeconds = unixSeconds;
    other.nanos = nanos;
    other.offsetMinutes = offsetMinutes;
    return other;
  }

  friend bool operator==(const ClientTime&, const ClientTime&) = default;
};

// The machine's offset from UTC, in seconds, at the instant `unixSeconds`; 0 when the zone
// database cannot place that instant.
std::int64_t machineOffsetSeconds(std::int64_t unixSeconds);
// The machine's offset from UTC now, in whole minutes.
std::int32_t machineOffsetMinutesNow();

}  // namespace varn::types
