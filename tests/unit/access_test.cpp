// The request cycle over a scripted stream: what goes out byte for byte, how replies are checked,
// unframed and turned into results or errors.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/check_code.h"
#include "driver/protocol/framing.h"
#include "driver/protocol/header.h"
#include "driver/protocol/message.h"
#include "scripted_stream.h"

namespace varn::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sends a body of `size` bytes (or one already given) and keeps the reply body.
class EchoMessage : public Message {
 public:
  EchoMessage(Access& access, std::uint16_t command, Bytes body)
      : Message(access, command, 0x01020304), body_(std::move(body)) {}
  Status encodeBody() override {
    buffer().appendBytes(body_);
    return okStatus();
  }
  Status decodeBody() override {
    VARN_ASSIGN_OR_RETURN(auto rest, buffer().readSpan(buffer().remaining()));
    reply.assign(rest.begin(), rest.end());
    return okStatus();
  }
  Bytes reply;

 private:
  Bytes body_;
};

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

// A server message section: three skipped fields, then the text.
Bytes messageSection(std::string_view text) {
  Bytes out;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (std::string_view skipped : {"a", "", "xyz"}) {
    put32(static_cast<std::uint32_t>(skipped.size()));
    out.insert(out.end(), skipped.begin(), skipped.end());
  }
  put32(static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Appends to what `peer` plays back a reply framed as a server with `settings` would frame it.
void queueFramedReply(ScriptedStream& peer, const FrameSettings& settings,
                      FrameWorkspace& workspace, const Bytes& body, std::int32_t returnCode = 0,
                      std::uint16_t command = 5, std::uint8_t compressedFlag = 0) {
  ByteBuffer frame;
  MessageHeader h;
  h.command = command;
  h.returnCode = returnCode;
  h.bodyLength = static_cast<std::uint32_t>(body.size());
  h.compressed = compressedFlag;
  std::array<std::uint8_t, kHeaderSize> raw{};
  h.encode(raw);
  frame.appendBytes(raw);
  frame.appendBytes(body);
  EXPECT_TRUE(sealFrame(frame, settings, command, workspace).ok());
  peer.input.insert(peer.input.end(), frame.bytes().begin(), frame.bytes().end());
}

class AccessTest : public ::testing::Test {
 protected:
  AccessTest() { freshAccess(false); }

  // A new transport over a new scripted stream, checking CRCs when asked.
  void freshAccess(bool crc) {
    auto stream = std::make_unique<ScriptedStream>();
    peer = stream.get();
    owned = std::make_unique<Access>(std::move(stream));
    access = owned.get();
    access->serverEncoding = "UTF-8";
    access->frameSettings().crcCheck = crc;
  }

  // Queues a reply framed as a server with the same settings would frame it.
  void queueReply(const Bytes& body, std::int32_t returnCode = 0, std::uint16_t command = 5,
                  std::uint8_t compressedFlag = 0) {
    queueFramedReply(*peer, access->frameSettings(), workspace, body, returnCode, command,
                     compressedFlag);
  }

  // The request as the peer sees it, unframed with the session's settings.
  ByteBuffer sentRequest(std::uint16_t command = 5) {
    ByteBuffer frame;
    frame.appendBytes(peer->written);
    Status st = openFrame(frame, access->frameSettings(), command, workspace);
    EXPECT_TRUE(st.ok()) << st.error().message();
    return frame;
  }

  std::unique_ptr<Access> owned;
  FrameWorkspace workspace;  // the peer's
  ScriptedStream* peer = nullptr;
  Access* access = nullptr;
};

TEST_F(AccessTest, EmptyRequestIsExactlyAHeader) {
  // Written out by hand from the header layout: handle 0x01020304 and command 3, little-endian;
  // without CRC the body is empty and byte 19 is the XOR of bytes 0..18: 04^03^02^01^03 = 07.
  // With CRC the body length counts the 4-byte trailer, byte 19 stays 0, and the trailer is
  // zlib's crc32 of the 64 header bytes (0x6BFC4686, computed outside this code base).
  const Bytes zeros44(44, 0);
  auto header = [&](Bytes first20) {
    first20.insert(first20.end(), zeros44.begin(), zeros44.end());
    return first20;
  };
  Bytes plain = header({0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07});
  Bytes checked = header({0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  checked.insert(checked.end(), {0x86, 0x46, 0xFC, 0x6B});
  for (bool crc : {false, true}) {
    peer->written.clear();
    peer->writes = 0;
    access->frameSettings().crcCheck = crc;
    queueReply({});
    EchoMessage m(*access, 3, {});
    ASSERT_TRUE(access->exchange(m).ok());
    EXPECT_EQ(peer->written, crc ? checked : plain);
    EXPECT_EQ(peer->writes, 1u);  // one write call per request, trailer included
  }
}

TEST_F(AccessTest, LargeBodiesModeCompressesOnlyPastTheThreshold) {
  struct Case {
    std::size_t size;
    bool local;
    bool compressed;
  };
  access->frameSettings().compress = CompressMode::LargeBodies;
  for (auto algorithm : {CompressionAlgorithm::Zlib, CompressionAlgorithm::Snappy}) {
    access->frameSettings().algorithm = algorithm;
    for (Case c : {Case{8192, false, false}, Case{8193, false, true}, Case{8193, true, false}}) {
      peer->written.clear();
      access->frameSettings().local = c.local;
      queueReply({1, 2, 3});
      Bytes body = pattern(c.size);
      EchoMessage m(*access, 5, body);
      ASSERT_TRUE(access->exchange(m).ok());
      EXPECT_EQ(peer->written[kCompressedOffset], c.compressed ? 1 : 0) << c.size;
      EXPECT_EQ(peer->written.size() < c.size, c.compressed) << c.size;
      if (c.compressed) {  // the plain length leads the compressed body
        EXPECT_EQ(loadLittleEndian<std::uint32_t>(peer->written.data() + kHeaderSize), c.size);
      }
      ByteBuffer seen = sentRequest();
      EXPECT_TRUE(std::equal(body.begin(), body.end(), seen.bytes().begin() + kHeaderSize));
      EXPECT_EQ(m.reply, (Bytes{1, 2, 3}));
    }
  }
}

TEST_F(AccessTest, RepliesAreDecompressedByModeAndFlag) {
  Bytes plain = pattern(3000);
  Bytes packed = {0, 0, 0, 0};
  ASSERT_TRUE(compress(CompressionAlgorithm::Zlib, plain, packed).ok());
  // Mode 1 decompresses whatever byte 18 holds; mode 2 only when it is 1.
  struct Case {
    CompressMode mode;
    std::uint8_t flag;
    bool decompressed;
  };
  for (Case c : {Case{CompressMode::Always, 0, true}, Case{CompressMode::LargeBodies, 1, true},
                 Case{CompressMode::LargeBodies, 0, false}}) {
    access->frameSettings().compress = CompressMode::Off;  // queue the bytes as they are
    queueReply(packed, 0, 5, c.flag);
    access->frameSettings().compress = c.mode;
    EchoMessage m(*access, 5, {});
    Status st = access->exchange(m);
    ASSERT_TRUE(st.ok()) << st.error().message();
    EXPECT_EQ(m.reply, c.decompressed ? plain : packed);
  }
}

TEST_F(AccessTest, StartupTravelsPlainWhateverIsNegotiated) {
  auto cipher = security::SymmCipher::create(132, pattern(64));
  ASSERT_TRUE(cipher.ok());
  access->setCipher(std::move(cipher).value());
  access->frameSettings().encryptMessages = true;
  access->frameSettings().compress = CompressMode::Always;
  auto tls = std::make_unique<ScriptedStream>();
  ScriptedStream* tlsPeer = tls.get();
  access->setTlsSession(std::move(tls));
  access->sslEncrypt = 1;

  Bytes body = pattern(20000);
  queueReply(messageSection(""), 0, command::kStartup);
  EchoMessage startup(*access, command::kStartup, body);
  Status st = access->exchange(startup);
  ASSERT_TRUE(st.ok()) << st.error().message();
  ASSERT_EQ(peer->written.size(), kHeaderSize + body.size());
  EXPECT_TRUE(std::equal(body.begin(), body.end(), peer->written.begin() + kHeaderSize));
  EXPECT_EQ(peer->written[kCompressedOffset], 0);
  EXPECT_TRUE(tlsPeer->written.empty());

  // Every later message goes through the TLS session, compressed and enciphered.
  std::swap(peer, tlsPeer);
  queueReply(Bytes{4, 5});
  std::swap(peer, tlsPeer);
  EchoMessage later(*access, 5, body);
  st = access->exchange(later);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(later.reply, (Bytes{4, 5}));
  EXPECT_EQ(tlsPeer->written[kCompressedOffset], 1);
  EXPECT_EQ(peer->written.size(), kHeaderSize + body.size());  // nothing more on the plain socket
}

TEST_F(AccessTest, ReturnCodes) {
  struct Case {
    std::uint16_t command;
    std::int32_t code;
    bool withSection;
    bool ok;
  };
  const Case cases[] = {
      {5, 0, false, true},    // success without a message section
      {5, 121, false, true},  // a warning: kept, no section
      {5, kExceedRowsetSize, false, true},
      {command::kLogin, 0, true, true},  // login replies start with the section
      {command::kStartup, 0, true, true},
      {5, -2106, true, false},
      {command::kLogin, -2501, true, false},
  };
  for (const Case& c : cases) {
    Bytes body = c.withSection ? messageSection("服务器: bad thing") : Bytes{};
    body.push_back(0xEE);  // the first byte of what the message parses
    queueReply(body, c.code, c.command);
    EchoMessage m(*access, c.command, {});
    Status st = access->exchange(m);
    ASSERT_EQ(st.ok(), c.ok) << c.code;
    if (c.ok) {
      EXPECT_EQ(m.returnCode(), c.code);
      EXPECT_EQ(m.reply, Bytes{0xEE}) << c.code;  // the cursor stands after the section
    } else {
      EXPECT_EQ(st.error().kind(), ErrorKind::Varn);
      EXPECT_EQ(st.error().code(), c.code);
      EXPECT_EQ(st.error().text(), "服务器: bad thing");
      EXPECT_FALSE(access->closed());  // a server error leaves the session usable
    }
  }
}

// A byte of the server's error text that does not convert stands as U+FFFD: the server's code
// and the rest of its text survive.
TEST_F(AccessTest, ServerErrorTextsKeepTheirCodeWhereAByteDoesNotConvert) {
  struct Case {
    const char* charset;
    std::string_view sent;
    std::string_view shown;
  };
  for (const Case& c : {Case{"UTF-8", "bad \xFF byte", "bad \uFFFD byte"},
                        Case{"UTF-8", "cut \xE6\x9C", "cut \uFFFD\uFFFD"},
                        Case{"UTF-8", "whole 服务", "whole 服务"},
                        Case{"GB18030", "\xB7\xFE\xCE\xF1 \xFF\x81", "服务 \uFFFD\uFFFD"},
                        Case{"GB18030", "\xB7\xFE\xCE", "服\uFFFD"}}) {
    SCOPED_TRACE(c.sent);
    access->charCode = c.charset;
    queueReply(messageSection(c.sent), -2106);
    EchoMessage m(*access, 5, {});
    Status st = access->exchange(m);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code(), -2106);
    EXPECT_EQ(st.error().text(), c.shown);
  }
}

TEST_F(AccessTest, MalformedMessageSectionIsAnErrorNotAnOverRead) {
  for (Bytes body : {Bytes{}, Bytes{1, 0, 0}, Bytes{0xFF, 0xFF, 0xFF, 0xFF},
                     Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 'a'}}) {
    queueReply(body, -1000);
    EchoMessage m(*access, 5, {});
    Status st = access->exchange(m);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().code(), -1000);
  }
}

TEST_F(AccessTest, CheckFailuresCloseTheConnection) {
  for (bool crc : {false, true}) {
    freshAccess(crc);
    queueReply(pattern(100));
    peer->input[crc ? 100 : 2] ^= 0x10;  // a body byte under CRC, a header byte otherwise
    EchoMessage m(*access, 5, {});
    Status st = access->exchange(m);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(st.error())) << st.error().message();
    EXPECT_TRUE(access->closed());
    EXPECT_TRUE(peer->closed);
    EchoMessage again(*access, 5, {});
    Status closed = access->exchange(again);
    EXPECT_TRUE(errors::RUZE_CONNECTION_CLOSED.matches(closed.error()));
  }
}

