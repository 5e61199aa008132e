#include "driver/protocol/access.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "driver/errors.h"
#include "driver/protocol/check_code.h"
#include "driver/protocol/message.h"
#include "driver/protocol/tcp.h"
#include "driver/protocol/tls_stream.h"

namespace varn::protocol {
namespace {

// Reads grow the buffer by at most this much beyond what it already holds, so that a forged
// body length costs memory only as fast as bytes actually arrive.
constexpr std::size_t kMinReadChunk = 64 * 1024;

// Anything thrown inside the send or receive steps (allocation failure above all) becomes an
// error here; nothing escapes the request cycle, and the stream is taken to be out of step.
template <typename Step>
Status guarded(bool& outOfStep, Step&& step) {
  try {
    return step();
  } catch (const std::exception& e) {
    outOfStep = true;
    return Error::of(ErrorKind::Other, std::string("internal error: ") + e.what());
  } catch (...) {
    outOfStep = true;
    return Error::of(ErrorKind::Other, "internal error: unknown exception");
  }
}

}  // namespace

Result<std::unique_ptr<Access>> Access::open(const Context& ctx, const DialOptions& options) {
  std::unique_ptr<Stream> stream;
  if (options.dial) {
    VARN_ASSIGN_OR_RETURN(stream, options.dial(ctx, options.address));
  } else {
    VARN_ASSIGN_OR_RETURN(stream, dialTcp(ctx, options.address, options.connectTimeout));
  }
  // Whoever dialled it, a TCP socket gets the options sessions rely on.
  if (auto* tcp = dynamic_cast<TcpStream*>(stream.get()); tcp != nullptr) {
    if (Status st = tcp->setSessionOptions(options.ioTimeout); !st.ok()) {
      return errors::RUZE_COMMUNITION_ERROR.raise("\tdial address: " + options.address);
    }
  }
  return std::make_unique<Access>(std::move(stream), options.address);
}

Access::Access(std::unique_ptr<Stream> stream, std::string address)
    : stream_(std::move(stream)), address_(std::move(address)) {}

Access::~Access() = default;

void Access::setCipher(std::unique_ptr<security::Cipher> cipher) {
  cipher_ = std::move(cipher);
  settings_.cipher = cipher_.get();
}

Status Access::startTls(const security::TlsOptions& options, bool authenticationOnly) {
  auto* tcp = dynamic_cast<TcpStream*>(stream_.get());
  if (tcp == nullptr) {
    return errors::RUZE_INIT_SSL_FAILED.raise("\nTLS needs the connection's own TCP socket");
  }
  // The TLS session reads the socket itself: bytes already taken from it would be lost to it.
  if (!ahead_.empty()) {
    return errors::RUZE_INIT_SSL_FAILED.raise("\nthe server sent data before the TLS handshake");
  }
  security::TlsOptions withHost = options;
  if (withHost.hostName.empty()) withHost.hostName = hostOfAddress(address_);
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<security::TlsSession> session,
                        security::newTlsFromTcp(tcp->fd(), withHost, authenticationOnly));
  if (!authenticationOnly) tls_ = std::make_unique<TlsStream>(std::move(session), *stream_);
  return okStatus();
}

Status Access::close() {
  if (closed_.load()) return okStatus();
  VARN_TRY(stream_->close());
  closed_.store(true);
  return okStatus();
}

