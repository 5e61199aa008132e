// What an operator sees of a read/write connection's standby going and coming back: a line in the
// call log, a count in the primary endpoint's statistics record and an event for the installed
// tracer. Without them the only trace of a lost standby is that reads quietly run on the primary.
#pragma once

#include <functional>
#include <string>

#include "varn/error.h"
#include "varn/result.h"

namespace varn {
struct VarnConnection;
}

namespace varn::driver {

// The standby at `address` was given up after `cause`; reads go to the primary until it is won
// back. An ERROR line, StandbyLostCount, a StandbyLost event.
void noticeStandbyLost(const VarnConnection& primary, const std::string& address,
                       const Error& cause);

// Runs `attempt`, one try at winning a standby back, between the tracer's StandbyRecover start
// and end. It yields the standby's address or why none could be had: an INFO line either way,
// StandbyRecoverCount or StandbyRecoverErrorCount.
void noticeStandbyRecovery(const VarnConnection& primary,
                           const std::function<Result<std::string>()>& attempt);

}  // namespace varn::driver
