// The probe's one output, written once: by the run when it ends in time, or by the watchdog when
// the deadline passes first, never by both.
#pragma once

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace varn::probe {

// Writes all of `bytes` to `fd`, NUL bytes included; false when the descriptor refused them.
bool writeAll(int fd, std::string_view bytes);

// Who writes the output: the first to claim it.
class OutputGate {
 public:
  bool claim() { return !claimed_.test_and_set(); }

 private:
  std::atomic_flag claimed_;
};

// At `deadline`, unless destroyed before, claims the gate, writes `output` to standard output and
// ends the process with `exitStatus` (1 when the write failed), whatever the other threads are
// doing: a driver call that never returns cannot hold the output back.
class Watchdog {
 public:
  Watchdog(OutputGate& gate, std::chrono::steady_clock::time_point deadline, std::string output,
           int exitStatus);

 private:
  std::jthread thread_;
};

}  // namespace varn::probe
