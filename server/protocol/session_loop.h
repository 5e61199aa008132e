// The wire protocol of varnlite: reads framed requests off a session's socket, dispatches them by
// command code through a CommandTable and sends the replies, until the client leaves.
#pragma once

#include <atomic>
#include <memory>

#include "server/config/server_config.h"
#include "server/engine/database.h"
#include "server/protocol/session.h"
#include "server/protocol/transport.h"
#include "server/session/session_handler.h"

namespace varn::server {

class ProtocolSessionHandler final : public SessionHandler {
 public:
  // `tls` is the server's TLS context, needed when the configuration turns TLS on.
  ProtocolSessionHandler(ServerConfig config, std::shared_ptr<Database> database,
                         std::shared_ptr<const ServerTls> tls = nullptr,
                         CommandTable commands = standardCommands())
      : config_(std::move(config)),
        database_(std::move(database)),
        tls_(std::move(tls)),
        commands_(std::move(commands)) {}

  // A frame that cannot be read or unframed (truncated, failed check code, undecipherable) ends
  // the session: the byte stream can no longer be trusted to be in step. Everything else a
  // request can get wrong is answered with an error reply.
  void serve(Socket& socket, SessionRegistry::Entry& session) override;

 private:
  ServerConfig config_;
  std::shared_ptr<Database> database_;
  std::shared_ptr<const ServerTls> tls_;
  CommandTable commands_;
  LoginThrottle throttle_;
  // Replies after login over all sessions, which the drop-reply fault counts.
  std::atomic<int> repliesServed_{0};
};

}  // namespace varn::server
