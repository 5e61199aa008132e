/*
 * Follows bytes through a queue of separate segments: adding appends a segment, draining takes
 * bytes from the front and may stop inside a segment, and collecting copies what is left. The
 * total has to agree with the segments throughout, which is why it is checked between calls.
 */
#include "driver/protocol/byte_queue.h"

#include <gtest/gtest.h>

#include <numeric>

namespace varn::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes counting(std::size_t n, std::uint8_t first) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

TEST(ByteQueueTest, DrainsAcrossSegmentsInOrder) {
  ByteQueue q;
  q.add(counting(10000, 0));
  q.add(counting(9000, 100));
  EXPECT_EQ(q.total(), 19000u);

  ByteBuffer b;
  // Takes all 10000 of the first segment and 6000 of the second, so the cut falls inside a
  // segment.
  EXPECT_EQ(q.drainInto(b, 16000), 16000u);
  EXPECT_EQ(q.total(), 3000u);
  EXPECT_EQ(b.length(), 16000u);
  EXPECT_EQ(b.bytes()[9999], counting(10000, 0)[9999]);
  EXPECT_EQ(b.bytes()[10000], 100);
  // What is left is the tail of the second segment.
  Bytes second = counting(9000, 100);
  EXPECT_EQ(q.collect(), Bytes(second.begin() + 6000, second.end()));
  EXPECT_EQ(q.total(), 3000u);  // collecting consumes nothing

  EXPECT_EQ(q.drainInto(b, 5000), 3000u);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.drainInto(b, 5000), 0u);
}

TEST(ByteQueueTest, AddsRangesAndIgnoresEmptyOnes) {
  ByteQueue q;
  ASSERT_TRUE(q.add({1, 2, 3, 4, 5}, 1, 3).ok());
  ASSERT_TRUE(q.add({9}, 0, 0).ok());
  q.add(Bytes{});
  EXPECT_EQ(q.total(), 3u);
  EXPECT_EQ(q.collect(), (Bytes{2, 3, 4}));
  // 1 + 2 passes the size of 2; below, offset 3 lies outside even with a count of 0.
  EXPECT_FALSE(q.add({1, 2}, 1, 2).ok());
  EXPECT_FALSE(q.add({1, 2}, 3, 0).ok());
  EXPECT_EQ(q.total(), 3u);
}

TEST(ByteQueueTest, TakesAllFromAnotherAndDrainsToAStream) {
  ByteQueue a;
  ByteQueue b;
  a.add({1, 2});
  b.add({3});
  b.add({4, 5});
  a.takeAll(b);
  EXPECT_EQ(b.total(), 0u);
  EXPECT_TRUE(b.collect().empty());
  EXPECT_EQ(a.total(), 5u);

  struct Sink : ByteSink {
    Bytes written;
    int calls = 0;
    Status write(std::span<const std::uint8_t> bytes) override {
      // The second write fails; its bytes still count as moved.
      if (++calls == 2) return Error::of(ErrorKind::Other, "disk full");
      written.insert(written.end(), bytes.begin(), bytes.end());
      return okStatus();
    }
  } sink;
  // The writes are {1, 2}, {3} and {4}: the failed one loses 3, yet the count is 4 and only 5
  // stays.
  EXPECT_EQ(a.drainInto(sink, 4), 4u);
  EXPECT_EQ(sink.written, (Bytes{1, 2, 4}));
  EXPECT_EQ(a.collect(), (Bytes{5}));
}

}  // namespace
}  // namespace varn::protocol
