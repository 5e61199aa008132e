// Arbitrary server bytes through the buffer's reads, the character-set decoder and the decimal
// decoder: every outcome must be a value or an error, never a read outside the input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/protocol/byte_buffer.h"
#include "driver/types/charset.h"
#include "varn/decimal.h"

namespace {

using varn::protocol::ByteBuffer;
using varn::protocol::CharsetCodec;

constexpr std::string_view kSets[] = {varn::protocol::kGb18030, varn::protocol::kEucKr,
                                      varn::protocol::kBig5, "utf-8"};

// One read chosen by `op`; false when it failed, which ends the message as a parser would.
bool readOne(ByteBuffer& buffer, CharsetCodec& codec, std::uint8_t op) {
  std::string_view set = kSets[(op >> 4) % 4];
  switch (op % 10) {
    case 0:
      return buffer.readInt<std::int32_t>().ok();
    case 1:
      return buffer.readInt<std::uint64_t>().ok();
    case 2:
      return buffer.readLongBytes().ok();
    case 3:
      return buffer.readShortBytes().ok();
    case 4:
      return buffer.readByteString(set, codec).ok();
    case 5:
      return buffer.readLongString(set, codec).ok();
    case 6:
      return buffer.viewLongString(op, set, codec).ok();
    case 7:
      return buffer.skip(static_cast<std::int8_t>(op)).ok();
    case 8: {
      auto size = buffer.readInt<std::uint8_t>();
      if (!size.ok()) return false;
      auto wire = buffer.readSpan(*size);
      if (!wire.ok()) return false;
      auto decimal = varn::types::decodeDecimal(*wire, 0, 0);
      if (decimal.ok()) {
        static_cast<void>(decimal->toString());
        static_cast<void>(varn::types::encodeDecimal(*decimal));
      }
      return true;
    }
    default:
      return buffer.getInt<std::int16_t>(op).ok();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first bytes choose the reads; the rest is the message.
  std::size_t ops = std::min<std::size_t>(data[0] % 16, size - 1);
  ByteBuffer buffer(64);
  buffer.appendBytes(std::span<const std::uint8_t>(data + 1 + ops, size - 1 - ops));
  CharsetCodec codec;
  for (std::size_t i = 0; i < ops; ++i) {
    if (!readOne(buffer, codec, data[1 + i])) break;
  }
  return 0;
}
