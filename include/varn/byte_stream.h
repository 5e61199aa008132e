// The two ends a message buffer is filled from and drained to: a socket, a TLS session, a file or a
// test double. Kept apart from the buffer so that codecs never depend on a transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "varn/result.h"

namespace varn::protocol {

// What one read delivered: `count` bytes, and whether the stream ended or failed after them.
struct StreamRead {
  std::size_t count = 0;
  bool ended = false;  // no byte will follow
  Status status;       // the read itself failed; its error says why
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most `into.size()` bytes; may return fewer, or none while the stream is still open.
  virtual StreamRead read(std::span<std::uint8_t> into) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes` or fails.
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace varn::protocol
