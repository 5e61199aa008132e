#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "driver/errors.h"
#include "driver/security/tls.h"

namespace varn::security {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

struct Identity {
  KeyPtr key;
  CertPtr cert;
};

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr) << value;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `commonName`, signed by `issuer` (self-signed when null). `altNames` in
// OpenSSL's configuration syntax, e.g. "DNS:varn.test,IP:127.0.0.1"; empty for a CA.
Identity makeIdentity(const char* commonName, const Identity* issuer, const char* altNames,
                      bool client = false) {
  Identity id{KeyPtr(EVP_EC_gen("P-256")), CertPtr(X509_new())};
  X509* cert = id.cert.get();
  static long serial = 1;
  X509_set_version(cert, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* issuerCert = issuer != nullptr ? issuer->cert.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
  X509_set_pubkey(cert, id.key.get());
  addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  if (altNames[0] == '\0') {
    addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, issuerCert, NID_ext_key_usage, client ? "clientAuth" : "serverAuth");
    addExtension(cert, issuerCert, NID_subject_alt_name, altNames);
  }
  EVP_PKEY* signer = issuer != nullptr ? issuer->key.get() : id.key.get();
  EXPECT_GT(X509_sign(cert, signer, EVP_sha256()), 0);
  return id;
}

void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key,
              const char* password = nullptr) {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  if (cert != nullptr) PEM_write_X509(f, cert);
  if (key != nullptr) {
    const EVP_CIPHER* cipher = password != nullptr ? EVP_aes_256_cbc() : nullptr;
    PEM_write_PrivateKey(f, key, cipher, nullptr, 0, nullptr, const_cast<char*>(password));
  }
  std::fclose(f);
}

// What the in-test server saw of one connection.
struct ServerView {
  bool handshakeOk = false;
  std::string clientName;  // CN of the client certificate, if any
  std::string received;    // application bytes, over TLS or plain afterwards
};

class TlsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("varn-tls-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    ca_ = new Identity(makeIdentity("Varn Test Root", nullptr, ""));
    server_ = new Identity(makeIdentity("varn.test", ca_, "DNS:varn.test,IP:127.0.0.1"));
    client_ = new Identity(makeIdentity("varn-client", ca_, "DNS:varn-client", true));
    Identity rogueCa = makeIdentity("Rogue Root", nullptr, "");
    rogue_ = new Identity(makeIdentity("varn.test", &rogueCa, "DNS:varn.test,IP:127.0.0.1"));
    writePem(*dir_ / "roots.pem", ca_->cert.get(), nullptr);
    writePem(*dir_ / "client-cert.pem", client_->cert.get(), nullptr);
    writePem(*dir_ / "client-key.pem", nullptr, client_->key.get());
    writePem(*dir_ / "locked-key.pem", nullptr, client_->key.get(), "secret pass phrase");
    std::ofstream(*dir_ / "garbage.pem") << "-----BEGIN PRIVATE KEY-----\nnot a key\n";
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
    delete ca_;
    delete server_;
    delete client_;
    delete rogue_;
  }

  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // A broken case must fail the test, not hang it.
    const timeval limit{10, 0};
    for (int fd : fds_) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void TearDown() override {
    if (server_thread_.joinable()) server_thread_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // A fresh socket pair and server view for the next case of a table.
  void reconnect() {
    TearDown();
    view_ = {};
    SetUp();
  }

  static std::string path(const char* name) { return (*dir_ / name).string(); }

  TlsOptions options(const char* host) const {
    TlsOptions o;
    o.hostName = host;
    o.trustedRootsPath = path("roots.pem");
    return o;
  }

  // Serves one TLS handshake on the far end of the socket pair with `identity`; when the client
  // is asked for a certificate, the handshake demands one. Afterwards it echoes "pong" to one
  // message, inside TLS or, with `plainAfter`, over the bare socket. The server issues `tickets`
  // session tickets, which TLS 1.3 sends after the handshake.
  void serve(const Identity& identity, bool requireClientCert, bool plainAfter,
             std::size_t tickets = 0) {
    server_thread_ = std::thread([this, &identity, requireClientCert, plainAfter, tickets] {
      // A hung-up client must not end the test process through this thread's writes.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

      SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(ctx, identity.cert.get());
      SSL_CTX_use_PrivateKey(ctx, identity.key.get());
      SSL_CTX_set_num_tickets(ctx, tickets);
      if (requireClientCert) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca_->cert.get());
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      }
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fds_[1]);
      if (SSL_accept(ssl) == 1) {
        view_.handshakeOk = true;
        if (X509* peer = SSL_get1_peer_certificate(ssl)) {
          char cn[64] = {};
          X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
          view_.clientName = cn;
          X509_free(peer);
        }
        char buf[64];
        if (plainAfter) {
          ssize_t n = ::recv(fds_[1], buf, sizeof buf, 0);
          if (n > 0) view_.received.assign(buf, static_cast<std::size_t>(n));
          ::send(fds_[1], "pong", 4, MSG_NOSIGNAL);
        } else {
          std::size_t n = 0;
          if (SSL_read_ex(ssl, buf, sizeof buf, &n) == 1) view_.received.assign(buf, n);
          SSL_write(ssl, "pong", 4);
        }
      }
      SSL_free(ssl);
      SSL_CTX_free(ctx);
    });
  }

  // Lets a server that waits for the client see the end of the stream.
  void hangUpClient() { ::shutdown(fds_[0], SHUT_WR); }

  static std::filesystem::path* dir_;
  static Identity* ca_;
  static Identity* server_;
  static Identity* client_;
  static Identity* rogue_;
  int fds_[2] = {-1, -1};
  std::thread server_thread_;
  ServerView view_;
};

