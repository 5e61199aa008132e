// Tracing: an application's own hook into the driver, told when each connect, query, exec and
// batch starts and ends, so it can feed its own tracing. Only the SQL text and the kinds of the
// arguments are passed, never their values. A read/write separating connection also reports its
// standby: StandbyLost when it gives one up (start and end at once, the end carrying the cause) and
// StandbyRecover around each try at winning one back (the end carrying why it failed, if it did).
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "varn/error.h"
#include "varn/export.h"

namespace varn::driver {

enum class TraceOperation { Connect, Query, Exec, Batch, StandbyLost, StandbyRecover };

struct TraceEvent {
  TraceOperation operation;
  std::string_view sql;  // empty for Connect
  // One per argument ("int64", "string", "NULL", ...); for a batch, those of its first row.
  std::span<const std::string> argumentKinds;
  // The standby's address for the standby events (empty on a recovery that found none).
  std::string_view server = {};
};

// Called on the caller's thread; keep it quick and never let an exception out of it.
class VARN_EXPORT Tracer {
 public:
  virtual ~Tracer() = default;
  virtual void start(const TraceEvent& event) = 0;
  // `error` is null when the call succeeded.
  virtual void end(const TraceEvent& event, std::chrono::nanoseconds duration,
                   const Error* error) = 0;
};

// Installs `tracer` process-wide; null removes it. Like the log, it is decided when a connector
// or connection is made: those made while no tracer was installed are never traced and cost
// nothing; those made with one call whichever tracer is installed at the time of each call. The
// standby events, rare and worth seeing, go to whichever tracer is installed when they happen.
VARN_EXPORT void setTracer(std::shared_ptr<Tracer> tracer);

}  // namespace varn::driver
