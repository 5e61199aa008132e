#include "server/protocol/handshake_commands.h"

namespace varn::server {

void registerHandshakeCommands(CommandTable&) {}

}  // namespace varn::server
