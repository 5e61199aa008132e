// Log and statistics settings shared by the whole process: the latest connector build writes them
// and every connection reads them.
#pragma once

#include <cstdint>
#include <string>

namespace varn::driver {

struct ObservabilitySettings {
  std::int32_t logLevel = 0;
  std::string logDir;  // ends in "/"
  std::int32_t logBufferSize = 32768;
  std::int32_t logFlushFreq = 10;
  std::int32_t logFlushQueueSize = 100;
  bool statEnable = false;
  std::string statDir;  // ends in "/"
  std::int32_t statFlushFreq = 3;
  std::int32_t statHighFreqSqlCount = 100;
  std::int32_t statSlowSqlCount = 100;
  std::int32_t statSqlMaxCount = 100000;
};

// The working directory when the driver started, ending in "/": the default log and statistics
// directory. Fixed by the first call (start-up makes that call).
const std::string& startDirectory();

// A consistent copy of the current settings; both directories default to startDirectory().
ObservabilitySettings observabilitySettings();
void setObservabilitySettings(ObservabilitySettings settings);
// The current log level alone, without a lock: read on every logged call.
std::int32_t currentLogLevel();

}  // namespace varn::driver
