// Composite values: arrays (VarnArray: the server's ARRAY and SARRAY types, and collection
// classes) and structures (VarnStruct: CLASS object types and RECORD types).
//
// An application makes one from the full name of its type ("SCHEMA.NAME") and a list of element
// values, and binds it as an argument: the driver asks the server to describe the type, converts
// the elements to it and sends the value. An element is a client value as for any argument (NULL,
// bool, integers, floats, text, bytes, times, decimals, intervals, large objects) or, for a member
// whose type is itself composite, a VarnArray or VarnStruct; a nested value's type name may be
// left empty, since its member type decides. Values read from the server (columns, output
// parameters) hold their members as client values of the same kinds.
//
// A composite value is immutable once made and may be shared between threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "varn/export.h"
#include "varn/result.h"
#include "varn/sql/args.h"
#include "varn/sql/value.h"

namespace varn::types {

struct CompositeData;

class VARN_EXPORT VarnArray final : public sql::DriverValue, public sql::Scanner {
 public:
  // NULL: not valid.
  VarnArray();
  VarnArray(std::string typeName, std::vector<sql::Value> elements);
  explicit VarnArray(std::shared_ptr<const CompositeData> data);

  bool valid() const;
  // The full name of the array type, as given; empty for a value read from the server.
  const std::string& fullTypeName() const;
  // The items as client values: a value read from the server gives what it read, one made on the
  // client its elements. Empty for an array without items.
  std::vector<sql::Value> getArray() const;
  // From a VarnArray (shared) or NULL; anything else fails with UNSUPPORTED_SCAN. An output
  // parameter can go straight into one: sql::out(&array).
  Status scan(const sql::Value& src) override;
  // The value as an argument; NULL when not valid.
  sql::Value value() const;

  std::string typeName() const override { return "VarnArray"; }
  // The items' texts, "[a, b, <nil>]".
  std::string text() const override;

  const std::shared_ptr<const CompositeData>& data() const { return data_; }

 private:
  std::shared_ptr<const CompositeData> data_;
};

class VARN_EXPORT VarnStruct final : public sql::DriverValue, public sql::Scanner {
 public:
  VarnStruct();
  VarnStruct(std::string typeName, std::vector<sql::Value> elements);
  explicit VarnStruct(std::shared_ptr<const CompositeData> data);

  bool valid() const;
  const std::string& fullTypeName() const;
  // The attributes (fields of a record) as client values, in declaration order.
  std::vector<sql::Value> getAttributes() const;
  Status scan(const sql::Value& src) override;
  sql::Value value() const;

  std::string typeName() const override { return "VarnStruct"; }
  // The attributes' texts, "(a, b, <nil>)".
  std::string text() const override;

  const std::shared_ptr<const CompositeData>& data() const { return data_; }

 private:
  std::shared_ptr<const CompositeData> data_;
};

}  // namespace varn::types

namespace varn::sql {

// Bound as themselves (BLOB, CLOB, ARRAY, CLASS); an invalid one is NULL.
template <>
struct Converter<types::VarnArray> {
  static Value toValue(const types::VarnArray& v) { return v.value(); }
};
template <>
struct Converter<types::VarnStruct> {
  static Value toValue(const types::VarnStruct& v) { return v.value(); }
};

}  // namespace varn::sql
