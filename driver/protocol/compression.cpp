/*
 * Decides which messages are compressed and runs the chosen codec, appending its output to the
 * caller's vector. Each codec first enlarges the vector, lets the library write into the new
 * space, then cuts it back to what was produced, or to the old size on failure. The zlib paths
 * reuse one stream per direction between calls, while the Snappy paths keep no state. Input and
 * output go to zlib in pieces, because its counters are narrower than size_t on common 64-bit
 * platforms.
 */
#include "driver/protocol/compression.h"

#include <snappy.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace varn::protocol {
namespace {

// The codec's own failure text comes back as it is, as the protocol defines.
Error compressionError(std::string text) {
  return Error::of(ErrorKind::Other, std::move(text));
}

std::string zlibText(const z_stream& stream, int rc) {
  return stream.msg != nullptr ? std::string("zlib: ") + stream.msg
                               : "zlib: error " + std::to_string(rc);
}

constexpr std::size_t kZlibPiece = std::numeric_limits<uInt>::max();

Status snappyCompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  std::size_t start = out.size();
  // RawCompress is given no capacity, so the worst-case size must be in place before the call; the
  // surplus is cut off afterwards.
  out.resize(start + snappy::MaxCompressedLength(in.size()));
  std::size_t written = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(in.data()), in.size(),
                      reinterpret_cast<char*>(out.data() + start), &written);
  out.resize(start + written);
  return okStatus();
}

Status snappyDecompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                        std::size_t limit) {
  const char* data = reinterpret_cast<const char*>(in.data());
  std::size_t length = 0;
  // This reads only the length stored at the front of the data, so an oversized result is refused
  // before any output is allocated.
  if (!snappy::GetUncompressedLength(data, in.size(), &length)) {
    return compressionError("snappy: corrupt input");
  }
  if (length > limit) return compressionError("snappy: output too large");
  // Validation costs a pass but keeps a forged length from allocating before the data is known.
  if (!snappy::IsValidCompressedBuffer(data, in.size())) {
    return compressionError("snappy: corrupt input");
  }
  std::size_t start = out.size();
  out.resize(start + length);
  if (!snappy::RawUncompress(data, in.size(), reinterpret_cast<char*>(out.data() + start))) {
    out.resize(start);
    return compressionError("snappy: corrupt input");
  }
  return okStatus();
}

}  // namespace

// Each stream is set up on first use and reset before every later one.
struct Compressor::Zlib {
  z_stream deflater{};
  z_stream inflater{};
  bool deflaterReady = false;
  bool inflaterReady = false;
  ~Zlib() {
    if (deflaterReady) deflateEnd(&deflater);
    if (inflaterReady) inflateEnd(&inflater);
  }
};

// The constructor and destructor are defined here because unique_ptr needs the complete Zlib type
// to destroy it, and the header only declares that type.
Compressor::Compressor() : zlib_(std::make_unique<Zlib>()) {}
Compressor::~Compressor() = default;

Status Compressor::zlibCompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  z_stream& s = zlib_->deflater;
  if (!zlib_->deflaterReady) {
    if (int rc = deflateInit(&s, Z_DEFAULT_COMPRESSION); rc != Z_OK) {
      return compressionError(zlibText(s, rc));
    }
    // Set only after a successful init, so a failed one is tried again on the next call and the
    // destructor ends only streams that exist.
    zlib_->deflaterReady = true;
  } else if (int rc = deflateReset(&s); rc != Z_OK) {
    return compressionError(zlibText(s, rc));
  }
  std::size_t start = out.size();
  // The bound depends on the stream's settings, so it is asked for after init or reset. It is
  // large enough for the whole result, which is why the loop below never enlarges the output.
  out.resize(start + deflateBound(&s, static_cast<uLong>(in.size())));
  s.next_in = const_cast<Bytef*>(in.data());  // zlib's API is not const-correct
  s.next_out = out.data() + start;
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size() - start;
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.avail_in = static_cast<uInt>(std::min(inLeft, kZlibPiece));
    s.avail_out = static_cast<uInt>(std::min(outLeft, kZlibPiece));
    uInt inGiven = s.avail_in, outGiven = s.avail_out;
    // Z_FINISH may be given only with the final input piece. With a 32-bit uInt, 5 GiB of input is
    // offered as 4294967295 bytes without flush, and the remaining 1073741825 finish the stream if
    // the first call took everything. Empty input finishes at once and still yields a valid
    // stream.
    bool last = inGiven == inLeft;
    rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
    // zlib leaves the unused amounts in avail_in and avail_out, so the differences are what this
    // call really consumed and wrote.
    inLeft -= inGiven - s.avail_in;
    outLeft -= outGiven - s.avail_out;
  }
  out.resize(out.size() - outLeft);
  // Only Z_STREAM_END means the stream is complete; any other code that ended the loop discards
  // the partial output.
  if (rc != Z_STREAM_END) {
    out.resize(start);
    return compressionError(zlibText(s, rc));
  }
  return okStatus();
}

