// The client's time value: an instant with the UTC offset it is shown at. The date-time codec
// produces and consumes it; its calendar view is the date-time field array.
#pragma once

#include <cstdint>

#include "varn/sql/value.h"

namespace varn::types {

// The client's time is the access layer's: one time type from the wire to the caller's scan.
using ClientTime = sql::Time;

// The machine's offset from UTC, in seconds, at the instant `unixSeconds`; 0 when the zone
// database cannot place that instant.
std::int64_t machineOffsetSeconds(std::int64_t unixSeconds);
// The machine's offset from UTC now, in whole minutes.
std::int32_t machineOffsetMinutesNow();

}  // namespace varn::types
