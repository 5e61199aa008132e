// The byte streams a varnlite session talks over: the accepted TCP socket, and a TLS session on
// top of it. They implement the driver's Stream interface so the shared framing code and the
// message buffer read and write them directly.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <openssl/types.h>

#include "server/net/socket.h"
#include "varn/stream.h"

namespace varn::server {

// The accepted socket as a stream; the socket stays owned by the shell.
class SocketStream final : public protocol::Stream {
 public:
  explicit SocketStream(Socket& socket) : socket_(socket) {}
  protocol::StreamRead read(std::span<std::uint8_t> into) override;
  Status write(std::span<const std::uint8_t> bytes) override;
  // Shuts the socket down; the shell closes the descriptor.
  Status close() override;

 private:
  Socket& socket_;
};

struct TlsServerOptions {
  std::string certPath;
  std::string keyPath;
  // Roots a client certificate must chain to; empty: no client certificate is asked for.
  std::string clientCaPath;
  std::string groups;  // OpenSSL groups list; empty: OpenSSL's (or the system's) choice
};

// The server's TLS context, built once from its files and shared by every session: loading the
// certificate and key for each accepted connection would cost more than the handshake. SIGHUP
// builds it again from the files as they are then (a renewed certificate); sessions already
// running keep the context they started with.
class ServerTls {
 public:
  // Fails when the files cannot be loaded or the key does not match the certificate.
  static Result<std::shared_ptr<ServerTls>> load(TlsServerOptions options, bool authenticationOnly);
  // Loads the files again; on failure the context in use stays.
  Status reload();

  // The server end of a TLS handshake on `socket`. For authentication only, the session is
  // dropped afterwards (a null stream is returned on success) and the session goes on over the
  // plain socket. No session tickets are sent: after an authentication-only handshake nothing but
  // plain frames may follow on the socket.
  Result<std::unique_ptr<protocol::Stream>> accept(Socket& socket) const;

 private:
  ServerTls(TlsServerOptions options, bool authenticationOnly)
      : options_(std::move(options)), authenticationOnly_(authenticationOnly) {}
  std::shared_ptr<SSL_CTX> current() const;

  const TlsServerOptions options_;
  const bool authenticationOnly_;
  mutable std::mutex mu_;
  std::shared_ptr<SSL_CTX> ctx_;
};

}  // namespace varn::server
