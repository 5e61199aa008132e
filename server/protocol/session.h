// What every command handler of a varnlite session works with: the session's state, the request
// it answers and the reply it fills, and the table that maps command codes to handlers.
//
// Adding a family of commands touches no existing handler: write a `registerXxxCommands(table)`
// in a file of its own and call it from `standardCommands()` (commands.cpp). State a family keeps
// per session lives in `ProtocolSession::extension<T>()`, made on first use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/framing.h"
#include "driver/protocol/header.h"
#include "driver/security/cipher.h"
#include "driver/types/charset.h"
#include "server/config/server_config.h"
#include "server/engine/database.h"
#include "server/net/socket.h"
#include "server/session/login_throttle.h"
#include "server/session/session_registry.h"
#include "varn/result.h"
#include "varn/stream.h"

namespace varn::server {

class ServerTls;

class ProtocolSession {
 public:
  ProtocolSession(const ServerConfig& config, std::shared_ptr<Database> database, Socket& socket,
                  SessionRegistry::Entry& entry, LoginThrottle& throttle)
      : config(config),
        database(std::move(database)),
        socket(socket),
        entry(entry),
        throttle(throttle) {}
  ProtocolSession(const ProtocolSession&) = delete;
  ProtocolSession& operator=(const ProtocolSession&) = delete;

  const ServerConfig& config;
  std::shared_ptr<Database> database;
  Socket& socket;
  SessionRegistry::Entry& entry;
  // Shared by every session of the server.
  LoginThrottle& throttle;
  // The statement the current request runs, as others see it; empty for other requests.
  std::string statementText;

  // The stream requests arrive on and replies leave by: the plain socket, or TLS after startup.
  protocol::Stream* stream = nullptr;
  std::unique_ptr<protocol::Stream> tls;
  // The server's TLS context when TLS is on (shared by every session).
  const ServerTls* serverTls = nullptr;
  // Negotiated at startup; applies from the first request after the startup reply.
  protocol::FrameSettings frame;
  std::unique_ptr<security::Cipher> cipher;
  // The set the session's text travels in (the server's encoding).
  std::string charset{protocol::kUtf8};
  // Language the client asked for at login (0 Simplified Chinese, 1 English, 2 Traditional):
  // decides the set error texts are written in.
  int language = 1;
  // The client's zone in minutes east of UTC, from its login: a zone-less date-time of the batch
  // layout carries it, as the client reads the offset that layout gives as the value's own.
  std::int16_t clientTimeZone = 0;
  protocol::CharsetCodec codec;

  bool started = false;   // startup exchange done
  bool loggedIn = false;  // login accepted; `connection` is open from then on
  std::string user;
  std::uint64_t sessionId = 0;
  std::unique_ptr<Connection> connection;

  // Per-session state of a command family, made with T's default constructor on first use.
  template <typename T>
  T& extension() {
    auto& slot = extensions_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> extensions_;
};

// A request, unframed: its header and its plain body. `body` holds the whole frame with the cursor
// at the first body byte; `header` is decoded from it.
struct Request {
  protocol::MessageHeader header;
  protocol::ByteBuffer& body;

  std::uint16_t command() const { return header.command; }
  // Command-specific header fields, by their offset in the 64-byte header (20 to 63).
  template <std::integral T>
  Result<T> field(std::size_t offset) const {
    return body.getInt<T>(offset);
  }
};

// The reply a handler builds. `frame` starts as a 64-byte zero header: handlers write their header
// fields with putInt at offsets 20 and up and append the body. The loop fills in the command,
// statement handle, body length and return code, then frames and sends it.
struct Reply {
  protocol::ByteBuffer& frame;
  std::uint32_t statementHandle = 0;
  // 0 or a positive warning code; failures are returned as errors instead.
  std::int32_t returnCode = 0;
  // Runs after the reply has left (for switches that must not apply to the reply itself, such as
  // the settings the startup reply announces); its failure ends the session.
  std::function<Status()> afterSend;
  // The session ends once the reply has left, whether it reports success or failure.
  bool endSession = false;
};

// A command handler. An error it returns is sent as an error reply: a Varn error's negative code
// and text as they are, anything else as an internal error; the session goes on.
using CommandHandler = std::function<Status(ProtocolSession&, Request&, Reply&)>;

// Whether a command is served before login.
enum class CommandPhase { BeforeLogin, AfterLogin };

class CommandTable {
 public:
  // Later registrations of a code replace earlier ones.
  void registerCommand(std::uint16_t code, CommandHandler handler,
                       CommandPhase phase = CommandPhase::AfterLogin);

  struct Entry {
    CommandHandler handler;
    CommandPhase phase;
  };
  const Entry* find(std::uint16_t code) const;

 private:
  std::unordered_map<std::uint16_t, Entry> entries_;
};

// Every command varnlite serves.
CommandTable standardCommands();

// Writes the message section a failed reply (and every startup or login reply) carries: three
// empty fields, then `text` as a long string in the set error texts use.
Status appendMessageSection(ProtocolSession& session, protocol::ByteBuffer& frame,
                            std::string_view text);

}  // namespace varn::server
