// What the value codecs need from a session, as plain values: the codecs never see a connection.
#pragma once

#include <cstdint>
#include <string>

#include "driver/types/charset.h"

namespace varn::types {

// The session date patterns the server sets, one per date-time family, and their date language.
struct DatePatterns {
  std::string formatDate;
  std::string formatTime;
  std::string formatTimestamp;
  std::string formatTimeTZ;
  std::string formatTimestampTZ;
  std::uint8_t oracleDateLanguage = 0;
};

struct SessionSettings {
  // The session character set: the connector's charCode when set, else the server's encoding.
  std::string charset{protocol::kGb18030};
  // The server's own encoding; the typed text conversion of character types uses it alone.
  std::string serverEncoding{protocol::kGb18030};
  // The client's zone (the connector's localTimezone) and the server's (DbTimezone), in minutes
  // east of UTC.
  std::int16_t localTimezone = 0;
  std::int16_t dbTimezone = 0;
  DatePatterns patterns;
  // 1 makes decimals ignore the column's precision and scale.
  std::int32_t compatibleMode = 0;
  // 2 makes large objects fetch all their data at once.
  std::int32_t lobMode = 1;
  bool clobToBytes = false;
};

}  // namespace varn::types
