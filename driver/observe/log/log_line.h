// What one intercepted call becomes in the log: the record the log filter fills, its message text
// and the tagged, time-stamped line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "varn/error.h"
#include "varn/sql/value.h"

namespace varn::driver::observe {

// Process-wide log levels; a line is written when the level is at least the line's own.
inline constexpr std::int32_t kLogOff = 0;
inline constexpr std::int32_t kLogError = 1;
inline constexpr std::int32_t kLogSql = 3;
inline constexpr std::int32_t kLogInfo = 4;

// A duration the short way: "0s", "850ns", "1.5µs", "2.003s", "1m30.5s", "2h0m1s".
std::string shortDuration(std::chrono::nanoseconds d);

// "[" tag " - " local "YYYY-MM-DD hh:mm:ss" "]" message, trimmed, then one line feed.
std::string logLine(std::string_view tag, std::string_view message,
                    std::chrono::system_clock::time_point now);

struct LogRecord {
  std::string source;
  std::string_view method;
  // Argument types and values as they stood when the call started, each joined by ", ".
  std::string paramTypes;
  std::string paramValues;
  bool hasParams = false;
  std::optional<std::string> returnValue;
  std::optional<std::string> error;
  std::chrono::nanoseconds usedTime{0};
  std::string sql;
  bool logSql = false;

  void addParam(const sql::Value& value);
  // "{ source } method(types): return; [PARAMS]: ...; [SQL]: ...; [USED TIME]: ...".
  std::string message() const;
};

// The line `record` makes at `level`, or nothing: a failed call is an ERROR line whatever the
// level, with the error on the next line; a call with SQL an SQL line from level sql; any other an
// INFO line from level info. The passwords that stand in its SQL texts are masked
// (maskSecretsInSql).
std::optional<std::string> recordLine(const LogRecord& record, std::int32_t level,
                                      std::chrono::system_clock::time_point now);

}  // namespace varn::driver::observe
