/*
 * Converts the 64-byte header between its wire bytes and a MessageHeader, each field at its fixed
 * offset; encode and decode mirror each other, so a field changed in one must change in the other.
 */
#include "driver/protocol/header.h"

#include <algorithm>

namespace varn::protocol {

void MessageHeader::encode(std::span<std::uint8_t, kHeaderSize> out) const {
  storeLittleEndian<std::uint32_t>(out.data() + kStatementHandleOffset, statementHandle);
  storeLittleEndian<std::uint16_t>(out.data() + kCommandOffset, command);
  storeLittleEndian<std::uint32_t>(out.data() + kBodyLengthOffset, bodyLength);
  // The signed code travels as its bit pattern: -7036 is stored as 84 E4 FF FF, and decode's cast
  // restores the sign.
  storeLittleEndian<std::uint32_t>(out.data() + kReturnCodeOffset,
                                   static_cast<std::uint32_t>(returnCode));
  storeLittleEndian<std::uint32_t>(out.data() + kReservedOffset, reserved);
  out[kCompressedOffset] = compressed;
  out[kCheckByteOffset] = checkByte;
  // These 44 bytes fill offsets 20 to 63, so no byte of `out` is left unwritten.
  std::copy(commandFields.begin(), commandFields.end(), out.begin() + kCommandFieldsOffset);
}

MessageHeader MessageHeader::decode(std::span<const std::uint8_t, kHeaderSize> in) {
  MessageHeader h;
  h.statementHandle = loadLittleEndian<std::uint32_t>(in.data() + kStatementHandleOffset);
  h.command = loadLittleEndian<std::uint16_t>(in.data() + kCommandOffset);
  h.bodyLength = loadLittleEndian<std::uint32_t>(in.data() + kBodyLengthOffset);
  h.returnCode =
      static_cast<std::int32_t>(loadLittleEndian<std::uint32_t>(in.data() + kReturnCodeOffset));
  h.reserved = loadLittleEndian<std::uint32_t>(in.data() + kReservedOffset);
  h.compressed = in[kCompressedOffset];
  h.checkByte = in[kCheckByteOffset];
  std::copy(in.begin() + kCommandFieldsOffset, in.end(), h.commandFields.begin());
  return h;
}

}  // namespace varn::protocol
