/*
 * Moves composite type descriptors between their tree and byte forms by recursion over element and
 * member types. unpackAt builds a tree from a cursor that its nested calls share, so reads must
 * follow the wire order exactly. pack, packSize and appendCheckDescriptor walk the finished tree,
 * each branching on the type code into array, class, record and plain. The packed form leaves out
 * the schema and package ids that unpacking reads, so its bytes cannot be fed back to unpack.
 */
#include "driver/types/composite/type_descriptor.h"

#include <fmt/format.h>

#include <algorithm>

#include "driver/errors.h"
#include "driver/types/type_codes.h"

namespace varn::types {
namespace {

using protocol::appendLittleEndian;
using Bytes = std::vector<std::uint8_t>;

// Bytes a plain member's descriptor takes on the wire: code, precision and scale. Bounds a count
// from the wire before reserving.
constexpr std::size_t kMinDescriptorBytes = 12;

// The packed and check sizes of the fixed parts, per kind.
constexpr std::size_t kPackedPlain = 12;
// Type code 4, name length 2, object id 4, version 4 and array length 4; the name's own bytes are
// added apart.
constexpr std::size_t kPackedArrayHead = 18;
// The array head without its length: 4 + 2 + 4 + 4.
constexpr std::size_t kPackedClassHead = 14;
// Outer id 4, outer version 4 and sub id 2.
constexpr std::size_t kPackedCollectionIds = 10;
// The class head and a 2-byte field count.
constexpr std::size_t kPackedRecordHead = 16;

bool isArrayKind(std::int32_t code) {
  return code == kArray || code == kSarray;
}

bool isListCollection(std::int32_t kind) {
  return kind == kNestedTable || kind == kVarray;
}

Error unsupportedCollection(std::int32_t kind) {
  return errors::RUZE_UNSUPPORTED_TYPE.raise(fmt::format("\tcollection kind {}", kind));
}

// Name (a 2-byte length read as signed, then the bytes), schema id, package id, object id and
// object version: the head every composite kind starts with.
Status readHead(ByteCursor& cursor, TypeDescriptor& type, std::string_view charset,
                protocol::CharsetCodec& codec) {
  VARN_ASSIGN_OR_RETURN(std::int16_t nameLength, cursor.read<std::int16_t>());
  // Refused before the cast to size_t, which would turn -1 into a huge length.
  if (nameLength < 0) {
    return errors::RUZE_MSG_CHECK_ERROR.raise(fmt::format("\ttype name length {}", nameLength));
  }
  VARN_ASSIGN_OR_RETURN(auto name, cursor.take(static_cast<std::size_t>(nameLength)));
  // The undecoded bytes are kept because packName sends them back as they came, with no second
  // conversion.
  type.sqlName.wireName.assign(name.begin(), name.end());
  VARN_ASSIGN_OR_RETURN(
      std::string_view text,
      codec.decode(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()),
                   charset));
  type.sqlName.name = std::string(text);
  VARN_ASSIGN_OR_RETURN(type.sqlName.schId, cursor.read<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(type.sqlName.packId, cursor.read<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(type.objId, cursor.read<std::int32_t>());
  VARN_ASSIGN_OR_RETURN(type.objVersion, cursor.read<std::int32_t>());
  return okStatus();
}

void packName(const TypeDescriptor& type, Bytes& out) {
  appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(type.sqlName.wireName.size()));
  out.insert(out.end(), type.sqlName.wireName.begin(), type.sqlName.wireName.end());
}

}  // namespace

Column TypeDescriptor::memberColumn() const {
  Column column;
  column.colType = colType;
  column.prec = prec;
  column.scale = scale;
  return column;
}

Result<std::shared_ptr<const TypeDescriptor>> TypeDescriptor::unpack(
    ByteCursor& cursor, std::string_view charset, protocol::CharsetCodec& codec) {
  return unpackAt(cursor, charset, codec, 0);
}

Result<std::shared_ptr<const TypeDescriptor>> TypeDescriptor::unpackAt(
    ByteCursor& cursor, std::string_view charset, protocol::CharsetCodec& codec, int depth) {
  // The root is depth 0, so a descriptor at depth 64 still passes and one at 65 fails.
  if (depth > kMaxTypeDepth) {
    return errors::RUZE_MSG_CHECK_ERROR.raise(
        fmt::format("\ttype descriptor nested deeper than {} levels", kMaxTypeDepth));
  }
  auto type = std::make_shared<TypeDescriptor>();
  VARN_ASSIGN_OR_RETURN(type->colType, cursor.read<std::int32_t>());
  auto nested = [&]() { return unpackAt(cursor, charset, codec, depth + 1); };
  auto readMembers = [&]() -> Status {
    VARN_ASSIGN_OR_RETURN(std::uint16_t count, cursor.read<std::uint16_t>());
    type->size = count;
    // With 120 bytes left, a stated count of 65535 reserves 10 slots, not 65535; the reads in the
    // loop then fail when the bytes run out.
    type->fieldsObj.reserve(std::min<std::size_t>(count, cursor.remaining() / kMinDescriptorBytes));
    for (std::uint16_t i = 0; i < count; ++i) {
      VARN_ASSIGN_OR_RETURN(auto member, nested());
      type->fieldsObj.push_back(std::move(member));
    }
    return okStatus();
  };
  switch (type->colType) {
    case kArray:
    case kSarray: {
      VARN_TRY(readHead(cursor, *type, charset, codec));
      VARN_ASSIGN_OR_RETURN(std::int32_t length, cursor.read<std::int32_t>());
      // The length is read for both kinds to keep the cursor in step, but an ARRAY's is dropped,
      // so it cannot make two signatures of the same type differ.
      type->length = type->colType == kArray ? 0 : length;
      VARN_ASSIGN_OR_RETURN(type->arrObj, nested());
      break;
    }
    case kClass: {
      VARN_TRY(readHead(cursor, *type, charset, codec));
      // One type code covers two wire shapes, and the object id tells them apart: attributes
      // follow for an ordinary class, collection fields for id 4.
      if (type->objId != kCollectionObjectId) {
        VARN_TRY(readMembers());
        break;
      }
      VARN_ASSIGN_OR_RETURN(type->outerId, cursor.read<std::int32_t>());
      VARN_ASSIGN_OR_RETURN(type->outerVer, cursor.read<std::int32_t>());
      VARN_ASSIGN_OR_RETURN(type->subId, cursor.read<std::uint16_t>());
      VARN_ASSIGN_OR_RETURN(type->cltnType, cursor.read<std::uint16_t>());
      if (type->cltnType == kUnsupportedCollection) return unsupportedCollection(type->cltnType);
      // Other kinds are read without a maximum count or an element type, so arrObj stays null for
      // them.
      if (isListCollection(type->cltnType)) {
        VARN_ASSIGN_OR_RETURN(type->maxCnt, cursor.read<std::int32_t>());
        VARN_ASSIGN_OR_RETURN(type->arrObj, nested());
      }
      break;
    }
    case kRecord:
      VARN_TRY(readHead(cursor, *type, charset, codec));
      VARN_TRY(readMembers());
      break;
    default: {
      VARN_ASSIGN_OR_RETURN(type->prec, cursor.read<std::int32_t>());
      VARN_ASSIGN_OR_RETURN(type->scale, cursor.read<std::int32_t>());
      break;
    }
  }
  return std::shared_ptr<const TypeDescriptor>(std::move(type));
}

// A class is sent by name and ids alone, without attributes or element type; arrays and records
// recurse. What is appended here must match packSize byte for byte.
void TypeDescriptor::pack(Bytes& out) const {
  appendLittleEndian<std::int32_t>(out, colType);
  if (isArrayKind(colType)) {
    packName(*this, out);
    appendLittleEndian<std::int32_t>(out, objId);
    appendLittleEndian<std::int32_t>(out, objVersion);
    appendLittleEndian<std::int32_t>(out, length);
    if (arrObj) arrObj->pack(out);
  } else if (colType == kClass) {
    packName(*this, out);
    appendLittleEndian<std::int32_t>(out, objId);
    appendLittleEndian<std::int32_t>(out, objVersion);
    if (objId == kCollectionObjectId) {
      appendLittleEndian<std::int32_t>(out, outerId);
      appendLittleEndian<std::int32_t>(out, outerVer);
      appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(subId));
    }
  } else if (colType == kRecord) {
    packName(*this, out);
    appendLittleEndian<std::int32_t>(out, objId);
    appendLittleEndian<std::int32_t>(out, objVersion);
    appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(fieldsObj.size()));
    for (const auto& field : fieldsObj) field->pack(out);
  } else {
    appendLittleEndian<std::int32_t>(out, prec);
    appendLittleEndian<std::int32_t>(out, scale);
  }
}

