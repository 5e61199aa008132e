/*
 * Asks the C library's local time for the UTC offset in force at a given instant, so daylight
 * saving changes follow the instant.
 */
#include "driver/types/client_time.h"

#include <ctime>

namespace varn::types {

std::int64_t machineOffsetSeconds(std::int64_t unixSeconds) {
  const auto at = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&at, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

std::int32_t machineOffsetMinutesNow() {
  return static_cast<std::int32_t>(machineOffsetSeconds(std::time(nullptr)) / 60);
}

}  // namespace varn::types
