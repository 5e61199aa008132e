// Large objects without a server: locators and control blocks in both layouts, the piece and
// length messages, the piecewise reads of VarnBlob and VarnClob over a scripted channel, and the
// sources that stream parameter values.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/header.h"
#include "driver/protocol/lob_messages.h"
#include "driver/protocol/streamed_values.h"
#include "driver/types/lob_core.h"
#include "driver/types/lob_encode.h"
#include "driver/types/off_row.h"
#include "driver/types/type_codes.h"
#include "varn/lob.h"
#include "varn/sql/driver.h"

namespace varn::types {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives repeatable content: 1, 8, 15 and so on, wrapping at 256. Because 7 is odd the pattern
// repeats after 256 bytes, and 32000 is a multiple of that, so the piece tests also compare the
// recorded requests to pin down the offsets.
Bytes iota(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return out;
}

TEST(LobLocatorTest, InRowDataFollowsTheLayoutsHeader) {
  const Bytes data = {1, 2, 3, 4, 5};
  for (bool newLobFlag : {false, true}) {
    LobLocator locator;
    locator.blobId = 77;
    const Bytes value = encodeLocator(locator, newLobFlag, data);
    // The data starts right after the header, which takes 43 bytes in the long layout and 13 in
    // the short one. The same flag has to be given to encodeLocator and parseLocator, because the
    // parser is told the layout and not left to detect it.
    const std::size_t at = newLobFlag ? 43 : 13;
    ASSERT_EQ(value.size(), at + 5);
    EXPECT_EQ(Bytes(value.begin() + static_cast<std::ptrdiff_t>(at), value.end()), data);
    auto parsed = parseLocator(value, newLobFlag, kBlobFlag, Column{});
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_TRUE(parsed->locator.inRow);
    EXPECT_EQ(parsed->locator.blobId, 77);
    EXPECT_EQ(Bytes(parsed->inRowData.begin(), parsed->inRowData.end()), data);
    // Cut anywhere, the value is refused rather than read past its end.
    for (std::size_t cut = 0; cut < value.size(); ++cut) {
      // The cuts run from an empty value to one byte short of the whole. Those inside the last
      // five bytes leave the header intact, so they fail only if the stored length is compared
      // with the bytes that are present.
      auto truncated = parseLocator(std::span(value).first(cut), newLobFlag, kBlobFlag, Column{});
      EXPECT_TRUE(errors::RUZE_INVALID_OBJ_BLOB.matches(truncated.error())) << cut;
    }
  }
}

TEST(LobLocatorTest, OffRowLocatorAndControlBlockKeepTheServerFields) {
  // The fields get different values so that a swapped pair shows up. The negative blob id checks
  // that the sign survives, and the row id is too large for 32 bits, so a narrowed field would
  // lose part of it.
  LobLocator locator;
  locator.inRow = false;
  locator.blobId = -5;
  locator.length = 70000;
  locator.groupId = 3;
  locator.fileId = 4;
  locator.pageNo = 99;
  locator.tabId = 1001;
  locator.colId = 2;
  locator.rowId = 1234567890123;
  locator.exPageNo = 8;
  for (bool newLobFlag : {false, true}) {
    // The column names another owner than the locator does, 55 against 1001, which shows which of
    // the two parseLocator used.
    Column column;
    column.lobTabId = 55;
    column.lobColId = 6;
    auto parsed = parseLocator(encodeLocator(locator, newLobFlag), newLobFlag, kClobFlag, column);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    const LobLocator& got = parsed->locator;
    EXPECT_FALSE(got.inRow);
    EXPECT_EQ(got.lobFlag, kClobFlag);
    EXPECT_EQ(got.length, 70000u);
    EXPECT_EQ(got.pageNo, 99);
    EXPECT_EQ(got.curPageNo, 99);  // the read cursor starts at the first page
    // Without owner fields the owner comes from the column.
    EXPECT_EQ(got.tabId, newLobFlag ? 1001 : 55);
    // The short layout has no room for a row id, and the column offers no substitute, so it stays
    // 0.
    EXPECT_EQ(got.rowId, newLobFlag ? 1234567890123 : 0);

    // The control block is what a later request sends back to name the value. It is built from the
    // original locator, so its checks do not depend on the parse above.
    const Bytes block = buildCtlData(locator, newLobFlag);
    EXPECT_EQ(block.size(), newLobFlag ? 43u : 21u);
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(Bytes(block.begin() + 9, block.begin() + 13), Bytes(4, 0xFF));
    auto back = parseCtlData(block, newLobFlag);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->blobId, -5);
    EXPECT_EQ(back->fileId, 4);
    // parseCtlData is given no column, so in the short layout the owner stays 0 here, where
    // parseLocator had filled in 55.
    EXPECT_EQ(back->tabId, newLobFlag ? 1001 : 0);
  }
}

