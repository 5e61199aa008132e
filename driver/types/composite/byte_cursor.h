// A read cursor over bytes that came from the server: every read is checked against what remains
// and fails with RUZE_MSG_CHECK_ERROR rather than reading past the end.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/util/little_endian.h"
#include "varn/result.h"

namespace varn::types {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }

  template <std::integral T>
  Result<T> read() {
    VARN_ASSIGN_OR_RETURN(T value, protocol::readLittleEndian<T>(bytes_, offset_));
    offset_ += sizeof(T);
    return value;
  }

  // The next `n` bytes, without copying.
  Result<std::span<const std::uint8_t>> take(std::size_t n) {
    if (n > remaining()) {
      return protocol::outOfRange(static_cast<std::int64_t>(offset_), static_cast<std::int64_t>(n),
                                  bytes_.size());
    }
    auto taken = bytes_.subspan(offset_, n);
    offset_ += n;
    return taken;
  }

  Status skip(std::size_t n) {
    VARN_TRY(take(n));
    return okStatus();
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace varn::types
