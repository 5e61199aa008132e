// Date-time values as the wire and the session give them: decoding a column's bytes into the
// caller's timestamp, and the session pattern that formats each date-time type.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "driver/types/column.h"
#include "driver/types/session_settings.h"
#include "varn/result.h"
#include "varn/timestamp.h"

namespace varn::types {

// The session pattern that formats values of a date-time type; empty for other codes.
const std::string& sessionPattern(const DatePatterns& patterns, std::int32_t code);

// Decodes a value read from the server with its column and session.
Result<VarnTimestamp> newVarnTimestampFromBytes(std::span<const std::uint8_t> bytes,
                                                const SessionSettings& session,
                                                const Column& column);

}  // namespace varn::types
