// Statement requests, row pages and statement replies against byte tables, with truncated and
// oversized input, and the rows cursor reading pages over a scripted session.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "composite_wire.h"
#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/framing.h"
#include "driver/protocol/header.h"
#include "driver/protocol/row_page.h"
#include "driver/protocol/statement_replies.h"
#include "driver/protocol/statement_requests.h"
#include "driver/session/connection_record.h"
#include "driver/statement/rows.h"
#include "driver/statement/statement.h"
#include "driver/types/type_codes.h"
#include "driver/util/little_endian.h"
#include "scripted_stream.h"
#include "varn/sql/driver.h"

namespace varn::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian byte writer for building replies by hand.
struct Wire {
  // Grows with each call. The writers return the object itself so that a whole reply can be
  // written as one chain in wire order.
  Bytes bytes;
  Wire& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Wire& u16(std::uint16_t v) { return le(v, 2); }
  Wire& u32(std::uint32_t v) { return le(v, 4); }
  Wire& u64(std::uint64_t v) { return le(v, 8); }
  // Adds the text without a length or a terminator. Callers write the length themselves, which
  // lets a test declare one that does not match the bytes.
  Wire& raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // Appends the low n bytes of v, lowest first: le(0x0102, 2) appends 02 and then 01. n must not
  // exceed 8, because shifting a 64-bit value by 64 or more is undefined.
  Wire& le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
};

ByteBuffer bufferOf(const Bytes& bytes) {
  // The 64 is only a starting size; the buffer grows, as the page with a value of 100000 bytes
  // needs it to.
  ByteBuffer buffer(64);
  buffer.appendBytes(bytes);
  return buffer;
}

