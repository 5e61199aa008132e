// The process-wide log writer: callers hand it finished lines through a bounded queue (a full
// queue makes them wait), and one background thread, which wakes every LogFlushFreq milliseconds
// or when the queue is full, batches the lines in memory and appends them to the rolling log file:
// once LogFlushQueueSize lines are in, after LogFlushFreq milliseconds without a line, on flush(),
// and at an orderly process exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "driver/observe/rolling_file.h"

namespace varn::driver::observe {

class LogWriter {
 public:
  // The writer, started by the first call (runLog) with the process-wide settings of that moment.
  static LogWriter& instance();

  // Queues one line; waits while the queue is full. After the process began to exit the line is
  // written at once.
  void submit(std::string line);
  // Returns once every line submitted before the call is in the file (or dropped because none
  // can be opened).
  void flush();

  // Stops the thread and writes what is queued and buffered; later lines are written directly.
  // Run at process exit.
  void shutdown();

  explicit LogWriter(std::size_t queueCapacity);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

 private:
  void run(std::stop_token stop);
  // Takes one line into the buffer; caller holds no lock, the buffer is the writer's alone.
  void take(std::string line);
  void writeBuffer();

  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable_any lineReady_;
  std::condition_variable queueRoom_;
  std::condition_variable flushed_;
  std::deque<std::string> queue_;
  std::uint64_t submitted_ = 0;
  std::uint64_t flushedUpTo_ = 0;
  std::uint64_t flushWanted_ = 0;
  bool stopped_ = false;

  // The writer thread's own (the caller's after shutdown, under ioMu_).
  std::mutex ioMu_;
  std::size_t lineCount_ = 0;
  RollingFile file_{"varn_go", ".log"};

  std::jthread thread_;
};

}  // namespace varn::driver::observe
