// Composite type descriptors in the form the server sends them, built field by field for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/types/charset.h"
#include "driver/types/composite/type_descriptor.h"

namespace varn::types {

using Bytes = std::vector<std::uint8_t>;

// Builds a descriptor's wire form field by field, in the order the server sends it.
class Wire {
 public:
  Wire& i32(std::int32_t v) { return put(v, 4); }
  Wire& u16(std::uint16_t v) { return put(v, 2); }
  // Name, schema id, package id, object id and object version.
  Wire& head(const std::string& name, std::int32_t objId, std::int32_t objVersion = 1) {
    u16(static_cast<std::uint16_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return i32(150).i32(-1).i32(objId).i32(objVersion);
  }
  Wire& plain(std::int32_t code, std::int32_t prec, std::int32_t scale) {
    return i32(code).i32(prec).i32(scale);
  }
  Bytes bytes;

 private:
  Wire& put(std::int64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
};

inline Result<std::shared_ptr<const TypeDescriptor>> unpack(const Bytes& bytes,
                                                            std::size_t* consumed = nullptr) {
  protocol::CharsetCodec codec;
  ByteCursor cursor(bytes);
  auto type = TypeDescriptor::unpack(cursor, protocol::kUtf8, codec);
  if (consumed != nullptr) *consumed = cursor.offset();
  return type;
}

inline std::shared_ptr<const TypeDescriptor> unpackWhole(const Bytes& bytes) {
  std::size_t consumed = 0;
  auto type = unpack(bytes, &consumed);
  EXPECT_TRUE(type.ok()) << type.error().message();
  EXPECT_EQ(consumed, bytes.size());
  return type.ok() ? *type : nullptr;
}

}  // namespace varn::types
