// The protocol object of one connection: its stream (and TLS session), its message buffer, its
// cipher and the wire state the handshake negotiated (character set, message version, TLS use,
// compression and check codes). `exchange` is the one way a request reaches the server: under the
// object's request lock, the request is encoded, framed, written, and its reply read, unframed and
// decoded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/framing.h"
#include "driver/security/cipher.h"
#include "driver/security/dh.h"
#include "driver/security/tls.h"
#include "driver/types/charset.h"
#include "varn/context.h"
#include "varn/result.h"
#include "varn/stream.h"

namespace varn::protocol {

class Message;

struct DialOptions {
  std::string address;                          // host, ":", port
  std::chrono::milliseconds connectTimeout{0};  // for the TCP dial; zero is no limit
  DialFunc dial;  // the dial function registered under dialName, if any
  // For each read and write on a TCP socket, whoever dialled it; zero is no limit.
  std::chrono::milliseconds ioTimeout{0};
};

class Access {
 public:
  // Dials (the registered function when there is one, its error returned unchanged; otherwise TCP
  // with keep-alive and no-delay, ended by `ctx` with its error) and builds the object around the
  // stream.
  static Result<std::unique_ptr<Access>> open(const Context& ctx, const DialOptions& options);

  // Wraps an already connected stream. `address` is what was dialled ("host:port"), for TLS to
  // verify the host against.
  explicit Access(std::unique_ptr<Stream> stream, std::string address = {});
  ~Access();
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

  // The request cycle. Fails with RUZE_CONNECTION_CLOSED once closed. A failure that leaves the
  // byte stream out of step (a read or write error, a check-code mismatch) closes the object.
  Status exchange(Message& message);

  // A request sent ahead of its need, so that the server works on it while the caller does
  // something else; its reply is read only by `collect` with the ticket. One at a time: fails when
  // a reply sent ahead is still owed. Any other request first reads that reply and keeps it.
  Result<std::uint64_t> sendAhead(Message& message);
  // Decodes the reply of the request sent ahead under `ticket` into `message` (the same command),
  // reading it first when it is still on its way.
  Status collect(std::uint64_t ticket, Message& message);
  // The reply sent ahead under `ticket` is not wanted: it is read and dropped with the next
  // request.
  void dropAhead(std::uint64_t ticket);

  // Closes the stream; no message is sent. Safe from another thread while a request waits: its
  // read then fails. A close error is returned and the object stays open.
  Status close();
  bool closed() const { return closed_.load(); }
  // The server has closed or reset the socket while no request was waiting, as a restarted
  // server's old sessions are. Seen without reading, on TCP streams only.
  bool peerClosed() const;

  ByteBuffer& buffer() { return buffer_; }
  // What was dialled, "host:port".
  const std::string& address() const { return address_; }
  // The plain stream, for a TLS session to be layered over during the handshake.
  Stream& plainStream() { return *stream_; }

  // Negotiated by the handshake.
  FrameSettings& frameSettings() { return settings_; }
  const FrameSettings& frameSettings() const { return settings_; }
  // Installs the session cipher; enciphering itself is switched by frameSettings().
  void setCipher(std::unique_ptr<security::Cipher> cipher);
  const security::Cipher* cipher() const { return cipher_.get(); }
  // Runs a TLS handshake over the plain TCP socket (RUZE_INIT_SSL_FAILED when that fails or the
  // stream is not a TCP socket); without a host name in `options` the dialled host is verified. For
  // all traffic the session is kept; for authentication only it is dropped again and messages go on
  // over the plain socket.
  Status startTls(const security::TlsOptions& options, bool authenticationOnly);
  // Carries every message after the startup exchange while sslEncrypt is 1 or 4.
  void setTlsSession(std::unique_ptr<Stream> tls) { tls_ = std::move(tls); }
  bool hasTlsSession() const { return tls_ != nullptr; }

  // The set that text of this session travels in: the connector's override, else the server's.
  std::string_view charset() const { return sessionCharset(charCode, serverEncoding); }

  // Negotiated at startup.
  std::string serverEncoding{kGb18030};
  std::int32_t msgVersion = 8;
  // TLS mode from the startup reply: 1 or 4 carry all traffic after startup over TLS.
  std::int64_t sslEncrypt = 0;
  bool encryptLogin = false;             // user name and password enciphered at login
  std::optional<security::DhKey> dhKey;  // made on first need
  std::string challenge;                 // key-device challenge from the startup reply
  // The connector's character-set override; empty in practice, so the server encoding applies.
  std::string charCode;
  // Converters and output buffer of the session, reused for every conversion on it.
  CharsetCodec codec;

 private:
  // Each sets `outOfStep` when its failure leaves the byte stream unusable.
  Status send(Message& message, bool& outOfStep);
  Status receive(std::uint16_t command, bool& outOfStep);
  // With the request lock held, before another request goes out: reads the reply sent ahead, if
  // one is on its way, keeping it (or dropping it when it is not wanted).
  Status settleAhead();
  Stream& channelFor(std::uint16_t command);
  // Reads until the buffer holds at least `total` bytes, taking whatever more a read delivers; a
  // read error or the end of the stream is RUZE_COMMUNITION_ERROR. The buffer grows with what
  // arrives, not with what a header claims.
  Status readAtLeast(Stream& from, std::size_t total);
  // Moves bytes read past the end of a reply into `ahead_`, and back at the next reply.
  void keepAhead(Stream& from, std::size_t frameLength);
  Status takeAhead(Stream& from);

  std::unique_ptr<Stream> stream_;
  std::unique_ptr<Stream> tls_;
  std::string address_;
  // Held for each request from encoding to decoding its reply: one request at a time.
  std::mutex requestMu_;
  ByteBuffer buffer_;
  std::unique_ptr<security::Cipher> cipher_;
  FrameSettings settings_;
  FrameWorkspace workspace_;
  // Bytes that arrived after the last reply (the start of the next message), and the stream they
  // came from; replies are read in one piece when they can be, so a read may take in more.
  std::vector<std::uint8_t> ahead_;
  Stream* aheadFrom_ = nullptr;
  std::atomic<bool> closed_{false};
  // The request sent ahead: its ticket, its command and where its reply is.
  enum class SentAhead { None, OnTheWay, Kept, Unwanted };
  SentAhead sentAhead_ = SentAhead::None;
  std::uint64_t sentAheadTicket_ = 0;
  std::uint16_t sentAheadCommand_ = 0;
  // A reply sent ahead that a later request had to read first: its opened frame, or why it could
  // not be read.
  std::vector<std::uint8_t> keptReply_;
  std::optional<Error> keptFailure_;
};

}  // namespace varn::protocol
