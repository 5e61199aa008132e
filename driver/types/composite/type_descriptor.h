// The descriptor of a composite type (ARRAY, SARRAY, CLASS, RECORD): a tree down to the plain
// member types, in the three byte forms the protocol uses. The server sends it after the
// descriptors of composite columns and parameters and as the describe function's result
// (unpack); the driver packs it into execute requests after each composite parameter (pack,
// packSize); and the check descriptor, a compact signature, guards object images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/types/charset.h"
#include "driver/types/column.h"
#include "driver/types/composite/byte_cursor.h"
#include "driver/types/type_codes.h"
#include "varn/result.h"

namespace varn::types {

// A CLASS with this object id is a collection class: its instances are lists.
inline constexpr std::int32_t kCollectionObjectId = 4;
// Collection kinds: the two list kinds, and one the driver cannot read.
inline constexpr std::int32_t kNestedTable = 1;
inline constexpr std::int32_t kVarray = 2;
inline constexpr std::int32_t kUnsupportedCollection = 3;

// Nesting deeper than this is refused: every level is a recursion, and the bytes come from a peer.
inline constexpr int kMaxTypeDepth = 64;

struct SqlName {
  std::string name;                    // the type's name as the server sends it, in UTF-8
  std::vector<std::uint8_t> wireName;  // the same in the session character set, packed as is
  std::string pkgName;
  std::string schName;
  std::string fulName;  // the full name the type was described by
  std::int32_t schId = -1;
  std::int32_t packId = -1;
};

class TypeDescriptor {
 public:
  // Only the type code, precision and scale are used; for a composite type only the code.
  std::int32_t colType = 0;
  std::int32_t prec = 0;
  std::int32_t scale = 0;
  SqlName sqlName;
  std::int32_t objId = -1;
  std::int32_t objVersion = -1;
  std::int32_t outerId = 0;  // collection classes only
  std::int32_t outerVer = 0;
  std::int32_t subId = 0;  // 16 bits on the wire
  std::int32_t cltnType = 0;
  std::int32_t maxCnt = 0;
  std::int32_t length = 0;                       // declared length of an SARRAY; 0 for an ARRAY
  std::int32_t size = 0;                         // attributes of a class, fields of a record
  std::shared_ptr<const TypeDescriptor> arrObj;  // element type
  std::vector<std::shared_ptr<const TypeDescriptor>> fieldsObj;  // attribute or field types

  bool isCollection() const { return colType == kClass && objId == kCollectionObjectId; }
  // A column for the plain member decoders and encoders: code, precision and scale.
  Column memberColumn() const;

  // Reads one descriptor at the cursor, names in `charset`. Fails with RUZE_MSG_CHECK_ERROR when
  // it runs past the bytes or nests deeper than kMaxTypeDepth, with RUZE_UNSUPPORTED_TYPE for a
  // collection class of kind 3.
  static Result<std::shared_ptr<const TypeDescriptor>> unpack(ByteCursor& cursor,
                                                              std::string_view charset,
                                                              protocol::CharsetCodec& codec);

  // The packed form for an execute request, and its size, which is also the precision sent for
  // an ARRAY, SARRAY, CLASS or RECORD parameter.
  void pack(std::vector<std::uint8_t>& out) const;
  std::size_t packSize() const;

  // The check descriptor; RUZE_UNSUPPORTED_TYPE for a collection of kind 3 anywhere in the tree.
  Result<std::vector<std::uint8_t>> checkDescriptor() const;

 private:
  static Result<std::shared_ptr<const TypeDescriptor>> unpackAt(ByteCursor& cursor,
                                                                std::string_view charset,
                                                                protocol::CharsetCodec& codec,
                                                                int depth);
  Status appendCheckDescriptor(std::vector<std::uint8_t>& out) const;
};

// Describes a type by its full name ("SCHEMA.NAME"); the session asks its server.
class TypeResolver {
 public:
  virtual ~TypeResolver() = default;
  virtual Result<std::shared_ptr<const TypeDescriptor>> describe(std::string_view fullName) = 0;
};

}  // namespace varn::types
