// The process-wide statistics flusher: a background thread that, every StatFlushFreq seconds once
// a record exists, appends the connection, high-frequency and slow SQL reports to the rolling
// statistics file; and once more at an orderly process exit, so a short program keeps its figures.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "driver/observe/rolling_file.h"

namespace varn::driver::observe {

class StatFlusher {
 public:
  // The flusher, started by the first call (runStat).
  static StatFlusher& instance();

  // Writes one cycle now when there is a record.
  void flush();
  // Stops the thread and writes a last cycle. Run at process exit.
  void shutdown();

  StatFlusher();
  ~StatFlusher();
  StatFlusher(const StatFlusher&) = delete;
  StatFlusher& operator=(const StatFlusher&) = delete;

 private:
  void run(std::stop_token stop);

  std::mutex mu_;  // one cycle at a time
  std::mutex waitMu_;
  std::condition_variable_any wake_;
  bool stopped_ = false;
  RollingFile file_{"varn_go_stat", ".txt"};
  std::jthread thread_;
};

// The text of one cycle: the time line and, when statistics are enabled, the three reports.
std::string statCycleText();

}  // namespace varn::driver::observe
