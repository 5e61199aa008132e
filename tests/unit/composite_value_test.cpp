#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/types/bind_value.h"
#include "driver/types/composite/composite_decode.h"
#include "driver/types/composite/composite_encode.h"
#include "driver/types/composite/object_image.h"
#include "driver/types/type_codes.h"
#include "tests/unit/composite_wire.h"
#include "varn/composite.h"
#include "varn/lob.h"

namespace varn::types {
namespace {

// The types the cases share, in the server's form.
const Bytes kIntArray = Wire().i32(kArray).head("INTS", 20).i32(0).plain(kInt, 4, 0).bytes;
const Bytes kIntSarray = Wire().i32(kSarray).head("INTS3", 21).i32(3).plain(kInt, 4, 0).bytes;
const Bytes kOneIntClass = Wire().i32(kClass).head("ONE", 22).u16(1).plain(kInt, 4, 0).bytes;
const Bytes kPointClass =
    Wire().i32(kClass).head("POINT", 23).u16(2).plain(kInt, 4, 0).plain(kVarchar, 50, 0).bytes;
// RECORD (NAME VARCHAR, OK BOOLEAN, DOC CLOB, DATA BLOB, CENTER POINT, SIZES INTS)
const Bytes kShapeRecord = [] {
  Wire w;
  w.i32(kRecord).head("SHAPE", 24).u16(6).plain(kVarchar, 20, 0).plain(kBoolean, 1, 0);
  w.plain(kClob, 0x7FFFFFFF, 0).plain(kBlob, 0x7FFFFFFF, 0);
  w.bytes.insert(w.bytes.end(), kPointClass.begin(), kPointClass.end());
  w.bytes.insert(w.bytes.end(), kIntArray.begin(), kIntArray.end());
  return w.bytes;
}();

class CompositeValueTest : public ::testing::Test {
 protected:
  CompositeValueTest() { settings_.charset = protocol::kUtf8; }
  EncodeSession session() { return {settings_, codec_}; }

  std::shared_ptr<const CompositeData> bound(const VarnArray& array, const Bytes& type) {
    auto data = bindArray(*array.data(), unpackWhole(type), session());
    EXPECT_TRUE(data.ok()) << data.error().message();
    return data.ok() ? *data : nullptr;
  }
  std::shared_ptr<const CompositeData> bound(const VarnStruct& structure, const Bytes& type) {
    auto data = bindStruct(*structure.data(), unpackWhole(type), session());
    EXPECT_TRUE(data.ok()) << data.error().message();
    return data.ok() ? *data : nullptr;
  }
  // The layout a parameter of the value's own type sends.
  Bytes layout(const std::shared_ptr<const CompositeData>& data, bool isArray) {
    Column column;
    column.colType = data->type->colType;
    auto encoded =
        isArray ? fromArray(*data, column, session()) : fromStruct(*data, column, session());
    EXPECT_TRUE(encoded.ok()) << encoded.error().message();
    return encoded.ok() && encoded->bytes ? *encoded->bytes : Bytes{};
  }
  sql::Value decoded(const Bytes& bytes, const Bytes& type) {
    auto value = decodeComposite(bytes, unpackWhole(type), session());
    EXPECT_TRUE(value.ok()) << value.error().message();
    return value.ok() ? *value : sql::Value();
  }

