// The transformations a frame (64-byte header and body) goes through between a message and the
// wire, in both directions: compression, encipherment with digest, and the check code. They work
// on the buffer alone and know nothing of sockets, so the client, a server and the fuzzer share
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/compression.h"
#include "driver/security/cipher.h"
#include "varn/result.h"

namespace varn::protocol {

// No message longer than this (header and body after compression and encipherment, before the
// CRC trailer) is sent.
inline constexpr std::size_t kMaxMessageLength = 536870912;

// What the two ends negotiated for a session.
struct FrameSettings {
  CompressMode compress = CompressMode::Off;
  CompressionAlgorithm algorithm = CompressionAlgorithm::Zlib;
  bool local = false;  // same-host connection: mode LargeBodies never compresses
  bool crcCheck = false;
  // Every body but the startup message's is enciphered with digest; a session that asks for it
  // without a cipher fails at its first such message.
  bool encryptMessages = false;
  const security::Cipher* cipher = nullptr;
  // No body is decompressed past this; a server lowers it for the small requests before login.
  std::size_t maxPlainBody = kMaxDecompressedSize;
};

// Reused by every frame of a connection: the compression state and a scratch buffer for bodies.
struct FrameWorkspace {
  Compressor compressor;
  std::vector<std::uint8_t> scratch;
};

// Turns the frame in `buffer` (header with its body length, then the plain body) into its wire
// form for the message `command`: compressed when the settings say so, enciphered, length
// checked against kMaxMessageLength (RUZE_MSG_TOO_LONG; nothing else allocates a second copy of
// an oversized body), then sealed with its check code.
Status sealFrame(ByteBuffer& buffer, const FrameSettings& settings, std::uint16_t command,
                 FrameWorkspace& workspace);

// What a reply's 64-byte header promises, checked before any of its body is read: without CRC
// the check byte (RUZE_MSG_CHECK_ERROR), and the declared length against kMaxMessageLength
// (RUZE_MSG_TOO_LONG). Returns the length of the whole frame on the wire, trailer included.
Result<std::size_t> checkReplyHeader(std::span<const std::uint8_t> header, bool crcCheck);

// The reverse, for a frame read off the wire in answer to `command`: verifies the check code
// (RUZE_MSG_CHECK_ERROR), deciphers and checks the digest, decompresses when the settings and the
// header's compression flag say so. On success the buffer holds the header with the plain body
// length, then the plain body.
Status openFrame(ByteBuffer& buffer, const FrameSettings& settings, std::uint16_t command,
                 FrameWorkspace& workspace);

// The part of openFrame after the check code, for a frame whose check code was verified and
// stripped already.
Status openBody(ByteBuffer& buffer, const FrameSettings& settings, std::uint16_t command,
                FrameWorkspace& workspace);

}  // namespace varn::protocol
