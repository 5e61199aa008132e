// The signals varnlite acts on, taken by a thread of their own rather than by a handler, so that
// what they start (stopping, reopening and writing the log) may take locks and allocate.
#pragma once

#include <functional>
#include <thread>

#include "varn/result.h"

namespace varn::server {

class SignalWatch {
 public:
  // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and in every thread it starts from
  // now on, so that only the watch receives them. Call before any other thread is started: a
  // signal that arrives before the watch runs waits for it instead of ending the process.
  static Status blockWatchedSignals();

  // Calls `onStop` for SIGINT and SIGTERM and `onHangup` for SIGHUP, on the watch's thread,
  // until the watch is destroyed.
  SignalWatch(std::function<void(int signal)> onStop, std::function<void()> onHangup);

 private:
  std::jthread thread_;
};

}  // namespace varn::server
