#include "driver/protocol/framing.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/protocol/check_code.h"
#include "driver/protocol/header.h"

namespace varn::protocol {
namespace {

bool enciphers(const FrameSettings& settings, std::uint16_t command) {
  return settings.encryptMessages && command != command::kStartup;
}

// The digest mismatch is the cipher's answer about the data and goes back as it is; any other
// cipher failure means the cipher could not run on these bytes at all.
Error cipherFailure(Error error) {
  if (error.text() == security::kDigestMismatch) return error;
  return errors::RUZE_COMMUNITION_ERROR.raise("\t" + error.text());
}

Status requireCipher(const FrameSettings& settings) {
  if (settings.cipher != nullptr) return okStatus();
  return errors::RUZE_INVALID_CIPHER.raise("\tno session cipher for an enciphered message");
}

std::span<const std::uint8_t> body(const ByteBuffer& buffer) {
  return buffer.bytes().subspan(kHeaderSize);
}

// Replaces the body with `replacement` and records its length in the header.
void replaceBody(ByteBuffer& buffer, std::span<const std::uint8_t> replacement) {
  buffer.setLength(kHeaderSize);
  buffer.appendBytes(replacement);
  setBodyLength(buffer.mutableBytes(), static_cast<std::uint32_t>(replacement.size()));
}

Error tooLong() {
  return errors::RUZE_MSG_TOO_LONG.raise();
}

// Keeps the scratch buffer for the next frame unless an unusually large body inflated it.
void release(std::vector<std::uint8_t>& scratch) {
  constexpr std::size_t kKeptCapacity = 1 << 20;
  scratch.clear();
  if (scratch.capacity() > kKeptCapacity) std::vector<std::uint8_t>().swap(scratch);
}

}  // namespace

Status sealFrame(ByteBuffer& buffer, const FrameSettings& settings, std::uint16_t command,
                 FrameWorkspace& workspace) {
  if (buffer.length() < kHeaderSize) {
    return errors::RUZE_COMMUNITION_ERROR.raise("\tframe without header");
  }
  // The body length field has 32 bits; longer bodies are far past the limit anyway.
  if (buffer.length() - kHeaderSize > std::numeric_limits<std::uint32_t>::max()) return tooLong();
  std::size_t plainLength = bodyLength(buffer.bytes());
  if (plainLength != buffer.length() - kHeaderSize) {
    return errors::RUZE_COMMUNITION_ERROR.raise("\tbody length does not match the frame");
  }
  if (plainLength > 0) {
    if (compressesRequest(settings.compress, settings.local, plainLength, command)) {
      std::vector<std::uint8_t>& packed = workspace.scratch;
      packed.resize(4);
      storeLittleEndian<std::uint32_t>(packed.data(), static_cast<std::uint32_t>(plainLength));
      Status st = workspace.compressor.compress(settings.algorithm, body(buffer), packed);
      if (st.ok() && packed.size() > std::numeric_limits<std::uint32_t>::max()) st = tooLong();
      if (st.ok()) {
        replaceBody(buffer, packed);
        buffer.mutableBytes()[kCompressedOffset] = 1;
      }
      release(packed);
      VARN_TRY(std::move(st));
    }
    if (enciphers(settings, command)) {
      VARN_TRY(requireCipher(settings));
      // Ciphertext is never shorter than the plain body and a digest follows it: a frame already
      // past the limit is refused before a second copy of it is made.
      if (buffer.length() + security::kDigestSize > kMaxMessageLength) return tooLong();
      auto sealed = settings.cipher->encrypt(body(buffer), true);
      if (!sealed.ok()) return cipherFailure(std::move(sealed).error());
      replaceBody(buffer, *sealed);
    }
  }
  if (buffer.length() > kMaxMessageLength) return tooLong();
  if (auto trailer = setCheckCode(buffer.mutableBytes(), settings.crcCheck)) {
    buffer.appendBytes(*trailer);
  }
  return okStatus();
}

Result<std::size_t> checkReplyHeader(std::span<const std::uint8_t> header, bool crcCheck) {
  const std::size_t declared = bodyLength(header);
  std::size_t body = declared;
  if (crcCheck) {
    if (declared < kCrcTrailerSize) {
      return errors::RUZE_MSG_CHECK_ERROR.raise("\tbody too short for its CRC trailer");
    }
    body -= kCrcTrailerSize;
  } else if (header[kCheckByteOffset] != headerCheckByte(header)) {
    return errors::RUZE_MSG_CHECK_ERROR.raise();
  }
  if (kHeaderSize + body > kMaxMessageLength) {
    return errors::RUZE_MSG_TOO_LONG.raise("\treply declares a body of " + std::to_string(body) +
                                           " bytes");
  }
  return kHeaderSize + declared;
}

Status openFrame(ByteBuffer& buffer, const FrameSettings& settings, std::uint16_t command,
                 FrameWorkspace& workspace) {
  VARN_ASSIGN_OR_RETURN(std::size_t length,
                        verifyCheckCode(buffer.mutableBytes(), settings.crcCheck));
  buffer.setLength(length);
  return openBody(buffer, settings, command, workspace);
}

Status openBody(ByteBuffer& buffer, const FrameSettings& settings, std::uint16_t command,
                FrameWorkspace& workspace) {
  if (bodyLength(buffer.bytes()) == 0) return okStatus();
  if (enciphers(settings, command)) {
    VARN_TRY(requireCipher(settings));
    auto plain = settings.cipher->decrypt(body(buffer), true);
    if (!plain.ok()) return cipherFailure(std::move(plain).error());
    replaceBody(buffer, *plain);
  }
  if (decompressesReply(settings.compress, buffer.bytes()[kCompressedOffset], command)) {
    // The first 4 bytes announce the plain length: a hint for the allocation, no more; the
    // stream itself is what counts.
    std::span<const std::uint8_t> packed = body(buffer);
    std::size_t hint = 0;
    if (packed.size() >= 4) {
      hint = loadLittleEndian<std::uint32_t>(packed.data());
      packed = packed.subspan(4);
    } else {
      packed = {};
    }
    std::vector<std::uint8_t>& plain = workspace.scratch;
    Status st = workspace.compressor.decompress(settings.algorithm, packed, plain, hint,
                                                settings.maxPlainBody);
    if (st.ok()) replaceBody(buffer, plain);
    release(plain);
    VARN_TRY(std::move(st));
  }
  return okStatus();
}

}  // namespace varn::protocol
