// Ctrl-C in the shell: at the prompt it drops the line being typed, while a statement runs it
// cancels the statement through its context; it never ends the shell.
//
// SIGINT is blocked in every thread but one of ours that waits for it, so that it never breaks
// into a call of the driver. The prompt lets it through to its own thread, where it ends the
// terminal read.
#pragma once

#include "varn/context.h"

namespace varn::shell {

// Takes over SIGINT for the process. Call once, before any other thread starts (threads inherit
// the blocked signal).
void installInterruptHandling();

// Whether Ctrl-C came since the last call; clears it.
bool takeInterrupt();

// While alive, Ctrl-C cancels `ctx`; one that came since the last takeInterrupt() cancels it at
// once.
class CancelOnInterrupt {
 public:
  explicit CancelOnInterrupt(const Context& ctx);
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

// While alive, Ctrl-C reaches the calling thread and interrupts its blocking reads (EINTR).
class InterruptibleRead {
 public:
  InterruptibleRead();
  ~InterruptibleRead();
  InterruptibleRead(const InterruptibleRead&) = delete;
  InterruptibleRead& operator=(const InterruptibleRead&) = delete;
};

}  // namespace varn::shell
