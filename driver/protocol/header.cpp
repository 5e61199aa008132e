#include "driver/protocol/header.h"

#include <algorithm>
#include <cassert>

namespace varn::protocol {

std::uint16_t loadU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  assert(offset + 2 <= bytes.size());
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t loadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  assert(offset + 4 <= bytes.size());
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void storeU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  assert(offset + 2 <= bytes.size());
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void storeU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  assert(offset + 4 <= bytes.size());
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void MessageHeader::encode(std::span<std::uint8_t, kHeaderSize> out) const {
  storeU32(out, kStatementHandleOffset, statementHandle);
  storeU16(out, kCommandOffset, command);
  storeU32(out, kBodyLengthOffset, bodyLength);
  storeU32(out, kReturnCodeOffset, static_cast<std::uint32_t>(returnCode));
  storeU32(out, kReservedOffset, reserved);
  out[kCompressedOffset] = compressed;
  out[kCheckByteOffset] = checkByte;
  std::copy(commandFields.begin(), commandFields.end(), out.begin() + kCommandFieldsOffset);
}

MessageHeader MessageHeader::decode(std::span<const std::uint8_t, kHeaderSize> in) {
  MessageHeader h;
  h.statementHandle = loadU32(in, kStatementHandleOffset);
  h.command = loadU16(in, kCommandOffset);
  h.bodyLength = loadU32(in, kBodyLengthOffset);
  h.returnCode = static_cast<std::int32_t>(loadU32(in, kReturnCodeOffset));
  h.reserved = loadU32(in, kReservedOffset);
  h.compressed = in[kCompressedOffset];
  h.checkByte = in[kCheckByteOffset];
  std::copy(in.begin() + kCommandFieldsOffset, in.end(), h.commandFields.begin());
  return h;
}

}  // namespace varn::protocol
