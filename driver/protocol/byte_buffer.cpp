#include "driver/protocol/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "driver/errors.h"

namespace varn::protocol {
namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A length that does not fit its field would desynchronise the message from its reader.
Error tooLong(std::size_t size, std::size_t limit) {
  return errors::RUZE_DATA_TOO_LONG.raise(
      fmt::format("\t{} bytes where a length field holds at most {}", size, limit));
}

// A stream that failed: the detail is a line break and the stream's own text.
Error streamFailure(std::string_view why) {
  std::string detail(1, '\n');
  detail.append(why);
  return errors::RUZE_COMMUNITION_ERROR.raise(std::move(detail));
}

}  // namespace

ByteBuffer::ByteBuffer(std::size_t capacity)
    : data_(std::make_unique<std::uint8_t[]>(capacity)), capacity_(capacity) {}

// The cursor can lie past the end, since shrink and setLength cut the length without moving it.
// With cursor 10 and length 6 this gives 0, where a plain unsigned subtraction would wrap to a
// huge count.
std::size_t ByteBuffer::remaining() const {
  return cursor_ >= 0 && static_cast<std::size_t>(cursor_) < length_
             ? length_ - static_cast<std::size_t>(cursor_)
             : 0;
}

// A cursor equal to the length is valid: it means everything has been read.
Status ByteBuffer::setCursor(std::int64_t at) {
  if (at < 0 || static_cast<std::uint64_t>(at) > length_) return outOfRange(at, 0, length_);
  cursor_ = at;
  return okStatus();
}

// A negative n steps back. Clamping keeps the sum from overflowing, so an extreme n reaches
// setCursor as a plain out-of-range position and is refused there.
Status ByteBuffer::skip(std::int64_t n) {
  // Both stay far below 2^62: the length is bounded by memory.
  return setCursor(cursor_ +
                   std::clamp<std::int64_t>(n, -(std::int64_t{1} << 62), std::int64_t{1} << 62));
}

void ByteBuffer::clear() {
  length_ = 0;
  cursor_ = 0;
}

void ByteBuffer::wipe() {
  // Must run before clear(), which sets the length this call relies on to 0.
  std::memset(data_.get(), 0, length_);
  clear();
}

void ByteBuffer::grow(std::size_t n) {
  extend(n);
}

Status ByteBuffer::shrink(std::size_t n) {
  if (n > length_) {
    return errors::RUZE_INVALID_LENGTH_OR_OFFSET.raise(
        fmt::format("\tcannot drop {} of {} bytes", n, length_));
  }
  length_ -= n;
  return okStatus();
}

void ByteBuffer::setLength(std::size_t n) {
  if (n > length_) {
    extend(n - length_);
  } else {
    length_ = n;
  }
}

// At least doubles the block, so many small appends cost few copies: from capacity 64, a need of
// 65 gives 128 and a need of 300 gives 300. Only the first length_ bytes are carried over, and
// every pointer or span into the old block becomes invalid.
void ByteBuffer::reserve(std::size_t required) {
  if (required <= capacity_) return;
  std::size_t capacity = std::max(2 * capacity_, required);
  auto data = std::make_unique<std::uint8_t[]>(capacity);
  std::memcpy(data.get(), data_.get(), length_);
  data_ = std::move(data);
  capacity_ = capacity;
}

std::uint8_t* ByteBuffer::extend(std::size_t n) {
  // Reserve first: it may replace the block, so the address of the new room can be taken only
  // afterwards. That room is not cleared here; the caller fills it.
  reserve(length_ + n);
  std::uint8_t* at = data_.get() + length_;
  length_ += n;
  return at;
}

std::size_t ByteBuffer::appendBytes(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  // The source must not lie in this buffer, as extend may free the block it points into.
  if (!bytes.empty()) std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
  return bytes.size();
}

std::size_t ByteBuffer::appendBytes(std::string_view bytes) {
  return appendBytes(asBytes(bytes));
}

Result<std::size_t> ByteBuffer::appendLongBytes(std::string_view bytes) {
  constexpr auto kLimit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  // Checked before the prefix is written, so a refused append leaves the buffer unchanged. The
  // returned count includes the 4 prefix bytes.
  if (bytes.size() > kLimit) return tooLong(bytes.size(), kLimit);
  appendInt<std::int32_t>(static_cast<std::int32_t>(bytes.size()));
  return 4 + appendBytes(bytes);
}

