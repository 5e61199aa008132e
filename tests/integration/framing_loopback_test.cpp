// Framed messages over a real loopback socket, against a small peer that unframes each request
// and answers with the body reversed, framed with the same session settings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/framing.h"
#include "driver/protocol/header.h"
#include "driver/protocol/message.h"
#include "driver/protocol/tcp.h"
#include "driver/security/tls.h"

namespace varn::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Both ends call this to get the same key without exchanging it. The bytes wrap at 256: byte 0 is
// 11, byte 1 is 48 and byte 7 is 270 - 256 = 14. As 37 is odd, all 64 bytes differ, so a key cut
// or shifted on one side would not match the other.
Bytes sessionKey() {
  Bytes key(64);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return key;
}

// The server end of a TLS session, for the peer.
class ServerTlsStream : public Stream {
 public:
  // Takes over the session and frees it in the destructor. The socket below is not part of that:
  // SSL_set_fd leaves closing the descriptor to whoever opened it.
  explicit ServerTlsStream(SSL* ssl) : ssl_(ssl) {}
  ~ServerTlsStream() override { SSL_free(ssl_); }
  // Any result that is not positive counts as the end of the stream, an orderly close and an error
  // alike. The serving loop then sees too few bytes and stops.
  StreamRead read(std::span<std::uint8_t> into) override {
    int n = SSL_read(ssl_, into.data(), static_cast<int>(into.size()));
    if (n > 0) return {static_cast<std::size_t>(n), false, okStatus()};
    return {0, true, okStatus()};
  }
  // On a blocking socket with OpenSSL's default mode, success means that the whole span was
  // written, so the count needs no loop.
  Status write(std::span<const std::uint8_t> bytes) override {
    std::size_t written = 0;
    if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) != 1) {
      return Error::of(ErrorKind::Other, "SSL_write");
    }
    return okStatus();
  }
  Status close() override { return okStatus(); }

 private:
  SSL* ssl_;
};

// Where the peer's certificate and key are, when it speaks TLS after the startup exchange.
struct PeerTls {
  std::string certPath;
  std::string keyPath;
};

// Listens on an ephemeral loopback port and serves one connection on its own thread.
class FramingPeer {
 public:
  // The settings are copied, but the cipher inside them is a plain pointer, so the cipher must
  // outlive the peer. The tests declare it before the peer for that reason.
  explicit FramingPeer(FrameSettings settings, bool answer = true,
                       std::optional<PeerTls> tls = std::nullopt)
      : settings_(settings), tls_(std::move(tls)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address was zeroed, so port 0 asks the kernel for a free one, and getsockname then reads
    // back which port it chose.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(addr.sin_port);
    // The thread starts last, when the socket already listens and the port is known. A client can
    // therefore connect as soon as the constructor returns, even before the thread reaches accept.
    thread_ = std::thread([this, answer] { serve(answer); });
  }
  ~FramingPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above wakes a thread still waiting in accept. One that is already serving ends
    // only when its client's connection does, so a client left open would block this join. The
    // listener is closed after the join, so its descriptor number cannot be reused while the
    // thread may still be using it.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  // Ready once the peer has read and unframed a whole request.
  std::future<void> firstRequest() { return firstRequest_.get_future(); }

