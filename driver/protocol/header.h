// The 64-byte message header that precedes every request and reply body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varn::protocol {

inline constexpr std::size_t kHeaderSize = 64;

// Field offsets inside the header; every integer is little-endian.
inline constexpr std::size_t kStatementHandleOffset = 0;  // 4 bytes
inline constexpr std::size_t kCommandOffset = 4;          // 2 bytes
inline constexpr std::size_t kBodyLengthOffset = 6;       // 4 bytes
inline constexpr std::size_t kReturnCodeOffset = 10;      // 4 bytes
inline constexpr std::size_t kReservedOffset = 14;        // 4 bytes, 0 in requests
inline constexpr std::size_t kCompressedOffset = 18;      // 1 byte: 1 when the body is compressed
inline constexpr std::size_t kCheckByteOffset = 19;       // XOR of bytes 0..18 (no CRC trailer)
inline constexpr std::size_t kCommandFieldsOffset = 20;   // 44 bytes owned by each command
inline constexpr std::size_t kCommandFieldsSize = kHeaderSize - kCommandFieldsOffset;

// The decoded form of a header, for peers and tools that handle whole frames.
struct MessageHeader {
  std::uint32_t statementHandle = 0;
  std::uint16_t command = 0;
  std::uint32_t bodyLength = 0;
  std::int32_t returnCode = 0;
  std::uint32_t reserved = 0;  // bytes 14..17, unused by the client
  std::uint8_t compressed = 0;
  std::uint8_t checkByte = 0;
  std::array<std::uint8_t, kCommandFieldsSize> commandFields{};

  // Writes all 64 bytes exactly as stored; the check byte is not recomputed.
  void encode(std::span<std::uint8_t, kHeaderSize> out) const;
  static MessageHeader decode(std::span<const std::uint8_t, kHeaderSize> in);

  bool operator==(const MessageHeader&) const = default;
};

// Little-endian access to header fields in place; the span must cover the header.
std::uint16_t loadU16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t loadU32(std::span<const std::uint8_t> bytes, std::size_t offset);
void storeU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);
void storeU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

inline std::uint32_t bodyLength(std::span<const std::uint8_t> header) {
  return loadU32(header, kBodyLengthOffset);
}
inline void setBodyLength(std::span<std::uint8_t> header, std::uint32_t length) {
  storeU32(header, kBodyLengthOffset, length);
}

}  // namespace varn::protocol
