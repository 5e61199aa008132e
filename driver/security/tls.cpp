#include "driver/security/tls.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "driver/errors.h"
#include "driver/security/openssl.h"

namespace varn::security {
namespace {

using SslCtxPtr = std::shared_ptr<SSL_CTX>;
using SslPtr = std::unique_ptr<SSL, ossl::Deleter<SSL_free>>;

Error initFailure(const std::string& reason) {
  return errors::RUZE_INIT_SSL_FAILED.raise("\n" + reason);
}

Error trafficFailure(const std::string& reason) {
  return errors::RUZE_COMMUNITION_ERROR.raise("\t" + reason);
}

// Socket I/O for OpenSSL that never raises SIGPIPE (a peer that hangs up must cost an error, not
// the process) and leaves the socket open when the session goes.
int fdOf(BIO* bio) {
  // newTlsFromTcp stores the descriptor as the data pointer's own value, so there is no allocation
  // to free.
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

// Only EINTR is retried. No retry flag is set, so EAGAIN from a non-blocking or timed-out socket
// ends the TLS operation as a failure.
int bioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::send(fdOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

// A result of 0 means the peer closed the connection. errno then stays 0, which lets sslFailure
// tell a hang-up from a socket error.
int bioRead(BIO* bio, char* out, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::recv(fdOf(bio), out, static_cast<std::size_t>(size), 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

// OpenSSL flushes during the handshake and takes 0 as failure. Writes go straight to the socket,
// so there is nothing to flush and 1 is the right answer.
long bioCtrl(BIO*, int cmd, long, void*) {
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

// Built once and shared by all sessions; a failed build is kept as null, so later sessions fail
// too.
const BIO_METHOD* socketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "varn socket");
    if (m != nullptr &&
        (BIO_meth_set_write(m, bioWrite) != 1 || BIO_meth_set_read(m, bioRead) != 1 ||
         BIO_meth_set_ctrl(m, bioCtrl) != 1)) {
      BIO_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

// Encrypted key files must fail, not wait for a pass phrase on a terminal.
int noPassword(char*, int, int, void*) {
  return 0;
}

std::string sslFailure(const SSL* ssl, int result, const std::string& what) {
  const int code = SSL_get_error(ssl, result);
  // A system-call failure with an empty queue is explained by errno alone, so callers zero errno
  // just before the SSL call.
  if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    return what + ": " + (errno != 0 ? std::strerror(errno) : "connection closed by peer");
  }
  if (code == SSL_ERROR_ZERO_RETURN) return what + ": connection closed by peer";
  return what + ": " + ossl::takeErrors("TLS error " + std::to_string(code));
}

// Turns "[::1]" into "::1", the form that inet_pton accepts; "[]" is left as it is.
std::string_view unbracketed(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool isIpAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

Result<SslCtxPtr> loadClientContext(const TlsOptions& options, bool authenticationOnly) {
  auto libctx = ossl::libraryContext();
  if (!libctx.ok()) return initFailure(libctx.error().message());
  SslCtxPtr ctx(SSL_CTX_new_ex(*libctx, nullptr, TLS_client_method()), SSL_CTX_free);
  if (!ctx) return initFailure(ossl::takeErrors("cannot create TLS context"));
  SSL_CTX_set_default_passwd_cb(ctx.get(), noPassword);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);

  const int trusted = options.trustedRootsPath.empty()
                          ? SSL_CTX_set_default_verify_paths(ctx.get())
                          : SSL_CTX_load_verify_file(ctx.get(), options.trustedRootsPath.c_str());
  if (trusted != 1) {
    return initFailure("trusted roots " + options.trustedRootsPath + ": " +
                       ossl::takeErrors("cannot load"));
  }
  ERR_clear_error();  // a missing optional store location leaves notes even on success

  if (authenticationOnly) {
    // The socket goes plain once the handshake is done, so nothing of TLS may follow it: a TLS 1.3
    // server sends its session tickets (and may send key updates) after the handshake, and their
    // records would be read as the plain reply to the login. Up to TLS 1.2 the tickets come inside
    // the handshake.
    if (SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
      return initFailure(ossl::takeErrors("cannot limit the TLS version"));
    }
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), options.certPath.c_str()) != 1) {
      return initFailure("client certificate \"" + options.certPath +
                         "\": " + ossl::takeErrors("cannot load"));
    }
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), options.keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
      return initFailure("client key \"" + options.keyPath +
                         "\": " + ossl::takeErrors("cannot load"));
    }
    if (SSL_CTX_check_private_key(ctx.get()) != 1) {
      return initFailure("client key \"" + options.keyPath +
                         "\" does not match the certificate: " + ossl::takeErrors("mismatch"));
    }
  }
  return ctx;
}

// A file as it is on disk now: a file replaced or rewritten under the same name gets a new
// identity.
struct FileIdentity {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;