 private:
  void serve(bool answer) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    TcpStream plain(fd);
    Stream* stream = &plain;
    // Declared after the plain stream and so destroyed before it, which frees the TLS session
    // while the stream beneath it still exists.
    std::unique_ptr<Stream> secured;
    ByteBuffer buffer;
    FrameWorkspace workspace;
    while (true) {
      buffer.clear();
      // The header is read on its own because it holds the length of the body that follows. A
      // short read here is the usual end, when the client has closed, so the loop leaves without
      // reporting a failure.
      auto header = buffer.fillFrom(*stream, kHeaderSize);
      if (!header.ok() || *header != kHeaderSize) return;
      std::size_t length = bodyLength(buffer.bytes());
      if (auto body = buffer.fillFrom(*stream, length); !body.ok() || *body != length) return;
      std::uint16_t command =
          loadLittleEndian<std::uint16_t>(buffer.bytes().data() + kCommandOffset);
      if (Status st = openFrame(buffer, settings_, command, workspace); !st.ok()) {
        ADD_FAILURE() << "peer could not unframe: " << st.error().message();
        return;
      }
      // A promise can be fulfilled only once and a second set_value would throw, hence the flag.
      // Only the serving thread touches it, so it needs no lock.
      if (!firstRequestSeen_) {
        firstRequestSeen_ = true;
        firstRequest_.set_value();
      }
      // Without answers the loop keeps reading, so the client waits for a reply while the peer can
      // still notice that the connection closed.
      if (!answer) continue;
      if (command == command::kStartup) {
        // A startup reply opens with a message section: three empty fields and an empty text.
        const Bytes section(16, 0);
        // The startup reply still goes out in the clear; only then does the peer begin the TLS
        // handshake on the same descriptor and switch streams. Switching first would leave the
        // client waiting for a reply to its startup request.
        if (!answerWith(*stream, command, section, workspace).ok()) return;
        if (tls_) {
          secured = acceptTls(fd);
          if (!secured) return;
          stream = secured.get();
        }
        continue;
      }
      // After openFrame the buffer holds the header and the original body, with compression and
      // cipher undone. Reversing the body gives a reply that differs from the request, so a client
      // that merely kept its own bytes would be noticed.
      Bytes reversed(buffer.bytes().begin() + kHeaderSize, buffer.bytes().end());
      std::reverse(reversed.begin(), reversed.end());
      if (!answerWith(*stream, command, reversed, workspace).ok()) return;
    }
  }

  // Builds the reply the way a sender does: a header with the length of the plain body, then the
  // body, and only then sealFrame, which applies the session's settings to the finished message.
  Status answerWith(Stream& stream, std::uint16_t command, const Bytes& body,
                    FrameWorkspace& workspace) {
    ByteBuffer reply;
    MessageHeader h;
    h.command = command;
    h.bodyLength = static_cast<std::uint32_t>(body.size());
    std::array<std::uint8_t, kHeaderSize> raw{};
    h.encode(raw);
    reply.appendBytes(raw);
    reply.appendBytes(body);
    VARN_TRY(sealFrame(reply, settings_, command, workspace));
    return reply.drainTo(stream);
  }

  // Blocks in SSL_accept until the client starts its handshake. Null stands for any failure, from
  // unreadable files to a refused handshake, and makes the peer drop the connection.
  std::unique_ptr<Stream> acceptTls(int fd) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    bool loaded =
        SSL_CTX_use_certificate_file(ctx, tls_->certPath.c_str(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_use_PrivateKey_file(ctx, tls_->keyPath.c_str(), SSL_FILETYPE_PEM) == 1;
    SSL* ssl = loaded ? SSL_new(ctx) : nullptr;
    SSL_CTX_free(ctx);  // the session keeps its own reference
    if (ssl == nullptr) return nullptr;
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return nullptr;
    }
    return std::make_unique<ServerTlsStream>(ssl);
  }

  FrameSettings settings_;
  std::optional<PeerTls> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::promise<void> firstRequest_;
  bool firstRequestSeen_ = false;
  // Last of the members, so all that the thread uses is initialized before it can run.
  std::thread thread_;
};

class EchoMessage : public Message {
 public:
  EchoMessage(Access& access, Bytes body, std::uint16_t command = 5)
      : Message(access, command), body_(std::move(body)) {}
  Status encodeBody() override {
    buffer().appendBytes(body_);
    return okStatus();
  }
  // Takes everything left in the buffer, so surplus or missing bytes show up when the test
  // compares the reply.
  Status decodeBody() override {
    VARN_ASSIGN_OR_RETURN(auto rest, buffer().readSpan(buffer().remaining()));
    reply.assign(rest.begin(), rest.end());
    return okStatus();
  }
  Bytes reply;

 private:
  Bytes body_;
};

struct Combination {
  CompressMode compress;
  CompressionAlgorithm algorithm;
  bool crc;
  int cipher;  // 0: none
};

std::string describe(const Combination& c) {
  return "compress=" + std::to_string(static_cast<int>(c.compress)) +
         " algorithm=" + std::to_string(static_cast<int>(c.algorithm)) +
         " crc=" + std::to_string(c.crc) + " cipher=" + std::to_string(c.cipher);
}

