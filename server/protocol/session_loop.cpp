#include "server/protocol/session_loop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <span>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "driver/protocol/check_code.h"
#include "driver/protocol/compression.h"
#include "server/engine/server_errors.h"
#include "server/protocol/transport.h"
#include "server/util/log.h"

namespace varn::server {
namespace {

// Reads grow the buffer by at most this much beyond what it holds, so a forged body length costs
// memory only as fast as bytes arrive.
constexpr std::size_t kMinReadChunk = 64 * 1024;

// The startup and login requests are small: before login no frame may be longer, on the wire or
// decompressed, so a client that has not logged in cannot make the server hold much memory.
constexpr std::size_t kMaxRequestBeforeLogin = 64 * 1024;

enum class ReadOutcome { Frame, ClientLeft, Malformed, TooLarge };

struct ReadResult {
  ReadOutcome outcome;
  std::string problem;  // what was malformed, or too large
};

// Reads `n` bytes and lets them go, holding no more than one chunk at a time: the buffer keeps
// only its header.
bool discard(protocol::Stream& from, protocol::ByteBuffer& buffer, std::size_t n) {
  while (n > 0) {
    const std::size_t chunk = std::min(n, kMinReadChunk);
    auto got = buffer.fillFrom(from, chunk);
    if (!got.ok() || *got < chunk) return false;
    buffer.setLength(protocol::kHeaderSize);
    n -= chunk;
  }
  return true;
}

// Reads exactly `n` more bytes; false when the stream ends or fails first.
bool readExactly(protocol::Stream& from, protocol::ByteBuffer& buffer, std::size_t n) {
  while (n > 0) {
    // The step grows with what has arrived. With the 64-byte header held, a long body is read in
    // steps of 65536, 65600 and 131200 bytes, so the total about doubles each time.
    std::size_t chunk = std::min(n, std::max(kMinReadChunk, buffer.length()));
    auto got = buffer.fillFrom(from, chunk);
    if (!got.ok() || *got < chunk) return false;
    n -= chunk;
  }
  return true;
}

ReadResult readRequest(ProtocolSession& session, protocol::ByteBuffer& buffer,
                       protocol::FrameWorkspace& workspace) {
  auto malformed = [](std::string problem) {
    return ReadResult{ReadOutcome::Malformed, std::move(problem)};
  };
  buffer.clear();
  auto head = buffer.fillFrom(*session.stream, protocol::kHeaderSize);
  if (!head.ok()) return {ReadOutcome::ClientLeft, {}};
  if (*head != protocol::kHeaderSize) return malformed("truncated header");
  std::uint32_t length = protocol::bodyLength(buffer.bytes());
  if (length > protocol::kMaxMessageLength + protocol::kCrcTrailerSize) {
    return malformed(fmt::format("body of {} bytes", length));
  }
  if (!session.loggedIn && length > kMaxRequestBeforeLogin) {
    return malformed(fmt::format("body of {} bytes before login", length));
  }
  const auto maxRequest = static_cast<std::size_t>(session.config.maxRequestSize);
  // A prepare request is its statement's text and little else: one far past the text limit is
  // refused without being held, as the text itself would be once read.
  const auto maxSql = static_cast<std::size_t>(session.config.maxSqlSize);
  const bool prepare =
      protocol::loadLittleEndian<std::uint16_t>(buffer.bytes().data() + protocol::kCommandOffset) ==
      protocol::command::kPrepare;
  if (length > maxRequest || (prepare && length > maxSql + kMinReadChunk)) {
    // Answered, not held: the session goes on once the body has passed.
    if (!discard(*session.stream, buffer, length)) return {ReadOutcome::ClientLeft, {}};
    return {ReadOutcome::TooLarge,
            length > maxRequest
                ? fmt::format("request of {} bytes is larger than this server takes: at most {} "
                              "(max-request-size)",
                              length, maxRequest)
                : fmt::format("a statement of about {} bytes is longer than this server takes: "
                              "at most {} (max-sql-size)",
                              length, maxSql)};
  }
  if (!readExactly(*session.stream, buffer, length)) return malformed("truncated body");
  auto plainLength = protocol::verifyCheckCode(buffer.mutableBytes(), session.frame.crcCheck);
  if (!plainLength.ok()) return malformed("wrong check code");
  buffer.setLength(*plainLength);
  std::uint16_t command =
      protocol::loadLittleEndian<std::uint16_t>(buffer.bytes().data() + protocol::kCommandOffset);
  session.frame.maxPlainBody = session.loggedIn ? maxRequest : kMaxRequestBeforeLogin;
  if (Status opened = protocol::openBody(buffer, session.frame, command, workspace); !opened.ok()) {
    return malformed(opened.error().message());
  }
  return {ReadOutcome::Frame, {}};
}

// Runs a handler; nothing it throws (allocation failure above all) leaves the session thread.
Status runHandler(const CommandHandler& handler, ProtocolSession& session, Request& request,
                  Reply& reply) {
  try {
    return handler(session, request, reply);
  } catch (const std::exception& e) {
    return serverError(kErrInternal, std::string("internal error: ") + e.what());
  } catch (...) {
    return serverError(kErrInternal, "internal error");
  }
}

Status dispatch(const CommandTable& commands, ProtocolSession& session, Request& request,
                Reply& reply) {
  std::uint16_t code = request.command();
  const CommandTable::Entry* entry = commands.find(code);
  if (entry == nullptr)
    return serverError(kErrUnknownCommand, fmt::format("unknown command {}", code));
  // An unknown code is reported as such even before startup. A command marked BeforeLogin still
  // has to wait for the startup exchange, unless it is the startup command itself.
  if (!session.started && code != protocol::command::kStartup) {
    return serverError(kErrProtocol, "the session has not started");
  }
  if (entry->phase == CommandPhase::AfterLogin && !session.loggedIn) {
    return serverError(kErrProtocol, "not logged in");
  }
  return runHandler(entry->handler, session, request, reply);
}

// Turns a failed handler's frame into an error reply.
Status makeErrorReply(ProtocolSession& session, Reply& reply, const Error& error) {
  // A code of 0 or above would read as success or a warning in the reply, so such an error is sent
  // as kErrInternal with its general message.
  bool varnCode = error.kind() == ErrorKind::Varn && error.code() < 0;
  reply.returnCode = varnCode ? error.code() : kErrInternal;
  // Drops whatever the handler had appended, so no half-written page reaches the client. The zero
  // header has to go back in first: the message section is appended behind it and sealReply writes
  // into it.
  reply.frame.clear();
  static constexpr std::array<std::uint8_t, protocol::kHeaderSize> kZeroHeader{};
  reply.frame.appendBytes(kZeroHeader);
  // The step belonged to the reply that was just dropped. endSession is left alone, so a handler
  // can fail and still end the session.
  reply.afterSend = nullptr;
  return appendMessageSection(session, reply.frame, varnCode ? error.text() : error.message());
}

// Fills in the reply's header and turns the frame into its wire form.
Status sealReply(ProtocolSession& session, const Request& request, Reply& reply,
                 protocol::FrameWorkspace& workspace) {
  // The header has to be complete before sealFrame, as a later change would no longer match the
  // check code. The body length leaves out the header: a frame of 200 bytes gives 136.
  std::span<std::uint8_t> frame = reply.frame.mutableBytes();
  using protocol::storeLittleEndian;
  storeLittleEndian<std::uint32_t>(frame.data() + protocol::kStatementHandleOffset,
                                   reply.statementHandle);
  storeLittleEndian<std::uint16_t>(frame.data() + protocol::kCommandOffset, request.command());
  storeLittleEndian<std::int32_t>(frame.data() + protocol::kReturnCodeOffset, reply.returnCode);
  protocol::setBodyLength(frame,
                          static_cast<std::uint32_t>(reply.frame.length() - protocol::kHeaderSize));
  return protocol::sealFrame(reply.frame, session.frame, request.command(), workspace);
}

// The fault that makes a sealed reply fail the client's check: a flipped CRC trailer byte with CRC
// on, else a flipped header check byte.
void corruptCheckCode(ProtocolSession& session, protocol::ByteBuffer& frame) {
  std::span<std::uint8_t> bytes = frame.mutableBytes();
  std::size_t at = session.frame.crcCheck ? bytes.size() - 1 : protocol::kCheckByteOffset;
  // XOR with 0xFF flips all eight bits, so the byte is sure to differ: 0x3C becomes 0xC3.
  bytes[at] ^= 0xFF;
}

}  // namespace

void ProtocolSessionHandler::serve(Socket& socket, SessionRegistry::Entry& entry) {
  ProtocolSession session(config_, database_, socket, entry, throttle_);
  session.sessionId = entry.id();
  session.serverTls = tls_.get();
  session.charset =
      std::string(protocol::charsetOfServerEncoding(static_cast<int>(config_.encoding)));
  SocketStream plain(socket);
  session.stream = &plain;
  protocol::ByteBuffer request;
  protocol::ByteBuffer replyFrame;
  protocol::FrameWorkspace readSpace;
  protocol::FrameWorkspace writeSpace;
  int repliesAfterLogin = 0;  // what the reply faults count

  while (true) {
    entry.setWaiting(true);
    ReadResult read = readRequest(session, request, readSpace);
    if (read.outcome == ReadOutcome::ClientLeft) break;
    if (read.outcome == ReadOutcome::Malformed) {
      logInfo("session {}: malformed frame ({}), closing", entry.id(), read.problem);
      break;
    }
    entry.setWaiting(false);
    std::array<std::uint8_t, protocol::kHeaderSize> raw;
    std::copy_n(request.bytes().begin(), protocol::kHeaderSize, raw.begin());
    Request req{protocol::MessageHeader::decode(raw), request};
    (void)request.setCursor(protocol::kHeaderSize);
    if (config_.faultCloseAfter > 0 && session.loggedIn &&
        repliesAfterLogin == config_.faultCloseAfter) {
      logInfo("session {}: fault: closing after {} replies", entry.id(), repliesAfterLogin);
      break;
    }

    replyFrame.wipe();
    static constexpr std::array<std::uint8_t, protocol::kHeaderSize> kZeroHeader{};
    replyFrame.appendBytes(kZeroHeader);
    Reply reply{.frame = replyFrame, .afterSend = {}};
    reply.statementHandle = req.header.statementHandle;
    session.statementText.clear();
    Status handled = read.outcome == ReadOutcome::TooLarge
                         ? Status(serverError(kErrTooLarge, read.problem))
                         : dispatch(commands_, session, req, reply);
    if (session.connection != nullptr) entry.requestEnded(!session.connection->autoCommit());
    if (!handled.ok()) {
      if (!session.statementText.empty()) {
        logStatement("session {} ({}): statement failed: {}: {}", entry.id(), session.user,
                     session.statementText, handled.error().message());
      }
      if (!makeErrorReply(session, reply, handled.error()).ok()) break;
    }
    const bool afterLogin = session.loggedIn && req.command() != protocol::command::kLogin;
    if (afterLogin) ++repliesAfterLogin;
    if (config_.faultReplyDelayMs > 0 && afterLogin) {
      std::this_thread::sleep_for(std::chrono::milliseconds(config_.faultReplyDelayMs));
    }
    // A reply that cannot be framed (too long above all) is answered with its error instead.
    if (Status sealed = sealReply(session, req, reply, writeSpace); !sealed.ok()) {
      if (!makeErrorReply(session, reply, sealed.error()).ok() ||
          !sealReply(session, req, reply, writeSpace).ok()) {
        break;
      }
    }
    if (afterLogin && config_.faultDropReply > 0 && ++repliesServed_ == config_.faultDropReply) {
      logInfo("session {}: fault: closing instead of sending reply {}", entry.id(),
              repliesAfterLogin);
      break;
    }
    if (afterLogin && repliesAfterLogin == config_.faultCorruptReply) {
      logInfo("session {}: fault: wrong check code on reply {}", entry.id(), repliesAfterLogin);
      corruptCheckCode(session, reply.frame);
    }
    entry.setWaiting(true);
    if (Status sent = reply.frame.drainTo(*session.stream); !sent.ok()) {
      logInfo("session {}: reply not sent: {}", entry.id(), sent.error().message());
      break;
    }
    if (reply.afterSend) {
      if (Status after = reply.afterSend(); !after.ok()) {
        logInfo("session {}: {}", entry.id(), after.error().message());
        break;
      }
    }
    if (reply.endSession) break;
  }
  socket.shutdown();
}

}  // namespace varn::server
