// The message buffer of a connection: every request is built in it and every reply parsed out of
// it. Integers are little-endian. Writes append at the end or overwrite inside the valid bytes;
// reads take bytes at the read cursor and move it. Every read is checked against the valid bytes,
// because they come from a server: a length or index that runs past them fails the read with
// RUZE_MSG_CHECK_ERROR and nothing outside the array is ever touched.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "driver/types/charset.h"
#include "driver/util/little_endian.h"
#include "varn/byte_stream.h"
#include "varn/result.h"

namespace varn::protocol {

// How a text read from the wire is converted: data strictly, the server's own texts with U+FFFD
// for what does not convert.
enum class Decoding { kStrict, kReplacing };

class ByteBuffer {
 public:
  static constexpr std::size_t kInitialCapacity = 32640;

  explicit ByteBuffer(std::size_t capacity = kInitialCapacity);

  std::size_t length() const { return length_; }
  std::size_t capacity() const { return capacity_; }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), length_}; }
  std::span<std::uint8_t> mutableBytes() { return {data_.get(), length_}; }

  std::int64_t cursor() const { return cursor_; }
  // Bytes between the cursor and the end of the valid bytes.
  std::size_t remaining() const;
  Status setCursor(std::int64_t at);
  // Moves the cursor by `n` (backwards when negative); it must stay within the valid bytes.
  Status skip(std::int64_t n);

  // Length 0, cursor 0; the bytes stay as they are.
  void clear();
  // Zeroes the valid bytes, then clears.
  void wipe();
  // Raises the length by `n` without writing: the bytes gained are whatever the array holds there.
  void grow(std::size_t n);
  // Lowers the length by `n`.
  Status shrink(std::size_t n);
  // Sets the length to `n`, growing or shrinking.
  void setLength(std::size_t n);

  // Appends. Each returns the number of bytes added.
  template <std::integral T>
  std::size_t appendInt(std::type_identity_t<T> value) {
    storeLittleEndian<T>(extend(sizeof(T)), value);
    return sizeof(T);
  }
  std::size_t appendBytes(std::span<const std::uint8_t> bytes);
  std::size_t appendBytes(std::string_view bytes);
  // A 4-byte signed length, then the bytes; longer than 2^31 - 1 bytes fails.
  Result<std::size_t> appendLongBytes(std::string_view bytes);
  // An unsigned 2-byte length, then the bytes; longer than 65535 bytes fails rather than writing a
  // length that does not match.
  Result<std::size_t> appendShortBytes(std::string_view bytes);
  // The bytes, then one 0 byte.
  std::size_t appendZeroTerminated(std::string_view bytes);
  // The same forms for UTF-8 text converted into `charset` first.
  Result<std::size_t> appendLongString(std::string_view text, std::string_view charset,
                                       CharsetCodec& codec);
  Result<std::size_t> appendShortString(std::string_view text, std::string_view charset,
                                        CharsetCodec& codec);
  Result<std::size_t> appendZeroTerminatedString(std::string_view text, std::string_view charset,
                                                 CharsetCodec& codec);

  // Overwrites inside the valid bytes; the length does not change.
  template <std::integral T>
  Status putInt(std::size_t index, std::type_identity_t<T> value) {
    return writeLittleEndian<T>(mutableBytes(), index, value);
  }

  // Reads at an index without moving the cursor.
  template <std::integral T>
  Result<T> getInt(std::size_t index) const {
    return readLittleEndian<T>(bytes(), index);
  }

  // Reads at the cursor and advances it.
  template <std::integral T>
  Result<T> readInt() {
    VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> at, readSpan(sizeof(T)));
    return loadLittleEndian<T>(at.data());
  }
  // The next `n` bytes without copying: valid until the buffer is next written.
  Result<std::span<const std::uint8_t>> readSpan(std::size_t n);
  Result<std::vector<std::uint8_t>> readBytes(std::size_t n);
  // A 4-byte signed length, then that many bytes.
  Result<std::vector<std::uint8_t>> readLongBytes();
  // A 2-byte length read as signed, then that many bytes.
  Result<std::vector<std::uint8_t>> readShortBytes();
  // The byte forms, converted from `charset` to UTF-8. The byte string has a 1-byte length.
  // `decoding` kReplacing is for the server's own texts (errors, print output): a byte that does
  // not convert becomes U+FFFD instead of failing the read.
  Result<std::string> readString(std::size_t n, std::string_view charset, CharsetCodec& codec,
                                 Decoding decoding = Decoding::kStrict);
  Result<std::string> readLongString(std::string_view charset, CharsetCodec& codec,
                                     Decoding decoding = Decoding::kStrict);
  Result<std::string> readShortString(std::string_view charset, CharsetCodec& codec,
                                      Decoding decoding = Decoding::kStrict);
  Result<std::string> readByteString(std::string_view charset, CharsetCodec& codec);

  // The 4-byte length at `index` and the bytes after it, without copying or moving the cursor.
  Result<std::span<const std::uint8_t>> viewLongBytes(std::size_t index) const;
  Result<std::string> viewLongString(std::size_t index, std::string_view charset,
                                     CharsetCodec& codec) const;

  // Appends exactly `n` bytes from `source`, or fewer when it ends first (the length then counts
  // only what arrived). Returns the count received; a failed read fails with
  // RUZE_COMMUNITION_ERROR. Room for all `n` is made first: callers bound `n` before asking.
  Result<std::size_t> fillFrom(ByteSource& source, std::size_t n) { return fillFrom(source, n, n); }
  // The same, but stops reading once `atLeast` bytes (no more than `n`) have arrived: a read that
  // happens to deliver more keeps it, so one call can take in what the stream already holds.
  Result<std::size_t> fillFrom(ByteSource& source, std::size_t n, std::size_t atLeast);
  // Writes all valid bytes in one write; a failure is RUZE_COMMUNITION_ERROR.
  Status drainTo(ByteSink& sink);

 private:
  // Raises the length by `n`, growing the array when needed; returns where the new bytes start.
  std::uint8_t* extend(std::size_t n);
  void reserve(std::size_t required);
  Result<std::string> decodeSpan(std::span<const std::uint8_t> bytes, std::string_view charset,
                                 CharsetCodec& codec, Decoding decoding = Decoding::kStrict) const;
  // Reads a length of type Length, then that many bytes.
  template <std::integral Length>
  Result<std::span<const std::uint8_t>> readPrefixed();
  static Result<std::vector<std::uint8_t>> copyRead(Result<std::span<const std::uint8_t>> read);
  // The text of a read begun at `start`; a failed conversion puts the cursor back there.
  Result<std::string> decodeRead(std::int64_t start, Result<std::span<const std::uint8_t>> read,
                                 std::string_view charset, CharsetCodec& codec,
                                 Decoding decoding = Decoding::kStrict);

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  std::int64_t cursor_ = 0;
};

}  // namespace varn::protocol