// Five compression settings, two check code settings and eight cipher choices make 80 sessions,
// each with a fresh peer and connection. The six bodies of a session share one connection, so a
// message that left the stream or a cipher out of step would break the next one.
TEST(FramingLoopbackTest, EveryCombinationOfCompressionCheckCodeAndCipher) {
  const std::pair<CompressMode, CompressionAlgorithm> compressions[] = {
      {CompressMode::Off, CompressionAlgorithm::Zlib},
      {CompressMode::Always, CompressionAlgorithm::Zlib},
      {CompressMode::Always, CompressionAlgorithm::Snappy},
      {CompressMode::LargeBodies, CompressionAlgorithm::Zlib},
      {CompressMode::LargeBodies, CompressionAlgorithm::Snappy},
  };
  // No cipher, then each algorithm once, spread over the modes.
  const int ciphers[] = {0, 132, 258, 513, 1032, 2052, 2056, 4097};
  // The sizes cover an empty body, very short ones, both sides of 8 KiB, and one too long for a
  // 16-bit length.
  const std::size_t sizes[] = {0, 1, 13, 8192, 8193, 100000};

  for (auto [mode, algorithm] : compressions) {
    for (bool crc : {false, true}) {
      for (int number : ciphers) {
        Combination combo{mode, algorithm, crc, number};
        SCOPED_TRACE(describe(combo));
        std::unique_ptr<security::Cipher> peerCipher;
        std::unique_ptr<security::Cipher> clientCipher;
        if (number != 0) {
          // Each end gets its own cipher object from the same number and key, since the peer works
          // on another thread and must not share state with the client.
          auto a = security::SymmCipher::create(number, sessionKey());
          auto b = security::SymmCipher::create(number, sessionKey());
          ASSERT_TRUE(a.ok() && b.ok());
          peerCipher = std::move(a).value();
          clientCipher = std::move(b).value();
        }
        FrameSettings settings{mode, algorithm, false, crc, number != 0, peerCipher.get()};
        FramingPeer peer(settings);

        auto opened = Access::open(Context::background(), {peer.address(), 5s, {}});
        ASSERT_TRUE(opened.ok()) << opened.error().message();
        Access& access = **opened;
        // The copied settings still point at the peer's cipher, so the client's own is installed
        // after the copy; in the other order the copy would bring the peer's pointer back.
        access.frameSettings() = settings;
        access.setCipher(std::move(clientCipher));

        for (std::size_t size : sizes) {
          Bytes body(size);
          // The pattern repeats every 97 bytes, which gives compression something to find, yet it
          // reads differently backwards: the body of 8192 bytes starts with 0 and ends with 43, so
          // its reply must start with 43.
          for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<std::uint8_t>(i % 97);
          EchoMessage m(access, body);
          Status st = access.exchange(m);
          ASSERT_TRUE(st.ok()) << size << ": " << st.error().message();
          std::reverse(body.begin(), body.end());
          ASSERT_EQ(m.reply, body) << size;
        }
        EXPECT_TRUE(access.close().ok());
      }
    }
  }
}

// A self-signed certificate for 127.0.0.1, made with the OpenSSL tool for this run only.
class TlsCertificate {
 public:
  TlsCertificate()
      : dir_(std::filesystem::temp_directory_path() /
             ("varn-framing-tls-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
        " -days 1 -subj /CN=varn-framing-test -addext subjectAltName=IP:127.0.0.1"
        " -keyout " +
        key() + " -out " + cert() + " 2>/dev/null";
    // The tool's messages are discarded, so the exit status is all that tells whether it worked; a
    // missing tool also gives a nonzero one.
    made_ = std::system(command.c_str()) == 0;
  }
  // The peer reads both files during each handshake, so the certificate object has to outlive
  // every peer that uses it.
  ~TlsCertificate() { std::filesystem::remove_all(dir_); }
  bool made() const { return made_; }
  std::string cert() const { return (dir_ / "cert.pem").string(); }
  std::string key() const { return (dir_ / "key.pem").string(); }

 private:
  std::filesystem::path dir_;
  bool made_ = false;
};

TEST(FramingLoopbackTest, MessagesAfterStartupTravelOverTls) {
  TlsCertificate certificate;
  ASSERT_TRUE(certificate.made());
  // The first round has TLS with the check code alone; the second adds compression and a message
  // cipher, to show that framing works unchanged inside the TLS stream.
  for (auto [mode, cipherNumber] :
       {std::pair{CompressMode::Off, 0}, std::pair{CompressMode::Always, 514}}) {
    std::unique_ptr<security::Cipher> peerCipher, clientCipher;
    if (cipherNumber != 0) {
      peerCipher = std::move(security::SymmCipher::create(cipherNumber, sessionKey())).value();
      clientCipher = std::move(security::SymmCipher::create(cipherNumber, sessionKey())).value();
    }
    FrameSettings settings{mode, CompressionAlgorithm::Zlib, false,
                           true, cipherNumber != 0,          peerCipher.get()};
    FramingPeer peer(settings, true, PeerTls{certificate.cert(), certificate.key()});
    auto opened = Access::open(Context::background(), {peer.address(), 5s, {}});
    ASSERT_TRUE(opened.ok());
    Access& access = **opened;
    access.frameSettings() = settings;
    access.setCipher(std::move(clientCipher));

    // This exchange has to come first: the peer turns to TLS only after it has answered a startup
    // command.
    EchoMessage startup(access, {1, 2, 3}, command::kStartup);
    Status st = access.exchange(startup);
    ASSERT_TRUE(st.ok()) << st.error().message();
    access.sslEncrypt = 1;
    security::TlsOptions options;
    // A self-signed certificate is its own issuer, so the client can verify it only if that same
    // file is its trusted root.
    options.trustedRootsPath = certificate.cert();
    st = access.startTls(options, false);
    ASSERT_TRUE(st.ok()) << st.error().message();
    ASSERT_TRUE(access.hasTlsSession());

    for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{70000}}) {
      // The fill byte is the size cut to eight bits: 70000 gives 112. The extra 0xFE at the end
      // makes the reversed body recognizable, as it must come back first, and the longest body,
      // 70001 bytes, needs several TLS records.
      Bytes body(size, static_cast<std::uint8_t>(size));
      body.push_back(0xFE);
      EchoMessage m(access, body);
      st = access.exchange(m);
      ASSERT_TRUE(st.ok()) << size << ": " << st.error().message();
      std::reverse(body.begin(), body.end());
      EXPECT_EQ(m.reply, body);
    }
    EXPECT_TRUE(access.close().ok());
  }
}

