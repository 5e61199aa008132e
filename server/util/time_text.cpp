/*
 * Shifts the time by the zone offset and formats the result as if it were UTC, so the process's
 * own time zone plays no part.
 */
#include "server/util/time_text.h"

#include <ctime>

#include <fmt/format.h>

namespace varn::server {

std::string formatLocalDateTime(std::chrono::system_clock::time_point t, int zoneMinutes) {
  // Rounds down, also before 1970. With 90 minutes, 23:30 becomes 01:00 the next day.
  auto shifted = std::chrono::floor<std::chrono::seconds>(t) + std::chrono::minutes(zoneMinutes);
  std::time_t seconds = std::chrono::system_clock::to_time_t(shifted);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace varn::server
