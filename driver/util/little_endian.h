// Little-endian integers on plain byte arrays, as every integer travels on the wire. The value
// codecs use the checked forms; the message buffer checks its bounds itself and uses the raw ones.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "varn/result.h"

namespace varn::protocol {

// Stores `value` at `at`, low byte first. `at` must hold sizeof(T) bytes.
template <std::integral T>
void storeLittleEndian(std::uint8_t* at, T value) {
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// Loads a T stored low byte first at `at`, which must hold sizeof(T) bytes.
template <std::integral T>
T loadLittleEndian(const std::uint8_t* at) {
  std::make_unsigned_t<T> bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bits |= static_cast<std::make_unsigned_t<T>>(at[i]) << (8 * i);
  }
  return static_cast<T>(bits);
}

// Appends `value` to `out`, low byte first.
template <std::integral T>
void appendLittleEndian(std::vector<std::uint8_t>& out, std::type_identity_t<T> value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  storeLittleEndian<T>(out.data() + at, value);
}

// The error of an access of `width` bytes at `index` into an array of `size` bytes.
Error outOfRange(std::int64_t index, std::int64_t width, std::size_t size);

// Checked forms for the value codecs: an index whose bytes do not all lie in the array fails. The
// width is always named by the caller: writeLittleEndian<std::int64_t>(bytes, 0, v).
template <std::integral T>
Status writeLittleEndian(std::span<std::uint8_t> bytes, std::size_t index,
                         std::type_identity_t<T> value) {
  if (index > bytes.size() || bytes.size() - index < sizeof(T)) {
    return outOfRange(static_cast<std::int64_t>(index), sizeof(T), bytes.size());
  }
  storeLittleEndian<T>(bytes.data() + index, value);
  return okStatus();
}

template <std::integral T>
Result<T> readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t index) {
  if (index > bytes.size() || bytes.size() - index < sizeof(T)) {
    return outOfRange(static_cast<std::int64_t>(index), sizeof(T), bytes.size());
  }
  return loadLittleEndian<T>(bytes.data() + index);
}

}  // namespace varn::protocol
