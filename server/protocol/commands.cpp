/*
 * Builds the full command table by letting each command group add its handlers; a group not called
 * here has no commands in the table.
 */
#include "server/protocol/handshake_commands.h"
#include "server/protocol/lob_store.h"
#include "server/protocol/session.h"
#include "server/protocol/session_commands.h"
#include "server/protocol/statement_commands.h"

namespace varn::server {

CommandTable standardCommands() {
  CommandTable table;
  registerHandshakeCommands(table);
  registerSessionCommands(table);
  registerStatementCommands(table);
  registerLobCommands(table);
  return table;
}

}  // namespace varn::server
