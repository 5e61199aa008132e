// Body compression: which messages are compressed, and the zlib and Snappy codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/protocol/header.h"
#include "varn/result.h"

namespace varn::protocol {

// The `compressID` setting.
enum class CompressionAlgorithm : std::uint8_t { Zlib = 0, Snappy = 1 };

// The `compress` setting.
enum class CompressMode : std::int32_t { Off = 0, Always = 1, LargeBodies = 2 };

// In mode LargeBodies only bodies longer than this are compressed.
inline constexpr std::size_t kCompressThreshold = 8192;

// Nothing decompresses to more than this: a reply may not inflate past what one message can hold.
inline constexpr std::size_t kMaxDecompressedSize = 536870912;

bool compressesRequest(CompressMode mode, bool local, std::size_t bodyLength,
                       std::uint16_t command);
bool decompressesReply(CompressMode mode, std::uint8_t compressedFlag, std::uint16_t command);

// Appends the compressed form of `in` to `out` (Snappy block format, or a zlib stream at the
// default level without dictionary).
Status compress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                std::vector<std::uint8_t>& out);

// Appends the decompressed form of `in` to `out`. Malformed or truncated input, or output past
// kMaxDecompressedSize, fails with the codec's own text and leaves `out` as it was.
Status decompress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                  std::vector<std::uint8_t>& out);

}  // namespace varn::protocol