  explicit FileIdentity(std::string name) : path(std::move(name)) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
    device = st.st_dev;
    inode = st.st_ino;
    size = st.st_size;
    modifiedNs = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
  auto tied() const { return std::tie(path, device, inode, size, modifiedNs); }
  bool operator<(const FileIdentity& other) const { return tied() < other.tied(); }
};

// Everything a client context is built from. The system store is the file OpenSSL's default
// paths name (SSL_CERT_FILE when set); its directory of hashed names is read at each
// verification anyway.
struct ContextKey {
  bool systemRoots;
  FileIdentity roots;
  FileIdentity cert;
  FileIdentity key;
  bool authenticationOnly;

  ContextKey(const TlsOptions& o, bool authOnly)
      : systemRoots(o.trustedRootsPath.empty()),
        roots(o.trustedRootsPath.empty() ? defaultRootsFile() : o.trustedRootsPath),
        cert(authOnly ? o.certPath : std::string()),
        key(authOnly ? o.keyPath : std::string()),
        authenticationOnly(authOnly) {}
  bool operator<(const ContextKey& other) const {
    return std::tie(systemRoots, roots, cert, key, authenticationOnly) <
           std::tie(other.systemRoots, other.roots, other.cert, other.key,
                    other.authenticationOnly);
  }

 private:
  static std::string defaultRootsFile() {
    const char* named = std::getenv(X509_get_default_cert_file_env());
    return named != nullptr ? named : X509_get_default_cert_file();
  }
};

// Loading the trusted roots (the whole system store by default) and the client's certificate is
// most of what a handshake costs the client, so a context is built once for each set of files and
// shared by every connection of the process; a file changed on disk gets a new context. Contexts
// of files since changed go when the cache is full.
Result<SslCtxPtr> clientContext(const TlsOptions& options, bool authenticationOnly) {
  constexpr std::size_t kMaxContexts = 16;
  static std::mutex mu;
  // Never destroyed: freeing contexts after OpenSSL's own clean-up at exit would touch freed state.
  static auto& contexts = *new std::map<ContextKey, SslCtxPtr>;
  ContextKey key(options, authenticationOnly);
  {
    std::lock_guard lock(mu);
    if (auto found = contexts.find(key); found != contexts.end()) return found->second;
  }
  VARN_ASSIGN_OR_RETURN(SslCtxPtr ctx, loadClientContext(options, authenticationOnly));
  std::lock_guard lock(mu);
  if (contexts.size() >= kMaxContexts) contexts.clear();
  contexts.emplace(std::move(key), ctx);
  return ctx;
}

// The key exchange group each server host settled on last time. A client makes a key share for
// the first group of its list only, and a server that takes another asks again: one more round
// trip, and a share made for nothing (with P-384 first, as some systems' settings have it, that
// share is a third of the client's handshake). Offering the group the host chose before first
// changes no outcome: the same groups are offered, and the server still picks among them.
class GroupMemory {
 public:
  static GroupMemory& instance() {
    static GroupMemory memory;
    return memory;
  }

  void preferFor(SSL* ssl, const std::string& host) {
    int chosen = 0;
    {
      std::lock_guard lock(mu_);
      auto found = chosen_.find(host);
      if (found == chosen_.end()) return;
      chosen = found->second;
    }
    const int count = static_cast<int>(SSL_get1_groups(ssl, nullptr));
    if (count <= 1) return;
    std::vector<int> groups(static_cast<std::size_t>(count));
    SSL_get1_groups(ssl, groups.data());
    auto at = std::find(groups.begin(), groups.end(), chosen);
    if (at == groups.end() || at == groups.begin()) return;
    std::rotate(groups.begin(), at, at + 1);
    if (SSL_set1_groups(ssl, groups.data(), count) != 1) ERR_clear_error();
  }

