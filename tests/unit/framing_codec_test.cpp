// Byte-exact tests of the frame header, its check codes and body compression.
#include <gtest/gtest.h>
#include <snappy.h>
#include <zlib.h>

#include <numeric>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/protocol/check_code.h"
#include "driver/protocol/compression.h"
#include "driver/protocol/header.h"

namespace varn::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts up from first, one byte per step, wrapping past 255: sequence(10, 100) gives 100..109.
// Neighbouring bytes differ, so a value read from the wrong place shows up.
Bytes sequence(std::size_t n, std::uint8_t first = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

// The multi-byte values are chosen so that each byte is distinct and their little-endian order
// reads 01, 02, 03 and so on: 0x04030201 must come out as 01 02 03 04. A swapped order or shifted
// field then changes the expected start.
TEST(MessageHeaderTest, EncodesEveryFieldLittleEndianAtItsOffset) {
  MessageHeader h;
  h.statementHandle = 0x04030201;
  h.command = 0x0605;
  h.bodyLength = 0x0A090807;
  h.returnCode = -7036;  // 0xFFFFE484
  h.reserved = 0;
  h.compressed = 1;
  h.checkByte = 0x5A;
  // Command fields begin at byte 20, right after the check byte, so index 0 lands at byte 20 and
  // index 43 at byte 63, the last of the header.
  h.commandFields[0] = 0xEE;
  h.commandFields[43] = 0xFF;
  std::array<std::uint8_t, kHeaderSize> out{};
  h.encode(out);
  const Bytes expectedStart = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x84,
                               0xE4, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x5A, 0xEE};
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 21), expectedStart);
  EXPECT_EQ(out[63], 0xFF);
  EXPECT_EQ(MessageHeader::decode(out), h);
  EXPECT_EQ(bodyLength(out), 0x0A090807u);
}

TEST(CheckCodeTest, CheckByteIsXorOfFirstNineteenBytes) {
  Bytes frame = sequence(kHeaderSize, 1);  // bytes 1..64; body length field 0x0A090807 is wrong
  // The length must match the empty body before the check byte is set, because verification also
  // rejects a frame whose size disagrees with it, and because the XOR covers the length bytes.
  setBodyLength(frame, 0);
  // Without CRC there is no trailer to append; the check byte is written into the frame itself.
  EXPECT_FALSE(setCheckCode(frame, false).has_value());
  std::uint8_t x = 0;
  // Stops short of offset 19, where the result is stored, so the check byte never enters its own
  // sum.
  for (std::size_t i = 0; i < 19; ++i) x ^= frame[i];
  EXPECT_EQ(frame[kCheckByteOffset], x);
  ASSERT_TRUE(verifyCheckCode(frame, false).ok());

  // One flipped bit breaks the match; the same XOR further down restores the byte, leaving the
  // change at byte 40 as the only difference.
  frame[kCheckByteOffset] ^= 0x80;
  auto r = verifyCheckCode(frame, false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(r.error()));
  // Bytes 20..63 are not covered by the check byte.
  frame[kCheckByteOffset] ^= 0x80;
  frame[40] ^= 0xFF;
  EXPECT_TRUE(verifyCheckCode(frame, false).ok());
}

