// Wall-clock times as the server shows them in logs and catalogue views.
#pragma once

#include <chrono>
#include <string>

namespace varn::server {

// "YYYY-MM-DD HH:MM:SS" of `t` in the zone `zoneMinutes` east of UTC.
std::string formatLocalDateTime(std::chrono::system_clock::time_point t, int zoneMinutes);

}  // namespace varn::server