// Puts a zeroed header before the body, since the reply decoders look for their fields after
// kHeaderSize bytes. The tests can then write just the body.
protocol::ByteBuffer frameWithBody(const Bytes& body) {
  protocol::ByteBuffer frame(64);
  frame.appendBytes(Bytes(protocol::kHeaderSize, 0));
  frame.appendBytes(body);
  return frame;
}

TEST(LobMessagesTest, RequestBodiesAndReplies) {
  LobLocator locator;
  for (bool newLobFlag : {false, true}) {
    protocol::ByteBuffer frame(64);
    // The frame starts empty, so its length afterwards is exactly what encodeLobRead wrote, and it
    // has to agree with the constant for the layout.
    encodeLobRead(frame, locator, 0, 32000, newLobFlag);
    EXPECT_EQ(frame.length(),
              newLobFlag ? protocol::kLobReadBodyLong : protocol::kLobReadBodyShort);
  }
  // A length reply of 8 bytes is 64-bit; of 4 bytes unsigned, so 0xFFFFFFFF is not -1.
  auto wide = frameWithBody({1, 0, 0, 0, 0, 0, 0, 1});
  // Little-endian, with a 1 in both the lowest and the highest byte. A decoder that took four of
  // the eight bytes would answer 1.
  EXPECT_EQ(*protocol::decodeLobLengthReply(wide), 0x0100000000000001);
  auto narrow = frameWithBody({0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(*protocol::decodeLobLengthReply(narrow), 4294967295);

  // A piece: readOver, length, cursor, data, character count.
  Bytes body = {1, 3, 0, 0, 0, 7, 0, 9, 0, 0, 0, 11, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0};
  auto piece = frameWithBody(body);
  auto decoded = protocol::decodeLobReadReply(piece, locator);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(decoded->data, (Bytes{'a', 'b', 'c'}));
  // The count comes from the reply and not from the data: three bytes arrive and 2 is reported.
  EXPECT_EQ(decoded->charLen, 2);
  // Decoding also writes to the locator. The end flag and the cursor (file, page, offset) are
  // stored there, so the next read request made from it continues where this piece stopped.
  EXPECT_TRUE(locator.readOver);
  EXPECT_EQ(locator.curFileId, 7);
  EXPECT_EQ(locator.curPageNo, 9);
  EXPECT_EQ(locator.totalOffset, 11);
  // A piece that claims more than the reply holds is malformed.
  body[1] = 200;
  // The low byte of the length now says 200, while only 7 bytes follow the cursor: three of data
  // and four of character count. The decoder has to compare the two before it copies.
  auto lying = frameWithBody(body);
  EXPECT_TRUE(
      errors::RUZE_MSG_CHECK_ERROR.matches(protocol::decodeLobReadReply(lying, locator).error()));

  protocol::ByteBuffer put(64);
  put.appendBytes(Bytes(protocol::kHeaderSize, 0));
  // One message carries at most 16000 bytes, the piece size the streaming sources use, so 16001 is
  // refused.
  EXPECT_TRUE(errors::RUZE_DATA_TOO_LONG.matches(
      protocol::encodePutData(put, 0, Bytes(16001), true).error()));
  ASSERT_TRUE(protocol::encodePutData(put, 3, Bytes(10, 9), true).ok());
  // The length covers the header, two 4-byte fields and the ten data bytes, so the refused piece
  // before it left nothing in the frame.
  EXPECT_EQ(put.length(), protocol::kHeaderSize + 4 + 4 + 10);
  EXPECT_EQ(*put.getInt<std::uint16_t>(protocol::putdata::kParameter), 3);
  EXPECT_EQ(*put.getInt<std::int32_t>(protocol::kHeaderSize + 4), -1);
}

// A server value held by a channel that records what it is asked for.
class ScriptedChannel final : public LobChannel {
 public:
  ScriptedChannel(Bytes content, bool clob) : content_(std::move(content)), clob_(clob) {}
  // Counts its calls so a test can see whether a length was remembered. For text it answers in
  // characters, which is bytes / 3 for the content used here.
  Result<std::int64_t> length(const LobLocator&) override {
    ++lengthRequests;
    return clob_ ? static_cast<std::int64_t>(content_.size() / 3)
                 : static_cast<std::int64_t>(content_.size());
  }
  // start and length are zero-based and count bytes for a blob but characters for a clob, so both
  // are multiplied by the unit. A start past the end is clamped to it and gives an empty piece.
  Result<LobPiece> read(LobLocator& locator, std::int32_t start, std::int32_t length) override {
    requests.emplace_back(start, length);
    const std::size_t unit = clob_ ? 3 : 1;  // the text is all three-byte characters
    const std::size_t from = std::min(content_.size(), static_cast<std::size_t>(start) * unit);
    const std::size_t n = std::min(content_.size() - from, static_cast<std::size_t>(length) * unit);
    LobPiece piece;
    piece.data.assign(content_.begin() + static_cast<std::ptrdiff_t>(from),
                      content_.begin() + static_cast<std::ptrdiff_t>(from + n));
    // The end of the value is reported through the locator, as the real reply decoder does.
    // endEarly claims it after any piece, even with content left.
    locator.readOver = endEarly || from + n == content_.size();
    return piece;  // no character count: the reader counts decoded characters
  }
  Result<std::string> decodeText(std::span<const std::uint8_t> bytes) override {
    return std::string(bytes.begin(), bytes.end());
  }
  // The channel's own address serves as the session identity, so a test can pass channel.get() to
  // mean the same session.
  const void* session() const override { return this; }
  bool newLobFlag() const override { return true; }

  std::vector<std::pair<std::int32_t, std::int32_t>> requests;
  int lengthRequests = 0;
  bool endEarly = false;

 private:
  Bytes content_;
  bool clob_;
};

// Encodes in the long layout, which has to agree with newLobFlag() of ScriptedChannel, since blobs
// and clobs made from these bytes are parsed by that flag.
Bytes offRowLocator(std::uint32_t length) {
  LobLocator locator;
  locator.inRow = false;
  locator.length = length;
  return encodeLocator(locator, true);
}

TEST(LobReadTest, RemoteBlobIsFetchedInPiecesOf32000) {
  auto channel = std::make_shared<ScriptedChannel>(iota(70000), false);
  auto blob = blobFromLocator(offRowLocator(70000), Column{}, channel, false);
  ASSERT_TRUE(blob.ok());
  auto all = blob->getBytes(1, 70000);
  ASSERT_TRUE(all.ok()) << all.error().message();
  EXPECT_EQ(*all, iota(70000));
  using Request = std::pair<std::int32_t, std::int32_t>;
  // The caller's position 1 becomes offset 0 on the wire. 70000 splits into 32000 + 32000 + 6000,
  // and the last request asks just for the remainder.
  EXPECT_EQ(channel->requests, (std::vector<Request>{{0, 32000}, {32000, 32000}, {64000, 6000}}));

  // A server that ends after one piece ends the loop: the shorter content is what arrived.
  channel->requests.clear();
  channel->endEarly = true;
  // The same range is requested again, so the first read did not leave the content cached in the
  // blob.
  auto early = blob->getBytes(1, 70000);
  ASSERT_TRUE(early.ok());
  EXPECT_EQ(early->size(), 32000u);
  EXPECT_EQ(channel->requests.size(), 1u);
}

TEST(LobReadTest, ClobCountsDecodedCharactersWhenTheServerGivesNone) {
  // 6000 bytes of three-byte characters are 2000 characters.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "中";
  auto channel = std::make_shared<ScriptedChannel>(Bytes(text.begin(), text.end()), true);
  auto clob = clobFromLocator(offRowLocator(0), Column{}, channel, false);
  ASSERT_TRUE(clob.ok());
  EXPECT_EQ(*clob->length(), 20000);
  EXPECT_EQ(*clob->length(), 20000);
  EXPECT_EQ(channel->lengthRequests, 1);  // learnt once
  auto whole = clob->string();
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, text);
  using Request = std::pair<std::int32_t, std::int32_t>;
  // Pieces of a clob are 16000 characters. The channel gives no count, so the second offset is
  // right only if the 48000 bytes received were counted as 16000 decoded characters.
  EXPECT_EQ(channel->requests, (std::vector<Request>{{0, 16000}, {16000, 4000}}));
  // A start past the last character gives an empty string and not an error.
  EXPECT_EQ(*clob->getSubString(20005, 10), "");
}

TEST(LobReadTest, SequentialReadAndScan) {
  VarnBlob blob(Bytes{1, 2, 3});
  std::vector<std::uint8_t> dest(2);
  EXPECT_EQ(*blob.read(dest), 2u);
  // The second read is short because one byte is left. Only the first n bytes of dest belong to a
  // read, and dest[1] is not touched by the test.
  EXPECT_EQ(*blob.read(dest), 1u);
  EXPECT_EQ(dest[0], 3);
  auto end = blob.read(dest);
  // The end is signalled by an error of its own kind and not by a count of 0, so callers have to
  // tell it from real failures with isEndOfData.
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(sql::isEndOfData(end.error()));

  // A default-constructed blob is null, not empty: asking for its length is an error, while
  // value() passes the null on.
  VarnBlob null;
  EXPECT_TRUE(errors::RUZE_IS_NULL.matches(null.length().error()));
  EXPECT_TRUE(null.value().isNull());
  VarnClob clob;
  ASSERT_TRUE(clob.scan(sql::Value("añb")).ok());
  EXPECT_EQ(*clob.length(), 3);  // characters, not bytes
  EXPECT_FALSE(clob.scan(sql::Value(std::int64_t{3})).ok());
  ASSERT_TRUE(clob.scan(sql::Value()).ok());
  EXPECT_FALSE(clob.valid());
}

// Hands out `total` bytes, `step` per read.
class SteppedReader final : public protocol::ByteSource {
 public:
  SteppedReader(std::size_t total, std::size_t step) : left_(total), step_(step) {}
  protocol::StreamRead read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min({into.size(), step_, left_});
    std::fill_n(into.begin(), n, std::uint8_t{'r'});
    left_ -= n;
    // The end is flagged together with the last bytes, so a consumer has to use the count before
    // it acts on the flag.
    return {n, left_ == 0, okStatus()};
  }

 private:
  std::size_t left_;
  std::size_t step_;
};