// A reply frame: a zero header with fields set by `header`, then `body`.
struct Frame {
  // The parentheses matter: in braces the same two arguments would make a list of two bytes
  // instead of kHeaderSize zeros.
  Bytes header = Bytes(kHeaderSize, 0);
  // Overwrites width bytes at offset, lowest first, and returns the frame for chaining. Nothing
  // checks the range, so offset + width must stay within kHeaderSize.
  Frame& set(std::size_t offset, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
      header[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }
  // Copies the header and leaves the frame as it was, so one frame can be joined to many bodies,
  // as the truncation loops do. The body length field is not filled in here;
  // ScriptedSession::queue sets it for frames that travel over a stream.
  ByteBuffer with(const Bytes& body) const {
    Bytes all = header;
    all.insert(all.end(), body.begin(), body.end());
    return bufferOf(all);
  }
};

Bytes value(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// A page value in a comparable form.
WireValue copied(const RowData& rows, std::size_t row, std::size_t slot) {
  // NULL becomes nullopt and an empty value becomes an empty list of bytes, so a comparison still
  // tells the two apart.
  auto bytes = rows.at(row, slot);
  if (!bytes) return std::nullopt;
  return Bytes(bytes->begin(), bytes->end());
}

// One column descriptor: INT named `name`.
Wire& column(Wire& w, std::int32_t type, std::string_view name) {
  w.u32(type).u32(4).u32(0).u32(1).u16(0).u32(0).u16(0);
  // Four lengths come first and their texts follow in the same order: the name, the type name with
  // its 3 bytes, and two empty ones. The type name stays INT whatever the type code is.
  w.u16(static_cast<std::uint16_t>(name.size())).u16(3).u16(0).u16(0);
  return w.raw(name).raw("INT");
}

// A row-layout row: prefix, id, skipped words, then the values (nullopt is NULL).
Wire& row(Wire& w, std::uint64_t id, const std::vector<std::optional<std::string>>& values) {
  // One skipped word for each value sits between the id and the values. A row with the single
  // value "a" therefore takes 2 + 8 + 2 + 2 + 1 = 15 bytes.
  w.u16(0).u64(id);
  for (std::size_t i = 0; i < values.size(); ++i) w.u16(0);
  for (const auto& v : values) {
    if (!v) {
      // 65534 in the length field marks NULL and 65535 announces a 4-byte length, so this helper
      // can only write values shorter than 65534 bytes.
      w.u16(65534);
    } else {
      w.u16(static_cast<std::uint16_t>(v->size())).raw(*v);
    }
  }
  return w;
}

bool isMalformed(const Error& e) {
  // Compares the code alone, so the message text can change without breaking the tests.
  return e.code() == errors::RUZE_MSG_CHECK_ERROR.code();
}

TEST(RowPageTest, RowLayoutKeepsIdsValuesAndNulls) {
  Wire w;
  row(w, 1, {"a", "bb", "ccc"});
  row(w, 2, {"d", std::nullopt, "f"});
  ByteBuffer buffer = bufferOf(w.bytes);
  // The arguments after the buffer are the result columns, the rows, whether the page has the
  // batch layout, and the page column that holds the row id, -1 for none. Slot 0 of each row then
  // holds the id as 8 bytes and slots 1 to 3 hold the columns.
  auto page = readRowPage(buffer, 3, 2, false, -1);
  ASSERT_TRUE(page.ok()) << page.error().message();
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(copied(page->rows, 0, 0), WireValue(Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(copied(page->rows, 0, 2), WireValue(value("bb")));
  EXPECT_FALSE(page->rows.at(1, 2).has_value());
  EXPECT_EQ(copied(page->rows, 1, 3), WireValue(value("f")));
  // The whole page was consumed: 28 bytes for the first row and 24 for the second, whose NULL
  // spends only its 2-byte marker, make 52.
  EXPECT_EQ(page->byteSize, static_cast<std::int64_t>(w.bytes.size()));
}

TEST(RowPageTest, LongLengthMarkerCarriesLargeValues) {
  Wire w;
  w.u16(0).u64(9).u16(0).u16(65535).u32(100000);
  // The value follows its 4-byte length directly. Its 100000 bytes are more than a 2-byte length
  // could state.
  w.bytes.resize(w.bytes.size() + 100000, 'x');
  ByteBuffer buffer = bufferOf(w.bytes);
  auto page = readRowPage(buffer, 1, 1, false, -1);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->rows.at(0, 1)->size(), 100000u);
}

TEST(RowPageTest, EveryTruncationOfARowPageFails) {
  Wire w;
  row(w, 1, {"abc", std::nullopt});
  row(w, 2, {"", "xyz"});
  // The cuts include the one at 21 bytes, which leaves the first row whole. Even that page must
  // fail, because the reply declared two rows.
  for (std::size_t cut = 0; cut < w.bytes.size(); ++cut) {
    ByteBuffer buffer = bufferOf(Bytes(w.bytes.begin(), w.bytes.begin() + cut));
    auto page = readRowPage(buffer, 2, 2, false, -1);
    ASSERT_FALSE(page.ok()) << "cut at " << cut;
    EXPECT_TRUE(isMalformed(page.error()));
  }
}

TEST(RowPageTest, OversizedCountsAndLengthsFail) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t rows;
  };
  // Both lengths claim far more than the two bytes that follow them. The third case is a 15-byte
  // page said to hold 4000000000 rows, a count that must be refused rather than given storage.
  Wire longValue;
  longValue.u16(0).u64(1).u16(0).u16(65535).u32(0xFFFFFFFF).raw("ab");
  Wire shortValue;
  shortValue.u16(0).u64(1).u16(0).u16(65000).raw("ab");
  Wire oneRow;
  row(oneRow, 1, {"a"});
  const Case cases[] = {{"4-byte length past the end", longValue.bytes, 1},
                        {"2-byte length past the end", shortValue.bytes, 1},
                        {"more rows than bytes", oneRow.bytes, 4000000000u}};
  for (const Case& c : cases) {
    ByteBuffer buffer = bufferOf(c.bytes);
    auto page = readRowPage(buffer, 1, c.rows, false, -1);
    EXPECT_FALSE(page.ok()) << c.name;
  }
}

// A batch page head: R rows, m columns of `types`.
Wire batchHead(std::uint32_t rows, const std::vector<std::uint16_t>& types) {
  // Writes the head up to and including one type code and one 4-byte word for each column. The
  // columns themselves are then appended by the caller, one whole column after another rather than
  // row by row.
  Wire w;
  w.u32(rows).u16(static_cast<std::uint16_t>(types.size())).u32(0).u32(0).u8(0);
  for (std::uint16_t t : types) w.u16(t);
  for (std::size_t i = 0; i < types.size(); ++i) w.u32(0);
  return w;
}

TEST(RowPageTest, BatchLayoutNullFlagsAndPadding) {
  Wire w = batchHead(3, {7, 0});
  // The leading 0 says that one flag byte for each row follows, 1 for present. Only the present
  // rows have a value, so 10 belongs to row 1 and 30 to row 3. A leading 1, as for the next
  // column, means that no flags follow.
  w.u32(0).u8(1).u8(0).u8(1).u32(10).u32(30);  // INT: rows 1 and 3
  w.u32(1);                                    // CHAR: every row present
  // Each value states 2 padding bytes and 3 data bytes and then carries all 5. The padding is read
  // as blanks whatever it holds, so "abcXY" comes out as "abc" and two spaces.
  for (int r = 0; r < 3; ++r) w.u32(2).u32(3).raw("abcXY");
  ByteBuffer buffer = bufferOf(w.bytes);
  auto page = readRowPage(buffer, 2, 3, true, -1);
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(copied(page->rows, 0, 1), WireValue(Bytes{10, 0, 0, 0}));
  EXPECT_FALSE(page->rows.at(1, 1).has_value());
  EXPECT_EQ(copied(page->rows, 2, 1), WireValue(Bytes{30, 0, 0, 0}));
  EXPECT_EQ(copied(page->rows, 1, 2), WireValue(value("abc  ")));
}

// The cursor reads each page into the storage of the one before: nothing of a longer page, nor
// of a page of the other layout, may show through a shorter one.
TEST(RowPageTest, APageReadIntoAnEarlierPagesStorageShowsNoneOfIt) {
  Wire first;
  row(first, 1, {"aaaa", "bbbb"});
  row(first, 2, {"cccc", "dddd"});
  ByteBuffer firstBuffer = bufferOf(first.bytes);
  auto page = readRowPage(firstBuffer, 2, 2, false, -1);
  ASSERT_TRUE(page.ok()) << page.error().message();

  Wire second;
  row(second, 3, {std::nullopt, "e"});
  ByteBuffer secondBuffer = bufferOf(second.bytes);
  // The earlier rows are moved in as storage for the new page. The row count falls from 2 to 1 and
  // the first value turns from "aaaa" to NULL, so a slot that was not cleared would show up in the
  // checks below.
  page = readRowPage(secondBuffer, 2, 1, false, -1, std::move(page->rows));
  ASSERT_TRUE(page.ok()) << page.error().message();
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_EQ(copied(page->rows, 0, 0), WireValue(Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(page->rows.at(0, 1).has_value());
  EXPECT_EQ(copied(page->rows, 0, 2), WireValue(value("e")));
  // Row 1 held "dddd" in the first page. It now lies past the end, and asking for it gives no
  // value instead of the old one.
  EXPECT_FALSE(page->rows.at(1, 2).has_value());

  Wire batch = batchHead(1, {7});
  batch.u32(0).u8(0);  // its only value NULL
  ByteBuffer batchBuffer = bufferOf(batch.bytes);
  page = readRowPage(batchBuffer, 1, 1, true, -1, std::move(page->rows));
  ASSERT_TRUE(page.ok()) << page.error().message();
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_FALSE(page->rows.at(0, 0).has_value());
  // Slot 0 is empty because this page has no row id column, slot 1 because its value is NULL, and
  // slot 2 because the page has only one column; it held "e" before.
  EXPECT_FALSE(page->rows.at(0, 1).has_value());
  EXPECT_FALSE(page->rows.at(0, 2).has_value());
}

TEST(RowPageTest, BatchLayoutMapsTheRowIdColumn) {
  // p = 1, m = n + 1: page column 1 is the row id.
  Wire direct = batchHead(1, {7, 8, 7});
  // The page columns are 5, the row id 99, and 6. Taking the id out moves the column behind it
  // down by one, so the page's third column fills slot 2, the second result column.
  direct.u32(1).u32(5).u32(1).u64(99).u32(1).u32(6);
  ByteBuffer buffer = bufferOf(direct.bytes);
  auto page = readRowPage(buffer, 2, 1, true, 1);
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(copied(page->rows, 0, 0), WireValue(Bytes{99, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(copied(page->rows, 0, 1), WireValue(Bytes{5, 0, 0, 0}));
  EXPECT_EQ(copied(page->rows, 0, 2), WireValue(Bytes{6, 0, 0, 0}));

  // p = 0, m = n: not direct, slot 0 copies slot 1.
  Wire notDirect = batchHead(1, {7});
  // The row id column is also the first result column here, so the single value 4 has to appear in
  // both slots.
  notDirect.u32(1).u32(4);
  ByteBuffer second = bufferOf(notDirect.bytes);
  page = readRowPage(second, 1, 1, true, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(copied(page->rows, 0, 0), copied(page->rows, 0, 1));
}

TEST(RowPageTest, MalformedBatchPagesFail) {
  // All cases are read with 3 declared rows, and the head's own count may not be higher: 5 is
  // refused.
  Wire tooManyRows = batchHead(5, {7});
  Wire tooManyColumns = batchHead(1, {7, 7, 7});
  Wire truncatedFlags = batchHead(3, {7});
  // One flag byte where three rows need three.
  truncatedFlags.u32(0).u8(1);
  // A column of a type without values spends no bytes on its rows: a short page must still not
  // make rows of 60000 result columns.
  Wire wideRows = batchHead(3, {99});
  wideRows.u32(1);
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t columns;
  };
  const Case cases[] = {{"more rows than the header declares", tooManyRows.bytes, 1},
                        {"more page columns than result columns", tooManyColumns.bytes, 1},
                        {"null flags cut short", truncatedFlags.bytes, 1},
                        {"rows of every result column past the reply", wideRows.bytes, 60000}};
  for (const Case& c : cases) {
    ByteBuffer buffer = bufferOf(c.bytes);
    EXPECT_FALSE(readRowPage(buffer, c.columns, 3, true, -1).ok()) << c.name;
  }
}

ReplyContext plainContext(CharsetCodec& codec) {
  ReplyContext context;
  context.charset = kUtf8;
  context.messageCharset = kUtf8;
  // The context only points to the codec, which must outlive it. The remaining fields keep their
  // defaults, so no parameters are bound and no column descriptors are held unless a test sets
  // them.
  context.codec = &codec;
  return context;
}

Frame executeFrame(std::int16_t kind) {
  Frame f;
  f.set(execreply::kRetSqlType, static_cast<std::uint16_t>(kind), 2);
  return f;
}

TEST(ExecuteReplyTest, DataChangeListsAndInsertedIds) {
  CharsetCodec codec;
  Frame f = executeFrame(sqltype::kInsert);
  // Bit 0 of the flags announces the list of update counts and bit 1 the list of inserted ids.
  // Each list is a 4-byte count followed by 8-byte entries, and the last id, 42, becomes
  // lastInsertId.
  f.set(execreply::kUpdateCount, 3, 8).set(execreply::kListFlags, 0x3, 1);
  Wire body;
  body.u32(3).u64(1).u64(1).u64(1).u32(2).u64(41).u64(42);
  ByteBuffer frame = f.with(body.bytes);
  auto info = decodeExecuteReply(frame, plainContext(codec));
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->updateCounts.size(), 3u);
  EXPECT_EQ(info->lastInsertId, 42);

  Frame single = executeFrame(sqltype::kUpdate);
  // Without a list of ids, the header's row id field supplies lastInsertId.
  single.set(execreply::kUpdateCount, 1, 8).set(execreply::kRowId, 77, 8);
  ByteBuffer second = single.with({});
  info = decodeExecuteReply(second, plainContext(codec));
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->lastInsertId, 77);
}

TEST(ExecuteReplyTest, BatchRowErrorsMarkTheirRows) {
  CharsetCodec codec;
  Frame f = executeFrame(sqltype::kInsert);
  f.set(kReturnCodeOffset, kBatchWithErrors, 4).set(execreply::kListFlags, 0x1, 1);
  Wire body;
  body.u32(4).u64(1).u64(1).u64(1).u64(1);
  // Behind a zero word comes the number of errors, 2, then for each its row counted from 0, its
  // code, and its text with a 2-byte length. Rows 1 and 3 failed, so their update counts are
  // replaced by -3 while rows 0 and 2 keep theirs.
  body.u32(0).u32(2).u32(1).u32(static_cast<std::uint32_t>(-6602)).u16(3).raw("dup");
  // A row error's text is the server's: a byte that is no UTF-8 does not fail the reply.
  body.u32(3).u32(static_cast<std::uint32_t>(-6111)).u16(3).raw("ba\xFF");
  ByteBuffer frame = f.with(body.bytes);
  auto info = decodeExecuteReply(frame, plainContext(codec));
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->updateCounts, (std::vector<std::int64_t>{1, -3, 1, -3}));
  ASSERT_EQ(info->rowErrors.size(), 2u);
  EXPECT_EQ(info->rowErrors[1].text, "ba\uFFFD");
}

TEST(ExecuteReplyTest, SessionChanges) {
  CharsetCodec codec;
  {
    Frame f = executeFrame(sqltype::kSetTransaction);
    // The chain returns a reference into a temporary Wire. That is valid here because with()
    // copies the bytes before the full expression ends.
    ByteBuffer frame = f.with(Wire().u16(2).u8(1).bytes);
    auto info = decodeExecuteReply(frame, plainContext(codec));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->changes.isoLevel, 2);
    EXPECT_EQ(info->changes.readOnly, true);
  }
  {
    Frame f = executeFrame(sqltype::kSetSchema);
    // The schema text has a 4-byte length, while the date format below has a length of a single
    // byte.
    ByteBuffer frame = f.with(Wire().u32(5).raw("SALES").bytes);
    auto info = decodeExecuteReply(frame, plainContext(codec));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->changes.schema, "SALES");
  }
  {
    Frame f = executeFrame(sqltype::kSetDateFormat);
    ByteBuffer frame = f.with(Wire().u8(10).raw("YYYY-MM-DD").bytes);
    auto info = decodeExecuteReply(frame, plainContext(codec));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->changes.formatDate, "YYYY-MM-DD");
  }
  {
    // A session's new client zone decodes that session's times, and only that session's.
    Frame f = executeFrame(sqltype::kSetTimeZone);
    // -330 travels as 0xFEB6, that is 65206. It must be read back as a signed number, or the zone
    // would come out far off.
    ByteBuffer frame = f.with(Wire().u16(static_cast<std::uint16_t>(-330)).bytes);
    auto info = decodeExecuteReply(frame, plainContext(codec));
    ASSERT_TRUE(info.ok());
    VarnConnection changed, other;
    for (VarnConnection* record : {&changed, &other}) {
      record->access = std::make_unique<Access>(std::make_unique<ScriptedStream>());
    }
    applySessionChanges(changed, info->changes);
    EXPECT_EQ(sessionSettings(changed).localTimezone, -330);
    // The untouched session still reports the zone of its own configuration, so the change was not
    // stored anywhere both records share.
    EXPECT_EQ(sessionSettings(other).localTimezone, other.config->localTimezone);
  }
  // The two values differ only in the lowest bit; when it is set, the transaction is still open.
  EXPECT_TRUE(transactionFinished(0x1020));
  EXPECT_FALSE(transactionFinished(0x1021));
}

