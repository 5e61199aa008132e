// TLS client sessions over an already connected socket: either for all later traffic, or for one
// handshake in which the client proves its identity with a certificate. The server's chain and
// host name are always verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <openssl/types.h>

#include "varn/result.h"

namespace varn::security {

// What the server's `sslEncrypt` value asks of the client.
enum class TlsUse { None, AllTraffic, AuthenticationOnly };
TlsUse tlsUseOf(std::int64_t sslEncrypt);

struct TlsOptions {
  std::string hostName;  // the endpoint as dialled, a DNS name or an IP address
  // Client certificate and private key (PEM files), presented in authentication-only sessions.
  std::string certPath;
  std::string keyPath;
  std::string trustedRootsPath;  // PEM bundle of trusted roots; empty: the system's store
};

class TlsSession {
 public:
  // Frees the TLS state only: the socket belongs to its opener, who closes it. No close alert is
  // sent, since the session ends when the socket does.
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Up to out.size() plain bytes; 0 when the peer closed the session. Failures are
  // RUZE_COMMUNITION_ERROR.
  Result<std::size_t> read(std::span<std::uint8_t> out);
  // All of `data`, or RUZE_COMMUNITION_ERROR.
  Status writeAll(std::span<const std::uint8_t> data);

 private:
  friend Result<std::unique_ptr<TlsSession>> newTlsFromTcp(int, const TlsOptions&, bool);
  explicit TlsSession(SSL* ssl) : ssl_(ssl) {}
  SSL* ssl_;
};

// Runs a TLS client handshake on the connected, blocking socket `fd`, with no time-out of its own.
// With `authenticationOnly` the client presents the certificate of `options`, and the caller drops
// the session afterwards and goes on over the plain socket. Every failure is RUZE_INIT_SSL_FAILED
// with a line break and the reason as detail.
Result<std::unique_ptr<TlsSession>> newTlsFromTcp(int fd, const TlsOptions& options,
                                                  bool authenticationOnly);

}  // namespace varn::security