  SessionSettings settings_;
  protocol::CharsetCodec codec_;
};

TEST_F(CompositeValueTest, ObjectImageOfAClassOfOneInt) {
  auto data = bound(VarnStruct("ONE", {std::int64_t{5}}), kOneIntClass);
  ASSERT_NE(data, nullptr);
  auto image = objectImageOf(*data, /*isArray=*/false, session());
  ASSERT_TRUE(image.ok()) << image.error().message();
  EXPECT_EQ(*image,
            (Bytes{0xFF, 0xE4, 0xA7, 0x04, 0x0B, 0,    0,    0,                          // head
                   0x77, 0,    0,    0x01, 0,    0x07, 0,    0x04, 0, 0,    0,           // check
                   0,    0x0D, 0,    0,    0,    0,    0x01, 0x04, 0, 0x05, 0, 0, 0}));  // object

  // The same bytes bound to a parameter of that type send the layout; of another type they fail.
  Column column;
  column.colType = kClass;
  column.typeDescriptor = unpackWhole(kOneIntClass);
  auto sent = fromBytes(*image, column, session());
  ASSERT_TRUE(sent.ok()) << sent.error().message();
  EXPECT_EQ(*sent->bytes, Bytes(image->begin() + 19, image->end()));
  for (const Bytes& other :
       {Wire().i32(kClass).head("ONE", 22).u16(1).plain(kInt, 8, 0).bytes,  // one byte differs
        Wire().i32(kClass).head("TWO", 22).u16(2).plain(kInt, 4, 0).plain(kInt, 4, 0).bytes}) {
    column.typeDescriptor = unpackWhole(other);
    auto refused = fromBytes(*image, column, session());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(errors::RUZE_INVALID_OBJ_BLOB.matches(refused.error()));
  }
  column.typeDescriptor = unpackWhole(kOneIntClass);
  for (std::size_t cut : {0, 3, 7, 12}) {
    auto shortImage = fromBytes(Bytes(image->begin(), image->begin() + cut), column, session());
    ASSERT_FALSE(shortImage.ok()) << cut;
    EXPECT_TRUE(errors::RUZE_INVALID_OBJ_BLOB.matches(shortImage.error())) << cut;
  }

  // And the image reads back as the structure.
  auto read = decodeObjectImage(*image, unpackWhole(kOneIntClass), session());
  ASSERT_TRUE(read.ok()) << read.error().message();
  VarnStruct structure;
  ASSERT_TRUE(structure.scan(*read).ok());
  ASSERT_EQ(structure.getAttributes().size(), 1u);
  EXPECT_EQ(structure.getAttributes()[0], sql::Value(std::int64_t{5}));
}

TEST_F(CompositeValueTest, ArrayLayouts) {
  // From client elements: item size 0, no object or string counts, total 20 + the items.
  auto ints =
      bound(VarnArray("INTS", {std::int64_t{7}, sql::Value(), std::int64_t{-1}}), kIntArray);
  ASSERT_NE(ints, nullptr);
  EXPECT_EQ(layout(ints, true), (Bytes{38, 0, 0, 0, 3,    0,    0,    0,   0, 0, 0, 0, 0, 0,
                                       0,  0, 0, 0, 0,    0,    0,    1,   4, 0, 7, 0, 0, 0,  // 7
                                       0,  0,  // NULL
                                       0,  1, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

  // An SARRAY of 3 takes 3 elements and refuses 4; with 2 its count still states 3.
  EXPECT_NE(bound(VarnArray("INTS3", {1, 2, 3}), kIntSarray), nullptr);
  auto four =
      bindArray(*VarnArray("INTS3", {1, 2, 3, 4}).data(), unpackWhole(kIntSarray), session());
  ASSERT_FALSE(four.ok());
  EXPECT_TRUE(errors::RUZE_INVALID_ARRAY_LEN.matches(four.error()));
  auto two = bound(VarnArray("INTS3", {1, 2}), kIntSarray);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(layout(two, true),
            (Bytes{24, 0, 0, 0, 3, 0, 0, 0, 0, 1, 4, 0, 1, 0, 0, 0, 0, 1, 4, 0, 2, 0, 0, 0}));

  // An element that does not fit its member type fails as the parameter encoders do.
  auto tooBig = bindArray(*VarnArray("INTS", {std::int64_t{1} << 40}).data(),
                          unpackWhole(kIntArray), session());
  ASSERT_FALSE(tooBig.ok());
  EXPECT_TRUE(errors::RUZE_DATA_OVERFLOW.matches(tooBig.error()));
}

TEST_F(CompositeValueTest, StructureElementCounts) {
  auto fewer = bindStruct(*VarnStruct("POINT", {1}).data(), unpackWhole(kPointClass), session());
  ASSERT_FALSE(fewer.ok());
  EXPECT_TRUE(errors::RUZE_STRUCT_MEM_NOT_MATCH.matches(fewer.error()));
  // Without elements every attribute is NULL.
  auto none = bound(VarnStruct("POINT", {}), kPointClass);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(layout(none, false), (Bytes{0, 9, 0, 0, 0, 0, 0, 0, 0}));
  // A collection class takes any number.
  const Bytes list = Wire()
                         .i32(kClass)
                         .head("LIST", kCollectionObjectId)
                         .i32(40)
                         .i32(1)
                         .u16(0)
                         .u16(kVarray)
                         .i32(10)
                         .plain(kInt, 4, 0)
                         .bytes;
  EXPECT_TRUE(bindStruct(*VarnStruct("LIST", {1, 2, 3}).data(), unpackWhole(list), session()).ok());
  // A VarnArray of a collection class goes in the collection layout and reads back.
  auto items = bound(VarnArray("LIST", {4, 5}), list);
  ASSERT_NE(items, nullptr);
  const Bytes collection = layout(items, true);
  EXPECT_EQ(collection, (Bytes{0, 29, 0, 0, 0, 2, 0, 7, 0, 2, 0, 0, 0, 0, 1,
                               4, 0,  4, 0, 0, 0, 0, 1, 4, 0, 5, 0, 0, 0}));
  VarnArray back;
  ASSERT_TRUE(back.scan(decoded(collection, list)).ok());
  EXPECT_EQ(back.getArray(), (std::vector<sql::Value>{std::int64_t{4}, std::int64_t{5}}));
}

TEST_F(CompositeValueTest, NestedRecordRoundTrip) {
  const VarnStruct shape(
      "SHAPE", {"ring", false, VarnClob("long text é").value(), VarnBlob({1, 2, 3}).value(),
                VarnStruct("", {3, sql::Value()}).value(), VarnArray("", {1, 2}).value()});
  auto data = bound(shape, kShapeRecord);
  ASSERT_NE(data, nullptr);
  const Bytes bytes = layout(data, false);
  // BOOLEAN false is the head 00 00, yet reads back as false, not NULL.
  const Bytes falseMember = {0, 0};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), falseMember.begin(), falseMember.end()),
            bytes.end());

  VarnStruct read;
  ASSERT_TRUE(read.scan(decoded(bytes, kShapeRecord)).ok());
  const std::vector<sql::Value> fields = read.getAttributes();
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[0], sql::Value("ring"));
  EXPECT_EQ(fields[1], sql::Value(false));
  VarnClob doc;
  ASSERT_TRUE(doc.scan(fields[2]).ok());
  EXPECT_EQ(doc.string().valueOr(""), "long text é");
  VarnBlob blob;
  ASSERT_TRUE(blob.scan(fields[3]).ok());
  EXPECT_EQ(blob.bytes().valueOr(Bytes{}), (std::vector<std::uint8_t>{1, 2, 3}));
  VarnStruct center;
  ASSERT_TRUE(center.scan(fields[4]).ok());
  EXPECT_EQ(center.getAttributes(), (std::vector<sql::Value>{std::int64_t{3}, sql::Value()}));
  VarnArray sizes;
  ASSERT_TRUE(sizes.scan(fields[5]).ok());
  EXPECT_EQ(sizes.text(), "[1, 2]");

