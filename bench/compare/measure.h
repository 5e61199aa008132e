// What one timed run of a workload costs the client: wall time, the client's CPU time, and its
// peak memory, so that a gap can be split between the client and the server it waits for.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "varn/result.h"

namespace varn::bench {

struct Sample {
  double wallSeconds = 0;
  double cpuSeconds = 0;         // user + system time of the client process
  double serverCpuSeconds = -1;  // the same for the serving process, -1 when not known
  std::int64_t peakBytes = 0;    // see Stopwatch and runChild for what each counts
  std::int64_t operations = 0;
};

// Times the calling process from construction to stop(). Its CPU time counts every thread of the
// process, and the peak is the heap high point above what was live at the start (alloc_counter.h).
// Given the id of a local server process, it also takes that process's CPU time (with the
// children it reaped).
class Stopwatch {
 public:
  explicit Stopwatch(pid_t server = 0);
  Sample stop(std::int64_t operations) const;

 private:
  pid_t server_;
  std::chrono::steady_clock::time_point start_;
  double cpuStart_ = 0;
  double serverCpuStart_ = -1;
  std::int64_t heapStart_ = 0;
};

// Runs a program to its end, standard input from /dev/null and standard error inherited. The
// sample's CPU time is the child's own and its peak is the child's peak resident set, taken with
// GNU time (-1 when /usr/bin/time is missing).
struct ChildRun {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;      // standard output
  Sample sample;
};
Result<ChildRun> runChild(const std::vector<std::string>& argv);

}  // namespace varn::bench
