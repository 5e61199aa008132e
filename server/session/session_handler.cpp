/*
 * Logs the session's id, then shuts the socket down without reading or writing anything.
 */
#include "server/session/session_handler.h"

#include "server/util/log.h"

namespace varn::server {

void ClosingSessionHandler::serve(Socket& socket, SessionRegistry::Entry& session) {
  logInfo("session {}: no protocol handler yet, closing", session.id());
  socket.shutdown();
}

}  // namespace varn::server
