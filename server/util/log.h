// varnlite's log: one line per event on standard error or in a file, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "varn/result.h"

namespace varn::server {

// Lines below the level are dropped; `Off` keeps even errors out. `Statements` adds every
// failed statement to what `Info` logs.
enum class LogLevel { Off, Error, Info, Statements };

struct LogSettings {
  LogLevel level = LogLevel::Info;
  std::string file;  // empty: standard error
};

// Applies `settings` to every line from now on. A file is opened for appending (created readable
// by the server's user only); when it cannot be, the log stays as it was.
Status configureLog(const LogSettings& settings);

// Opens the log file again under its name, for a rotation that moved the old one away. The old
// file stays in use when the new one cannot be opened. Without a file there is nothing to do.
Status reopenLog();

// True when the log goes to a file rather than standard error.
bool logHasFile();

// `text` with control characters (C0, DEL, C1), backslashes and bytes that are not UTF-8 written
// as escapes, so that it stays on one line and shows what was there.
std::string escapeForLog(std::string_view text);

void logLine(LogLevel level, std::string_view text);

template <typename... Args>
void logInfo(fmt::format_string<Args...> format, Args&&... args) {
  logLine(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void logStatement(fmt::format_string<Args...> format, Args&&... args) {
  logLine(LogLevel::Statements, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
  logLine(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace varn::server