TEST_F(AccessTest, StreamEndingEarlyIsACommunicationError) {
  // A header that announces more than comes, then the end of the stream.
  queueReply(pattern(10));
  Bytes first(peer->input.begin(), peer->input.begin() + 64);
  setBodyLength(first, 1000);
  (void)setCheckCode(first, false);
  std::copy(first.begin(), first.end(), peer->input.begin());
  EchoMessage m(*access, 5, {});
  Status st = access->exchange(m);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(st.error()));
  EXPECT_EQ(st.error().detail(), "\nEOF");
  EXPECT_TRUE(access->closed());
}

// A reply header is judged as soon as it is in: a length past the message limit or a broken check
// byte ends the reply at once, nothing allocated for the body it announces. Only a header that
// passes is followed by a wait for its body (here the stream ends: a communication error).
TEST_F(AccessTest, ReplyHeaderIsJudgedBeforeItsBody) {
  constexpr std::uint32_t kLargestBody = kMaxMessageLength - kHeaderSize;
  struct Case {
    const char* name;
    bool crc;
    std::uint32_t bodyLength;
    bool breakCheckByte;
    const ErrorTemplate* expected;
  };
  const Case cases[] = {
      {"largest body", false, kLargestBody, false, &errors::RUZE_COMMUNITION_ERROR},
      {"one byte more", false, kLargestBody + 1, false, &errors::RUZE_MSG_TOO_LONG},
      {"4 GiB", false, 0xFFFFFFFFu, false, &errors::RUZE_MSG_TOO_LONG},
      {"largest body and its CRC", true, kLargestBody + 4, false, &errors::RUZE_COMMUNITION_ERROR},
      {"one byte more before the CRC", true, kLargestBody + 5, false, &errors::RUZE_MSG_TOO_LONG},
      {"no room for the CRC", true, 3, false, &errors::RUZE_MSG_CHECK_ERROR},
      {"check byte broken", false, 1000, true, &errors::RUZE_MSG_CHECK_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshAccess(c.crc);
    MessageHeader h;
    h.command = 5;
    h.bodyLength = c.bodyLength;
    Bytes header(kHeaderSize);
    h.encode(std::span<std::uint8_t, kHeaderSize>(header));
    header[kCheckByteOffset] = headerCheckByte(header) ^ (c.breakCheckByte ? 0x5A : 0);
    peer->input.assign(header.begin(), header.end());
    EchoMessage m(*access, 5, {});
    Status st = access->exchange(m);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(c.expected->matches(st.error())) << st.error().message();
    EXPECT_LT(access->buffer().capacity(), 1u << 20);
    EXPECT_TRUE(access->closed());
  }
}

TEST_F(AccessTest, OneReadPerReplyKeepsWhatFollows) {
  for (bool crc : {false, true}) {
    freshAccess(crc);
    // Two replies already waiting: the first read takes both, the second reply needs no read.
    queueReply(pattern(100));
    queueReply(pattern(3000));
    EchoMessage first(*access, 5, {});
    ASSERT_TRUE(access->exchange(first).ok());
    EXPECT_EQ(first.reply, pattern(100));
    EXPECT_EQ(peer->reads, 1u);
    EchoMessage second(*access, 5, {});
    ASSERT_TRUE(access->exchange(second).ok());
    EXPECT_EQ(second.reply, pattern(3000));
    EXPECT_EQ(peer->reads, 1u);
    // Nothing more is made up: the next request finds the stream at its end.
    EchoMessage third(*access, 5, {});
    Status st = access->exchange(third);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(st.error()));
  }
}