Result<std::size_t> ByteBuffer::appendShortBytes(std::string_view bytes) {
  constexpr std::size_t kLimit = std::numeric_limits<std::uint16_t>::max();
  if (bytes.size() > kLimit) return tooLong(bytes.size(), kLimit);
  appendInt<std::uint16_t>(static_cast<std::uint16_t>(bytes.size()));
  return 2 + appendBytes(bytes);
}

std::size_t ByteBuffer::appendZeroTerminated(std::string_view bytes) {
  appendBytes(bytes);
  return bytes.size() + appendInt<std::uint8_t>(0);
}

Result<std::size_t> ByteBuffer::appendLongString(std::string_view text, std::string_view charset,
                                                 CharsetCodec& codec) {
  // The encoded view belongs to the codec, whose output buffer is reused, so it is appended before
  // any further conversion.
  VARN_ASSIGN_OR_RETURN(std::string_view encoded, codec.encode(text, charset));
  return appendLongBytes(encoded);
}

Result<std::size_t> ByteBuffer::appendShortString(std::string_view text, std::string_view charset,
                                                  CharsetCodec& codec) {
  VARN_ASSIGN_OR_RETURN(std::string_view encoded, codec.encode(text, charset));
  return appendShortBytes(encoded);
}

Result<std::size_t> ByteBuffer::appendZeroTerminatedString(std::string_view text,
                                                           std::string_view charset,
                                                           CharsetCodec& codec) {
  VARN_ASSIGN_OR_RETURN(std::string_view encoded, codec.encode(text, charset));
  return appendZeroTerminated(encoded);
}

Result<std::span<const std::uint8_t>> ByteBuffer::readSpan(std::size_t n) {
  if (n > remaining()) return outOfRange(cursor_, n, length_);
  std::span<const std::uint8_t> at{data_.get() + cursor_, n};
  cursor_ += static_cast<std::int64_t>(n);
  return at;
}

template <std::integral Length>
Result<std::span<const std::uint8_t>> ByteBuffer::readPrefixed() {
  // Remembered so that a bad length can be undone together with its prefix. If a 4-byte prefix at
  // 20 claims 10 bytes and only 6 follow, the cursor returns to 20 and the error reports offset
  // 24, where the content would begin.
  std::int64_t start = cursor_;
  VARN_ASSIGN_OR_RETURN(Length n, readInt<Length>());
  auto size = static_cast<std::int64_t>(n);
  // A negative length is as malformed as one past the end; the cursor stays where it was.
  if (size < 0 || static_cast<std::uint64_t>(size) > remaining()) {
    cursor_ = start;
    return outOfRange(start + static_cast<std::int64_t>(sizeof(Length)), size, length_);
  }
  return readSpan(static_cast<std::size_t>(size));
}

// Copies the span into a vector of its own, so the result survives later growth or reuse of the
// buffer.
Result<std::vector<std::uint8_t>> ByteBuffer::copyRead(Result<std::span<const std::uint8_t>> read) {
  if (!read.ok()) return std::move(read).error();
  return std::vector<std::uint8_t>(read->begin(), read->end());
}

Result<std::string> ByteBuffer::decodeRead(std::int64_t start,
                                           Result<std::span<const std::uint8_t>> read,
                                           std::string_view charset, CharsetCodec& codec,
                                           Decoding decoding) {
  if (!read.ok()) return std::move(read).error();
  Result<std::string> text = decodeSpan(*read, charset, codec, decoding);
  if (!text.ok()) cursor_ = start;
  return text;
}

Result<std::string> ByteBuffer::decodeSpan(std::span<const std::uint8_t> bytes,
                                           std::string_view charset, CharsetCodec& codec,
                                           Decoding decoding) const {
  if (decoding == Decoding::kReplacing) return codec.decodeReplacing(asText(bytes), charset);
  VARN_ASSIGN_OR_RETURN(std::string_view text, codec.decode(asText(bytes), charset));
  return std::string(text);
}

Result<std::vector<std::uint8_t>> ByteBuffer::readBytes(std::size_t n) {
  return copyRead(readSpan(n));
}

Result<std::vector<std::uint8_t>> ByteBuffer::readLongBytes() {
  return copyRead(readPrefixed<std::int32_t>());
}

