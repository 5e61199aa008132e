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

}  // namespace

Status sealFrame(ByteBuffer& buffer, const FrameSettings& settings, std::uint16_t command) {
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
      std::vector<std::uint8_t> packed(4);
      storeLittleEndian<std::uint32_t>(packed.data(), static_cast<std::uint32_t>(plainLength));
      VARN_TRY(compress(settings.algorithm, body(buffer), packed));
      if (packed.size() > std::numeric_limits<std::uint32_t>::max()) return tooLong();
      replaceBody(buffer, packed);
      buffer.mutableBytes()[kCompressedOffset] = 1;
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

Status openFrame(ByteBuffer& buffer, const FrameSettings& settings, std::uint16_t command) {
  VARN_ASSIGN_OR_RETURN(std::size_t length,
                        verifyCheckCode(buffer.mutableBytes(), settings.crcCheck));
  buffer.setLength(length);
  if (bodyLength(buffer.bytes()) == 0) return okStatus();
  if (enciphers(settings, command)) {
    VARN_TRY(requireCipher(settings));
    auto plain = settings.cipher->decrypt(body(buffer), true);
    if (!plain.ok()) return cipherFailure(std::move(plain).error());
    replaceBody(buffer, *plain);
  }
  if (decompressesReply(settings.compress, buffer.bytes()[kCompressedOffset], command)) {
    // The first 4 bytes announce the plain length; the stream itself is what counts.
    std::span<const std::uint8_t> packed = body(buffer);
    packed = packed.size() >= 4 ? packed.subspan(4) : std::span<const std::uint8_t>{};
    std::vector<std::uint8_t> plain;
    VARN_TRY(decompress(settings.algorithm, packed, plain));
    replaceBody(buffer, plain);
  }
  return okStatus();
}

}  // namespace varn::protocol
