// Entry point for programs using the Varn driver through the access layer:
//
//   varn::driver::ensureRegistered();
//   auto db = varn::sql::open("varn", "varn://USER:PASSWORD@host:5236");
#pragma once

#include "varn/export.h"
#include "varn/result.h"
#include "varn/sql/sql.h"

namespace varn::driver {

// Process start-up, run once however often it is called: the process-wide defaults, registration
// of the driver under "varn", then the message catalogues. Returns the registration's outcome.
VARN_EXPORT Status ensureRegistered();

}  // namespace varn::driver
