/*
 * Checks ByteBuffer and the little-endian helpers by comparing whole byte images, so that both
 * values and exact layout are pinned. The usual path is to append, look at the valid bytes, then
 * read back in the same order: appends move a length, reads move a separate cursor. Where a call
 * has to fail, many tests also check what it must leave alone, be it cursor, length or bytes.
 * Scripted sources and sinks take the place of a connection, so short reads, ends and failures
 * come at a chosen point.
 */
#include "driver/protocol/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/util/little_endian.h"

namespace varn::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes valid(const ByteBuffer& b) {
  return Bytes(b.bytes().begin(), b.bytes().end());
}

// A buffer holding exactly `bytes`, cursor at 0.
ByteBuffer holding(const Bytes& bytes) {
  ByteBuffer b;
  b.appendBytes(bytes);
  return b;
}

TEST(ByteBufferTest, GrowsToDoubleOrToWhatIsNeeded) {
  ByteBuffer b;
  EXPECT_EQ(b.capacity(), 32640u);
  // grow counts its bytes into the length at once, which leaves two free. Five more make 32638 + 5
  // = 32643, past 32640, and doubling to 65280 is enough.
  b.grow(32638);
  b.appendBytes(Bytes(5, 7));
  EXPECT_EQ(b.capacity(), 65280u);
  EXPECT_EQ(b.length(), 32643u);
  EXPECT_EQ(b.bytes()[32642], 7);

  ByteBuffer big;
  // Twice 32640 is 65280, still short of 100000, so the capacity becomes exactly what is needed.
  big.appendBytes(Bytes(100000, 1));
  EXPECT_EQ(big.capacity(), 100000u);

  // Growth keeps what was written before it.
  ByteBuffer small(4);
  small.appendInt<std::uint32_t>(0xA1B2C3D4);
  small.appendInt<std::uint8_t>(9);
  EXPECT_EQ(small.capacity(), 8u);
  EXPECT_EQ(valid(small), (Bytes{0xD4, 0xC3, 0xB2, 0xA1, 9}));
}