TEST(ExecuteReplyTest, OutputValuesGoToTheirParameters) {
  CharsetCodec codec;
  Frame f = executeFrame(sqltype::kCall);
  // The reply carries values only for the output and the input-output parameter. The result
  // nevertheless has one entry for each bound parameter, with the input's left empty, so that
  // indexes match the parameters: "ab" goes to index 1 and the NULL to index 2.
  const std::int8_t ioTypes[] = {kIoInput, kIoOutput, kIoInOut};
  ReplyContext context = plainContext(codec);
  context.boundIoTypes = ioTypes;
  ByteBuffer frame = f.with(Wire().u16(2).raw("ab").u16(65534).bytes);
  auto info = decodeExecuteReply(frame, context);
  ASSERT_TRUE(info.ok()) << info.error().message();
  ASSERT_EQ(info->outParamDatas.size(), 3u);
  EXPECT_FALSE(info->outParamDatas[0].has_value());
  EXPECT_EQ(info->outParamDatas[1], WireValue(value("ab")));
  EXPECT_FALSE(info->outParamDatas[2].has_value());
  EXPECT_FALSE(info->hasResultSet);  // a call without columns or rows
}

TEST(ExecuteReplyTest, QueryWithColumnsPageAndTableVersions) {
  CharsetCodec codec;
  Frame f = executeFrame(sqltype::kSelect);
  f.set(execreply::kColumnCount, 1, 2).set(execreply::kUpdateCount, 1, 8);
  // 0xFFFF is -1 in two bytes, the value that stands for a page without a row id column.
  f.set(execreply::kPageRows, 1, 2).set(execreply::kRowIdColumn, 0xFFFF, 2);
  f.set(execreply::kRsCacheOffset, 5, 4);
  Wire body;
  column(body, types::kInt, "N");
  // The explicit length is needed because the value contains zero bytes; without it the string
  // would end after the first byte.
  row(body, 1, {std::string("\x07\0\0\0", 4)});
  // The table versions come after the page: a count, then the ids of 4 bytes and the timestamps of
  // 8. The next test leaves both this list and the kRsCacheOffset field out.
  body.u16(1).u32(12).u64(3);
  ByteBuffer frame = f.with(body.bytes);
  auto info = decodeExecuteReply(frame, plainContext(codec));
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_TRUE(info->hasResultSet);
  ASSERT_TRUE(info->columns.has_value());
  EXPECT_EQ((*info->columns)[0].name, "N");
  EXPECT_EQ(info->rsDatas.size(), 1u);
  EXPECT_EQ(info->tbIds, (std::vector<std::int32_t>{12}));
  EXPECT_EQ(info->tbTss, (std::vector<std::int64_t>{3}));

  // Every truncation of the body fails and delivers nothing.
  for (std::size_t cut = 0; cut < body.bytes.size(); ++cut) {
    ByteBuffer cutFrame = f.with(Bytes(body.bytes.begin(), body.bytes.begin() + cut));
    EXPECT_FALSE(decodeExecuteReply(cutFrame, plainContext(codec)).ok()) << "cut at " << cut;
  }
}

