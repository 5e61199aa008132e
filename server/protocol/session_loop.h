// The wire protocol of varnlite: reads framed requests off a session's socket, dispatches them by
// command code through a CommandTable and sends the replies, until the client leaves.
#pragma once

#include <atomic>
#include <memory>

#include "server/config/server_config.h"
#include "server/engine/database.h"
#include "server/protocol/session.h"
#include "server/session/session_handler.h"

namespace varn::server {

class ProtocolSessionHandler final : public SessionHandler {
 public:
  ProtocolSessionHandler(ServerConfig config, std::shared_ptr<Database> database,
                         CommandTable commands = standardCommands())
      : config_(std::move(config)),
        database_(std::move(database)),
        commands_(std::move(commands)) {}

  // A frame that cannot be read or unframed (truncated, failed check code, undecipherable) ends
  // the session: the byte stream can no longer be trusted to be in step. Everything else a
  // request can get wrong is answered with an error reply.
  void serve(Socket& socket, SessionRegistry::Entry& session) override;

 private:
  ServerConfig config_;
  std::shared_ptr<Database> database_;
  CommandTable commands_;
  LoginThrottle throttle_;
  // Replies after login over all sessions, which the drop-reply fault counts.
  std::atomic<int> repliesServed_{0};
};

}  // namespace varn::server