TEST(CheckCodeTest, Crc32IsZlibsChecksum) {
  const std::string check = "123456789";
  // 0xCBF43926 is the well-known check value of standard CRC-32 for these nine digits.
  EXPECT_EQ(crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
            0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

TEST(CheckCodeTest, CrcTrailerCountsItselfAndRoundTrips) {
  // An empty body goes out as 64 bytes plus the trailer, with body length 4.
  Bytes frame(kHeaderSize, 0);
  storeLittleEndian<std::uint16_t>(frame.data() + kCommandOffset, 7);
  auto trailer = setCheckCode(frame, true);
  ASSERT_TRUE(trailer.has_value());
  // The length is raised by the four trailer bytes before the checksum is taken. That is why crc32
  // over the frame as it now stands equals the trailer, and why that comparison comes before the
  // trailer is appended.
  EXPECT_EQ(bodyLength(frame), 4u);
  EXPECT_EQ(frame[kCheckByteOffset], 0);  // no check byte with CRC
  EXPECT_EQ(loadLittleEndian<std::uint32_t>(trailer->data()), crc32(frame));
  frame.insert(frame.end(), trailer->begin(), trailer->end());
  auto verified = verifyCheckCode(frame, true);
  ASSERT_TRUE(verified.ok()) << verified.error().message();
  // Verification returns the frame size without the trailer and takes the trailer back out of the
  // length field, here from 4 to 0.
  EXPECT_EQ(*verified, kHeaderSize);
  EXPECT_EQ(bodyLength(frame), 0u);

  // A body of 10 bytes: any flipped bit, in header, body or trailer, is caught.
  Bytes base(kHeaderSize, 0);
  Bytes body = sequence(10, 100);
  base.insert(base.end(), body.begin(), body.end());
  setBodyLength(base, 10);
  trailer = setCheckCode(base, true);
  base.insert(base.end(), trailer->begin(), trailer->end());
  // The frame is 64 + 10 + 4 = 78 bytes, so the flips hit the header twice (0 and 30), the body
  // (70) and the last trailer byte (77). Each pass starts from a fresh copy, so flips don't add
  // up.
  for (std::size_t at : {std::size_t{0}, std::size_t{30}, std::size_t{70}, base.size() - 1}) {
    Bytes bad = base;
    bad[at] ^= 0x01;
    auto r = verifyCheckCode(bad, true);
    ASSERT_FALSE(r.ok()) << "flip at " << at;
    EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(r.error()));
  }
}

TEST(CheckCodeTest, FramesShorterThanTheyDeclareAreRejected) {
  struct Case {
    std::uint32_t declared;
    std::size_t actualBody;
    bool crc;
  };
  // With CRC on, bodies of 3 and 0 bytes cannot hold the 4-byte trailer. The other two cases are
  // one byte short of the declared length and one byte over it.
  for (Case c : {Case{3, 3, true}, Case{0, 0, true}, Case{10, 9, false}, Case{10, 11, true}}) {
    Bytes frame(kHeaderSize + c.actualBody, 0);
    setBodyLength(frame, c.declared);
    // A correct check byte leaves the length as the only reason for the case without CRC to fail.
    frame[kCheckByteOffset] = headerCheckByte(frame);
    auto r = verifyCheckCode(frame, c.crc);
    ASSERT_FALSE(r.ok()) << c.declared << "/" << c.actualBody;
    EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(r.error()));
  }
}

// The size limit is exclusive: 8192 bytes stay plain and 8193 are compressed. A local connection
// switches off LargeBodies but not Always, and the startup command goes out plain in either mode.
TEST(CompressionTest, WhichMessagesAreCompressed) {
  struct Case {
    CompressMode mode;
    bool local;
    std::size_t length;
    std::uint16_t command;
    bool expected;
  };
  const Case cases[] = {
      {CompressMode::Off, false, 100000, 5, false},
      {CompressMode::Always, false, 1, 5, true},
      {CompressMode::Always, true, 1, 5, true},
      {CompressMode::Always, false, 100000, command::kStartup, false},
      {CompressMode::LargeBodies, false, 8192, 5, false},
      {CompressMode::LargeBodies, false, 8193, 5, true},
      {CompressMode::LargeBodies, true, 8193, 5, false},
      {CompressMode::LargeBodies, false, 8193, command::kStartup, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compressesRequest(c.mode, c.local, c.length, c.command), c.expected)
        << static_cast<int>(c.mode) << " local=" << c.local << " len=" << c.length;
  }
  // Always decompresses even when the reply's flag is 0, while LargeBodies requires the flag to be
  // exactly 1, so 2 does not count. Off and the startup command win over a set flag.
  EXPECT_TRUE(decompressesReply(CompressMode::Always, 0, 5));
  EXPECT_TRUE(decompressesReply(CompressMode::LargeBodies, 1, 5));
  EXPECT_FALSE(decompressesReply(CompressMode::LargeBodies, 0, 5));
  EXPECT_FALSE(decompressesReply(CompressMode::LargeBodies, 2, 5));
  EXPECT_FALSE(decompressesReply(CompressMode::Off, 1, 5));
  EXPECT_FALSE(decompressesReply(CompressMode::Always, 1, command::kStartup));
}

Bytes compressible(std::size_t n) {
  Bytes b(n);
  // The text has 13 characters, so the index never reaches the terminating null. Its repetition
  // gives both algorithms matches to shorten.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>("varn framing "[i % 13]);
  return b;
}