// A reply whose descriptors repeat, byte for byte, those the statement holds is read without
// decoding them again; any other is decoded, whatever it has in common with the held ones.
TEST(ExecuteReplyTest, DescriptorsTheStatementHoldsAreNotDecodedAgain) {
  Wire described;
  column(described, types::kInt, "N");
  Wire renamed;
  column(renamed, types::kInt, "M");
  struct Case {
    const char* name;
    Bytes held;
    std::uint32_t heldCount;
    bool skipped;
  };
  const Case cases[] = {
      {"same bytes", described.bytes, 1, true},
      {"nothing held", {}, 0, false},
      {"another name", renamed.bytes, 1, false},
      {"same bytes, another count", described.bytes, 2, false},
  };
  CharsetCodec codec;
  Frame f = executeFrame(sqltype::kSelect);
  f.set(execreply::kColumnCount, 1, 2).set(execreply::kUpdateCount, 1, 8);
  f.set(execreply::kPageRows, 1, 2).set(execreply::kRowIdColumn, 0xFFFF, 2);
  Wire body = described;
  row(body, 1, {std::string("\x07\0\0\0", 4)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyContext context = plainContext(codec);
    context.heldColumnBytes = c.held;
    context.currentColumnCount = c.heldCount;
    ByteBuffer frame = f.with(body.bytes);
    auto info = decodeExecuteReply(frame, context);
    ASSERT_TRUE(info.ok()) << info.error().message();
    EXPECT_EQ(info->columns.has_value(), !c.skipped);
    // A decoded reply hands back the raw descriptor bytes, which the statement can offer for
    // comparison next time. A skipped one hands back none, so the held bytes stay in force.
    EXPECT_EQ(info->columnBytes, c.skipped ? Bytes{} : described.bytes);
    // The row still has to be found, so skipping the decoding must move past the descriptors by
    // their full length.
    EXPECT_EQ(copied(info->rsDatas, 0, 1), value(std::string("\x07\0\0\0", 4)));
  }
}

TEST(ExecuteReplyTest, OversizedListsFail) {
  CharsetCodec codec;
  struct Case {
    const char* name;
    std::int16_t kind;
    std::uint8_t flags;
    Bytes body;
  };
  // The first count is chosen for its product: 0x20000000 entries of 8 bytes are 2^32 bytes, which
  // becomes 0 in 32-bit arithmetic and would then seem to fit. The others declare lengths far
  // beyond the few bytes present.
  const Case cases[] = {
      {"update counts", sqltype::kUpdate, 0x1, Wire().u32(0x20000000).u64(1).bytes},
      {"inserted ids", sqltype::kInsert, 0x2, Wire().u32(0xFFFFFFFF).bytes},
      {"schema text", sqltype::kSetSchema, 0, Wire().u32(1000).raw("S").bytes},
      {"explain text", sqltype::kExplain, 0, Wire().u32(0x7FFFFFFF).bytes},
  };
  for (const Case& c : cases) {
    Frame f = executeFrame(c.kind);
    f.set(execreply::kListFlags, c.flags, 1);
    ByteBuffer frame = f.with(c.body);
    EXPECT_FALSE(decodeExecuteReply(frame, plainContext(codec)).ok()) << c.name;
  }
  Frame print = executeFrame(sqltype::kUpdate);
  // The header promises 50 bytes of printed text and the body has 5.
  print.set(execreply::kPrintLength, 50, 4);
  ByteBuffer frame = print.with(value("short"));
  EXPECT_FALSE(decodeExecuteReply(frame, plainContext(codec)).ok());
}

TEST(PrepareReplyTest, ParametersAndColumns) {
  CharsetCodec codec;
  Frame f;
  f.set(preparereply::kRetSqlType, sqltype::kSelect, 2).set(preparereply::kParamCount, 1, 2);
  f.set(preparereply::kColumnCount, 1, 2).set(preparereply::kTrxStatus, 0x21, 4);
  Wire body;
  // The last word before the name lengths is the direction: 2 is read as input-output, where
  // inputParameter writes 0 for an input. Parameters come before the columns in the body, each
  // fixed part followed by its texts.
  body.u32(types::kUnknown).u32(0).u32(0).u32(1).u16(0x108).u32(0).u16(2);
  body.u16(1).u16(0).u16(0).u16(0).raw("P");
  column(body, types::kBigint, "ID");
  ByteBuffer frame = f.with(body.bytes);
  auto info = decodePrepareReply(frame, plainContext(codec));
  ASSERT_TRUE(info.ok()) << info.error().message();
  ASSERT_EQ(info->serverParams.size(), 1u);
  EXPECT_EQ(info->serverParams[0].typeFlag, types::TypeFlag::kClient);
  EXPECT_TRUE(info->serverParams[0].hasDefault);
  EXPECT_EQ(info->serverParams[0].ioType, types::IoType::kInOut);
  EXPECT_EQ(info->serverParams[0].column.name, "P");
  EXPECT_EQ((*info->columns)[0].colType, types::kBigint);
  EXPECT_EQ(info->changes.trxStatus, 0x21);

  for (std::size_t cut = 0; cut < body.bytes.size(); ++cut) {
    ByteBuffer cutFrame = f.with(Bytes(body.bytes.begin(), body.bytes.begin() + cut));
    EXPECT_FALSE(decodePrepareReply(cutFrame, plainContext(codec)).ok()) << "cut at " << cut;
  }
  Frame huge;
  // The body describes one parameter and one column, far fewer than the 65535 parameters declared.
  huge.set(preparereply::kParamCount, 0xFFFF, 2);
  ByteBuffer hugeFrame = huge.with(body.bytes);
  EXPECT_FALSE(decodePrepareReply(hugeFrame, plainContext(codec)).ok());
}

TEST(FetchReplyTest, PageAndTotals) {
  Frame f;
  // This reply states its page rows in 4 bytes, where the execute reply uses 2. The total of 250
  // is reported as updateCount and does not affect how many rows are read from the page.
  f.set(fetchreply::kTotalRows, 250, 8).set(fetchreply::kPageRows, 1, 4);
  Wire body;
  row(body, 101, {"x"});
  ByteBuffer frame = f.with(body.bytes);
  auto info = decodeFetchReply(frame, 1, false);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->updateCount, 250);
  EXPECT_EQ(info->rsDatas.size(), 1u);

  for (std::size_t cut = 0; cut < body.bytes.size(); ++cut) {
    ByteBuffer cutFrame = f.with(Bytes(body.bytes.begin(), body.bytes.begin() + cut));
    EXPECT_FALSE(decodeFetchReply(cutFrame, 1, false).ok()) << "cut at " << cut;
  }
  Frame lying;
  // A count with all bits set must fail as too large for the body; read as signed it would be -1.
  lying.set(fetchreply::kPageRows, 0xFFFFFFFF, 4);
  ByteBuffer lyingFrame = lying.with(body.bytes);
  EXPECT_FALSE(decodeFetchReply(lyingFrame, 1, false).ok());
}

