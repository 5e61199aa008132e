#include "server/protocol/handshake_commands.h"
#include "server/protocol/session.h"

namespace varn::server {

CommandTable standardCommands() {
  CommandTable table;
  registerHandshakeCommands(table);
  return table;
}

}  // namespace varn::server
