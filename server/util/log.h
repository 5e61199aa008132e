// varnlite's log: one line per event on standard error, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace varn::server {

// `text` with control characters (C0, DEL, C1), backslashes and bytes that are not UTF-8 written
// as escapes, so that it stays on one line and shows what was there.
std::string escapeForLog(std::string_view text);

void logLine(std::string_view level, std::string_view text);

template <typename... Args>
void logInfo(fmt::format_string<Args...> format, Args&&... args) {
  logLine("INFO", fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
  logLine("ERROR", fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace varn::server
