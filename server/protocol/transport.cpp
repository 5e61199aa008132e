/*
 * Carries the protocol's byte streams over a socket, either plain or through OpenSSL, and manages
 * the server's TLS context. ServerTls::load builds the first context through reload, which can run
 * again later to pick up changed files. Each accept takes the context current at that moment,
 * performs the handshake on the socket and normally returns a stream that owns the SSL object. The
 * context pointer is shared between threads under a mutex, while the socket stays owned by the
 * caller.
 */
#include "server/protocol/transport.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <mutex>
#include <string>

namespace varn::server {
namespace {

// Reports the oldest queued OpenSSL error, then empties the thread's queue so that a later failure
// does not pick up a stale reason.
Error tlsError(std::string what) {
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    what += ": ";
    what += text;
  }
  ERR_clear_error();
  return Error::of(ErrorKind::Other, std::move(what));
}

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

class TlsStream final : public protocol::Stream {
 public:
  TlsStream(SslPtr ssl, Socket& socket) : ssl_(std::move(ssl)), socket_(socket) {}
  protocol::StreamRead read(std::span<std::uint8_t> into) override {
    std::size_t got = 0;
    if (SSL_read_ex(ssl_.get(), into.data(), into.size(), &got) == 1) return {got, false, {}};
    ERR_clear_error();
    return {0, true, okStatus()};
  }
  Status write(std::span<const std::uint8_t> bytes) override {
    std::size_t written = 0;
    if (bytes.empty()) return okStatus();
    // Without partial-write mode, success means the whole buffer was taken, so `written` needs no
    // check.
    if (SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written) != 1) {
      return tlsError("TLS write failed");
    }
    return okStatus();
  }
  Status close() override {
    socket_.shutdown();
    return okStatus();
  }

 private:
  SslPtr ssl_;
  // Borrowed, not owned: the socket must outlive this stream.
  Socket& socket_;
};

}  // namespace

protocol::StreamRead SocketStream::read(std::span<std::uint8_t> into) {
  auto got = socket_.readSome(into);
  if (!got.ok()) return {0, true, Status(got.error())};
  // Zero bytes from the socket marks the end of the stream, with an OK status; a failed read also
  // ends it but carries the error.
  return {*got, *got == 0, okStatus()};
}

Status SocketStream::write(std::span<const std::uint8_t> bytes) {
  return socket_.writeAll(bytes);
}

Status SocketStream::close() {
  socket_.shutdown();
  return okStatus();
}

Result<std::shared_ptr<ServerTls>> ServerTls::load(TlsServerOptions options,
                                                   bool authenticationOnly) {
  auto tls = std::shared_ptr<ServerTls>(new ServerTls(std::move(options), authenticationOnly));
  // A failed first load returns the error and drops the object, so a ServerTls handed out by load
  // has a context.
  VARN_TRY(tls->reload());
  return tls;
}

// Builds the new context completely before publishing it. Any failure returns early and leaves the
// previous one in use.
Status ServerTls::reload() {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return tlsError("cannot make a TLS context");
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // TLS 1.3 tickets are sent after the handshake; in authentication-only mode they would land
  // among the bytes that follow outside TLS.
  SSL_CTX_set_num_tickets(ctx.get(), 0);
  if (!options_.groups.empty() &&
      SSL_CTX_set1_groups_list(ctx.get(), options_.groups.c_str()) != 1) {
    return tlsError("cannot use the TLS groups " + options_.groups);
  }
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), options_.certPath.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), options_.keyPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx.get()) != 1) {
    return tlsError("cannot load the server certificate or key");
  }
  if (authenticationOnly_ && !options_.clientCaPath.empty()) {
    if (SSL_CTX_load_verify_locations(ctx.get(), options_.clientCaPath.c_str(), nullptr) != 1) {
      return tlsError("cannot load the client certificate roots");
    }
    // SSL_VERIFY_PEER alone would still accept a client that presents no certificate; the second
    // flag makes that fail the handshake.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  std::shared_ptr<SSL_CTX> loaded(ctx.release(), SslCtxFree{});
  // The lock covers just the pointer swap, so file loading does not hold up threads in current().
  std::lock_guard lock(mu_);
  ctx_ = std::move(loaded);
  return okStatus();
}

std::shared_ptr<SSL_CTX> ServerTls::current() const {
  std::lock_guard lock(mu_);
  return ctx_;
}

Result<std::unique_ptr<protocol::Stream>> ServerTls::accept(Socket& socket) const {
  // The session holds its own reference to the context: a reload meanwhile does not pull it away.
  SslPtr ssl(SSL_new(current().get()));
  if (!ssl || SSL_set_fd(ssl.get(), socket.fd()) != 1) return tlsError("cannot start TLS");
  if (SSL_accept(ssl.get()) != 1) return tlsError("TLS handshake failed");
  // Success with a null stream: the handshake was the whole purpose, so callers must test the
  // pointer as well as the Result. Freeing the SSL object here leaves the descriptor open, because
  // SSL_set_fd does not take ownership of it.
  if (authenticationOnly_) return std::unique_ptr<protocol::Stream>();
  return std::unique_ptr<protocol::Stream>(std::make_unique<TlsStream>(std::move(ssl), socket));
}

}  // namespace varn::server
