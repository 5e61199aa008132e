#include "shell/interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace varn::shell {

namespace {

// Lives as long as the process: the waiting thread is never joined.
struct InterruptState {
  std::mutex mu;
  std::optional<Context> running;  // the statement Ctrl-C cancels
  std::atomic<bool> interrupted{false};
};

InterruptState& state() {
  static auto* s = new InterruptState;
  return *s;
}

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

void waitForInterrupts() {
  const sigset_t set = interruptSet();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    InterruptState& s = state();
    std::lock_guard lock(s.mu);
    s.interrupted.store(true);
    if (s.running) s.running->cancel();
  }
}

}  // namespace

void installInterruptHandling() {
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(waitForInterrupts).detach();
}

bool takeInterrupt() {
  return state().interrupted.exchange(false);
}

CancelOnInterrupt::CancelOnInterrupt(const Context& ctx) {
  InterruptState& s = state();
  std::lock_guard lock(s.mu);
  s.running = ctx;
  if (s.interrupted.load()) ctx.cancel();
}

CancelOnInterrupt::~CancelOnInterrupt() {
  InterruptState& s = state();
  std::lock_guard lock(s.mu);
  s.running.reset();
}

}  // namespace varn::shell
