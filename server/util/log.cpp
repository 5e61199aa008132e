#include "server/util/log.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "server/util/time_text.h"

namespace varn::server {

void logLine(std::string_view level, std::string_view text) {
  static std::mutex mutex;
  std::string line = fmt::format(
      "{} varnlite {} {}\n", formatLocalDateTime(std::chrono::system_clock::now(), 0), level, text);
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace varn::server