// What a run of exchanges gave: each reply body, or the error in its place.
using Outcomes = std::vector<std::pair<std::string, Bytes>>;

// Replies queued back to back under every framing option a server may use, read through the
// scripted stream as it delivers them; `maxPiece` 0 hands each read all it asks for.
Outcomes exchangeScriptedReplies(std::size_t maxPiece, std::uint32_t seed) {
  enum class Framing { Plain, Crc, Compressed, Enciphered };
  Outcomes outcomes;
  for (Framing framing : {Framing::Plain, Framing::Crc, Framing::Compressed, Framing::Enciphered}) {
    auto stream = std::make_unique<ScriptedStream>();
    ScriptedStream& peer = *stream;
    Access access(std::move(stream));
    access.serverEncoding = "UTF-8";
    FrameSettings& settings = access.frameSettings();
    settings.crcCheck = framing == Framing::Crc;
    if (framing == Framing::Compressed) settings.compress = CompressMode::Always;
    if (framing == Framing::Enciphered) {
      access.setCipher(std::move(security::SymmCipher::create(132, pattern(64))).value());
      settings.encryptMessages = true;
    }
    // Empty, small, past the buffer's first capacity, and a server error with its message.
    const std::pair<std::int32_t, Bytes> replies[] = {
        {0, {}}, {0, pattern(100)}, {0, pattern(70000)}, {-2501, messageSection("refused")}};
    FrameWorkspace workspace;
    for (const auto& [returnCode, body] : replies) {
      queueFramedReply(peer, settings, workspace, body, returnCode);
    }
    peer.deliverInPieces(maxPiece, seed);
    for (std::size_t i = 0; i < std::size(replies); ++i) {
      EchoMessage m(access, 5, {});
      Status st = access.exchange(m);
      outcomes.emplace_back(st.ok() ? "ok" : st.error().message(), m.reply);
    }
  }
  return outcomes;
}