// Drains a source as a sender would and keeps the piece sizes. The check for an empty piece ends
// the loop if a source fails or runs dry without setting readOver, since EXPECT_TRUE does not stop
// it.
std::vector<std::size_t> pieceSizes(OffRowSource& source) {
  std::vector<std::size_t> sizes;
  while (!source.readOver()) {
    std::vector<std::uint8_t> piece;
    EXPECT_TRUE(source.fill(piece, 16000).ok());
    if (piece.empty()) break;
    sizes.push_back(piece.size());
  }
  return sizes;
}

TEST(LobStreamTest, ReadersGoInlineOrInPiecesOf16000) {
  SessionSettings settings;
  protocol::CharsetCodec codec;
  Column blob;
  blob.colType = kBlob;
  // Ten reads of 10 bytes are gathered until the reader ends, and the short total is then bound
  // inline.
  SteppedReader small(100, 10);
  auto inline100 = fromReader(small, blob, {settings, codec});
  ASSERT_TRUE(inline100.ok());
  EXPECT_FALSE(inline100->offRow);
  EXPECT_EQ(inline100->bytes->size(), 100u);

  SteppedReader large(40000, 10);
  auto streamed = fromReader(large, blob, {settings, codec});
  ASSERT_TRUE(streamed.ok());
  ASSERT_TRUE(streamed->offRow);
  // The pieces are filled to 16000 although the reader gives 10 bytes at a time, so one full piece
  // takes 1600 reads. 40000 leaves 8000 for the last.
  EXPECT_EQ(pieceSizes(*streamed->source), (std::vector<std::size_t>{16000, 16000, 8000}));
}