// A logged-in session over a scripted stream; replies are queued as the server frames them.
class ScriptedSession {
 public:
  // The raw pointer is taken before the stream moves into the connection, which owns it from then
  // on. No login is exchanged, so the encoding a login would establish is set by hand.
  ScriptedSession() {
    auto stream = std::make_unique<ScriptedStream>();
    peer = stream.get();
    conn.access = std::make_unique<Access>(std::move(stream));
    conn.access->serverEncoding = "UTF-8";
  }

  // `header` holds the command's own fields; the command code and body length are set here.
  void queue(std::uint16_t command, Frame header, const Bytes& body) {
    // The header is a copy, so callers can reuse theirs. Replies are added at the end of the
    // input, and the client reads them in the order they were queued; a test must therefore queue
    // them in the order of its requests.
    header.set(kCommandOffset, command, 2).set(kBodyLengthOffset, body.size(), 4);
    ByteBuffer frame = header.with(body);
    // Seals with the connection's own settings so that the client can open the frame. A fatal
    // gtest assertion returns from its function without a value, so this one has to return void.
    ASSERT_TRUE(sealFrame(frame, conn.access->frameSettings(), command, workspace).ok());
    peer->input.insert(peer->input.end(), frame.bytes().begin(), frame.bytes().end());
  }

  // A query of one INT column N with `total` rows, of which the first page holds rows 1..`page`;
  // the cursor is over its result.
  std::unique_ptr<driver::VarnRows> query(std::int64_t total, int page) {
    Frame alloc;
    alloc.set(kStatementHandleOffset, 7, 4);
    // Creating a statement reads this reply at once, so it must be queued first. It gives the
    // statement the handle 7.
    queue(command::kAllocStatement, alloc, {});
    auto created = driver::VarnStatement::create(conn, "SELECT N FROM T");
    EXPECT_TRUE(created.ok());
    if (!created.ok()) return nullptr;
    statement = std::move(created).value();
    return runAgain("N", total, page);
  }

  // The statement run once more, its INT column now called `name`; the cursor is over the result.
  std::unique_ptr<driver::VarnRows> runAgain(std::string_view name, std::int64_t total, int page) {
    Frame reply = executeFrame(sqltype::kSelect);
    // The update count field carries the total of the result and the page rows field how many
    // arrive now. A total above the page is what makes the cursor fetch more; with 4 and 2, two
    // rows remain to be fetched.
    reply.set(execreply::kColumnCount, 1, 2).set(execreply::kUpdateCount, total, 8);
    reply.set(execreply::kPageRows, page, 2).set(execreply::kRowIdColumn, 0xFFFF, 2);
    Wire body;
    column(body, types::kInt, name);
    for (int n = 1; n <= page; ++n) row(body, n, {intValue(n)});
    // Direct execution is answered under the prepare command, though the body is laid out as an
    // execute reply.
    queue(command::kPrepare, reply, body.bytes);
    Status executed = statement->executeDirect();
    EXPECT_TRUE(executed.ok()) << executed.error().message();
    return driver::VarnStatement::rowsOver(*statement, nullptr);
  }

  static std::string intValue(int n) {
    Wire w;
    w.u32(static_cast<std::uint32_t>(n));
    return std::string(w.bytes.begin(), w.bytes.end());
  }

  VarnConnection conn;
  FrameWorkspace workspace;  // the peer's
  // Not owned: the stream belongs to conn.access, so this pointer is valid only while that object
  // is in place.
  ScriptedStream* peer = nullptr;
  // Declared after the connection and therefore destroyed before it, so the statement never
  // outlives the connection it was created on.
  std::unique_ptr<driver::VarnStatement> statement;
};

// Reads every row through `rows`; the values of column N in order.
std::vector<std::int64_t> drain(driver::VarnRows& rows) {
  std::vector<std::int64_t> out;
  std::vector<sql::Value> dest(1);
  for (;;) {
    Status st = rows.next(dest);
    if (!st.ok()) {
      // An error other than the end of the data fails the test, but the loop stops either way, so
      // a cursor that keeps failing cannot hang it.
      EXPECT_TRUE(sql::isEndOfData(st.error())) << st.error().message();
      return out;
    }
    out.push_back(*dest[0].get<std::int64_t>());
  }
}

// A batch page has no bytes for some types (composites, codes outside its table): a value of one
// is named for what it is, the column and its type, not decoded as an empty value.
TEST(RowsCursorTest, ABatchPageValueOfATypeTheLayoutCannotCarryIsNamed) {
  struct Case {
    std::int32_t code;
    Bytes descriptor;  // what follows the column list for a composite
  };
  for (const Case& c :
       {Case{types::kArray,
             types::Wire().i32(types::kArray).head("A", 20).i32(10).plain(types::kInt, 4, 0).bytes},
        Case{
            types::kSarray,
            types::Wire().i32(types::kSarray).head("S", 21).i32(10).plain(types::kInt, 4, 0).bytes},
        Case{types::kClass,
             types::Wire().i32(types::kClass).head("C", 22).u16(1).plain(types::kInt, 4, 0).bytes},
        Case{types::kRecord,
             types::Wire().i32(types::kRecord).head("R", 23).u16(1).plain(types::kInt, 4, 0).bytes},
        Case{25, {}}}) {
    SCOPED_TRACE(c.code);
    ScriptedSession session;
    // Creates the statement through an empty result; that cursor is dropped at once, and the batch
    // reply is queued for the same statement afterwards.
    ASSERT_NE(session.query(0, 0), nullptr);
    Frame reply = executeFrame(sqltype::kSelect);
    reply.set(execreply::kColumnCount, 2, 2).set(execreply::kUpdateCount, 1, 8);
    reply.set(execreply::kPageRows, 1, 2).set(execreply::kRowIdColumn, 0xFFFF, 2);
    reply.set(execreply::kBatchLayout, execreply::kBatchLayoutMark, 1);
    Wire body;
    column(body, types::kInt, "ID");
    column(body, c.code, "V");
    // Composite descriptors follow the complete column list and precede the page. The last case,
    // code 25, has none, so its page starts right behind the columns.
    body.bytes.insert(body.bytes.end(), c.descriptor.begin(), c.descriptor.end());
    Wire page = batchHead(1, {types::kInt, static_cast<std::uint16_t>(c.code)});
    page.u32(1).u32(5);  // ID, present
    page.u32(1);         // V, present: no bytes follow
    body.bytes.insert(body.bytes.end(), page.bytes.begin(), page.bytes.end());
    session.queue(command::kPrepare, reply, body.bytes);
    // The execution itself succeeds. The error has to wait until the row is read, because only
    // then is the value of V needed.
    Status executed = session.statement->executeDirect();
    ASSERT_TRUE(executed.ok()) << executed.error().message();
    auto rows = driver::VarnStatement::rowsOver(*session.statement, nullptr);
    std::vector<sql::Value> dest(2);
    Status next = rows->next(dest);
    ASSERT_FALSE(next.ok());
    EXPECT_TRUE(errors::RUZE_UNSUPPORTED_TYPE.matches(next.error())) << next.error().message();
    EXPECT_NE(next.error().message().find("column V of type " + std::to_string(c.code)),
              std::string::npos)
        << next.error().message();
  }
}

