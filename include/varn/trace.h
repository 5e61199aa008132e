// Tracing: an application's own hook into the driver, told when each connect, query, exec and
// batch starts and ends, so it can feed its own tracing. Only the SQL text and the kinds of the
// arguments are passed, never their values.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "varn/error.h"
#include "varn/export.h"

namespace varn::driver {

enum class TraceOperation { Connect, Query, Exec, Batch };

struct TraceEvent {
  TraceOperation operation;
  std::string_view sql;  // empty for Connect
  // One per argument ("int64", "string", "NULL", ...); for a batch, those of its first row.
  std::span<const std::string> argumentKinds;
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
// nothing; those made with one call whichever tracer is installed at the time of each call.
VARN_EXPORT void setTracer(std::shared_ptr<Tracer> tracer);

}  // namespace varn::driver