std::filesystem::path* TlsTest::dir_ = nullptr;
Identity* TlsTest::ca_ = nullptr;
Identity* TlsTest::server_ = nullptr;
Identity* TlsTest::client_ = nullptr;
Identity* TlsTest::rogue_ = nullptr;

Bytes bytesOf(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST(TlsUseTest, FollowsTheServersSslEncryptValue) {
  EXPECT_EQ(tlsUseOf(1), TlsUse::AllTraffic);
  EXPECT_EQ(tlsUseOf(4), TlsUse::AllTraffic);
  EXPECT_EQ(tlsUseOf(2), TlsUse::AuthenticationOnly);
  for (std::int64_t other : std::initializer_list<std::int64_t>{0, 3, 5, -1, 1LL << 32 | 1})
    EXPECT_EQ(tlsUseOf(other), TlsUse::None);
}

TEST_F(TlsTest, TrustedChainCarriesTraffic) {
  for (const char* host : {"varn.test", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    reconnect();
    serve(*server_, false, false);
    auto tls = newTlsFromTcp(fds_[0], options(host), false);
    ASSERT_TRUE(tls.ok()) << tls.error().message();
    ASSERT_TRUE((*tls)->writeAll(bytesOf("ping")).ok());
    Bytes reply(16);
    auto n = (*tls)->read(reply);
    ASSERT_TRUE(n.ok()) << n.error().message();
    reply.resize(*n);
    EXPECT_EQ(reply, bytesOf("pong"));
    server_thread_.join();
    EXPECT_EQ(view_.received, "ping");
    EXPECT_EQ(view_.clientName, "");  // no certificate without authentication-only mode

    // The server hangs up: reading ends or fails, writing fails; neither crashes.
    ::shutdown(fds_[1], SHUT_RDWR);
    auto after = (*tls)->read(reply);
    EXPECT_TRUE(!after.ok() || *after == 0);
    auto write = (*tls)->writeAll(Bytes(1 << 16, 7));
    ASSERT_FALSE(write.ok());
    EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(write.error()));
  }
}

TEST_F(TlsTest, UnverifiedServersAreRefused) {
  const struct {
    const char* host;
    bool rogue;
    const char* reason;
  } cases[] = {
      {"other.test", false, "hostname mismatch"},
      {"127.0.0.2", false, "IP address mismatch"},
      {"varn.test", true, "unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    reconnect();
    serve(c.rogue ? *rogue_ : *server_, false, false);
    auto tls = newTlsFromTcp(fds_[0], options(c.host), false);
    hangUpClient();
    server_thread_.join();
    ASSERT_FALSE(tls.ok());
    EXPECT_TRUE(errors::RUZE_INIT_SSL_FAILED.matches(tls.error()));
    EXPECT_EQ(tls.error().detail().rfind("\n", 0), 0u);
    EXPECT_NE(tls.error().detail().find(c.reason), std::string::npos) << tls.error().detail();
    EXPECT_FALSE(view_.handshakeOk);
  }
}

TEST_F(TlsTest, SystemRootsDoNotTrustATestRoot) {
  serve(*server_, false, false);
  TlsOptions o = options("varn.test");
  o.trustedRootsPath.clear();
  auto tls = newTlsFromTcp(fds_[0], o, false);
  hangUpClient();
  ASSERT_FALSE(tls.ok());
  EXPECT_TRUE(errors::RUZE_INIT_SSL_FAILED.matches(tls.error()));
}

// A server as OpenSSL makes one by default, with TLS 1.3 and session tickets: what follows the
// handshake on the socket is still only what the server sends plain.
TEST_F(TlsTest, AuthenticationOnlyPresentsTheClientCertificateThenGoesPlain) {
  serve(*server_, true, true, /*tickets=*/2);
  TlsOptions o = options("varn.test");
  o.certPath = path("client-cert.pem");
  o.keyPath = path("client-key.pem");
  auto tls = newTlsFromTcp(fds_[0], o, true);
  ASSERT_TRUE(tls.ok()) << tls.error().message();
  tls->reset();  // the session is only for authentication

  ASSERT_EQ(::send(fds_[0], "hello", 5, MSG_NOSIGNAL), 5);
  char reply[5] = {};
  ASSERT_EQ(::recv(fds_[0], reply, 4, MSG_WAITALL), 4);
  EXPECT_STREQ(reply, "pong");
  server_thread_.join();
  EXPECT_TRUE(view_.handshakeOk);
  EXPECT_EQ(view_.clientName, "varn-client");
  EXPECT_EQ(view_.received, "hello");
}

TEST_F(TlsTest, ClientCertificateProblemsFailBeforeAnyTraffic) {
  const struct {
    const char* cert;
    const char* key;
    const char* detail;  // expected start of the detail after its line break
  } cases[] = {
      {"", "", "sslCertPath and sslKeyPath can not be empty!"},
      {"client-cert.pem", "", "client key \"\""},
      {"", "client-key.pem", "client certificate \"\""},
      {"missing.pem", "client-key.pem", "client certificate"},
      {"client-cert.pem", "garbage.pem", "client key"},
      {"client-cert.pem", "locked-key.pem", "client key"},  // needs a pass phrase: never prompts
      {"garbage.pem", "client-key.pem", "client certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cert << " / " << c.key);
    TlsOptions o = options("varn.test");
    o.certPath = c.cert[0] != '\0' ? path(c.cert) : "";
    o.keyPath = c.key[0] != '\0' ? path(c.key) : "";
    auto tls = newTlsFromTcp(fds_[0], o, true);
    ASSERT_FALSE(tls.ok());
    EXPECT_TRUE(errors::RUZE_INIT_SSL_FAILED.matches(tls.error()));
    EXPECT_EQ(tls.error().detail().rfind(std::string("\n") + c.detail, 0), 0u)
        << tls.error().detail();
    EXPECT_EQ(tls.error().detail().find("secret pass phrase"), std::string::npos);
  }
  // Nothing was sent: the socket is still clean for the caller.
  hangUpClient();
  char byte;
  EXPECT_EQ(::recv(fds_[1], &byte, 1, MSG_DONTWAIT), 0);
}

TEST_F(TlsTest, AllTrafficModeNeedsNoClientFiles) {
  serve(*server_, false, false);
  TlsOptions o = options("varn.test");
  o.certPath = path("missing.pem");  // ignored without authentication-only mode
  auto tls = newTlsFromTcp(fds_[0], o, false);
  ASSERT_TRUE(tls.ok()) << tls.error().message();
  ASSERT_TRUE((*tls)->writeAll(bytesOf("ping")).ok());
  Bytes reply(4);
  ASSERT_TRUE((*tls)->read(reply).ok());
}

// Contexts are kept between connections, but a trust file replaced on disk is read again: a root
// taken out stops being trusted by the next connection, and one put back is trusted again.
TEST_F(TlsTest, AReplacedTrustFileIsReadAgain) {
  const std::string roots = path("replaced-roots.pem");
  auto replaceRoots = [&](X509* cert) {
    const std::string next = roots + ".next";
    writePem(next, cert, nullptr);
    std::filesystem::rename(next, roots);
  };
  const struct {
    X509* root;
    bool accepted;
  } steps[] = {{ca_->cert.get(), true},
               {ca_->cert.get(), true},
               {client_->cert.get(), false},
               {ca_->cert.get(), true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "accepted " << step.accepted);
    reconnect();
    replaceRoots(step.root);
    serve(*server_, false, false);
    TlsOptions o = options("varn.test");
    o.trustedRootsPath = roots;
    auto tls = newTlsFromTcp(fds_[0], o, false);
    hangUpClient();
    server_thread_.join();
    EXPECT_EQ(tls.ok(), step.accepted) << (tls.ok() ? "" : tls.error().message());
  }
}

}  // namespace
}  // namespace varn::security
