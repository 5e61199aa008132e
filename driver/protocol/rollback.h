// The rollback request: no header fields, no body; only the reply's return code matters.
#pragma once

#include "varn/result.h"

namespace varn::protocol {

class Access;

Status rollback(Access& access);

}  // namespace varn::protocol
