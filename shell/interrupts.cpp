#include "shell/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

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
  bool reading = false;            // the prompt's thread takes Ctrl-C itself
  pthread_t reader{};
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

// Runs on the reading thread: its only job is to end the read with EINTR.
void onInterrupt(int) {
  state().interrupted.store(true);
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
    if (s.reading) pthread_kill(s.reader, SIGINT);
  }
}

}  // namespace

void installInterruptHandling() {
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the read it breaks into must return
  sigaction(SIGINT, &action, nullptr);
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

InterruptibleRead::InterruptibleRead() {
  InterruptState& s = state();
  {
    std::lock_guard lock(s.mu);
    s.reading = true;
    s.reader = pthread_self();
  }
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

InterruptibleRead::~InterruptibleRead() {
  InterruptState& s = state();
  const sigset_t set = interruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  {
    std::lock_guard lock(s.mu);
    s.reading = false;
  }
  // A Ctrl-C passed on just as the read ended waits on this thread: it counts as taken here.
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGINT)) {
    const timespec now{};
    if (sigtimedwait(&set, nullptr, &now) == SIGINT) s.interrupted.store(true);
  }
}

}  // namespace varn::shell