// A socket may split a reply anywhere: one byte a read, or random pieces, read as the whole.
// A failure prints the seed; VARN_TEST_SEED=<seed> replays it.
TEST(AccessPiecesTest, RepliesSplitAnywhereReadAsWhole) {
  const Outcomes whole = exchangeScriptedReplies(0, 0);
  ASSERT_EQ(whole.size(), 16u);
  EXPECT_EQ(whole[2].second, pattern(70000));
  EXPECT_NE(whole[3].first.find("refused"), std::string::npos) << whole[3].first;

  const char* fixed = std::getenv("VARN_TEST_SEED");
  const std::uint32_t seed =
      fixed != nullptr ? static_cast<std::uint32_t>(std::stoul(fixed)) : std::random_device{}();
  std::cout << "[ seed     ] VARN_TEST_SEED=" << seed << "\n";
  SCOPED_TRACE("VARN_TEST_SEED=" + std::to_string(seed));
  EXPECT_EQ(exchangeScriptedReplies(1, seed), whole) << "one byte a read";
  for (std::size_t maxPiece : {std::size_t{7}, std::size_t{100}, std::size_t{5000}}) {
    EXPECT_EQ(exchangeScriptedReplies(maxPiece, seed), whole) << "pieces up to " << maxPiece;
  }
}

