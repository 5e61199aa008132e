/*
 * Bytes enter as whole vectors moved into segments and leave from the front segment through one
 * shared loop, which both drainInto forms supply with a callback that copies or writes each piece.
 * Segments without unread bytes are not kept, so a total of 0 and an empty deque mean the same
 * thing.
 */
#include "driver/protocol/byte_queue.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "driver/errors.h"

namespace varn::protocol {

Status ByteQueue::add(std::vector<std::uint8_t> array, std::size_t start, std::size_t length) {
  // The length is compared with what is left after the start, because start + length could wrap.
  // In an array of 10, start 4 with length 7 fails since 7 > 6. The first test keeps the
  // subtraction from underflowing.
  if (start > array.size() || length > array.size() - start) {
    return errors::RUZE_INVALID_LENGTH_OR_OFFSET.raise(
        fmt::format("\t{} bytes from {} of an array of {}", length, start, array.size()));
  }
  if (length == 0) return okStatus();
  segments_.push_back(Segment{std::move(array), start, length});
  total_ += length;
  return okStatus();
}

void ByteQueue::add(std::vector<std::uint8_t> array) {
  std::size_t length = array.size();
  if (length == 0) return;
  segments_.push_back(Segment{std::move(array), 0, length});
  total_ += length;
}

void ByteQueue::takeAll(ByteQueue& other) {
  for (Segment& segment : other.segments_) segments_.push_back(std::move(segment));
  total_ += other.total_;
  other.segments_.clear();
  other.total_ = 0;
}

template <typename Take>
std::size_t ByteQueue::drain(std::size_t n, Take take) {
  std::size_t moved = 0;
  while (moved < n && !segments_.empty()) {
    Segment& current = segments_.front();
    // With segments of 5 and 10 unread bytes and n = 8, the steps are 5 and 3, and the second
    // segment keeps 7.
    std::size_t step = std::min(n - moved, current.remaining);
    // The span points into the segment's own array, so take must be done with it on return:
    // pop_front below may free it.
    take(std::span<const std::uint8_t>(current.array.data() + current.start, step));
    current.start += step;
    current.remaining -= step;
    moved += step;
    if (current.remaining == 0) segments_.pop_front();
  }
  total_ -= moved;
  return moved;
}

std::size_t ByteQueue::drainInto(ByteBuffer& buffer, std::size_t n) {
  return drain(n, [&buffer](std::span<const std::uint8_t> bytes) { buffer.appendBytes(bytes); });
}

std::size_t ByteQueue::drainInto(ByteSink& sink, std::size_t n) {
  return drain(n, [&sink](std::span<const std::uint8_t> bytes) {
    // The failure is dropped on purpose; see the declaration.
    static_cast<void>(sink.write(bytes));
  });
}

std::vector<std::uint8_t> ByteQueue::collect() const {
  std::vector<std::uint8_t> all;
  all.reserve(total_);
  for (const Segment& segment : segments_) {
    auto first = segment.array.begin() + static_cast<std::ptrdiff_t>(segment.start);
    all.insert(all.end(), first, first + static_cast<std::ptrdiff_t>(segment.remaining));
  }
  return all;
}

}  // namespace varn::protocol