Result<std::vector<std::uint8_t>> ByteBuffer::readShortBytes() {
  return copyRead(readPrefixed<std::int16_t>());
}

Result<std::string> ByteBuffer::readString(std::size_t n, std::string_view charset,
                                           CharsetCodec& codec, Decoding decoding) {
  std::int64_t start = cursor_;
  return decodeRead(start, readSpan(n), charset, codec, decoding);
}

Result<std::string> ByteBuffer::readLongString(std::string_view charset, CharsetCodec& codec,
                                               Decoding decoding) {
  std::int64_t start = cursor_;
  return decodeRead(start, readPrefixed<std::int32_t>(), charset, codec, decoding);
}

Result<std::string> ByteBuffer::readShortString(std::string_view charset, CharsetCodec& codec,
                                                Decoding decoding) {
  std::int64_t start = cursor_;
  return decodeRead(start, readPrefixed<std::int16_t>(), charset, codec, decoding);
}

Result<std::string> ByteBuffer::readByteString(std::string_view charset, CharsetCodec& codec) {
  std::int64_t start = cursor_;
  return decodeRead(start, readPrefixed<std::uint8_t>(), charset, codec);
}

Result<std::span<const std::uint8_t>> ByteBuffer::viewLongBytes(std::size_t index) const {
  VARN_ASSIGN_OR_RETURN(std::int32_t n, getInt<std::int32_t>(index));
  std::size_t start = index + 4;
  // Comparing with the space left avoids adding an unchecked length to start. At index 0 of a
  // 10-byte buffer, start is 4, so a length of 6 fits and 7 is refused. The subtraction relies on
  // getInt having found the whole prefix inside the buffer.
  if (n < 0 || static_cast<std::size_t>(n) > length_ - start) {
    return outOfRange(static_cast<std::int64_t>(start), n, length_);
  }
  return bytes().subspan(start, static_cast<std::size_t>(n));
}

Result<std::string> ByteBuffer::viewLongString(std::size_t index, std::string_view charset,
                                               CharsetCodec& codec) const {
  VARN_ASSIGN_OR_RETURN(std::span<const std::uint8_t> at, viewLongBytes(index));
  return decodeSpan(at, charset, codec);
}

// Makes room for n bytes, reads straight into it until at least atLeast have arrived, then trims
// the length to what came. With n 100 and atLeast 20, reads of 8 and 30 bytes end the loop at 38.
// A stream that ends along with its last data gives a successful but short count, so callers must
// compare it with what they need.
Result<std::size_t> ByteBuffer::fillFrom(ByteSource& source, std::size_t n, std::size_t atLeast) {
  // A source that keeps answering with nothing is not making progress; give up rather than spin.
  constexpr int kMaxEmptyReads = 1000;
  const std::size_t start = length_;
  atLeast = std::min(atLeast, n);
  extend(n);
  std::size_t received = 0;
  int emptyReads = 0;
  while (received < atLeast) {
    std::span<std::uint8_t> into{data_.get() + start + received, n - received};
    StreamRead got = source.read(into);
    // Holds the count to the room offered, so a source that reports more cannot push received past
    // n.
    got.count = std::min(got.count, into.size());
    received += got.count;
    bool stopped = got.ended || !got.status.ok();
    if (got.count == 0 && stopped) {
      // Nothing came with the stop, so the call fails as a whole: the length returns to its
      // starting value, which also drops bytes gathered in earlier rounds.
      length_ = start;
      std::string why = got.status.ok() ? "EOF" : got.status.error().message();
      return streamFailure(why);
    }
    if (stopped) {
      length_ = start + received;
      return received;
    }
    if (got.count == 0 && ++emptyReads >= kMaxEmptyReads) {
      length_ = start;
      return streamFailure("no data from the stream");
    }
    // Only consecutive empty reads count towards the limit, so a slow source that still delivers
    // is not cut off.
    if (got.count > 0) emptyReads = 0;
  }
  length_ = start + received;
  return received;
}

// Writes the whole content from the first byte, wherever the cursor stands, and leaves the buffer
// as it was.
Status ByteBuffer::drainTo(ByteSink& sink) {
  Status written = sink.write(bytes());
  if (!written.ok()) return streamFailure(written.error().message());
  return okStatus();
}

}  // namespace varn::protocol