TEST_F(AccessTest, EncipheredBodiesCarryADigest) {
  auto cipher = security::SymmCipher::create(132, pattern(64));  // DES-CFB: no padding
  ASSERT_TRUE(cipher.ok());
  access->setCipher(std::move(cipher).value());
  access->frameSettings().encryptMessages = true;
  queueReply(pattern(13));
  EchoMessage m(*access, 5, pattern(13));
  ASSERT_TRUE(access->exchange(m).ok());
  EXPECT_EQ(bodyLength(peer->written), 13u + 16u);
  EXPECT_EQ(m.reply, pattern(13));

  // A flipped ciphertext bit fails the digest; the stream is still in step.
  queueReply(pattern(13));
  peer->input[kHeaderSize + 3] ^= 0x01;
  peer->input[kCheckByteOffset] =
      headerCheckByte(Bytes(peer->input.begin(), peer->input.begin() + 64));
  EchoMessage bad(*access, 5, {});
  Status st = access->exchange(bad);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), security::kDigestMismatch);
  EXPECT_FALSE(access->closed());

  // Enciphering asked for without a cipher fails before anything is written.
  access->setCipher(nullptr);
  peer->written.clear();
  EchoMessage none(*access, 5, {1});
  Status noCipher = access->exchange(none);
  ASSERT_FALSE(noCipher.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_CIPHER.matches(noCipher.error()));
  EXPECT_TRUE(peer->written.empty());
}

