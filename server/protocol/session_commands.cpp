#include "server/protocol/session_commands.h"

namespace varn::server {
namespace {

// Nothing in the request or the reply beyond the return code.
Status serveRollback(ProtocolSession& s, Request&, Reply&) {
  if (s.connection->autoCommit()) return okStatus();  // no transaction is open
  VARN_TRY(s.connection->execute("ROLLBACK"));
  return okStatus();
}

}  // namespace

void registerSessionCommands(CommandTable& table) {
  table.registerCommand(protocol::command::kRollback, serveRollback);
}

}  // namespace varn::server