  // What was read binds again as it was, and writes the same bytes.
  auto again = bindStruct(*read.data(), unpackWhole(kShapeRecord), session());
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(layout(*again, false), bytes);

  // A plain value where a nested type is wanted is refused.
  auto wrong = bindStruct(
      *VarnStruct("SHAPE", {"x", true, sql::Value(), sql::Value(), 5, sql::Value()}).data(),
      unpackWhole(kShapeRecord), session());
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(wrong.error()));
}

TEST_F(CompositeValueTest, DecodingEdgeCases) {
  // A plain member whose length reads 65534 is NULL, and the next member follows it.
  const Bytes nullLength = {0, 0, 0, 0, 2, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 1, 0xFE, 0xFF, 0, 1, 4, 0, 9, 0, 0, 0};
  VarnArray array;
  ASSERT_TRUE(array.scan(decoded(nullLength, kIntArray)).ok());
  EXPECT_EQ(array.getArray(), (std::vector<sql::Value>{sql::Value(), std::int64_t{9}}));

  // Two objects, the second a reference to the first; a reference past them fails.
  const Bytes pair = Wire().i32(kArray).head("PAIRS", 30).i32(0).bytes;  // ARRAY of ONE
  Bytes pairs = pair;
  pairs.insert(pairs.end(), kOneIntClass.begin(), kOneIntClass.end());
  Bytes objects = {0, 0, 0, 0, 2, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 1, 0, 13, 0, 0, 0, 0, 1, 4, 0, 6, 0, 0, 0,  // object 0
                   0, 1, 1, 0, 0, 0,  0};                               // a reference to it
  VarnArray shared;
  ASSERT_TRUE(shared.scan(decoded(objects, pairs)).ok());
  ASSERT_EQ(shared.getArray().size(), 2u);
  EXPECT_EQ(shared.getArray()[0], shared.getArray()[1]);
  objects[objects.size() - 4] = 1;
  auto dangling = decodeComposite(objects, unpackWhole(pairs), session());
  ASSERT_FALSE(dangling.ok());
  EXPECT_TRUE(errors::RUZE_DATA_CONVERTION_ERROR.matches(dangling.error()));

  // Every cut of a valid value fails cleanly; a count far past the bytes reserves nothing.
  auto data =
      bound(VarnStruct("SHAPE", {"a", true, VarnClob("b").value(), VarnBlob({7}).value(),
                                 VarnStruct("", {1, "c"}).value(), VarnArray("", {1}).value()}),
            kShapeRecord);
  ASSERT_NE(data, nullptr);
  const Bytes whole = layout(data, false);
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    auto value = decodeComposite(Bytes(whole.begin(), whole.begin() + cut),
                                 unpackWhole(kShapeRecord), session());
    EXPECT_FALSE(value.ok()) << cut;
  }
  Bytes huge = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto refused = decodeComposite(huge, unpackWhole(kIntArray), session());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(refused.error()));
}

}  // namespace
}  // namespace varn::types