TEST(ByteBufferTest, AppendsLittleEndianAndReadsBack) {
  ByteBuffer b;
  EXPECT_EQ(b.appendInt<std::int8_t>(-2), 1u);
  EXPECT_EQ(b.appendInt<std::int16_t>(-2), 2u);
  EXPECT_EQ(b.appendInt<std::uint16_t>(0xBEEF), 2u);
  EXPECT_EQ(b.appendInt<std::int32_t>(-123456789), 4u);
  EXPECT_EQ(b.appendInt<std::uint32_t>(0xDEADBEEF), 4u);
  EXPECT_EQ(b.appendInt<std::int64_t>(INT64_MIN), 8u);
  EXPECT_EQ(b.appendInt<std::uint64_t>(0x0102030405060708), 8u);
  // Lowest byte first: -123456789 is 0xF8A432EB and becomes EB 32 A4 F8, and INT64_MIN is seven
  // zeros and then 80.
  EXPECT_EQ(valid(b), (Bytes{0xFE, 0xFE, 0xFF, 0xEF, 0xBE, 0xEB, 0x32, 0xA4, 0xF8, 0xEF,
                             0xBE, 0xAD, 0xDE, 0,    0,    0,    0,    0,    0,    0,
                             0x80, 8,    7,    6,    5,    4,    3,    2,    1}));

  // Widths and order must repeat those of the appends, for nothing in the bytes marks where one
  // value ends.
  EXPECT_EQ(*b.readInt<std::int8_t>(), -2);
  EXPECT_EQ(*b.readInt<std::int16_t>(), -2);
  EXPECT_EQ(*b.readInt<std::uint16_t>(), 0xBEEF);
  EXPECT_EQ(*b.readInt<std::int32_t>(), -123456789);
  EXPECT_EQ(*b.readInt<std::uint32_t>(), 0xDEADBEEFu);
  EXPECT_EQ(*b.readInt<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(*b.readInt<std::uint64_t>(), 0x0102030405060708u);
  EXPECT_EQ(b.remaining(), 0u);

  // Put and get work at absolute indexes and leave cursor and length alone.
  ASSERT_TRUE(b.putInt<std::int32_t>(1, 0x11223344).ok());
  EXPECT_EQ(*b.getInt<std::uint32_t>(1), 0x11223344u);
  EXPECT_EQ(*b.getInt<std::uint8_t>(1), 0x44);
  EXPECT_EQ(b.length(), 29u);
  EXPECT_EQ(b.cursor(), 29);
}

TEST(ByteBufferTest, LengthPrefixedForms) {
  ByteBuffer b;
  EXPECT_EQ(*b.appendLongBytes(""), 4u);
  EXPECT_EQ(b.appendZeroTerminated(""), 1u);
  EXPECT_EQ(valid(b), (Bytes{0, 0, 0, 0, 0}));

  b.clear();
  // The returned counts include the prefix or terminator: 4 + 3, 2 + 2 and 1 + 1.
  EXPECT_EQ(*b.appendLongBytes("abc"), 7u);
  EXPECT_EQ(*b.appendShortBytes("de"), 4u);
  EXPECT_EQ(b.appendZeroTerminated("f"), 2u);
  EXPECT_EQ(valid(b), (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 'd', 'e', 'f', 0}));
  EXPECT_EQ(*b.readLongBytes(), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(*b.readShortBytes(), (Bytes{'d', 'e'}));

  // Views do not move the cursor.
  EXPECT_EQ(b.cursor(), 11);
  // The argument is the index of the length prefix. Index 0 was read already, so reading discards
  // nothing.
  auto view = b.viewLongBytes(0);
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(Bytes(view->begin(), view->end()), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(b.cursor(), 11);

  // A short length that does not fit would make the message unreadable: refused, nothing written.
  std::size_t before = b.length();
  // Cut to two bytes, 65536 would be stored as 0 and the text taken for the fields that follow.
  // The largest length that fits is 65535, which gives 65535 + 2 = 65537 bytes.
  auto tooLong = b.appendShortBytes(std::string(65536, 'x'));
  ASSERT_FALSE(tooLong.ok());
  EXPECT_TRUE(errors::RUZE_DATA_TOO_LONG.matches(tooLong.error()));
  EXPECT_EQ(b.length(), before);
  EXPECT_EQ(*b.appendShortBytes(std::string(65535, 'x')), 65537u);
}

// Every read whose length or index runs past the valid bytes fails and leaves the cursor put.
TEST(ByteBufferTest, TruncatedReadsFail) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<Status(ByteBuffer&)> read;
  };
  // Reduces a Result of whatever value type to a Status, so that reads returning integers, byte
  // vectors and strings fit the one function type in Case.
  auto drop = [](auto result) -> Status {
    if (!result.ok()) return std::move(result).error();
    return okStatus();
  };
  CharsetCodec codec;
  // The lengths strain the arithmetic of the bounds checks. FF FF FF FF is -1 as a signed length
  // and FF FF FF 7F is 2147483647, while 00 80 is 32768, or -32768 if signed; none may pass. An
  // index of SIZE_MAX plus a width of 1 wraps round to 0, so a check that adds before comparing
  // would accept it.
  const std::vector<Case> cases = {
      {"int32 of 3 bytes",
       {1, 2, 3},
       [&](ByteBuffer& b) { return drop(b.readInt<std::int32_t>()); }},
      {"int64 of 7 bytes", Bytes(7, 0),
       [&](ByteBuffer& b) { return drop(b.readInt<std::uint64_t>()); }},
      {"bytes past end", {1, 2}, [&](ByteBuffer& b) { return drop(b.readBytes(3)); }},
      {"long length past end",
       {5, 0, 0, 0, 'a'},
       [&](ByteBuffer& b) { return drop(b.readLongBytes()); }},
      {"negative long length",
       {0xFF, 0xFF, 0xFF, 0xFF, 'a'},
       [&](ByteBuffer& b) { return drop(b.readLongBytes()); }},
      {"huge long length",
       {0xFF, 0xFF, 0xFF, 0x7F},
       [&](ByteBuffer& b) { return drop(b.readLongBytes()); }},
      {"short length read as signed",
       {0x00, 0x80, 'a'},
       [&](ByteBuffer& b) { return drop(b.readShortBytes()); }},
      {"short length of 1 byte", {1}, [&](ByteBuffer& b) { return drop(b.readShortBytes()); }},
      {"byte string past end",
       {4, 'a', 'b'},
       [&](ByteBuffer& b) { return drop(b.readByteString(kGb18030, codec)); }},
      {"long string past end",
       {9, 0, 0, 0},
       [&](ByteBuffer& b) { return drop(b.readLongString(kUtf8, codec)); }},
      {"get past end",
       {1, 2, 3, 4},
       [&](ByteBuffer& b) { return drop(b.getInt<std::int32_t>(1)); }},
      {"get at huge index",
       {1, 2, 3, 4},
       [&](ByteBuffer& b) { return drop(b.getInt<std::int8_t>(SIZE_MAX)); }},
      {"view past end", {2, 0, 0, 0, 'a'}, [&](ByteBuffer& b) { return drop(b.viewLongBytes(0)); }},
      {"view negative", {0, 0, 0, 0x80}, [&](ByteBuffer& b) { return drop(b.viewLongBytes(0)); }},
      {"view at index past end",
       {0, 0, 0, 0},
       [&](ByteBuffer& b) { return drop(b.viewLongBytes(1)); }},
      {"skip past end", {1, 2}, [&](ByteBuffer& b) { return b.skip(3); }},
      {"skip before start", {1, 2}, [&](ByteBuffer& b) { return b.skip(-1); }},
      {"skip huge", {1, 2}, [&](ByteBuffer& b) { return b.skip(INT64_MAX); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer b = holding(c.bytes);
    Status s = c.read(b);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(s.error())) << s.error().message();
    // Where the length prefix itself was readable, the cursor still has to stand before it, not
    // after it.
    EXPECT_EQ(b.cursor(), 0);
  }

  ByteBuffer b = holding({1, 2});
  // Two bytes at index 1 would need index 2 as well, so the put fails whole and byte 1 keeps its
  // value.
  EXPECT_FALSE(b.putInt<std::int16_t>(1, 5).ok());
  EXPECT_EQ(valid(b), (Bytes{1, 2}));
  EXPECT_FALSE(b.shrink(3).ok());
}

TEST(ByteBufferTest, StringsGoThroughTheCodec) {
  CharsetCodec codec;
  ByteBuffer b;
  // Lengths count encoded bytes, not characters. The same two characters take 4 bytes in GB18030
  // and 6 in UTF-8, so 4 + 4 and 2 + 6 both come to 8.
  EXPECT_EQ(*b.appendLongString("中文", kGb18030, codec), 8u);
  EXPECT_EQ(*b.appendShortString("中文", kUtf8, codec), 8u);
  EXPECT_EQ(*b.appendZeroTerminatedString("a", kGb18030, codec), 2u);
  EXPECT_EQ(valid(b), (Bytes{4, 0, 0, 0, 0xD6, 0xD0, 0xCE, 0xC4, 6, 0, 0xE4, 0xB8, 0xAD, 0xE6, 0x96,
                             0x87, 'a', 0}));
  EXPECT_EQ(*b.readLongString(kGb18030, codec), "中文");
  EXPECT_EQ(*b.readShortString(kUtf8, codec), "中文");
  // A zero-terminated text carries no length, so the reader has to give it: 1 byte, not counting
  // the zero.
  EXPECT_EQ(*b.readString(1, kGb18030, codec), "a");
  EXPECT_EQ(*b.viewLongString(0, kGb18030, codec), "中文");

  ByteBuffer one = holding({2, 0xD6, 0xD0});
  EXPECT_EQ(*one.readByteString(kGb18030, codec), "中");

  // Bytes that are not text in the set fail the read and leave the cursor before them.
  ByteBuffer bad = holding({1, 0, 0, 0, 0x81});
  auto text = bad.readLongString(kGb18030, codec);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "Charset To UTF8 error!");
  EXPECT_EQ(bad.cursor(), 0);

  auto unencodable = b.appendLongString("😀", kEucKr, codec);
  ASSERT_FALSE(unencodable.ok());
  EXPECT_EQ(unencodable.error().message(), "UTF8 To Charset error!");
}

