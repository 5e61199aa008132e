// Commands on the session as a whole, after login: rollback of the open transaction.
#pragma once

#include "server/protocol/session.h"

namespace varn::server {

void registerSessionCommands(CommandTable& table);

}  // namespace varn::server
