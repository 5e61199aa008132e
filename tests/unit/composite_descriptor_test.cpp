/*
 * Unpacks type descriptors from hand-built bytes, then looks at the two forms made from them: the
 * packed type, and the check descriptor that signs an object image. The forms leave out different
 * parts, so each has its own expected bytes. Descriptors nest, an array through arrObj and a
 * record or class through fieldsObj, and unpacking follows them down to a fixed depth. Malformed,
 * unsupported and too deeply nested types have to fail as values, and the last test shows what a
 * parameter sends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/types/column.h"
#include "driver/types/composite/type_descriptor.h"
#include "driver/types/type_codes.h"
#include "tests/unit/composite_wire.h"

namespace varn::types {
namespace {

// Also holds packSize to the number of bytes pack really writes, since an array parameter sends
// that size as its precision.
Bytes packed(const TypeDescriptor& type) {
  Bytes out;
  type.pack(out);
  EXPECT_EQ(out.size(), type.packSize());
  return out;
}

Bytes check(const TypeDescriptor& type) {
  auto bytes = type.checkDescriptor();
  EXPECT_TRUE(bytes.ok()) << bytes.error().message();
  return bytes.ok() ? *bytes : Bytes{};
}

TEST(CompositeDescriptorTest, ArrayOfIntInBytes) {
  // Integers are little-endian: 96 00 00 00 is schema id 150, four FF bytes are package id -1, and
  // 10 00 00 00 is object id 16.
  const Bytes wire = {0x75, 0, 0,   0,                            // ARRAY
                      5,    0, 'A', 'R', 'R',  '_',  'I',         // name
                      0x96, 0, 0,   0,   0xFF, 0xFF, 0xFF, 0xFF,  // schema and package ids
                      0x10, 0, 0,   0,   1,    0,    0,    0,     // object id and version
                      9,    0, 0,   0,  // declared length, ignored for ARRAY
                      7,    0, 0,   0,   4,    0,    0,    0,    0, 0, 0, 0};  // INT(4, 0)
  auto type = unpackWhole(wire);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->colType, kArray);
  EXPECT_EQ(type->sqlName.name, "ARR_I");
  EXPECT_EQ(type->sqlName.schId, 150);
  EXPECT_EQ(type->sqlName.packId, -1);
  EXPECT_EQ(type->objId, 16);
  EXPECT_EQ(type->objVersion, 1);
  EXPECT_EQ(type->length, 0);
  ASSERT_NE(type->arrObj, nullptr);
  EXPECT_EQ(type->arrObj->colType, kInt);
  EXPECT_EQ(type->arrObj->prec, 4);

  // Schema and package ids are not packed: 18 + 5 name bytes + 12.
  EXPECT_EQ(packed(*type),
            (Bytes{0x75, 0, 0, 0, 5, 0, 'A', 'R', 'R', '_', 'I', 0x10, 0, 0, 0, 1, 0, 0,
                   0,    0, 0, 0, 0, 7, 0,   0,   0,   4,   0,   0,    0, 0, 0, 0, 0}));
  // The 18 is 4 for the type, 2 for the name length and 4 each for object id, version and array
  // length; the INT element adds three words, 12.
  EXPECT_EQ(type->packSize(), 35u);
  // Two bytes of type and four of length, then the element with two bytes each for type, precision
  // and scale. Name and ids take no part.
  EXPECT_EQ(check(*type), (Bytes{0x75, 0, 0, 0, 0, 0, 0x07, 0, 0x04, 0, 0, 0}));
}

TEST(CompositeDescriptorTest, CheckDescriptors) {
  struct Case {
    const char* what;
    Bytes wire;
    Bytes check;
  };
  // SARRAY signs with the ARRAY code 75 and its length 0A; an ARRAY has 0 there though 10 was
  // declared. After a class code comes one byte: 0 for a class, followed by its attribute count 01
  // 00, or 1 for a collection, followed by its kind 02 00 and length 100 as 64 00 00 00. A record
  // has its field count 02 00 straight after the code, and the VARCHAR precision of 50 is 32 00.
  const Case cases[] = {
      {"INT", Wire().plain(kInt, 4, 0).bytes, {0x07, 0, 0x04, 0, 0, 0}},
      {"BLOB ignores precision and scale",
       Wire().plain(kBlob, 0x7FFFFFFF, 3).bytes,
       {0x0C, 0, 0, 0, 0, 0}},
      {"SARRAY of 10 INT",
       Wire().i32(kSarray).head("S", 20).i32(10).plain(kInt, 4, 0).bytes,
       {0x75, 0, 0x0A, 0, 0, 0, 0x07, 0, 0x04, 0, 0, 0}},
      {"ARRAY keeps no length",
       Wire().i32(kArray).head("S", 20).i32(10).plain(kInt, 4, 0).bytes,
       {0x75, 0, 0, 0, 0, 0, 0x07, 0, 0x04, 0, 0, 0}},
      {"class of one INT",
       Wire().i32(kClass).head("C", 30).u16(1).plain(kInt, 4, 0).bytes,
       {0x77, 0, 0, 0x01, 0, 0x07, 0, 0x04, 0, 0, 0}},
      {"record of INT and VARCHAR",
       Wire().i32(kRecord).head("R", 31).u16(2).plain(kInt, 4, 0).plain(kVarchar, 50, 0).bytes,
       {0x79, 0, 0x02, 0, 0x07, 0, 0x04, 0, 0, 0, 0x02, 0, 0x32, 0, 0, 0}},
      {"collection of kind 2",
       Wire()
           .i32(kClass)
           .head("L", kCollectionObjectId)
           .i32(40)
           .i32(2)
           .u16(3)
           .u16(2)
           .i32(100)
           .plain(kInt, 4, 0)
           .bytes,
       {0x77, 0, 0x01, 0x02, 0, 0x64, 0, 0, 0, 0x07, 0, 0x04, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto type = unpackWhole(c.wire);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(check(*type), c.check);
    EXPECT_EQ(check(*type), c.check);  // asked again, the same bytes
  }
}

TEST(CompositeDescriptorTest, PackedSizes) {
  const std::string five = "CLS_5";
  auto object = unpackWhole(Wire().i32(kClass).head(five, 30).u16(1).plain(kInt, 4, 0).bytes);
  auto collection = unpackWhole(Wire()
                                    .i32(kClass)
                                    .head(five, kCollectionObjectId)
                                    .i32(41)
                                    .i32(2)
                                    .u16(3)
                                    .u16(1)
                                    .i32(10)
                                    .plain(kInt, 4, 0)
                                    .bytes);
  auto plain = unpackWhole(Wire().plain(kVarchar, 10, 0).bytes);
  auto record = unpackWhole(
      Wire().i32(kRecord).head(five, 31).u16(2).plain(kInt, 4, 0).plain(kVarchar, 9, 0).bytes);
  ASSERT_TRUE(object && collection && plain && record);
  // 4 + 2 + 5 + 4 + 4 = 19 for type, name length, name, id and version. The INT attribute is not
  // packed; a record, by contrast, packs a two-byte count and its fields.
  EXPECT_EQ(object->packSize(), 19u);
  EXPECT_EQ(collection->packSize(), 29u);
  EXPECT_EQ(plain->packSize(), 12u);
  EXPECT_EQ(record->packSize(), 16u + 5 + 12 + 12);
  // A collection packs its outer id, outer version and sub id, not its kind or element type.
  const Bytes whole = packed(*collection);
  const Bytes tail(whole.end() - 10, whole.end());
  EXPECT_EQ(tail, (Bytes{41, 0, 0, 0, 2, 0, 0, 0, 3, 0}));
}

TEST(CompositeDescriptorTest, NestedRecordWithArrayField) {
  const Bytes wire = Wire()
                         .i32(kRecord)
                         .head("OUTER", 50)
                         .u16(2)
                         .plain(kVarchar, 20, 0)
                         .i32(kArray)
                         .head("INNER", 51)
                         .i32(0)
                         .i32(kClass)
                         .head("POINT", 52)
                         .u16(2)
                         .plain(kInt, 4, 0)
                         .plain(kInt, 4, 0)
                         .bytes;
  auto type = unpackWhole(wire);
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(type->size, 2);
  ASSERT_EQ(type->fieldsObj.size(), 2u);
  const TypeDescriptor& inner = *type->fieldsObj[1];
  EXPECT_EQ(inner.sqlName.name, "INNER");
  ASSERT_NE(inner.arrObj, nullptr);
  EXPECT_EQ(inner.arrObj->sqlName.name, "POINT");
  EXPECT_EQ(inner.arrObj->fieldsObj.size(), 2u);
  // 33 for the record and its VARCHAR, 23 for the array and 19 for the class, 75 in all. The two
  // INT attributes of the class add nothing.
  EXPECT_EQ(type->packSize(), 16u + 5 + 12 + (18 + 5 + (14 + 5)));
}

TEST(CompositeDescriptorTest, CollectionKinds) {
  auto collectionOf = [](std::uint16_t kind) {
    return Wire().i32(kClass).head("L", kCollectionObjectId).i32(1).i32(1).u16(0).u16(kind);
  };
  // The bytes are complete, so the refusal is for kind 3 itself: an unsupported type, not a
  // malformed message.
  auto unsupported = unpack(collectionOf(3).i32(10).plain(kInt, 4, 0).bytes);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_TRUE(errors::RUZE_UNSUPPORTED_TYPE.matches(unsupported.error()));

  // Other kinds end after the kind: what follows is not theirs.
  std::size_t consumed = 0;
  const Bytes other = collectionOf(7).i32(10).bytes;
  auto ended = unpack(other, &consumed);
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(consumed, other.size() - 4);
  EXPECT_EQ((*ended)->arrObj, nullptr);

  // A hand-made kind-3 collection cannot sign an object image either.
  TypeDescriptor made;
  made.colType = kClass;
  made.objId = kCollectionObjectId;
  made.cltnType = kUnsupportedCollection;
  // Built by hand, it has skipped the check made while unpacking, which is why checkDescriptor can
  // fail too.
  auto signature = made.checkDescriptor();
  ASSERT_FALSE(signature.ok());
  EXPECT_TRUE(errors::RUZE_UNSUPPORTED_TYPE.matches(signature.error()));
}

TEST(CompositeDescriptorTest, MalformedBytesFail) {
  const Bytes whole =
      Wire().i32(kRecord).head("R", 31).u16(2).plain(kInt, 4, 0).plain(kVarchar, 9, 0).bytes;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    auto type = unpack(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_FALSE(type.ok()) << cut;
    EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(type.error())) << cut;
  }
  // A negative name length and a member count far past the bytes.
  EXPECT_FALSE(unpack(Wire().i32(kArray).u16(0xFFFF).bytes).ok());
  EXPECT_FALSE(unpack(Wire().i32(kRecord).head("R", 1).u16(0xFFFF).plain(kInt, 4, 0).bytes).ok());

  // Arrays of arrays nested past the limit fail instead of recursing without end.
  Wire deep;
  // The loop runs to kMaxTypeDepth inclusive, one array more than allowed. The INT at the bottom
  // closes a well-formed message, so only the depth is at fault.
  for (int i = 0; i <= kMaxTypeDepth; ++i) deep.i32(kArray).head("A", i).i32(0);
  deep.plain(kInt, 4, 0);
  auto tooDeep = unpack(deep.bytes);
  ASSERT_FALSE(tooDeep.ok());
  EXPECT_TRUE(errors::RUZE_MSG_CHECK_ERROR.matches(tooDeep.error()));
  Wire limit;
  // Exactly at the limit it still unpacks, which fixes the edge between the two.
  for (int i = 0; i < kMaxTypeDepth; ++i) limit.i32(kArray).head("A", i).i32(0);
  limit.plain(kInt, 4, 0);
  EXPECT_NE(unpackWhole(limit.bytes), nullptr);
}

TEST(CompositeDescriptorTest, ParametersSendTheirTypeDescriptor) {
  Column array;
  array.colType = kArray;
  array.typeDescriptor =
      unpackWhole(Wire().i32(kArray).head("ARR_I", 16).i32(0).plain(kInt, 4, 0).bytes);
  auto sent = wireType(array);
  ASSERT_TRUE(sent.ok()) << sent.error().message();
  // For this array the precision field carries the size of the packed type, 18 + 5 + 12 = 35, not
  // a real precision.
  EXPECT_EQ(sent->prec, 35);
  EXPECT_EQ(sent->packedType, packed(*array.typeDescriptor));

  // An object kept in a BLOB sends its object id, a collection's outer id; nothing packed.
  Column object;
  object.colType = kBlob;
  object.scale = kObjectBlobScale;
  object.typeDescriptor = unpackWhole(Wire().i32(kClass).head("C", 30).u16(0).bytes);
  ASSERT_TRUE(wireType(object).ok());
  EXPECT_EQ(wireType(object)->prec, 30);
  EXPECT_TRUE(wireType(object)->packedType.empty());
  // Its own id is kCollectionObjectId, which marks it as a collection, so the outer id 44 is sent.
  // With kind 9 the bytes end after the kind.
  object.typeDescriptor = unpackWhole(
      Wire().i32(kClass).head("L", kCollectionObjectId).i32(44).i32(1).u16(0).u16(9).bytes);
  EXPECT_EQ(wireType(object)->prec, 44);

  Column undescribed;
  // Nothing can be packed for a record without its descriptor, so wireType fails instead of
  // sending an incomplete type.
  undescribed.colType = kRecord;
  EXPECT_FALSE(wireType(undescribed).ok());
}

}  // namespace
}  // namespace varn::types
