// Ctrl-C while a statement runs cancels the statement through its context; it never ends the
// shell. (At the prompt Ctrl-C is a key the line editor reads, not a signal.)
//
// SIGINT is blocked in every thread but one of ours that waits for it, so that it never breaks
// into a call of the driver.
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

}  // namespace varn::shell