// One input parameter described as the server does in a prepare or pre-execute reply.
Wire& inputParameter(Wire& w, std::int32_t type, std::int32_t prec) {
  w.u32(static_cast<std::uint32_t>(type)).u32(static_cast<std::uint32_t>(prec)).u32(0).u32(1);
  w.u16(0).u32(0).u16(0);
  return w.u16(1).u16(0).u16(0).u16(0).raw("P");
}

// The commands the client wrote, in order.
std::vector<std::uint16_t> commandsWritten(const Bytes& written) {
  std::vector<std::uint16_t> commands;
  // Each step goes from one frame to the next by the header size plus the body length found in the
  // header. The condition keeps both loads inside the bytes written, and the header size alone
  // guarantees progress.
  for (std::size_t at = 0; at + kHeaderSize <= written.size();) {
    commands.push_back(loadLittleEndian<std::uint16_t>(written.data() + at + kCommandOffset));
    at += kHeaderSize + loadLittleEndian<std::uint32_t>(written.data() + at + kBodyLengthOffset);
  }
  return commands;
}

// The pre-execute reply describes the parameters anew, and later executions bind to it: here a
// CLOB the prepare described becomes a VARCHAR, so a long text streamed the first time goes inline
// the second.
TEST(StreamedValuesTest, ThePreExecuteReplysParametersAreKept) {
  ScriptedSession session;
  Frame alloc;
  alloc.set(kStatementHandleOffset, 7, 4);
  session.queue(command::kAllocStatement, alloc, {});
  auto created = driver::VarnStatement::create(session.conn, "INSERT INTO T VALUES(?)");
  ASSERT_TRUE(created.ok()) << created.error().message();
  std::unique_ptr<driver::VarnStatement> statement = std::move(created).value();

  Frame described;
  described.set(preparereply::kRetSqlType, sqltype::kInsert, 2)
      .set(preparereply::kParamCount, 1, 2);
  Wire asClob;
  // As a CLOB, the 3000-byte text is announced by a pre-execute and sent with put-data before the
  // execution.
  inputParameter(asClob, types::kClob, 0x7FFFFFFF);
  session.queue(command::kPrepare, described, asClob.bytes);
  ASSERT_TRUE(statement->prepare().ok());

  Wire asVarchar;
  // The text fits into 8188 bytes, so once this description is kept, the value can travel inside
  // the execute request.
  inputParameter(asVarchar, types::kVarchar, 8188);
  session.queue(command::kPreExecute, described, asVarchar.bytes);
  session.queue(command::kPutData, Frame(), {});
  Frame inserted = executeFrame(sqltype::kInsert);
  inserted.set(execreply::kUpdateCount, 1, 8);
  session.queue(command::kExecute2, inserted, {});
  const std::vector<sql::Value> longText = {sql::Value(std::string(3000, 'x'))};
  Status first = statement->executeInner(longText);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(
      commandsWritten(session.peer->written),
      (std::vector<std::uint16_t>{command::kAllocStatement, command::kPrepare, command::kPreExecute,
                                  command::kPutData, command::kExecute2}));

  // Clears the first run's requests, so the last check sees the second run alone: one execute,
  // with no pre-execute and no put-data.
  session.peer->written.clear();
  session.queue(command::kExecute2, inserted, {});
  Status second = statement->executeInner(longText);
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(commandsWritten(session.peer->written), std::vector<std::uint16_t>{command::kExecute2});
}

TEST(RowsCursorTest, RowsInTheFirstPageNeedNoFetch) {
  for (int total : {0, 5}) {
    ScriptedSession session;
    auto rows = session.query(total, total);
    ASSERT_NE(rows, nullptr);
    // Counted after the query, so any later rise would be a fetch. Both the empty result and the
    // five-row one must end without one.
    const std::size_t writes = session.peer->writes;
    EXPECT_EQ(drain(*rows).size(), static_cast<std::size_t>(total));
    std::vector<sql::Value> dest(1);
    EXPECT_TRUE(sql::isEndOfData(rows->next(dest).error()));  // and stays at the end
    EXPECT_EQ(session.peer->writes, writes) << total;
  }
}

// Reads the first page of a four-row result (two rows a page) and queues the second page, its
// last byte dropped when `cutShort`.
std::unique_ptr<driver::VarnRows> pastFirstPage(ScriptedSession& session, bool cutShort) {
  auto rows = session.query(4, 2);
  if (rows == nullptr) return nullptr;
  std::vector<sql::Value> dest(1);
  EXPECT_TRUE(rows->next(dest).ok());
  // Both rows are read with no reply in the input, so the one queued below is not needed before
  // the first page is used up.
  EXPECT_TRUE(rows->next(dest).ok());
  Frame fetch;
  fetch.set(fetchreply::kTotalRows, 4, 8).set(fetchreply::kPageRows, 2, 4);
  Wire page;
  row(page, 3, {ScriptedSession::intValue(3)});
  row(page, 4, {ScriptedSession::intValue(4)});
  // Shortened before the frame is built, so the body length and the seal fit what is sent and only
  // the page inside is incomplete.
  if (cutShort) page.bytes.pop_back();
  session.queue(command::kFetch, fetch, page.bytes);
  return rows;
}

// The next page is asked for while the cursor is still on the first one.
TEST(RowsCursorTest, FurtherPagesAreFetchedFromWhereThePageEnds) {
  ScriptedSession session;
  auto rows = session.query(4, 2);
  ASSERT_NE(rows, nullptr);
  // From here on the written bytes hold the fetch alone, which is opened and inspected at the end.
  session.peer->written.clear();
  Frame fetch;
  fetch.set(fetchreply::kTotalRows, 4, 8).set(fetchreply::kPageRows, 2, 4);
  Wire page;
  row(page, 3, {ScriptedSession::intValue(3)});
  row(page, 4, {ScriptedSession::intValue(4)});
  session.queue(command::kFetch, fetch, page.bytes);
  std::vector<sql::Value> dest(1);
  ASSERT_TRUE(rows->next(dest).ok());
  // Only row 1 has been delivered, with row 2 still held, and the request is already out.
  EXPECT_FALSE(session.peer->written.empty());
  EXPECT_EQ(drain(*rows), (std::vector<std::int64_t>{2, 3, 4}));
  ByteBuffer request;
  request.appendBytes(session.peer->written);
  ASSERT_TRUE(
      openFrame(request, session.conn.access->frameSettings(), command::kFetch, session.workspace)
          .ok());
  // Positions count from 0: rows 1 and 2 are held, so the fetch starts at 2.
  EXPECT_EQ(loadLittleEndian<std::int64_t>(request.bytes().data() + 20), 2);  // start position
}

// The look-ahead for a further result set asks the server once and keeps its answer; the
// current result reads on unchanged.
TEST(RowsCursorTest, LookAheadForAFurtherResultSet) {
  for (bool further : {false, true}) {
    SCOPED_TRACE(further);
    ScriptedSession session;
    auto rows = session.query(1, 1);
    ASSERT_NE(rows, nullptr);
    // The answer is a result set in one round and a plain update, which means no further set, in
    // the other.
    Frame reply = executeFrame(further ? sqltype::kSelect : sqltype::kUpdate);
    Wire body;
    if (further) {
      reply.set(execreply::kColumnCount, 1, 2).set(execreply::kUpdateCount, 1, 8);
      reply.set(execreply::kPageRows, 1, 2).set(execreply::kRowIdColumn, 0xFFFF, 2);
      column(body, types::kInt, "M");
      row(body, 1, {ScriptedSession::intValue(9)});
    }
    session.queue(command::kMoreResults, reply, body.bytes);
    const std::size_t writes = session.peer->writes;
    EXPECT_EQ(rows->hasNextResultSet(), further);
    // Asked twice on purpose: the second call must be answered from what was kept, hence the
    // single additional write.
    EXPECT_EQ(rows->hasNextResultSet(), further);
    EXPECT_EQ(session.peer->writes, writes + 1);
    // The further set's column is called M, so seeing N shows that the answer has not replaced the
    // current result.
    EXPECT_EQ(rows->columns(), std::vector<std::string>{"N"});
    EXPECT_EQ(drain(*rows), std::vector<std::int64_t>{1});
  }
}

