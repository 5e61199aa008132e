// SQLSTATEs for the errors of the driver and the server, from one table.
#pragma once

#include <string_view>

#include "varn/error.h"

namespace varn::odbc {

std::string_view sqlstateOf(const Error& e);
// The text added to a cancel or timeout: the wire has no cancel request, the session is closed.
inline constexpr std::string_view kSessionClosedNote =
    " (the protocol cancels a statement by closing its session: the connection opens a new "
    "session for the next statement, and session state such as temporary tables is lost)";

}  // namespace varn::odbc
