// What the reconnection and read/write separation links read about a session besides its record.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/config/connector_config.h"
#include "varn/sql/value.h"

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

// The settings the session was made with.
const ConnectorConfig& configOf(const VarnConnection& session);

// Milliseconds on a clock that never goes back, for the pauses between checks.
std::int64_t monotonicMillis();

// A catalogue value that is an integer within 32 bits.
std::optional<std::int32_t> int32Of(const sql::Value& value);

}  // namespace varn::driver