  void remember(SSL* ssl, const std::string& host) {
    constexpr std::size_t kMaxHosts = 256;
    const int group = SSL_get_negotiated_group(ssl);
    if (group <= 0 || (group & TLSEXT_nid_unknown) != 0) return;
    std::lock_guard lock(mu_);
    if (chosen_.size() >= kMaxHosts && chosen_.find(host) == chosen_.end()) chosen_.clear();
    chosen_[host] = group;
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> chosen_;
};

// Must run before the handshake, which checks the certificate against what is set here. An address
// is matched with the certificate's IP entries and sends no server name, since that extension
// carries host names only.
Status expectHost(SSL* ssl, const std::string& host) {
  if (isIpAddress(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
      return initFailure("bad server address " + host);
    }
    return okStatus();
  }
  // Refuses patterns such as "db*.example", where the wildcard is only part of a label.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1) {
    return initFailure("bad server host name " + host);
  }
  return okStatus();
}

}  // namespace

// Values other than 1, 2 and 4, including 0, 3 and negatives, mean no TLS.
TlsUse tlsUseOf(std::int64_t sslEncrypt) {
  switch (sslEncrypt) {
    case 1:
    case 4:
      return TlsUse::AllTraffic;
    case 2:
      return TlsUse::AuthenticationOnly;
    default:
      return TlsUse::None;
  }
}

Result<std::unique_ptr<TlsSession>> newTlsFromTcp(int fd, const TlsOptions& options,
                                                  bool authenticationOnly) {
  ERR_clear_error();
  if (authenticationOnly && options.certPath.empty() && options.keyPath.empty()) {
    return initFailure("sslCertPath and sslKeyPath can not be empty!");
  }
  const std::string host(unbracketed(options.hostName));
  // Without a name to check, any certificate from a trusted root would pass.
  if (host.empty()) return initFailure("no server host name to verify the certificate against");

  VARN_ASSIGN_OR_RETURN(SslCtxPtr ctx, clientContext(options, authenticationOnly));
  SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl) return initFailure(ossl::takeErrors("cannot create TLS session"));
  VARN_TRY(expectHost(ssl.get(), host));
  GroupMemory::instance().preferFor(ssl.get(), host);

  const BIO_METHOD* method = socketMethod();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) return initFailure(ossl::takeErrors("cannot create socket BIO"));
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl.get(), bio, bio);

  errno = 0;
  const int result = SSL_connect(ssl.get());
  if (result != 1) {
    const long verified = SSL_get_verify_result(ssl.get());
    if (verified != X509_V_OK) {
      ERR_clear_error();
      return initFailure(std::string("TLS handshake: server certificate not accepted: ") +
                         X509_verify_cert_error_string(verified));
    }
    return initFailure(sslFailure(ssl.get(), result, "TLS handshake"));
  }
  GroupMemory::instance().remember(ssl.get(), host);
  return std::unique_ptr<TlsSession>(new TlsSession(ssl.release()));
}

// Sends no closing alert and leaves the socket open.
TlsSession::~TlsSession() {
  SSL_free(ssl_);
}

// May return fewer bytes than asked for. Zero means the peer ended the session properly, or that
// `out` was empty; a connection cut without the closing alert is an error, so truncated data is
// not taken for a normal end.
Result<std::size_t> TlsSession::read(std::span<std::uint8_t> out) {
  if (out.empty()) return std::size_t{0};
  // SSL_get_error consults this queue, so a leftover entry would make an orderly close look like a
  // protocol error.
  ERR_clear_error();
  errno = 0;
  std::size_t n = 0;
  const int result = SSL_read_ex(ssl_, out.data(), out.size(), &n);
  if (result == 1) return n;
  if (SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
  return trafficFailure(sslFailure(ssl_, result, "TLS read"));
}

// Returns success only when all bytes were accepted; after a failure, part of the data may already
// have reached the peer. Empty data writes nothing.
Status TlsSession::writeAll(std::span<const std::uint8_t> data) {
  ERR_clear_error();
  while (!data.empty()) {
    errno = 0;
    std::size_t n = 0;
    const int result = SSL_write_ex(ssl_, data.data(), data.size(), &n);
    if (result != 1) {
      return trafficFailure(sslFailure(ssl_, result, "TLS write"));
    }
    data = data.subspan(n);
  }
  return okStatus();
}

}  // namespace varn::security
