// The files the log writer and the statistics flusher append to: a new file each local day and
// whenever the current one passes 100 MiB, named <prefix>_<YYYY-MM-DD>_<nanosecond of the
// second><extension> in a directory created (with its parents) when missing. Text waits in memory
// until it is flushed; while no file can be opened it waits for the next flush, the oldest of it
// dropped beyond kMaxPending.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace varn::driver::observe {

class RollingFile {
 public:
  static constexpr std::int64_t kMaxBytes = 104857600;
  static constexpr std::size_t kMaxPending = 8 * 1024 * 1024;

  RollingFile(std::string prefix, std::string extension);
  ~RollingFile();
  RollingFile(const RollingFile&) = delete;
  RollingFile& operator=(const RollingFile&) = delete;

  void append(std::string_view text) { pending_.append(text); }
  std::size_t pending() const { return pending_.size(); }

  // Writes the pending text to the current file, first starting a new one in `directory` when the
  // date has changed, no file is open, the open one cannot be examined or it is too large. False
  // when no file is open (an empty directory, or creation failed): the text stays pending.
  bool flush(const std::string& directory,
             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // The path of the open file; empty when none is.
  const std::string& path() const { return path_; }

 private:
  bool needNewFile(const std::string& date) const;
  void openNew(const std::string& directory, const std::string& date,
               std::chrono::system_clock::time_point now);
  void close();
  // Standard error only: standard output may be a program's one-line report. A failure repeated
  // at every retry is reported once.
  void report(const std::string& failure);

  std::string prefix_;
  std::string extension_;
  std::string date_;
  std::string path_;
  std::string lastFailure_;
  std::string pending_;
  int fd_ = -1;
};

}  // namespace varn::driver::observe
