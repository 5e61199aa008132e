/*
 * Takes the watched signals synchronously on one thread and passes them to two callbacks.
 * blockWatchedSignals() must come first, since sigtimedwait() needs them blocked; both use the
 * same set. Destroying the watch requests a stop and joins, which can take up to one 200 ms step
 * plus any callback still running.
 */
#include "server/util/signal_watch.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace varn::server {
namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

Status SignalWatch::blockWatchedSignals() {
  sigset_t set = watchedSignals();
  // pthread_sigmask() returns its error code instead of setting errno.
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    return Error::of(ErrorKind::Other, std::string("cannot block signals: ") + std::strerror(rc));
  }
  return okStatus();
}

SignalWatch::SignalWatch(std::function<void(int signal)> onStop, std::function<void()> onHangup)
    : thread_([onStop = std::move(onStop), onHangup = std::move(onHangup)](std::stop_token stop) {
        const sigset_t set = watchedSignals();
        // Waits in short steps so that the watch notices when it is to end.
        const timespec step{0, 200'000'000};
        while (!stop.stop_requested()) {
          // A timeout returns -1, which matches neither branch, so the loop just checks for a stop
          // again.
          int signal = sigtimedwait(&set, nullptr, &step);
          if (signal == SIGHUP) {
            onHangup();
          } else if (signal == SIGINT || signal == SIGTERM) {
            onStop(signal);
          }
        }
      }) {}

}  // namespace varn::server