// Each execution's cursor has the columns its reply described, whether the statement decoded
// them or kept the ones it held.
TEST(RowsCursorTest, EachExecutionHasTheColumnsItsReplyDescribes) {
  ScriptedSession session;
  ASSERT_NE(session.query(1, 1), nullptr);
  // The query before the loop described N, so the first and third rounds repeat the held
  // descriptors and the second and fourth change them. The return to N would show a stale M if the
  // held columns were not replaced on each change.
  for (const char* name : {"N", "M", "M", "N"}) {
    SCOPED_TRACE(name);
    auto rows = session.runAgain(name, 2, 2);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->columns(), std::vector<std::string>{name});
    EXPECT_EQ(drain(*rows), (std::vector<std::int64_t>{1, 2}));
  }
}

// A page whose last value runs past the end of its reply fails the call and delivers nothing: not
// a row, and not a quiet end of a shorter result.
TEST(RowsCursorTest, ACutShortPageIsAnError) {
  ScriptedSession session;
  auto rows = pastFirstPage(session, true);
  ASSERT_NE(rows, nullptr);
  std::vector<sql::Value> dest(1);
  dest[0] = sql::Value("untouched");
  // Row 3 arrived whole and only row 4 is short, yet row 3 is not delivered either: the page is
  // refused as a unit and dest keeps its old value.
  Status st = rows->next(dest);
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(sql::isEndOfData(st.error()));
  EXPECT_EQ(*dest[0].get<std::string>(), "untouched");
}

// A CURSOR column: each row's value is asked for with more results for a cursor value, and
// whatever the reply holds becomes rows, NULL or an error, never a crash.
TEST(RowsCursorTest, ACursorColumnOpensTheValueTheServerAnswers) {
  struct Case {
    const char* name;
    std::int16_t kind;
    std::uint16_t columns;
    bool cutShort;
  };
  for (const Case& c :
       std::vector<Case>{{"rows", sqltype::kSelect, 1, false},
                         {"no result set", sqltype::kUpdate, 0, false},
                         {"a result set without columns", sqltype::kSelect, 0, false},
                         {"a cut-short page", sqltype::kSelect, 1, true}}) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    Frame alloc;
    alloc.set(kStatementHandleOffset, 7, 4);
    session.queue(command::kAllocStatement, alloc, {});
    auto created = driver::VarnStatement::create(session.conn, "SELECT N, C FROM T");
    ASSERT_TRUE(created.ok());
    session.statement = std::move(created).value();
    Frame reply = executeFrame(sqltype::kSelect);
    reply.set(execreply::kColumnCount, 2, 2).set(execreply::kUpdateCount, 1, 8);
    reply.set(execreply::kPageRows, 1, 2).set(execreply::kRowIdColumn, 0xFFFF, 2);
    Wire body;
    column(body, types::kInt, "N");
    column(body, types::kCursor, "C");
    // The cursor column is NULL in the page itself. Its value comes from the separate reply queued
    // below, which is read when next() reaches the row.
    row(body, 1, {ScriptedSession::intValue(1), std::nullopt});
    session.queue(command::kPrepare, reply, body.bytes);
    ASSERT_TRUE(session.statement->executeDirect().ok());
    auto rows = driver::VarnStatement::rowsOver(*session.statement, nullptr);

    Frame value = executeFrame(c.kind);
    Wire nested;
    if (c.columns > 0) {
      value.set(execreply::kColumnCount, c.columns, 2).set(execreply::kUpdateCount, 2, 8);
      value.set(execreply::kPageRows, 2, 2).set(execreply::kRowIdColumn, 0xFFFF, 2);
      column(nested, types::kInt, "M");
      row(nested, 1, {ScriptedSession::intValue(5)});
      row(nested, 2, {ScriptedSession::intValue(6)});
      if (c.cutShort) nested.bytes.pop_back();
    }
    session.queue(command::kMoreResults, value, nested.bytes);
    std::vector<sql::Value> dest(2);
    Status st = rows->next(dest);
    if (std::string_view(c.name) == "rows") {
      ASSERT_TRUE(st.ok()) << st.error().message();
      // The value is held through a shared pointer to the general driver type, so the cast has to
      // confirm that it holds rows before they can be taken.
      const auto* held = dest[1].get<std::shared_ptr<const sql::DriverValue>>();
      ASSERT_NE(held, nullptr);
      const auto* cursor = dynamic_cast<const sql::DriverRowsValue*>(held->get());
      ASSERT_NE(cursor, nullptr);
      std::unique_ptr<sql::DriverRows> inner = cursor->take();
      ASSERT_NE(inner, nullptr);
      EXPECT_EQ(cursor->take(), nullptr);  // handed over once
      EXPECT_EQ(inner->columns(), std::vector<std::string>{"M"});
      EXPECT_EQ(rows->columns(), (std::vector<std::string>{"N", "C"}));
      std::vector<sql::Value> values(1);
      ASSERT_TRUE(inner->next(values).ok());
      EXPECT_EQ(*values[0].get<std::int64_t>(), 5);
      // The outer rows move on: the nested ones end.
      EXPECT_TRUE(sql::isEndOfData(rows->next(dest).error()));
      Status ended = inner->next(values);
      ASSERT_FALSE(ended.ok());
      EXPECT_TRUE(errors::RUZE_RESULTSET_CLOSED.matches(ended.error())) << ended.error().message();
    } else if (std::string_view(c.name) == "no result set") {
      ASSERT_TRUE(st.ok()) << st.error().message();
      EXPECT_TRUE(dest[1].isNull());
    } else {
      // Covers a result set without columns and the cut-short page. Neither may look like the end
      // of the outer data, which would hide the row.
      ASSERT_FALSE(st.ok());
      EXPECT_FALSE(sql::isEndOfData(st.error())) << st.error().message();
    }
  }
}

// A request frame with a zero header, as the message base starts it.
ByteBuffer requestFrame() {
  ByteBuffer frame(128);
  // The encoders write their fields into the header in place and append the body behind it, so the
  // header bytes have to exist beforehand.
  frame.appendBytes(Bytes(kHeaderSize, 0));
  return frame;
}

TEST(StatementRequestTest, PrepareHeader) {
  CharsetCodec codec;
  struct Case {
    std::int64_t maxRows;
    bool cache;
    std::int64_t limit;
  };
  for (const Case& c :
       {Case{0, false, kNoRowLimit}, Case{10, false, 10}, Case{10, true, kNoRowLimit}}) {
    ByteBuffer frame = requestFrame();
    PrepareRequest request;
    request.maxRows = c.maxRows;
    request.resultSetCache = c.cache;
    request.sql = "select 1";
    ASSERT_TRUE(encodePrepare(frame, request, kUtf8, codec).ok());
    EXPECT_EQ(*frame.getInt<std::int64_t>(prepare::kRowLimit), c.limit);
    EXPECT_EQ(*frame.getInt<std::int32_t>(prepare::kQueryTimeout), 0);
    EXPECT_EQ(*frame.getInt<std::uint8_t>(prepare::kReturnIds), 0);  // prepare only
    // The text has 8 bytes; the body holds one more.
    EXPECT_EQ(frame.length(), kHeaderSize + 9);
  }
}

