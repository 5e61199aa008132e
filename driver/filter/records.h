// What each filter keeps about the object it wraps. A connection's statements, results and rows
// share the connection's records (all but the reconnection record, which only the connection has).
#pragma once

#include <cstdint>
#include <string>

namespace varn::driver {

// Logging state.
struct LogInfo {
  std::int64_t lastExecuteStartNano = 0;
  // The login password, masked wherever a line would repeat it.
  std::string secret;
};

// Statistics state. Times are nanoseconds since the Unix epoch.
struct StatInfo {
  std::int64_t constructNano = 0;
  std::int64_t lastExecuteStartNano = 0;
  std::int64_t lastExecuteTimeNano = 0;
  std::int64_t lastExecuteType = 0;
  bool firstResultSet = false;
  std::string lastExecuteSql;
  std::string sql;
  std::int64_t cursorIndex = 0;
  std::int64_t closeCount = 0;
  std::int64_t readStringLength = 0;
  std::int64_t readBytesLength = 0;
  std::int64_t openInputStreamCount = 0;
  std::int64_t openReaderCount = 0;

  // Stores the current time.
  void setConstructNano();
};

// Reconnection state: when the cluster's endpoints were last checked, Unix milliseconds.
struct RecoverInfo {
  std::int64_t checkEpRecoverTs = 0;
};

// Read/write separation state.
struct RwInfo {
  std::int64_t distribute = 0;  // the current statement goes to a standby
  std::int64_t tryRecoverTs = 0;
  bool readOnly = true;
};

}  // namespace varn::driver
