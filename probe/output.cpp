/*
 * Carries out the one-time output: a loop that gets bytes past partial writes, and a timer thread
 * that ends the process if it wins the gate.
 */
#include "probe/output.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace varn::probe {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A signal arrived before a byte was written, so the same bytes are tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Watchdog::Watchdog(OutputGate& gate, std::chrono::steady_clock::time_point deadline,
                   std::string output, int exitStatus)
    : thread_([&gate, deadline, output = std::move(output), exitStatus](std::stop_token stop) {
        std::mutex mu;
        std::condition_variable_any wake;
        std::unique_lock lock(mu);
        // The predicate is never true, so the wait ends only at the deadline or on a stop request.
        wake.wait_until(lock, stop, deadline, [] { return false; });
        if (stop.stop_requested()) return;
        if (!gate.claim()) return;  // the run is writing its own output
        const bool written = writeAll(STDOUT_FILENO, output);
        ::_exit(written ? exitStatus : 1);
      }) {}

}  // namespace varn::probe
