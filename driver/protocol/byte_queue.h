// A first-in first-out queue of byte segments with a running total of unread bytes: large
// parameter values are streamed from it in message-sized pieces, and writers collect output in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "varn/byte_stream.h"
#include "varn/result.h"

namespace varn::protocol {

class ByteQueue {
 public:
  // Unread bytes over all segments.
  std::size_t total() const { return total_; }
  bool empty() const { return total_ == 0; }

  // Queues `length` bytes of `array` from `start`; a length of 0 leaves the queue unchanged. A
  // range outside the array fails with RUZE_INVALID_LENGTH_OR_OFFSET.
  Status add(std::vector<std::uint8_t> array, std::size_t start, std::size_t length);
  // Queues a whole array.
  void add(std::vector<std::uint8_t> array);
  // Moves every segment of `other`, in order, behind this queue's; `other` is left empty.
  void takeAll(ByteQueue& other);

  // Moves up to `n` bytes, oldest first, to the end of `buffer`; returns how many moved.
  std::size_t drainInto(ByteBuffer& buffer, std::size_t n);
  // The same into a stream. A failed write is not reported: its bytes count as moved, as a
  // writer whose file went away has nothing better to do with them.
  std::size_t drainInto(ByteSink& sink, std::size_t n);

  // All unread bytes in one array, without consuming them.
  std::vector<std::uint8_t> collect() const;

 private:
  struct Segment {
    std::vector<std::uint8_t> array;
    std::size_t start;
    std::size_t remaining;
  };

  // Hands the next at most `n` unread bytes to `take`, consuming them; returns how many.
  template <typename Take>
  std::size_t drain(std::size_t n, Take take);

  std::deque<Segment> segments_;  // the front is the current segment
  std::size_t total_ = 0;
};

}  // namespace varn::protocol