Status Compressor::zlibDecompress(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                                  std::size_t sizeHint, std::size_t limit) {
  z_stream& s = zlib_->inflater;
  if (!zlib_->inflaterReady) {
    if (int rc = inflateInit(&s); rc != Z_OK) return compressionError(zlibText(s, rc));
    zlib_->inflaterReady = true;
  } else if (int rc = inflateReset(&s); rc != Z_OK) {
    return compressionError(zlibText(s, rc));
  }
  std::size_t start = out.size();
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = 0;
  std::size_t pending = in.size();  // input not yet handed to zlib
  // zlib never inflates more than about 1032 to 1: a hint beyond that is not believed.
  std::size_t room = std::min({sizeHint, in.size() * 1032 + 64, limit});
  std::string failure;
  while (true) {
    if (s.avail_in == 0 && pending > 0) {
      s.avail_in = static_cast<uInt>(std::min(pending, kZlibPiece));
      pending -= s.avail_in;
    }
    std::size_t produced = out.size() - start;
    // Stopping here also keeps limit - produced above zero below, so inflate is given output space
    // on every pass.
    if (produced == limit) {
      failure = "zlib: output too large";
      break;
    }
    // Then grow geometrically, never past the limit: the sender's sizes are not trusted.
    if (room == 0) room = std::max<std::size_t>(produced, 1 << 12);
    room = std::min({room, limit - produced, kZlibPiece});
    out.resize(out.size() + room);
    s.next_out = out.data() + out.size() - room;
    s.avail_out = static_cast<uInt>(room);
    int rc = inflate(&s, Z_NO_FLUSH);
    // Dropping the unused tail on every pass keeps out.size() - start equal to the bytes really
    // produced.
    out.resize(out.size() - s.avail_out);
    room = 0;
    if (rc == Z_STREAM_END) break;  // bytes after the stream are ignored, as zlib readers do
    // Z_BUF_ERROR only says that no progress was possible. It means truncation when no input is
    // left; otherwise the next pass supplies more input or space.
    if (rc == Z_BUF_ERROR && s.avail_in == 0 && pending == 0) {
      failure = "zlib: unexpected EOF";
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      failure = zlibText(s, rc);
      break;
    }
  }
  if (!failure.empty()) {
    out.resize(start);
    return compressionError(failure);
  }
  return okStatus();
}

Status Compressor::compress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                            std::vector<std::uint8_t>& out) {
  return algorithm == CompressionAlgorithm::Snappy ? snappyCompress(in, out)
                                                   : zlibCompress(in, out);
}

Status Compressor::decompress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                              std::vector<std::uint8_t>& out, std::size_t sizeHint,
                              std::size_t limit) {
  // A caller can lower the ceiling but not raise it.
  limit = std::min(limit, kMaxDecompressedSize);
  return algorithm == CompressionAlgorithm::Snappy ? snappyDecompress(in, out, limit)
                                                   : zlibDecompress(in, out, sizeHint, limit);
}

bool compressesRequest(CompressMode mode, bool local, std::size_t bodyLength,
                       std::uint16_t command) {
  // The startup command is exempt in both directions whatever the mode, so this test precedes the
  // switch.
  if (command == command::kStartup) return false;
  switch (mode) {
    case CompressMode::Always:
      return true;
    case CompressMode::LargeBodies:
      // The comparison is strict: a body of 8192 bytes stays plain and one of 8193 is compressed,
      // unless the connection is local.
      return !local && bodyLength > kCompressThreshold;
    default:
      return false;
  }
}

bool decompressesReply(CompressMode mode, std::uint8_t compressedFlag, std::uint16_t command) {
  if (command == command::kStartup) return false;
  switch (mode) {
    case CompressMode::Always:
      return true;
    case CompressMode::LargeBodies:
      // Here the reply's own flag decides, whereas in mode Always the flag is not looked at.
      return compressedFlag == 1;
    default:
      return false;
  }
}

Status compress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                std::vector<std::uint8_t>& out) {
  // The temporary Compressor sets up its zlib stream for this one call and frees it at the end of
  // the statement.
  return Compressor().compress(algorithm, in, out);
}

Status decompress(CompressionAlgorithm algorithm, std::span<const std::uint8_t> in,
                  std::vector<std::uint8_t>& out) {
  return Compressor().decompress(algorithm, in, out);
}

}  // namespace varn::protocol