// Scripted reads: each step delivers some bytes and may end or fail the stream.
class ScriptedSource : public ByteSource {
 public:
  // The end and the failure belong to the end of the step: they are reported only with its last
  // bytes, however many reads those take.
  struct Step {
    std::string bytes;
    bool ended = false;
    const char* failure = nullptr;
  };
  explicit ScriptedSource(std::deque<Step> steps) : steps_(std::move(steps)) {}
  // Serves at most the front step, so one read never joins two pieces. What does not fit stays for
  // the next call: with room for 1, "hij" gives "h" and keeps "ij".
  StreamRead read(std::span<std::uint8_t> into) override {
    if (steps_.empty()) return {0, true, {}};
    Step& step = steps_.front();
    std::size_t n = std::min(into.size(), step.bytes.size());
    std::copy_n(step.bytes.begin(), n, into.begin());
    step.bytes.erase(0, n);
    StreamRead got{n, false, {}};
    if (step.bytes.empty()) {
      got.ended = step.ended;
      if (step.failure) got.status = Error::of(ErrorKind::Other, step.failure);
      steps_.pop_front();
    }
    return got;
  }

 private:
  std::deque<Step> steps_;
};

TEST(ByteBufferTest, FillsExactlyFromAStream) {
  ByteBuffer b;
  b.appendBytes("hd");
  // Pieces, and empty reads in between, are put together.
  ScriptedSource pieces({{"abc"}, {""}, {"defg"}, {"hij"}});
  auto got = b.fillFrom(pieces, 8);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bytes().data()), b.length()), "hdabcdefgh");

  // 30 bytes and then the end, when 64 were asked for: the buffer grows by 30.
  ByteBuffer partial;
  ScriptedSource shortStream({{std::string(30, 'x'), true}});
  // The end arrives together with the 30 bytes, and they still count. A short stream is a success
  // with a smaller count, so callers have to compare it with what they asked for.
  got = partial.fillFrom(shortStream, 64);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 30u);
  EXPECT_EQ(partial.length(), 30u);

  // Nothing and a failure: a communication error with the failure's text after a line break.
  ByteBuffer failed;
  failed.appendBytes("k");
  ScriptedSource broken({{"", false, "connection reset"}});
  got = failed.fillFrom(broken, 4);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(got.error()));
  EXPECT_EQ(got.error().detail(), "\nconnection reset");
  EXPECT_EQ(failed.length(), 1u);

  // A stream that never delivers anything does not hang the reader.
  class Silent : public ByteSource {
    StreamRead read(std::span<std::uint8_t>) override { return {}; }
  } silent;
  // With no bytes, no end and no failure to stop on, fillFrom itself has to give up; otherwise
  // this call would not return.
  EXPECT_FALSE(failed.fillFrom(silent, 4).ok());
}

