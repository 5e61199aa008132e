/*
 * Reports the loss and recovery of a standby through the log, the statistics and the tracer. Each
 * channel is optional and checked on its own, so a missing one does not silence the others. A loss
 * is reported after the fact, while a recovery is run from here so that it can be timed.
 */
#include "driver/filters/standby_notice.h"

#include <chrono>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "driver/config/process_settings.h"
#include "driver/observe/log/log_line.h"
#include "driver/observe/log/log_writer.h"
#include "driver/observe/stat/stat_records.h"
#include "driver/observe/tracer.h"
#include "driver/session/connection_record.h"

namespace varn::driver {
namespace {

// The log is decided per connection like the log filter's lines; the level is the process's.
void logLine(const VarnConnection& primary, std::int32_t level, std::string_view tag,
             const std::string& message) {
  // Higher levels are more detailed: a line is dropped when its level exceeds the process's. The
  // doubled braces print as single ones, so session id 255 gives { conn-0xff } before the message.
  if (!primary.logInfo || currentLogLevel() < level) return;
  const std::string text = fmt::format("{{ conn-0x{:x} }} {}", primary.login.sessionId, message);
  observe::LogWriter::instance().submit(
      observe::logLine(tag, text, std::chrono::system_clock::now()));
}

observe::ConnectionStat* statOf(const VarnConnection& primary) {
  return primary.statInfo ? primary.statInfo->connStat.get() : nullptr;
}

}  // namespace

void noticeStandbyLost(const VarnConnection& primary, const std::string& address,
                       const Error& cause) {
  logLine(primary, observe::kLogError, "ERROR",
          fmt::format("standby lost: {}; reads run on the primary until it is recovered\n{}",
                      address, cause.message()));
  if (observe::ConnectionStat* stat = statOf(primary)) ++stat->standbyLostCount;
  if (std::shared_ptr<Tracer> tracer = observe::currentTracer()) {
    // A loss has no duration, so start and end are sent back to back with zero time and the cause
    // as the error.
    const TraceEvent event{TraceOperation::StandbyLost, {}, {}, address};
    tracer->start(event);
    tracer->end(event, std::chrono::nanoseconds(0), &cause);
  }
}

void noticeStandbyRecovery(const VarnConnection& primary,
                           const std::function<Result<std::string>()>& attempt) {
  // Held across the attempt, so the end event reaches the tracer that saw the start even if
  // another is installed meanwhile.
  std::shared_ptr<Tracer> tracer = observe::currentTracer();
  if (tracer) tracer->start(TraceEvent{TraceOperation::StandbyRecover, {}, {}, {}});
  const auto start = std::chrono::steady_clock::now();
  Result<std::string> address = attempt();
  const auto duration = std::chrono::steady_clock::now() - start;
  if (address.ok()) {
    logLine(primary, observe::kLogInfo, "INFO ", "standby recovered: " + *address);
  } else {
    logLine(primary, observe::kLogInfo, "INFO ",
            "standby recovery failed; reads stay on the primary\n" + address.error().message());
  }
  if (observe::ConnectionStat* stat = statOf(primary)) {
    ++(address.ok() ? stat->standbyRecoverCount : stat->standbyRecoverErrorCount);
  }
  if (tracer) {
    // The address is known only after the attempt, hence the start event carries none and the end
    // event does on success.
    const std::string where = address.ok() ? *address : std::string();
    tracer->end(TraceEvent{TraceOperation::StandbyRecover, {}, {}, where}, duration,
                address.ok() ? nullptr : &address.error());
  }
}

}  // namespace varn::driver
