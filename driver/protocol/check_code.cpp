/*
 * Seals outgoing frames and verifies received ones, either with an XOR byte inside the header or
 * with a CRC-32 after the body. The CRC also covers the header, so the declared body length must
 * hold the same value when both ends compute it: the sender raises it first, and the receiver
 * lowers it only after comparing.
 */
#include "driver/protocol/check_code.h"

#include <zlib.h>

#include <limits>

#include "driver/errors.h"
#include "driver/protocol/header.h"

namespace varn::protocol {

std::uint8_t headerCheckByte(std::span<const std::uint8_t> header) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < kCheckByteOffset; ++i) x ^= header[i];
  return x;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  // zlib takes lengths as uInt: feed very large spans in pieces.
  uLong crc = ::crc32(0L, Z_NULL, 0);
  constexpr std::size_t kPiece = std::numeric_limits<uInt>::max();
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), kPiece);
    crc = ::crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(crc);
}

std::optional<std::array<std::uint8_t, kCrcTrailerSize>> setCheckCode(std::span<std::uint8_t> frame,
                                                                      bool crcCheck) {
  if (!crcCheck) {
    frame[kCheckByteOffset] = headerCheckByte(frame);
    return std::nullopt;
  }
  // A body of 100 bytes is sent declaring 104, and the sum is taken over the header with that 104
  // and the 100 bytes.
  setBodyLength(frame, bodyLength(frame) + kCrcTrailerSize);
  std::array<std::uint8_t, kCrcTrailerSize> trailer{};
  storeLittleEndian<std::uint32_t>(trailer.data(), crc32(frame));
  return trailer;
}

Result<std::size_t> verifyCheckCode(std::span<std::uint8_t> frame, bool crcCheck) {
  // The size test comes first so that bodyLength has a whole header to read.
  if (frame.size() < kHeaderSize || frame.size() != kHeaderSize + bodyLength(frame)) {
    return errors::RUZE_MSG_CHECK_ERROR.raise("\tframe length does not match its header");
  }
  if (!crcCheck) {
    if (frame[kCheckByteOffset] != headerCheckByte(frame))
      return errors::RUZE_MSG_CHECK_ERROR.raise();
    return frame.size();
  }
  // Without this, a declared body of 3 bytes would make the trailer start inside the header.
  if (bodyLength(frame) < kCrcTrailerSize) {
    return errors::RUZE_MSG_CHECK_ERROR.raise("\tbody too short for its CRC trailer");
  }
  std::size_t covered = frame.size() - kCrcTrailerSize;
  if (loadLittleEndian<std::uint32_t>(frame.data() + covered) != crc32(frame.first(covered))) {
    return errors::RUZE_MSG_CHECK_ERROR.raise();
  }
  setBodyLength(frame, bodyLength(frame) - kCrcTrailerSize);
  return covered;
}

}  // namespace varn::protocol
