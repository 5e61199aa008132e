#include "driver/observe/log/log_writer.h"

#include <cstdlib>
#include <utility>

#include "driver/config/process_settings.h"

namespace varn::driver::observe {

LogWriter& LogWriter::instance() {
  // Never destroyed: objects that log from their own destructors may outlive every static. The
  // exit handler writes what is left and stops the thread instead.
  static LogWriter* const writer = [] {
    auto* made = new LogWriter(
        static_cast<std::size_t>(std::max(1, observabilitySettings().logFlushQueueSize)));
    std::atexit([] { instance().shutdown(); });
    return made;
  }();
  return *writer;
}

LogWriter::LogWriter(std::size_t queueCapacity)
    : capacity_(queueCapacity), thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

LogWriter::~LogWriter() {
  shutdown();
}

void LogWriter::submit(std::string line) {
  std::unique_lock lock(mu_);
  queueRoom_.wait(lock, [&] { return queue_.size() < capacity_ || stopped_; });
  if (stopped_) {
    lock.unlock();
    std::lock_guard io(ioMu_);
    take(std::move(line));
    writeBuffer();
    return;
  }
  queue_.push_back(std::move(line));
  ++submitted_;
  // The writer comes for the lines at its next tick: waking it for each one would cost a thread
  // switch per call. A full batch cannot wait, lest callers block on the queue.
  if (queue_.size() >= capacity_) lineReady_.notify_one();
}

void LogWriter::flush() {
  std::unique_lock lock(mu_);
  const std::uint64_t target = submitted_;
  if (stopped_ || target <= flushedUpTo_) return;
  flushWanted_ = std::max(flushWanted_, target);
  lineReady_.notify_one();
  flushed_.wait(lock, [&] { return flushedUpTo_ >= target || stopped_; });
}

void LogWriter::shutdown() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  std::deque<std::string> left;
  {
    std::lock_guard lock(mu_);
    left.swap(queue_);
    flushedUpTo_ = submitted_;
  }
  queueRoom_.notify_all();
  flushed_.notify_all();
  std::lock_guard io(ioMu_);
  const auto bufferSize = static_cast<std::size_t>(observabilitySettings().logBufferSize);
  for (std::string& line : left) {
    take(std::move(line));
    if (file_.pending() >= bufferSize) writeBuffer();
  }
  writeBuffer();
}

void LogWriter::run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    const auto idle = std::chrono::milliseconds(observabilitySettings().logFlushFreq);
    const bool woken = lineReady_.wait_for(
        lock, stop, idle, [&] { return !queue_.empty() || flushWanted_ > flushedUpTo_; });
    if (stop.stop_requested()) return;
    if (!woken) {
      lock.unlock();
      {
        std::lock_guard io(ioMu_);
        if (currentLogLevel() != 0) writeBuffer();
      }
      lock.lock();
      continue;
    }
    std::deque<std::string> batch;
    batch.swap(queue_);
    const std::uint64_t upTo = submitted_;
    const bool wanted = flushWanted_ > flushedUpTo_;
    queueRoom_.notify_all();
    lock.unlock();
    {
      std::lock_guard io(ioMu_);
      for (std::string& line : batch) take(std::move(line));
      if (wanted) writeBuffer();
    }
    lock.lock();
    if (wanted) {
      flushedUpTo_ = upTo;
      flushed_.notify_all();
    }
  }
}

void LogWriter::take(std::string line) {
  // Lines that were queued before logging was switched off are not written.
  if (currentLogLevel() == 0) return;
  file_.append(line);
  // A full batch goes out at once: nothing may wake the writer again before its next tick.
  if (++lineCount_ >= capacity_) writeBuffer();
}

void LogWriter::writeBuffer() {
  lineCount_ = 0;
  if (file_.pending() == 0) return;
  (void)file_.flush(observabilitySettings().logDir);
}

}  // namespace varn::driver::observe