TEST(FramingLoopbackTest, ClosingEndsARequestThatWaits) {
  FramingPeer peer({}, /*answer=*/false);
  auto opened = Access::open(Context::background(), {peer.address(), 0s, {}});
  ASSERT_TRUE(opened.ok());
  Access& access = **opened;
  // The peer has the whole request, so the exchange is past its write when the close comes.
  std::future<void> requestArrived = peer.firstRequest();
  // Closes the connection from a second thread while the main one is blocked in the exchange. If
  // the request never arrives, the wait gives up after 20 seconds and the close still happens, so
  // the test fails rather than hangs.
  std::thread canceller([&] {
    EXPECT_EQ(requestArrived.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(access.close().ok());
  });
  EchoMessage m(access, {1, 2, 3});
  Status st = access.exchange(m);
  // The join comes before the assertions because a failed ASSERT returns at once, and destroying a
  // thread that was not joined ends the process.
  canceller.join();
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(st.error()));
  // The interrupted call reports a communication error, but a call made after the close is refused
  // as closed, so callers can tell the two apart.
  EchoMessage again(access, {});
  EXPECT_TRUE(errors::RUZE_CONNECTION_CLOSED.matches(access.exchange(again).error()));
}

TEST(FramingLoopbackTest, DialSetsKeepAliveAndNoDelay) {
  FramingPeer peer({});
  auto opened = Access::open(Context::background(), {peer.address(), 0s, {}});
  ASSERT_TRUE(opened.ok());
  auto* tcp = dynamic_cast<TcpStream*>(&(*opened)->plainStream());
  ASSERT_NE(tcp, nullptr);
  // Reads the option back from the kernel, so the test sees what is really set on the socket. If
  // the call fails the value stays 0, which matches none of the expected values.
  auto option = [&](int level, int name) {
    int value = 0;
    socklen_t len = sizeof value;
    EXPECT_EQ(::getsockopt(tcp->fd(), level, name, &value, &len), 0);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 2);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 2);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
}

TEST(FramingLoopbackTest, DialFailures) {
  // A port nobody listens on: take one from the kernel and close it again.
  int port;
  {
    FramingPeer gone({});
    // The port is copied out because the peer, and with it the listener, is gone at the end of
    // this block.
    port = gone.port();
    // Connect once so the peer thread ends; then the listener closes with the peer.
    ASSERT_TRUE(Access::open(Context::background(), {gone.address(), 0s, {}}).ok());
  }
  const std::string refused = "127.0.0.1:" + std::to_string(port);
  Context canceled = Context::background().withCancel();
  canceled.cancel();
  // One address is well formed but refused, the other has no port at all. Both must give the same
  // error, with the address in its detail after a leading tab.
  for (const std::string& address : {refused, std::string("no-port")}) {
    auto st = Access::open(Context::background(), {address, 2s, {}});
    ASSERT_FALSE(st.ok()) << address;
    EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(st.error()));
    EXPECT_EQ(st.error().detail(), "\tdial address: " + address);
  }
  // A context that has ended says so rather than blaming the address.
  auto st = Access::open(canceled, {refused, 2s, {}});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), ErrorKind::Canceled) << st.error().message();

  // A registered dial function's error comes back unchanged.
  DialFunc failing = [](const Context&,
                        std::string_view address) -> Result<std::unique_ptr<Stream>> {
    return Error::of(ErrorKind::Other, "custom dial of " + std::string(address));
  };
  // The made-up address "h:1" has to reach the dial function as it is, which the text of the
  // returned error shows.
  auto custom = Access::open(Context::background(), {"h:1", 0s, failing});
  ASSERT_FALSE(custom.ok());
  EXPECT_EQ(custom.error().text(), "custom dial of h:1");
}

}  // namespace
}  // namespace varn::protocol
