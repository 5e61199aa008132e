/*
 * Gives the filters a session's settings, a steady millisecond clock and a checked narrowing of
 * catalogue integers.
 */
#include "driver/filters/session_facts.h"

#include <chrono>
#include <limits>

#include "driver/session/connection_record.h"

namespace varn::driver {

const ConnectorConfig& configOf(const VarnConnection& session) {
  return *session.config;
}

std::int64_t monotonicMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::optional<std::int32_t> int32Of(const sql::Value& value) {
  const auto* n = value.get<std::int64_t>();
  // Tested before the cast, so 2147483648 yields nullopt instead of a wrapped negative number.
  if (n == nullptr || *n < std::numeric_limits<std::int32_t>::min() ||
      *n > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*n);
}

}  // namespace varn::driver
