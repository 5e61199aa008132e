#include "server/util/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "server/util/time_text.h"

namespace varn::server {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view s) {
  auto byte = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead < 0xC2 || lead > 0xF4 || s.size() < length) return 0;
  // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
  std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Where lines go. One lock orders the lines and guards the stream while it is swapped.
struct LogSink {
  std::mutex mutex;
  LogLevel level = LogLevel::Info;
  std::string path;
  std::FILE* file = nullptr;  // null: standard error
};

LogSink& sink() {
  static LogSink s;
  return s;
}

Result<std::FILE*> openLogFile(const std::string& path) {
  // The log names clients and their users: it is for the server's user alone.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
  if (f == nullptr) {
    std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return Error::of(ErrorKind::Other, fmt::format("cannot open log file {}: {}", path, reason));
  }
  return f;
}

// Puts `file` (null: standard error) in place of the current stream and closes that one.
void swapStream(LogSink& s, std::FILE* file) {
  if (s.file != nullptr) std::fclose(s.file);
  s.file = file;
}

}  // namespace

Status configureLog(const LogSettings& settings) {
  std::FILE* file = nullptr;
  if (!settings.file.empty()) {
    VARN_ASSIGN_OR_RETURN(file, openLogFile(settings.file));
  }
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
  swapStream(s, file);
  s.path = settings.file;
  s.level = settings.level;
  return okStatus();
}

Status reopenLog() {
  LogSink& s = sink();
  std::string path;
  {
    std::lock_guard lock(s.mutex);
    path = s.path;
  }
  if (path.empty()) return okStatus();
  VARN_ASSIGN_OR_RETURN(std::FILE * file, openLogFile(path));
  std::lock_guard lock(s.mutex);
  swapStream(s, file);
  return okStatus();
}

bool logHasFile() {
  LogSink& s = sink();
  std::lock_guard lock(s.mutex);
  return s.file != nullptr;
}

std::string escapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto c = static_cast<std::uint8_t>(text[0]);
    std::size_t take = 1;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02X}", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (take = utf8SequenceLength(text); take == 0) {
      out += fmt::format("\\x{:02X}", c);
      take = 1;
    } else if (take == 2 && c == 0xC2 && static_cast<std::uint8_t>(text[1]) < 0xA0) {
      // C1 controls (U+0080 to U+009F): some terminals act on them.
      out += fmt::format("\\u{:04X}", static_cast<std::uint8_t>(text[1]));
    } else {
      out.append(text.substr(0, take));
    }
    text.remove_prefix(take);
  }
  return out;
}

void logLine(LogLevel level, std::string_view text) {
  LogSink& s = sink();
  {
    std::lock_guard lock(s.mutex);
    if (level > s.level) return;
  }
  // Log lines carry what clients send (user names, addresses, error texts): escaped, none of it
  // can break a line or forge another.
  std::string line =
      fmt::format("{} varnlite {} {}\n", formatLocalDateTime(std::chrono::system_clock::now(), 0),
                  level == LogLevel::Error        ? "ERROR"
                  : level == LogLevel::Statements ? "STATEMENT"
                                                  : "INFO",
                  escapeForLog(text));
  std::lock_guard lock(s.mutex);
  std::FILE* out = s.file != nullptr ? s.file : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace varn::server
