/*
 * Builds column lists byte by byte and reads them back through readColumns, to pin the wire layout
 * and what the reader makes of it. A Descriptor is written by append, read turns a list of them
 * into Columns, and wireType gives the form a column is sent in. The reader changes some
 * precisions and scales and notes that in a mask, from which the sent values are worked out again.
 * Type descriptors of composite columns come after the whole list, so the list has to be read
 * exactly to its end first.
 */
#include "driver/types/column.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "driver/errors.h"
#include "driver/protocol/descriptors.h"
#include "driver/types/composite/type_descriptor.h"
#include "driver/types/type_codes.h"

namespace varn::types {
namespace {

using protocol::ByteBuffer;
using protocol::CharsetCodec;

// Values as they go on the wire, not as a Column keeps them. The defaults make a plain nullable
// INT, so a test sets only what it is about.
struct Descriptor {
  std::int32_t colType = kInt;
  std::int32_t prec = 4;
  std::int32_t scale = 0;
  std::int32_t nullable = 1;
  std::uint16_t flags = 0;
  std::string name = "C";  // bytes in the session character set
  std::string typeName = "INT";
  std::string table = "T";
  std::string schema = "S";
  std::string baseName;
  std::int32_t lobTabId = 0;
  std::int16_t lobColId = 0;
};

// Mirrors the order readColumns expects: four integers, the flags, six skipped bytes, four
// lengths, then the four texts and the optional parts. A change of order here has to go with one
// in the reader.
void append(ByteBuffer& buffer, const Descriptor& d, bool withBaseName) {
  buffer.appendInt<std::int32_t>(d.colType);
  buffer.appendInt<std::int32_t>(d.prec);
  buffer.appendInt<std::int32_t>(d.scale);
  buffer.appendInt<std::int32_t>(d.nullable);
  buffer.appendInt<std::uint16_t>(d.flags);
  buffer.appendInt<std::int32_t>(0x7A7A7A7A);  // skipped words
  buffer.appendInt<std::int16_t>(0x7A7A);
  // All four lengths stand before the first text, so the texts themselves carry no prefix.
  for (const std::string* text : {&d.name, &d.typeName, &d.table, &d.schema}) {
    buffer.appendInt<std::uint16_t>(static_cast<std::uint16_t>(text->size()));
  }
  for (const std::string* text : {&d.name, &d.typeName, &d.table, &d.schema}) {
    buffer.appendBytes(*text);
  }
  if (withBaseName) static_cast<void>(buffer.appendLongBytes(d.baseName));
  // The ids are there only with this bit; reading them without it would eat into the next column.
  if ((d.flags & 0x2) != 0) {
    buffer.appendInt<std::int32_t>(d.lobTabId);
    buffer.appendInt<std::int16_t>(d.lobColId);
  }
}

Result<std::vector<Column>> read(const std::vector<Descriptor>& list, bool withBaseNames = false,
                                 std::string_view charset = protocol::kUtf8) {
  ByteBuffer buffer(64);
  for (const Descriptor& d : list) append(buffer, d, withBaseNames);
  CharsetCodec codec;
  auto columns = protocol::readColumns(buffer, static_cast<std::int32_t>(list.size()),
                                       withBaseNames, charset, codec);
  if (columns.ok()) {
    // Bytes left over would mean that the reader stopped short of the end of the last column, even
    // if the values look right.
    EXPECT_EQ(buffer.remaining(), 0u);
  }
  return columns;
}

// Uses EXPECT because ASSERT returns without a value and so works only in void functions. After a
// failed read the caller gets a default Column, and front() is not reached.
Column readOne(const Descriptor& d) {
  auto columns = read({d});
  EXPECT_TRUE(columns.ok()) << columns.error().message();
  return columns.ok() ? columns->front() : Column{};
}

TEST(ColumnTest, FieldsInWireOrder) {
  Descriptor d;
  d.colType = kVarchar;
  d.prec = 50;
  d.flags = 0x1 | 0x2 | 0x4;
  d.name = "\xD6\xD0\xCE\xC4";  // GB18030 for 中文
  d.typeName = "VARCHAR";
  d.table = "ORDERS";
  d.schema = "SYSDBA";
  d.baseName = "\xB1\xED";  // 表
  d.lobTabId = 1234;
  d.lobColId = -2;
  // The second column has neither the flag nor the ids, so it reads right only if the first one's
  // six bytes of ids were consumed.
  Descriptor plain;
  plain.nullable = 0;

  auto columns = read({d, plain}, true, protocol::kGb18030);
  ASSERT_TRUE(columns.ok()) << columns.error().message();
  ASSERT_EQ(columns->size(), 2u);
  const Column& c = (*columns)[0];
  EXPECT_EQ(c.colType, kVarchar);
  EXPECT_EQ(c.prec, 50);
  EXPECT_EQ(c.name, "中文");
  EXPECT_EQ(c.typeName, "VARCHAR");
  EXPECT_EQ(c.tableName, "ORDERS");
  EXPECT_EQ(c.schemaName, "SYSDBA");
  EXPECT_EQ(c.baseName, "表");
  EXPECT_TRUE(c.nullable && c.identity && c.lob && c.readonly);
  EXPECT_EQ(c.lobTabId, 1234);
  EXPECT_EQ(c.lobColId, -2);
  EXPECT_FALSE(c.isBdta);
  EXPECT_EQ(c.mask, ColumnMask::kNone);

  const Column& p = (*columns)[1];
  EXPECT_FALSE(p.nullable || p.identity || p.lob || p.readonly);
  EXPECT_EQ(p.lobTabId, 0);
}

TEST(ColumnTest, MasksFromPrecisionAndScale) {
  // prec and scale go in, readPrec and readScale are what the Column keeps, and sent is what
  // wireType makes of that.
  struct Case {
    const char* what;
    std::int32_t colType, prec, scale;
    std::int32_t readPrec, readScale;
    ColumnMask mask;
    WireType sent;
  };
  // 0x1006 is the bit 0x1000 plus a scale of 6: reading strips the bit and sets the mask, sending
  // adds it back. With 0x3006 only 0x1000 is stripped, which leaves 0x2006. On kTime the bit is
  // left in the scale. A decimal of 126 and 129 is kept as 39 and -1 but sent as 130 and 129, so
  // its precision does not come back as it was. The file locator is marked without any change to
  // its numbers.
  const Case cases[] = {
      {"local time zone",
       kDatetime,
       8,
       0x1006,
       8,
       6,
       ColumnMask::kLocalTimeZone,
       {kDatetime, 8, 0x1006}},
      {"datetime flag",
       kDatetime2,
       9,
       0x2006,
       9,
       6,
       ColumnMask::kDatetimeFlag,
       {kDatetime2, 9, 0x2006}},
      {"both bits",
       kDatetime,
       8,
       0x3006,
       8,
       0x2006,
       ColumnMask::kLocalTimeZone,
       {kDatetime, 8, 0x3006}},
      {"flag bits on another type",
       kTime,
       5,
       0x1006,
       5,
       0x1006,
       ColumnMask::kNone,
       {kTime, 5, 0x1006}},
      {"floating decimal",
       kDecimal,
       126,
       129,
       39,
       -1,
       ColumnMask::kFloatingDecimal,
       {kDecimal, 130, 129}},
      {"fixed decimal", kDecimal, 126, 2, 126, 2, ColumnMask::kNone, {kDecimal, 126, 2}},
      {"file locator", kVarchar, 512, 6, 512, 6, ColumnMask::kFileLocator, {kVarchar, 512, 6}},
      {"plain varchar", kVarchar, 512, 0, 512, 0, ColumnMask::kNone, {kVarchar, 512, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Descriptor d;
    d.colType = c.colType;
    d.prec = c.prec;
    d.scale = c.scale;
    const Column column = readOne(d);
    EXPECT_EQ(column.prec, c.readPrec);
    EXPECT_EQ(column.scale, c.readScale);
    EXPECT_EQ(column.mask, c.mask);
    auto sent = wireType(column);
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(*sent, c.sent);
  }
}

TEST(ColumnTest, CompositeColumnsTakeTheTypeDescriptorsAfterTheList) {
  Descriptor blob;
  blob.colType = kBlob;
  blob.prec = std::numeric_limits<std::int32_t>::max();
  Descriptor object = blob;
  object.scale = kObjectBlobScale;
  Descriptor array;
  array.colType = kArray;
  Descriptor plain;
  ByteBuffer buffer(64);
  for (const Descriptor* d : {&blob, &object, &plain, &array}) append(buffer, *d, false);
  // The object's class of no attributes, then the array of INT; the plain BLOB has none.
  buffer.appendInt<std::int32_t>(kClass);
  buffer.appendInt<std::uint16_t>(1);
  buffer.appendBytes(std::string_view("C"));
  // Schema id, package id, object id and version; the 30 is checked below as objId.
  for (std::int32_t word : {1, -1, 30, 1}) buffer.appendInt<std::int32_t>(word);
  buffer.appendInt<std::uint16_t>(0);
  buffer.appendInt<std::int32_t>(kArray);
  buffer.appendInt<std::uint16_t>(0);
  // The same four words, then the declared length 0 and the element: type, precision 4 and scale
  // 0.
  for (std::int32_t word : {1, -1, 31, 1, 0, kInt, 4, 0}) buffer.appendInt<std::int32_t>(word);
  CharsetCodec codec;
  auto columns = protocol::readColumns(buffer, 4, false, protocol::kUtf8, codec);
  ASSERT_TRUE(columns.ok()) << columns.error().message();
  EXPECT_EQ(buffer.remaining(), 0u);
  EXPECT_EQ((*columns)[0].typeDescriptor, nullptr);
  ASSERT_NE((*columns)[1].typeDescriptor, nullptr);
  EXPECT_EQ((*columns)[1].typeDescriptor->objId, 30);
  EXPECT_EQ((*columns)[2].typeDescriptor, nullptr);
  ASSERT_NE((*columns)[3].typeDescriptor, nullptr);
  EXPECT_EQ((*columns)[3].typeDescriptor->arrObj->colType, kInt);

  // A composite column whose type descriptor is missing is a malformed reply.
  ByteBuffer cut(64);
  append(cut, array, false);
  auto missing = protocol::readColumns(cut, 1, false, protocol::kUtf8, codec);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(missing.error()));
}

TEST(ColumnTest, TruncatedListsFail) {
  ByteBuffer whole(64);
  Descriptor d;
  d.flags = 0x2;  // with large-object ids at the end
  append(whole, d, false);
  // Stops one byte short of the whole, as the full length would succeed. Each cut has to give the
  // same error, whether it falls in a number, a text or the ids.
  for (std::size_t cut = 0; cut < whole.length(); ++cut) {
    ByteBuffer buffer(64);
    buffer.appendBytes(whole.bytes().first(cut));
    CharsetCodec codec;
    auto columns = protocol::readColumns(buffer, 1, false, protocol::kUtf8, codec);
    ASSERT_FALSE(columns.ok()) << cut;
    EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(columns.error())) << cut;
  }
  // A count far beyond the bytes fails without reserving room for it.
  ByteBuffer buffer(64);
  append(buffer, Descriptor{}, false);
  CharsetCodec codec;
  EXPECT_FALSE(protocol::readColumns(buffer, std::numeric_limits<std::int32_t>::max(), false,
                                     protocol::kUtf8, codec)
                   .ok());
  EXPECT_FALSE(protocol::readColumns(buffer, -1, false, protocol::kUtf8, codec).ok());
}

TEST(ColumnTest, ParameterDefaults) {
  struct Case {
    std::int32_t code;
    std::int32_t colType, prec, scale;
  };
  constexpr std::int32_t kMaxLob = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {kChar, kChar, 8188, 0},
      {kVarbinary, kVarbinary, 8188, 0},
      {kBit, kBit, 1, 0},
      {kSmallint, kSmallint, 2, 0},
      {kInt, kInt, 4, 0},
      {kBigint, kBigint, 8, 0},
      {kDecimal, kDecimal, 0, 0},
      {kBlob, kBlob, kMaxLob, 0},
      {kClob, kClob, kMaxLob, 0},
      {kDate, kDate, 3, 0},
      {kTime, kTime, 5, 6},
      {kDatetime, kDatetime, 8, 6},
      {kTimeTz, kTimeTz, 7, 6},
      {kDatetimeTz, kDatetimeTz, 10, 6},
      {kDatetime2, kDatetime2, 9, 9},
      {kDatetime2Tz, kDatetime2Tz, 11, 9},
      {kNull, kVarchar, 8188, 0},
      {kUnknown, kVarchar, 8188, 0},
      {kArray, kArray, 0, 0},
      {kCursor, kCursor, 77, 0},
      {999, 999, 77, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Column column;
    // Marks that show what setParameterType leaves alone: kCursor and the unlisted 999 keep the
    // 77, while the scale of 3 survives in no case.
    column.prec = 77;
    column.scale = 3;
    setParameterType(column, c.code);
    EXPECT_EQ(column.colType, c.colType);
    EXPECT_EQ(column.prec, c.prec);
    EXPECT_EQ(column.scale, c.scale);
  }
}

}  // namespace
}  // namespace varn::types
