// Body compression: which messages are compressed, and the zlib and Snappy codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The compression state of one connection: the zlib streams are made once and reset for each
// message, since setting them up costs far more than compressing a short body. Not locked: the
// connection serialises its traffic.
class Compressor {
 public:
  Compressor();
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Appends the compressed form of `in` to `out` (Snappy block format, or a zlib stream at the
  // default level without dictionary).
  Status compress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                  std::vector<std::uint8_t>& out);

  // Appends the decompressed form of `in` to `out`. `sizeHint`, the plain length the sender
  // announced, only sizes the first allocation. Malformed or truncated input, or output past
  // `limit` (at most kMaxDecompressedSize), fails with the codec's own text and leaves `out` as
  // it was.
  Status decompress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                    std::vector<std::uint8_t>& out, std::size_t sizeHint = 0,
                    std::size_t limit = kMaxDecompressedSize);

 private:
  struct Zlib;
  Status zlibCompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
  Status zlibDecompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                        std::size_t sizeHint, std::size_t limit);
  std::unique_ptr<Zlib> zlib_;
};

// One-off forms for callers without a connection.
Status compress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                std::vector<std::uint8_t>& out);
Status decompress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                  std::vector<std::uint8_t>& out);

}  // namespace varn::protocol