TEST(LobStreamTest, ServerValueOfTheSameSessionGoesAsItsControlBlock) {
  auto channel = std::make_shared<ScriptedChannel>(iota(5000), false);
  auto blob = blobFromLocator(offRowLocator(5000), Column{}, channel, false);
  ASSERT_TRUE(blob.ok());
  SessionSettings settings;
  protocol::CharsetCodec codec;
  Column column;
  column.colType = kBlob;
  auto value = fromBlob(*blob, column, {settings, codec});
  ASSERT_TRUE(value.ok()) << value.error().message();
  ASSERT_TRUE(value->offRow);
  // The source compares the session it came from with the one asked about. On a match the server
  // is handed a reference to a value it already has, and no content needs to travel.
  auto block = value->source->controlBlock(channel.get());
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 43u);
  // On another session it is streamed from its source.
  EXPECT_FALSE(value->source->controlBlock(&settings));
  EXPECT_EQ(pieceSizes(*value->source), (std::vector<std::size_t>{5000}));
  // A small one goes inline; to a type it cannot become, not at all.
  auto small = fromBlob(VarnBlob(iota(2048)), column, {settings, codec});
  EXPECT_FALSE(small->offRow);
  // The blob is unchanged and just the column type differs, so the error comes from the conversion
  // check.
  column.colType = kInt;
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(
      fromBlob(VarnBlob(iota(10)), column, {settings, codec}).error()));
}

}  // namespace
}  // namespace varn::types
