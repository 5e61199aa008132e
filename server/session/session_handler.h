// The seam between the server shell and the wire protocol.
//
// The shell (TcpServer) accepts connections, registers each as a live session and runs it on a
// thread of its own; everything the session says and hears is the handler's business. A protocol
// implementation plugs in by deriving from SessionHandler and being handed to the TcpServer; it
// receives the database and the configuration through its own constructor.
#pragma once

#include "server/net/socket.h"
#include "server/session/session_registry.h"

namespace varn::server {

class SessionHandler {
 public:
  virtual ~SessionHandler() = default;

  // Serves one accepted connection until the client leaves or the protocol ends the session.
  // Runs on the session's own thread and concurrently with other sessions, so per-session state
  // belongs on the stack of this call. When the server stops, the socket is shut down: reads fail
  // and the call must return. The shell closes the socket afterwards and removes the session from
  // the registry. Through `session` the protocol logs the user in under the session limit and
  // says when it waits on its client: the shell closes a session that has not logged in by
  // `session.loginBy()`, or that waits longer than the idle timeout.
  virtual void serve(Socket& socket, SessionRegistry::Entry& session) = 0;
};

// Stands in until the wire protocol exists: ends every session at once.
class ClosingSessionHandler final : public SessionHandler {
 public:
  void serve(Socket& socket, SessionRegistry::Entry& session) override;
};

}  // namespace varn::server
