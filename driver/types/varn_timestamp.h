// The date-time value a caller passes as an argument or receives as an output parameter: the
// decoded fields with the type, scale and session pattern they came with.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "driver/types/client_time.h"
#include "driver/types/column.h"
#include "driver/types/datetime.h"
#include "driver/types/session_settings.h"
#include "varn/result.h"

namespace varn::types {

struct VarnTimestamp {
  DateTimeFields dt;
  std::int32_t dtype = 0;           // one of the seven date-time type codes
  std::int32_t scale = 0;           // fractional-second digits, for formatting
  std::string oracleFormatPattern;  // the session pattern for dtype when the value was read
  std::int32_t oracleDateLanguage = 0;
  bool valid = false;  // false for the zero value that stands for NULL

  // The fields as a client time; fields without zone are read at the machine's offset at the
  // time of the call, whatever zone the session uses.
  ClientTime toTime() const;
};

// The session pattern that formats values of a date-time type; empty for other codes.
const std::string& sessionPattern(const DatePatterns& patterns, std::int32_t code);

// Decodes a value read from the server with its column and session.
Result<VarnTimestamp> newVarnTimestampFromBytes(std::span<const std::uint8_t> bytes,
                                                const SessionSettings& session,
                                                const Column& column);

}  // namespace varn::types