TEST(StatementRequestTest, ExecuteHeaderAndValues) {
  const ParamDescriptor params[] = {{kIoInput, {types::kVarchar, 10, 0}},
                                    {kIoOutput, {types::kInt, 4, 0}},
                                    {kIoInput, {types::kInt, 4, 0}},
                                    {kIoOutput, {types::kCursor, 0, 0}}};
  const Bytes text = value("hi");
  std::vector<std::vector<ParamValue>> rows = {{{ParamValue::Kind::Value, text},
                                                {ParamValue::Kind::Output, {}},
                                                {ParamValue::Kind::Null, {}},
                                                {ParamValue::Kind::Cursor, {}, 0x01020304}}};
  ExecuteRequest request;
  // The parameters and rows are kept in local variables that live until the request has been
  // encoded.
  request.params = params;
  request.rows = rows;
  ByteBuffer frame = requestFrame();
  ASSERT_TRUE(encodeExecute(frame, request).ok());
  EXPECT_EQ(*frame.getInt<std::uint16_t>(execute::kParamCount), 4);
  EXPECT_EQ(*frame.getInt<std::int64_t>(execute::kRowCount), 1);
  // A timeout that was not set goes out as -1 here, but as 0 in a prepare.
  EXPECT_EQ(*frame.getInt<std::int32_t>(execute::kQueryTimeout), -1);
  // Four 13-byte descriptors (the cursor's as input-output), then "hi" with its length, a NULL
  // and the cursor's statement handle behind a length of 4; nothing for the output.
  Bytes body(frame.bytes().begin() + kHeaderSize, frame.bytes().end());
  ASSERT_EQ(body.size(), 4 * 13 + 4 + 2 + 6u);
  // Descriptors are 13 bytes long and begin with the direction, so the fourth starts at 39. The
  // cursor was declared as output but goes out as input-output, because its handle is sent to the
  // server.
  EXPECT_EQ(body[39], kIoInOut);
  // The values start at 52, behind the descriptors: 4 bytes for "hi", the marker 65534 for NULL,
  // and 6 for the cursor with its handle lowest byte first.
  EXPECT_EQ(Bytes(body.begin() + 52, body.end()),
            (Bytes{2, 0, 'h', 'i', 0xFE, 0xFF, 4, 0, 4, 3, 2, 1}));
}

TEST(StatementRequestTest, ParameterCountAndValueLengthLimits) {
  std::vector<ParamDescriptor> many(kMaxParameters, {kIoInput, {types::kInt, 4, 0}});
  std::vector<std::vector<ParamValue>> none;
  ExecuteRequest request;
  request.params = many;
  request.rows = none;
  ByteBuffer frame = requestFrame();
  ASSERT_TRUE(encodeExecute(frame, request).ok());
  // A count at the limit is accepted, and the two-byte field then reads 0.
  EXPECT_EQ(*frame.getInt<std::uint16_t>(execute::kParamCount), 0);
  many.push_back(many.back());
  // Adding an element may move the descriptors in memory, so the request has to be pointed at them
  // again.
  request.params = many;
  auto tooMany = encodeExecute(frame, request);
  ASSERT_FALSE(tooMany.ok());
  EXPECT_EQ(tooMany.error().code(), errors::RUZE_PARAM_COUNT_LIMIT.code());

  struct Case {
    std::size_t length;
    std::int32_t msgVersion;
    bool ok;
  };
  // With message version 5 this blob may have 65280 bytes and one more is refused; version 6
  // accepts that same length.
  for (const Case& c : {Case{65280, 5, true}, Case{65281, 5, false}, Case{65281, 6, true}}) {
    const ParamDescriptor blob[] = {{kIoInput, {types::kBlob, 0, types::kObjectBlobScale}}};
    const Bytes data(c.length, 1);
    std::vector<std::vector<ParamValue>> rows = {{{ParamValue::Kind::Value, data}}};
    ExecuteRequest r;
    r.params = blob;
    r.rows = rows;
    r.msgVersion = c.msgVersion;
    ByteBuffer f = requestFrame();
    auto st = encodeExecute(f, r);
    EXPECT_EQ(st.ok(), c.ok) << c.length << " bytes, version " << c.msgVersion;
    if (!st.ok()) {
      EXPECT_EQ(st.error().code(), errors::RUZE_DATA_TOO_LONG.code());
    }
  }
}

TEST(StatementRequestTest, FetchPageSize) {
  // The size is the product of the two arguments, held between 32 and 65536: 10 * 1 is raised to
  // 32 and 1000 * 1000 lowered to 65536. A first argument of 0 stays 0 instead of being raised.
  EXPECT_EQ(fetchPageBytes(200, 10), 2000);
  EXPECT_EQ(fetchPageBytes(10, 1), 32);
  EXPECT_EQ(fetchPageBytes(1000, 1000), 65536);
  EXPECT_EQ(fetchPageBytes(0, 10), 0);
  // This product does not fit into 64 bits, so the upper bound must be applied without computing
  // it in signed arithmetic, where overflow is undefined.
  EXPECT_EQ(fetchPageBytes(std::numeric_limits<std::int64_t>::max(), 3), 65536);
  ByteBuffer frame = requestFrame();
  encodeFetch(frame, 100, 0, 0);
  EXPECT_EQ(*frame.getInt<std::int64_t>(fetch::kStart), 100);
  // A wanted count of zero is sent as no limit, not as a request for no rows.
  EXPECT_EQ(*frame.getInt<std::int64_t>(fetch::kWanted), kNoRowLimit);
}

}  // namespace
}  // namespace varn::protocol

namespace varn::driver {
namespace {

TEST(VarnResultTest, UpsertTakesItsIdFromTheFirstColumn) {
  protocol::execRetInfo info;
  info.updateCount = 1;
  info.hasResultSet = true;
  // One row with two slots: slot 0 is the row id, set to zero, and slot 1 is the first column,
  // whose 8 bytes hold 42 lowest first.
  info.rsDatas.reset(1, 2);
  info.rsDatas.set(0, 0, std::vector<std::uint8_t>(8, 0));
  info.rsDatas.set(0, 1, std::vector<std::uint8_t>{42, 0, 0, 0, 0, 0, 0, 0});
  info.nativeSQL = "/*RAVIROVI-UPSERT*/ insert into t values(1)";
  EXPECT_EQ(newVarnResult(info).insertId, 42);
  // The marker counts only at the very start of the statement, so a single space in front of it
  // switches the rule off. The id is zeroed as well, leaving nothing to report but 0.
  info.nativeSQL = " " + info.nativeSQL;
  info.lastInsertId = 0;
  EXPECT_EQ(newVarnResult(info).insertId, 0);
  // For a statement without the marker, the id the server reported is used and the rows are
  // ignored.
  info.lastInsertId = 7;
  EXPECT_EQ(newVarnResult(info).insertId, 7);
  EXPECT_EQ(newVarnResult(info).affectedRows, 1);
}

}  // namespace
}  // namespace varn::driver
