// The 64-byte message header that precedes every request and reply body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/util/little_endian.h"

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

// Command codes: one request kind each.
namespace command {
inline constexpr std::uint16_t kLogin = 1;
inline constexpr std::uint16_t kAllocStatement = 3;
inline constexpr std::uint16_t kFreeStatement = 4;
inline constexpr std::uint16_t kPrepare = 5;
inline constexpr std::uint16_t kExecute = 6;
inline constexpr std::uint16_t kFetch = 7;
inline constexpr std::uint16_t kRollback = 9;
inline constexpr std::uint16_t kExecute2 = 13;  // the newer execute, when the server has it
inline constexpr std::uint16_t kPutData = 14;
inline constexpr std::uint16_t kLobLength = 29;
inline constexpr std::uint16_t kLobRead = 32;
inline constexpr std::uint16_t kMoreResults = 44;
inline constexpr std::uint16_t kPreExecute = 90;
inline constexpr std::uint16_t kOptExecute = 91;
// Opens the session; travels before anything is negotiated, so never compressed, enciphered or
// sent over TLS.
inline constexpr std::uint16_t kStartup = 200;
}  // namespace command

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

// The body length field of a frame in place; the span must cover the header.
inline std::uint32_t bodyLength(std::span<const std::uint8_t> header) {
  return loadLittleEndian<std::uint32_t>(header.data() + kBodyLengthOffset);
}
inline void setBodyLength(std::span<std::uint8_t> header, std::uint32_t length) {
  storeLittleEndian<std::uint32_t>(header.data() + kBodyLengthOffset, length);
}

}  // namespace varn::protocol