TEST(CompressionTest, OutputIsTheLibrariesOwnAndRoundTrips) {
  Compressor reused;  // one connection's state, reset between messages
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{8193}, std::size_t{300000}}) {
    Bytes plain = compressible(n);
    Bytes z, zAgain;
    ASSERT_TRUE(compress(CompressionAlgorithm::Zlib, plain, z).ok());
    // The reused object must give the same bytes as the one-shot call at every size, which shows
    // that nothing from the previous message carries over.
    ASSERT_TRUE(reused.compress(CompressionAlgorithm::Zlib, plain, zAgain).ok());
    EXPECT_EQ(zAgain, z);
    // zlib's one-shot utility writes the same stream format at the default level.
    Bytes reference(compressBound(n));
    // Holds the buffer's capacity going in and the number of bytes written coming out, which the
    // resize then trims to.
    uLongf refLen = reference.size();
    ASSERT_EQ(compress2(reference.data(), &refLen, plain.data(), n, Z_DEFAULT_COMPRESSION), Z_OK);
    reference.resize(refLen);
    EXPECT_EQ(z, reference) << n;

    Bytes s;
    ASSERT_TRUE(compress(CompressionAlgorithm::Snappy, plain, s).ok());
    std::string snappyRef;
    snappy::Compress(reinterpret_cast<const char*>(plain.data()), n, &snappyRef);
    EXPECT_EQ(std::string(s.begin(), s.end()), snappyRef) << n;

    for (auto [algo, packed] :
         {std::pair{CompressionAlgorithm::Zlib, &z}, std::pair{CompressionAlgorithm::Snappy, &s}}) {
      Bytes out = {0xAB};  // appended after what is there
      ASSERT_TRUE(decompress(algo, *packed, out).ok());
      // Must stop the test on a mismatch, since the comparison after it reads n bytes from index
      // 1.
      ASSERT_EQ(out.size(), n + 1);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin() + 1));
      // The announced size only sizes the first allocation: a wrong one changes nothing.
      for (std::size_t hint : {std::size_t{0}, n, std::size_t{0xFFFFFFFF}}) {
        Bytes again;
        ASSERT_TRUE(reused.decompress(algo, *packed, again, hint).ok());
        EXPECT_EQ(again, plain) << hint;
      }
    }
  }
}

TEST(CompressionTest, BadInputFailsAndLeavesOutputAlone) {
  Bytes plain = compressible(50000);
  Bytes z, s;
  ASSERT_TRUE(compress(CompressionAlgorithm::Zlib, plain, z).ok());
  ASSERT_TRUE(compress(CompressionAlgorithm::Snappy, plain, s).ok());
  // Half of a valid stream starts correctly and only fails once the input runs out, unlike the bad
  // header, which fails at the first byte.
  Bytes zCut(z.begin(), z.begin() + z.size() / 2);
  Bytes sCut(s.begin(), s.begin() + s.size() / 2);
  Bytes zBad = z;
  zBad[0] = 0x00;  // not a zlib header
  // A Snappy preamble claiming 1 GiB: refused before anything is allocated.
  Bytes sHuge = {0x80, 0x80, 0x80, 0x80, 0x04, 0x00};
  struct Case {
    CompressionAlgorithm algo;
    // Points at the vectors above, which outlive the loop.
    Bytes* in;
  };
  for (Case c :
       {Case{CompressionAlgorithm::Zlib, &zCut}, Case{CompressionAlgorithm::Zlib, &zBad},
        Case{CompressionAlgorithm::Snappy, &sCut}, Case{CompressionAlgorithm::Snappy, &sHuge}}) {
    // Existing content makes leftovers visible: a decoder that fails midway must drop whatever it
    // had appended and keep these three bytes.
    Bytes out = {1, 2, 3};
    Status st = decompress(c.algo, *c.in, out);
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(st.error().text().empty());
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
  }
  // Bytes after a complete zlib stream are ignored, as zlib readers do.
  Bytes zTail = z;
  zTail.push_back(0x42);
  Bytes out;
  ASSERT_TRUE(decompress(CompressionAlgorithm::Zlib, zTail, out).ok());
  EXPECT_EQ(out, plain);
}

}  // namespace
}  // namespace varn::protocol
