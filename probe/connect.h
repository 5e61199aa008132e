// Opens a handle on the server the options name.
#pragma once

#include "probe/options.h"
#include "varn/result.h"
#include "varn/sql/sql.h"

namespace varn::probe {

// Through the "varn" driver, with host, port, user and password from `options` and every other
// setting from the service file and the defaults. No connection is made yet.
Result<sql::DB> openServer(const Options& options);

}  // namespace varn::probe