TEST(ByteBufferTest, DrainsAllValidBytes) {
  struct Sink : ByteSink {
    std::string written;
    bool fail = false;
    Status write(std::span<const std::uint8_t> bytes) override {
      if (fail) return Error::of(ErrorKind::Other, "broken pipe");
      written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return okStatus();
    }
  } sink;
  ByteBuffer b;
  b.appendBytes("message");
  ASSERT_TRUE(b.drainTo(sink).ok());
  EXPECT_EQ(sink.written, "message");
  sink.fail = true;
  Status s = b.drainTo(sink);
  ASSERT_FALSE(s.ok());
  // The sink's own error is wrapped: callers see a communication error, with the sink's text kept
  // as the detail.
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(s.error()));
  EXPECT_EQ(s.error().detail(), "\nbroken pipe");
}

TEST(LittleEndianTest, RoundTripsAndChecksBounds) {
  Bytes bytes(10, 0);
  ASSERT_TRUE(writeLittleEndian<std::int64_t>(bytes, 1, -2).ok());
  EXPECT_EQ(bytes, (Bytes{0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
  EXPECT_EQ(*readLittleEndian<std::int64_t>(bytes, 1), -2);
  EXPECT_EQ(*readLittleEndian<std::uint64_t>(bytes, 1), 0xFFFFFFFFFFFFFFFEu);
  // Offset 2 is the last that fits, as 2 + 8 = 10. Byte 1 keeps its FE from the earlier write.
  ASSERT_TRUE(writeLittleEndian<std::uint64_t>(bytes, 2, 0x8877665544332211).ok());
  EXPECT_EQ(bytes, (Bytes{0, 0xFE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_FALSE(writeLittleEndian<std::int64_t>(bytes, 3, 0).ok());
  EXPECT_FALSE(readLittleEndian<std::int64_t>(bytes, 3).ok());
  // SIZE_MAX + 8 wraps to 7, which would look in range if the check added first.
  EXPECT_FALSE(readLittleEndian<std::int64_t>(bytes, SIZE_MAX).ok());
  EXPECT_EQ(bytes[9], 0x88);
}

}  // namespace
}  // namespace varn::protocol