// A record with a 5-byte name and two plain fields gives 16 + 5 + 2 * 12 = 45, as pack writes: 4 +
// 2 + 5 + 4 + 4 + 2 + 24.
std::size_t TypeDescriptor::packSize() const {
  const std::size_t name = sqlName.wireName.size();
  if (isArrayKind(colType)) return kPackedArrayHead + name + (arrObj ? arrObj->packSize() : 0);
  if (colType == kClass) {
    return kPackedClassHead + name + (objId == kCollectionObjectId ? kPackedCollectionIds : 0);
  }
  if (colType == kRecord) {
    std::size_t total = kPackedRecordHead + name;
    for (const auto& field : fieldsObj) total += field->packSize();
    return total;
  }
  return kPackedPlain;
}

Result<Bytes> TypeDescriptor::checkDescriptor() const {
  Bytes out;
  VARN_TRY(appendCheckDescriptor(out));
  return out;
}

// Names, ids and versions do not enter the signature, so two types of the same structure sign
// alike. Bytes already appended stay in out when a nested type fails, which checkDescriptor
// handles by discarding its buffer.
Status TypeDescriptor::appendCheckDescriptor(Bytes& out) const {
  auto members = [&]() -> Status {
    appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(fieldsObj.size()));
    for (const auto& field : fieldsObj) VARN_TRY(field->appendCheckDescriptor(out));
    return okStatus();
  };
  if (isArrayKind(colType)) {
    // Both array kinds sign as ARRAY; an ARRAY's declared length is 0.
    appendLittleEndian<std::uint16_t>(out, kArray);
    appendLittleEndian<std::int32_t>(out, length);
    if (arrObj) VARN_TRY(arrObj->appendCheckDescriptor(out));
    return okStatus();
  }
  if (colType == kClass) {
    appendLittleEndian<std::uint16_t>(out, kClass);
    // Without this byte a collection's kind could look like a class's attribute count, both being
    // 16 bits.
    out.push_back(isCollection() ? 1 : 0);
    if (!isCollection()) return members();
    if (cltnType == kUnsupportedCollection) return unsupportedCollection(cltnType);
    appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(cltnType));
    appendLittleEndian<std::int32_t>(out, maxCnt);
    if (isListCollection(cltnType) && arrObj) VARN_TRY(arrObj->appendCheckDescriptor(out));
    return okStatus();
  }
  if (colType == kRecord) {
    appendLittleEndian<std::uint16_t>(out, kRecord);
    return members();
  }
  const bool blob = colType == kBlob;
  appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(colType));
  // A plain member takes 6 bytes, and each number keeps its low 16 bits: -1 is written as FF FF. A
  // BLOB's precision and scale are zeroed, so differing values there do not change the signature.
  appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(blob ? 0 : prec));
  appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(blob ? 0 : scale));
  return okStatus();
}

}  // namespace varn::types