TEST_F(AccessTest, CipherFailuresOtherThanTheDigestAreCommunicationErrors) {
  auto cipher = security::SymmCipher::create(513, pattern(64));  // AES-128-ECB: whole blocks
  ASSERT_TRUE(cipher.ok());
  access->setCipher(std::move(cipher).value());
  access->frameSettings().encryptMessages = false;  // queue 5 bytes + a digest in clear
  queueReply(pattern(21));
  access->frameSettings().encryptMessages = true;
  EchoMessage m(*access, 5, {});
  Status st = access->exchange(m);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(st.error()));
  EXPECT_EQ(st.error().detail(), "\t" + std::string(security::kNotFullBlocks));
  EXPECT_FALSE(access->closed());  // the whole frame was read: the stream is still in step
}

TEST_F(AccessTest, MessageLimitIsExactAndNothingIsWrittenPastIt) {
  // A body that only grows the buffer: the test allocates each size once, largest first, so the
  // buffer never doubles past what one message needs.
  class SizedMessage : public Message {
   public:
    SizedMessage(Access& a, std::size_t body) : Message(a, 5), body_(body) {}
    Status encodeBody() override {
      buffer().grow(body_);
      return okStatus();
    }

   private:
    std::size_t body_;
  };
  peer->keepWrites = false;
  SizedMessage tooLong(*access, kMaxMessageLength - kHeaderSize + 1);
  Status st = access->exchange(tooLong);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(errors::RUZE_MSG_TOO_LONG.matches(st.error()));
  EXPECT_EQ(peer->writes, 0u);
  EXPECT_FALSE(access->closed());

  queueReply({});
  SizedMessage exact(*access, kMaxMessageLength - kHeaderSize);
  st = access->exchange(exact);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(peer->writtenTotal, kMaxMessageLength);
  EXPECT_LE(access->buffer().capacity(), kMaxMessageLength + 1);
}

// Whether a failed request may be sent again is decided where the failure arises: before the
// request is written whole the server cannot have run it, and a server's error reply means it
// refused it; a failure after the write (the reply lost) may follow a request that ran.
TEST_F(AccessTest, SafeToRetryIsRecordedWhereTheFailureArises) {
  queueReply(messageSection("refused"), -2106);
  EchoMessage refused(*access, 5, {});
  Status st = access->exchange(refused);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().safeToRetry()) << st.error().message();

  queueReply(pattern(10));
  peer->input.resize(peer->input.size() - 4);  // the reply ends early: the request went out
  EchoMessage lost(*access, 5, {});
  st = access->exchange(lost);
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(st.error().safeToRetry()) << st.error().message();

  EchoMessage afterClose(*access, 5, {});
  st = access->exchange(afterClose);
  ASSERT_TRUE(errors::RUZE_CONNECTION_CLOSED.matches(st.error())) << st.error().message();
  EXPECT_TRUE(st.error().safeToRetry());

  freshAccess(false);
  peer->failWrites = true;
  EchoMessage unwritten(*access, 5, pattern(100));
  st = access->exchange(unwritten);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().safeToRetry()) << st.error().message();
}

}  // namespace
}  // namespace varn::protocol
