// What a VarnArray or VarnStruct holds: the type name and elements the application gave, and,
// once bound to its type or read from the server, the type and the members.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/types/composite/type_descriptor.h"
#include "varn/composite.h"
#include "varn/sql/value.h"

namespace varn::types {

// One item, attribute or field. A nested composite member holds a VarnArray or VarnStruct
// driver value; a plain one its client value and its wire form.
struct Member {
  sql::Value value;  // NULL for a null member
  std::vector<std::uint8_t> encoded;
};

struct CompositeData {
  std::string typeName;
  std::vector<sql::Value> elements;
  bool valid = true;
  // Set once bound or read; the members then follow the type.
  std::shared_ptr<const TypeDescriptor> type;
  std::vector<Member> members;
  // The array layout's object and string counts and offsets, carried from a read to a write.
  std::int32_t objCount = 0;
  std::int32_t strCount = 0;
  std::vector<std::int32_t> objStrOffs;

  bool bound() const { return type != nullptr; }
};

// The composite held in a value, when it holds one.
const VarnArray* arrayIn(const sql::Value& value);
const VarnStruct* structIn(const sql::Value& value);

sql::Value arrayValue(std::shared_ptr<const CompositeData> data);
sql::Value structValue(std::shared_ptr<const CompositeData> data);

}  // namespace varn::types
