/*
 * Keeps one mutex-guarded copy of the settings for the process, with the log level doubled in an
 * atomic so that logged calls read it without locking. It is built on first use, with both
 * directories set to the start directory.
 */
#include "driver/config/process_settings.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace varn::driver {
namespace {

ObservabilitySettings initialSettings() {
  ObservabilitySettings settings;
  settings.logDir = startDirectory();
  settings.statDir = startDirectory();
  return settings;
}

struct Shared {
  std::mutex mu;
  ObservabilitySettings settings = initialSettings();
  std::atomic<std::int32_t> logLevel{0};
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

const std::string& startDirectory() {
  static const std::string dir = [] {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    // With "/srv" as the working directory this gives "/srv/", while "/" stays as it is.
    if (ec || cwd.empty()) return std::string("./");
    return cwd.back() == '/' ? cwd : cwd + "/";
  }();
  return dir;
}

ObservabilitySettings observabilitySettings() {
  Shared& s = shared();
  std::lock_guard lock(s.mu);
  return s.settings;
}

void setObservabilitySettings(ObservabilitySettings settings) {
  Shared& s = shared();
  std::lock_guard lock(s.mu);
  // Stored under the lock, so that the level and the struct come from the same setter.
  s.logLevel.store(settings.logLevel, std::memory_order_relaxed);
  s.settings = std::move(settings);
}

std::int32_t currentLogLevel() {
  return shared().logLevel.load(std::memory_order_relaxed);
}

}  // namespace varn::driver
