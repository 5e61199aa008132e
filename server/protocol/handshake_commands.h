// The session's opening commands: startup (versions, compression, check codes, TLS and the key
// agreement) and login (the account check and the session's settings).
#pragma once

#include "server/protocol/session.h"

namespace varn::server {

void registerHandshakeCommands(CommandTable& table);

}  // namespace varn::server
