/*
 * Implements the array and struct values as two thin wrappers over one shared, immutable
 * CompositeData block; the same helpers serve both, and just the wrapper class and the brackets of
 * the text differ. Constructors install the given block, a new one or the null block, so accessors
 * dereference the pointer unchecked. scan takes over the source's pointer and value wraps the
 * current one, so a round trip shares the block instead of copying its elements.
 */
#include "driver/observe/value_text.h"
#include "driver/types/composite/composite_data.h"
#include "varn/composite.h"
#include "varn/scan.h"

namespace varn::types {
namespace {

// One block serves as the null of both wrappers; it is built on first use and then shared, which
// its const type allows.
std::shared_ptr<const CompositeData> nullData() {
  static const auto kNull = [] {
    auto data = std::make_shared<CompositeData>();
    data->valid = false;
    return std::shared_ptr<const CompositeData>(std::move(data));
  }();
  return kNull;
}

std::shared_ptr<const CompositeData> madeOnClient(std::string typeName,
                                                  std::vector<sql::Value> elements) {
  auto data = std::make_shared<CompositeData>();
  data->typeName = std::move(typeName);
  data->elements = std::move(elements);
  return data;
}

// Bound or read: the members' values; made on the client: the elements.
std::vector<sql::Value> clientValues(const CompositeData& data) {
  if (!data.bound()) return data.elements;
  std::vector<sql::Value> values;
  values.reserve(data.members.size());
  for (const Member& member : data.members) values.push_back(member.value);
  return values;
}

std::string listText(const CompositeData& data, char open, char close) {
  std::string text(1, open);
  const std::vector<sql::Value> values = clientValues(data);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += driver::observe::valueText(values[i]);
  }
  text += close;
  return text;
}

// The pointer is borrowed from the value and lasts no longer than the object held there. Null
// means that the value holds no driver value or one of another class.
template <typename Composite>
const Composite* compositeIn(const sql::Value& value) {
  const auto* d = value.get<std::shared_ptr<const sql::DriverValue>>();
  return d != nullptr ? dynamic_cast<const Composite*>(d->get()) : nullptr;
}

template <typename Composite>
Status scanInto(std::shared_ptr<const CompositeData>& data, const sql::Value& src) {
  // Null is tested first, since a null source holds no composite and would otherwise end as an
  // unsupported scan. A refused source leaves data as it was.
  if (src.isNull()) {
    data = nullData();
    return okStatus();
  }
  if (const Composite* composite = compositeIn<Composite>(src)) {
    data = composite->data();
    return okStatus();
  }
  return unsupportedScan();
}

// An absent or invalid block becomes a plain default sql::Value, not a wrapper around it, so a
// consumer meets one form of null.
template <typename Composite>
sql::Value valueOf(std::shared_ptr<const CompositeData> data) {
  if (!data || !data->valid) return sql::Value();
  return sql::Value(
      std::shared_ptr<const sql::DriverValue>(std::make_shared<Composite>(std::move(data))));
}

}  // namespace

const VarnArray* arrayIn(const sql::Value& value) {
  return compositeIn<VarnArray>(value);
}

const VarnStruct* structIn(const sql::Value& value) {
  return compositeIn<VarnStruct>(value);
}

sql::Value arrayValue(std::shared_ptr<const CompositeData> data) {
  return valueOf<VarnArray>(std::move(data));
}

sql::Value structValue(std::shared_ptr<const CompositeData> data) {
  return valueOf<VarnStruct>(std::move(data));
}

VarnArray::VarnArray() : data_(nullData()) {}

VarnArray::VarnArray(std::string typeName, std::vector<sql::Value> elements)
    : data_(madeOnClient(std::move(typeName), std::move(elements))) {}

// The pointer is tested before it is moved, and a null one is replaced to keep data_
// dereferenceable.
VarnArray::VarnArray(std::shared_ptr<const CompositeData> data)
    : data_(data ? std::move(data) : nullData()) {}

bool VarnArray::valid() const {
  return data_->valid;
}

const std::string& VarnArray::fullTypeName() const {
  return data_->typeName;
}

std::vector<sql::Value> VarnArray::getArray() const {
  return clientValues(*data_);
}

Status VarnArray::scan(const sql::Value& src) {
  return scanInto<VarnArray>(data_, src);
}

sql::Value VarnArray::value() const {
  return arrayValue(data_);
}

std::string VarnArray::text() const {
  return listText(*data_, '[', ']');
}

VarnStruct::VarnStruct() : data_(nullData()) {}

VarnStruct::VarnStruct(std::string typeName, std::vector<sql::Value> elements)
    : data_(madeOnClient(std::move(typeName), std::move(elements))) {}

VarnStruct::VarnStruct(std::shared_ptr<const CompositeData> data)
    : data_(data ? std::move(data) : nullData()) {}

bool VarnStruct::valid() const {
  return data_->valid;
}

const std::string& VarnStruct::fullTypeName() const {
  return data_->typeName;
}

std::vector<sql::Value> VarnStruct::getAttributes() const {
  return clientValues(*data_);
}

// Accepts a struct or a null; an array is refused although both carry the same kind of block.
Status VarnStruct::scan(const sql::Value& src) {
  return scanInto<VarnStruct>(data_, src);
}

sql::Value VarnStruct::value() const {
  return structValue(data_);
}

std::string VarnStruct::text() const {
  return listText(*data_, '(', ')');
}

}  // namespace varn::types