bool Access::peerClosed() const {
  const auto* tcp = dynamic_cast<const TcpStream*>(stream_.get());
  if (tcp == nullptr || closed()) return false;
  pollfd p{tcp->fd(), POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if ((p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) return true;
  std::uint8_t next = 0;
  return ::recv(tcp->fd(), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

namespace {

// A failure before the request was written whole: the server cannot have run it.
Error unsent(Status failed) {
  Error error = std::move(failed).error();
  return error.markSafeToRetry();
}

}  // namespace

Status Access::exchange(Message& message) {
  if (closed()) return errors::RUZE_CONNECTION_CLOSED.raise().markSafeToRetry();
  std::lock_guard lock(requestMu_);
  bool outOfStep = false;
  Status st = settleAhead();
  if (st.ok()) st = message.encodeRequest();
  if (st.ok()) st = send(message, outOfStep);
  if (!st.ok()) {
    if (outOfStep) (void)close();
    return unsent(std::move(st));
  }
  st = receive(message.command(), outOfStep);
  if (!st.ok()) {
    // After a broken read or write, or a frame that failed its check, the byte stream can no
    // longer be trusted to be in step with the server: nothing more can be read from it safely.
    if (outOfStep) (void)close();
    return st;
  }
  return message.decodeReply();
}

Result<std::uint64_t> Access::sendAhead(Message& message) {
  // Tickets are unique in the process: one of an earlier session never matches this one's.
  static std::atomic<std::uint64_t> lastTicket{0};
  if (closed()) return errors::RUZE_CONNECTION_CLOSED.raise().markSafeToRetry();
  std::lock_guard lock(requestMu_);
  if (sentAhead_ != SentAhead::None && sentAhead_ != SentAhead::Unwanted) {
    return errors::RUZE_COMMUNITION_ERROR.raise("\ta reply sent ahead is still owed");
  }
  VARN_TRY(settleAhead());
  VARN_TRY(message.encodeRequest());
  bool outOfStep = false;
  if (Status st = send(message, outOfStep); !st.ok()) {
    if (outOfStep) (void)close();
    return unsent(std::move(st));
  }
  sentAhead_ = SentAhead::OnTheWay;
  sentAheadCommand_ = message.command();
  sentAheadTicket_ = ++lastTicket;
  return sentAheadTicket_;
}

Status Access::collect(std::uint64_t ticket, Message& message) {
  std::lock_guard lock(requestMu_);
  if (ticket != sentAheadTicket_ || sentAhead_ == SentAhead::None ||
      sentAhead_ == SentAhead::Unwanted || message.command() != sentAheadCommand_) {
    return errors::RUZE_COMMUNITION_ERROR.raise("\tno reply sent ahead for this request");
  }
  if (sentAhead_ == SentAhead::Kept) {
    sentAhead_ = SentAhead::None;
    if (keptFailure_) return *std::exchange(keptFailure_, std::nullopt);
    buffer_.clear();
    buffer_.appendBytes(keptReply_);
    keptReply_.clear();
  } else {
    sentAhead_ = SentAhead::None;
    if (closed()) return errors::RUZE_CONNECTION_CLOSED.raise();
    bool outOfStep = false;
    if (Status st = receive(sentAheadCommand_, outOfStep); !st.ok()) {
      if (outOfStep) (void)close();
      return st;
    }
  }
  return message.decodeReply();
}

void Access::dropAhead(std::uint64_t ticket) {
  std::lock_guard lock(requestMu_);
  if (ticket != sentAheadTicket_) return;
  if (sentAhead_ == SentAhead::OnTheWay) {
    sentAhead_ = SentAhead::Unwanted;
  } else if (sentAhead_ == SentAhead::Kept) {
    sentAhead_ = SentAhead::None;
    keptReply_.clear();
    keptFailure_.reset();
  }
}

Status Access::settleAhead() {
  if (sentAhead_ != SentAhead::OnTheWay && sentAhead_ != SentAhead::Unwanted) return okStatus();
  const bool wanted = sentAhead_ == SentAhead::OnTheWay;
  sentAhead_ = wanted ? SentAhead::Kept : SentAhead::None;
  bool outOfStep = false;
  Status st = receive(sentAheadCommand_, outOfStep);
  if (!st.ok()) {
    if (outOfStep) (void)close();
    if (wanted) keptFailure_ = st.error();
    return st;
  }
  if (wanted) keptReply_.assign(buffer_.bytes().begin(), buffer_.bytes().end());
  return okStatus();
}

Stream& Access::channelFor(std::uint16_t commandCode) {
  bool overTls =
      commandCode != command::kStartup && tls_ != nullptr && (sslEncrypt == 1 || sslEncrypt == 4);
  return overTls ? *tls_ : *stream_;
}

Status Access::send(Message& message, bool& outOfStep) {
  return guarded(outOfStep, [&]() -> Status {
    VARN_TRY(sealFrame(buffer_, settings_, message.command(), workspace_));
    Status written = buffer_.drainTo(channelFor(message.command()));
    outOfStep = !written.ok();
    return written;
  });
}

Status Access::readAtLeast(Stream& from, std::size_t total) {
  while (buffer_.length() < total) {
    const std::size_t missing = total - buffer_.length();
    // Room for a whole small reply, so that header and body usually come in one read; the
    // room never runs ahead of what has arrived by more than kMinReadChunk.
    const std::size_t room =
        std::min(std::max(missing, kMinReadChunk), std::max(kMinReadChunk, buffer_.length()));
    const std::size_t wanted = std::min(missing, room);
    VARN_ASSIGN_OR_RETURN(std::size_t got, buffer_.fillFrom(from, room, wanted));
    if (got < wanted) return errors::RUZE_COMMUNITION_ERROR.raise("\nEOF");
  }
  return okStatus();
}

void Access::keepAhead(Stream& from, std::size_t frameLength) {
  std::span<const std::uint8_t> extra = buffer_.bytes().subspan(frameLength);
  ahead_.assign(extra.begin(), extra.end());
  aheadFrom_ = &from;
  buffer_.setLength(frameLength);
}

Status Access::takeAhead(Stream& from) {
  if (ahead_.empty()) return okStatus();
  // The server never sends on one channel while it is answering on the other.
  if (aheadFrom_ != &from) {
    return errors::RUZE_COMMUNITION_ERROR.raise("\tbytes left unread on the other channel");
  }
  buffer_.appendBytes(ahead_);
  ahead_.clear();
  return okStatus();
}

Status Access::receive(std::uint16_t command, bool& outOfStep) {
  return guarded(outOfStep, [&]() -> Status {
    Stream& from = channelFor(command);
    buffer_.clear();
    // Until the whole frame is in and has passed its check, a failure leaves the stream out of
    // step; once it has, the next reply starts at a frame boundary whatever happens here.
    outOfStep = true;
    VARN_TRY(takeAhead(from));
    VARN_TRY(readAtLeast(from, kHeaderSize));
    // A header that fails its check, or promises more than any message may hold, ends the reply
    // before its body is waited for or given room.
    VARN_ASSIGN_OR_RETURN(const std::size_t frameLength,
                          checkReplyHeader(buffer_.bytes(), settings_.crcCheck));
    VARN_TRY(readAtLeast(from, frameLength));
    if (buffer_.length() > frameLength) keepAhead(from, frameLength);
    VARN_ASSIGN_OR_RETURN(std::size_t length,
                          verifyCheckCode(buffer_.mutableBytes(), settings_.crcCheck));
    outOfStep = false;
    buffer_.setLength(length);
    return openBody(buffer_, settings_, command, workspace_);
  });
}

}  // namespace varn::protocol
