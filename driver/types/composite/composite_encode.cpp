/*
 * Turns array and structure values into wire bytes in two stages. bindArray and bindStruct first
 * match the elements to a type descriptor and encode each one into a Member, recursing into nested
 * arrays and structures and building a new CompositeData. fromArray and fromStruct then write that
 * bound value in the layout the column type asks for, or as an object image for a BLOB column.
 * Binding has to come first, because the layout functions read the type and members it fills in.
 * The layouts nest through appendMember, which calls back into them for composite members.
 */
#include "driver/types/composite/composite_encode.h"

#include <fmt/format.h>

#include <limits>
#include <variant>

#include "driver/errors.h"
#include "driver/types/bind_value.h"
#include "driver/types/composite/object_image.h"
#include "driver/types/type_codes.h"
#include "varn/lob.h"

namespace varn::types {
namespace {

using protocol::appendLittleEndian;

// The second byte of a member's head; the decoder tests its lowest bit to tell a value from NULL.
constexpr std::uint8_t kHasValue = 1;
// Plain members carry a 2-byte length, whose top values are markers.
constexpr std::size_t kMaxPlainMember = 0xFFFD;
// Five 4-byte numbers: total length, item count, item size, object count, string count. The head
// sizes enter the stated total, so each must change together with the function that writes that
// head.
constexpr std::size_t kArrayHead = 20;
// Total length and item count, 4 bytes each.
constexpr std::size_t kFixedArrayHead = 8;
// Mark 1, total length 4, kind 2, element type code 2, item count 4: 13 bytes.
constexpr std::size_t kCollectionHead = 13;
// Mark 1 and total length 4.
constexpr std::size_t kObjectHead = 5;
constexpr std::size_t kRecordHead = 4;

Error conversion(const std::string& what) {
  return errors::RUZE_DATA_CONVERTION_ERROR.raise("\t" + what);
}

bool isCompositeCode(std::int32_t code) {
  return code == kArray || code == kSarray || code == kClass || code == kRecord;
}

// Merges several lambdas into one callable, so that std::visit selects the branch by ordinary
// overload resolution on the alternative's type.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the compiler deduce the lambda types, which cannot be written out by name.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// A driver value carried as an argument (a narrow integer, a decimal, an interval, ...).
Result<EncodedValue> fromBindValue(const BindValue& value, const Column& column,
                                   EncodeSession session) {
  // The last, generic branch takes the alternatives without a branch of their own and widens them
  // to 64 bits. An exact match wins over it, which is why bool and the floating types are listed:
  // otherwise they would be sent as integers.
  return std::visit(
      Overloaded{
          [&](std::monostate) -> Result<EncodedValue> { return EncodedValue{}; },
          [&](bool v) { return fromBool(v, column, session); },
          [&](float v) { return fromFloat64(v, column, session); },
          [&](double v) { return fromFloat64(v, column, session); },
          [&](const std::string& v) { return fromString(v, column, session); },
          [&](const std::vector<std::uint8_t>& v) { return fromBytes(v, column, session); },
          [&](const ClientTime& v) { return fromTime(v, column, session); },
          [&](const VarnTimestamp& v) { return fromTime(v.toTime(), column, session); },
          [&](const VarnDecimal& v) { return fromDecimal(v, column, session); },
          [&](const VarnIntervalYM& v) { return fromInterval(v, column, session); },
          [&](const VarnIntervalDT& v) { return fromInterval(v, column, session); },
          [&](const std::shared_ptr<const sql::DriverValue>& v) -> Result<EncodedValue> {
            // A driver value inside an argument is refused rather than unwrapped a second time.
            return errors::RUZE_UNSUPPORTED_TYPE.raise("\tmember value of type " +
                                                       (v ? v->typeName() : "NULL"));
          },
          [&](auto v) { return fromInt64(static_cast<std::int64_t>(v), column, session); },
      },
      value);
}

// A plain member's wire form, by the encoders of parameters.
Result<EncodedValue> plainMember(const sql::Value& value, const Column& column,
                                 EncodeSession session) {
  return std::visit(
      Overloaded{
          [&](std::monostate) -> Result<EncodedValue> { return EncodedValue{}; },
          [&](bool v) { return fromBool(v, column, session); },
          [&](std::int64_t v) { return fromInt64(v, column, session); },
          [&](std::uint64_t v) -> Result<EncodedValue> {
            // Values up to 9223372036854775807 fit a signed 64-bit integer. One more would turn
            // negative in the cast, so from 9223372036854775808 on the value travels as a decimal.
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
              return fromInt64(static_cast<std::int64_t>(v), column, session);
            }
            // mpz_class is built from an unsigned long here; where that type has 32 bits the cast
            // would drop the upper half, so such a build is stopped.
            static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
            VARN_ASSIGN_OR_RETURN(
                VarnDecimal decimal,
                VarnDecimal::fromBigInt(mpz_class(static_cast<unsigned long>(v))));
            return fromDecimal(decimal, column, session);
          },
          [&](double v) { return fromFloat64(v, column, session); },
          [&](const std::string& v) { return fromString(v, column, session); },
          [&](const sql::Bytes& v) { return fromBytes(v, column, session); },
          [&](const sql::Time& v) { return fromTime(v, column, session); },
          [&](const std::shared_ptr<const sql::DriverValue>& v) -> Result<EncodedValue> {
            // A dynamic_cast of a null pointer yields null, so an empty driver value passes the
            // three tests and ends in the error below, named NULL.
            if (const auto* argument = dynamic_cast<const VarnArgument*>(v.get())) {
              return fromBindValue(argument->value(), column, session);
            }
            // Reached when the member's type is not itself a large object, since toMember sends
            // those to largeMember. The content is taken as it stands, without the conversion to
            // the column that fromBytes makes.
            if (const auto* blob = dynamic_cast<const VarnBlob*>(v.get())) {
              VARN_ASSIGN_OR_RETURN(Bytes bytes, blob->bytes());
              return EncodedValue{std::move(bytes), false, nullptr};
            }
            if (const auto* clob = dynamic_cast<const VarnClob*>(v.get())) {
              // The text then converts to the member's type as any string would.
              VARN_ASSIGN_OR_RETURN(std::string text, clob->string());
              return fromString(text, column, session);
            }
            return errors::RUZE_UNSUPPORTED_TYPE.raise("\tmember value of type " +
                                                       (v ? v->typeName() : "NULL"));
          },
      },
      value.storage());
}

// The bytes a large-object member carries: a BLOB's content, a CLOB's text in the session
// character set.
Result<Bytes> largeMember(const sql::Value& value, std::int32_t code, EncodeSession session) {
  const auto* driverValue = value.get<std::shared_ptr<const sql::DriverValue>>();
  // Null both when the value holds no driver value and when it holds an empty one; the casts below
  // then fail and the plain alternatives are tried.
  const sql::DriverValue* held = driverValue != nullptr ? driverValue->get() : nullptr;
  if (code == kBlob) {
    if (const auto* blob = dynamic_cast<const VarnBlob*>(held)) return blob->bytes();
    if (const auto* bytes = value.get<sql::Bytes>()) return *bytes;
    return conversion("a BLOB member needs a VarnBlob or bytes, not " + value.typeName());
  }
  std::string text;
  if (const auto* clob = dynamic_cast<const VarnClob*>(held)) {
    VARN_ASSIGN_OR_RETURN(text, clob->string());
  } else if (const auto* plain = value.get<std::string>()) {
    text = *plain;
  } else {
    return conversion("a CLOB member needs a VarnClob or text, not " + value.typeName());
  }
  // The member's length is later taken from these encoded bytes, not from the characters: in UTF-8
  // a single "é" counts as 2.
  VARN_ASSIGN_OR_RETURN(std::string_view encoded,
                        session.codec.encode(text, session.settings.charset));
  return Bytes(encoded.begin(), encoded.end());
}

// Converts one element to the type of its place, testing from the general to the specific: NULL,
// nested array, nested structure, large object, plain value. Nested values go back through
// bindArray or bindStruct, which also refuse a type that does not fit, such as an array for a
// RECORD member.
Result<Member> toMember(const sql::Value& element,
                        const std::shared_ptr<const TypeDescriptor>& memberType,
                        EncodeSession session) {
  // Tested before the type is looked at, so NULL is accepted for composite members too.
  if (element.isNull()) return Member{};
  if (const VarnArray* array = arrayIn(element)) {
    // An array that is not valid counts as NULL, so the layout functions need not handle one
    // later. Structures follow the same rule.
    if (!array->valid()) return Member{};
    VARN_ASSIGN_OR_RETURN(auto bound, bindArray(*array->data(), memberType, session));
    // No encoded bytes are stored: appendMember writes the nested layout from the bound value.
    return Member{arrayValue(std::move(bound)), {}};
  }
  if (const VarnStruct* structure = structIn(element)) {
    if (!structure->valid()) return Member{};
    VARN_ASSIGN_OR_RETURN(auto bound, bindStruct(*structure->data(), memberType, session));
    return Member{structValue(std::move(bound)), {}};
  }
  const std::int32_t code = memberType->colType;
  // Arrays and structures have returned by now, so what is left is a single value, which a
  // composite type cannot take.
  if (isCompositeCode(code)) {
    return conversion(fmt::format("a member of type {} needs a VarnArray or VarnStruct, not {}",
                                  code, element.typeName()));
  }
  if (code == kBlob || code == kClob) {
    VARN_ASSIGN_OR_RETURN(Bytes bytes, largeMember(element, code, session));
    return Member{element, std::move(bytes)};
  }
  VARN_ASSIGN_OR_RETURN(EncodedValue encoded,
                        plainMember(element, memberType->memberColumn(), session));
  // An element that is not NULL itself can still encode to NULL, for example an argument that
  // holds nothing. This must precede the access to the bytes below.
  if (encoded.isNull()) return Member{};
  // A member is written inline between its neighbours, so an encoding meant to travel outside the
  // row has no place here.
  if (encoded.offRow) return conversion("a member too long to travel inside its value");
  return Member{element, std::move(*encoded.bytes)};
}

// The elements a value is bound from: a value read from the server gives its members back.
std::vector<sql::Value> elementsOf(const CompositeData& value) {
  // An unbound value has elements, a bound one has members. From the members the values alone are
  // taken; their old encoded bytes are left behind because the new type may need another form.
  if (!value.bound()) return value.elements;
  std::vector<sql::Value> values;
  values.reserve(value.members.size());
  for (const Member& member : value.members) values.push_back(member.value);
  return values;
}

// Starts the result with the name and the new type but no members, which the caller adds. Array
// offsets are not copied here either; bindArray does that itself.
std::shared_ptr<CompositeData> boundCopy(const CompositeData& value,
                                         std::shared_ptr<const TypeDescriptor> type) {
  auto bound = std::make_shared<CompositeData>();
  bound->typeName = value.typeName;
  bound->valid = true;
  bound->type = std::move(type);
  return bound;
}

// The layouts append to `out`; each writes its members first, then its head in front of them.
Status appendArrayLayout(Bytes& out, const CompositeData& value, EncodeSession session);
// Declared ahead because appendMember calls these layouts and they return to it through itemBytes
// or fieldBytes.
Status appendFixedArrayLayout(Bytes& out, const CompositeData& value, EncodeSession session);
Status appendCollectionLayout(Bytes& out, const CompositeData& value, EncodeSession session);
Status appendObjectLayout(Bytes& out, const CompositeData& value, EncodeSession session);
Status appendRecordLayout(Bytes& out, const CompositeData& value, EncodeSession session);

// Writes the 2-byte head, zero and flag, and then a body whose shape depends on the type. A
// failure can leave part of a member in the buffer, so callers must discard it on error, as the
// functions here do.
Status appendMember(Bytes& out, const Member& member, const TypeDescriptor& type,
                    EncodeSession session) {
  if (member.value.isNull()) {
    // The head alone is the whole NULL member, whatever its type.
    out.insert(out.end(), {0, 0});
    return okStatus();
  }
  const std::int32_t code = type.colType;
  // A boolean ends with its head: no length follows, and the decoder expects none.
  if (code == kBoolean) {
    // The flag byte is the value itself.
    out.insert(out.end(), {0, member.encoded.empty() ? std::uint8_t{0} : member.encoded[0]});
    return okStatus();
  }
  out.insert(out.end(), {0, kHasValue});
  if (code == kBlob || code == kClob) {
    // The length field is a signed 32-bit number.
    if (member.encoded.size() > std::numeric_limits<std::int32_t>::max()) {
      return errors::RUZE_DATA_TOO_LONG.raise("\tlarge-object member");
    }
    appendLittleEndian<std::int32_t>(out, static_cast<std::int32_t>(member.encoded.size()));
    out.insert(out.end(), member.encoded.begin(), member.encoded.end());
    return okStatus();
  }
  if (!isCompositeCode(code)) {
    // 65533 bytes still pass; 65534 would be written as 0xFFFE, which the decoder reads as NULL.
    if (member.encoded.size() > kMaxPlainMember) {
      return errors::RUZE_DATA_TOO_LONG.raise(fmt::format("\ta member of {} bytes, at most {}",
                                                          member.encoded.size(), kMaxPlainMember));
    }
    appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(member.encoded.size()));
    out.insert(out.end(), member.encoded.begin(), member.encoded.end());
    return okStatus();
  }
  // One of the two is set for a composite member. Their data can be dereferenced because toMember
  // has already turned invalid values into NULL.
  const VarnArray* array = arrayIn(member.value);
  const VarnStruct* structure = structIn(member.value);
  switch (code) {
    case kArray:
      if (array) return appendArrayLayout(out, *array->data(), session);
      break;
    case kSarray:
      if (array) return appendFixedArrayLayout(out, *array->data(), session);
      break;
    case kRecord:
      if (structure) return appendRecordLayout(out, *structure->data(), session);
      break;
    default:  // CLASS
      // A CLASS may be an object or a collection: a structure takes the object layout, an array
      // goes to appendArrayLayout, which switches to the collection layout if its type is one.
      if (structure) return appendObjectLayout(out, *structure->data(), session);
      if (array) return appendArrayLayout(out, *array->data(), session);
      break;
  }
  // Reached when the kind of value and the type disagree, for example a structure in an ARRAY
  // member.
  return conversion(fmt::format("a member of type {} holds a {}", code, member.value.typeName()));
}

// The members of an array, each of the element type.
Result<Bytes> itemBytes(const CompositeData& value, EncodeSession session) {
  // Written to a buffer of its own because the head, which states the total length, goes out
  // before the items.
  Bytes items;
  if (!value.members.empty() && !value.type->arrObj) {
    return errors::RUZE_INVALID_ARRAY_LEN.raise("\tthe array type has no element type");
  }
  for (const Member& member : value.members) {
    VARN_TRY(appendMember(items, member, *value.type->arrObj, session));
  }
  return items;
}

// The stated total counts the head as well: a record with 10 bytes of fields states 14.
// Subtracting the head from the limit keeps the test itself from overflowing; with a 20-byte head
// the body may have at most 2147483627 bytes.
Result<std::int32_t> layoutLength(std::size_t head, std::size_t body) {
  if (body > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - head) {
    return errors::RUZE_DATA_TOO_LONG.raise(fmt::format("\ta composite value of {} bytes", body));
  }
  return static_cast<std::int32_t>(head + body);
}

Status appendArrayLayout(Bytes& out, const CompositeData& value, EncodeSession session) {
  // Collections have a different head, so the bound type and not the caller decides between the
  // two layouts.
  if (value.type->isCollection()) return appendCollectionLayout(out, value, session);
  VARN_ASSIGN_OR_RETURN(Bytes items, itemBytes(value, session));
  const std::size_t offsets = value.objStrOffs.size();
  // The offsets count towards the head: two offsets and 6 bytes of items give 20 + 8 + 6 = 34.
  VARN_ASSIGN_OR_RETURN(std::int32_t total, layoutLength(kArrayHead + 4 * offsets, items.size()));
  appendLittleEndian<std::int32_t>(out, total);
  // The cast cannot overflow: a member takes at least 2 bytes, and the total has just been found
  // to fit.
  appendLittleEndian<std::int32_t>(out, static_cast<std::int32_t>(value.members.size()));
  appendLittleEndian<std::int32_t>(out, 0);  // item size
  appendLittleEndian<std::int32_t>(out, value.objCount);
  appendLittleEndian<std::int32_t>(out, value.strCount);
  // The decoder reads objCount + strCount offsets at this place, so these three fields must stay
  // consistent with each other.
  for (std::int32_t offset : value.objStrOffs) appendLittleEndian<std::int32_t>(out, offset);
  out.insert(out.end(), items.begin(), items.end());
  return okStatus();
}

Status appendFixedArrayLayout(Bytes& out, const CompositeData& value, EncodeSession session) {
  if (value.type->isCollection()) return appendCollectionLayout(out, value, session);
  VARN_ASSIGN_OR_RETURN(Bytes items, itemBytes(value, session));
  VARN_ASSIGN_OR_RETURN(std::int32_t total, layoutLength(kFixedArrayHead, items.size()));
  appendLittleEndian<std::int32_t>(out, total);
  // The declared length, however many items the value has.
  appendLittleEndian<std::int32_t>(out, value.type->length);
  out.insert(out.end(), items.begin(), items.end());
  return okStatus();
}

// Writes the fields in the order in which the decoder's object() and objectBody() take them. The
// total includes the mark byte in front of it.
Status appendCollectionLayout(Bytes& out, const CompositeData& value, EncodeSession session) {
  VARN_ASSIGN_OR_RETURN(Bytes items, itemBytes(value, session));
  VARN_ASSIGN_OR_RETURN(std::int32_t total, layoutLength(kCollectionHead, items.size()));
  out.push_back(0);  // an object follows, not a reference
  appendLittleEndian<std::int32_t>(out, total);
  appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(value.type->cltnType));
  // The code is 0 when the type has no element type, which happens for an empty collection; with
  // members, itemBytes has already failed.
  appendLittleEndian<std::uint16_t>(
      out, static_cast<std::uint16_t>(value.type->arrObj ? value.type->arrObj->colType : 0));
  appendLittleEndian<std::int32_t>(out, static_cast<std::int32_t>(value.members.size()));
  out.insert(out.end(), items.begin(), items.end());
  return okStatus();
}

// The attributes or fields, one per member type; a missing member is NULL.
Result<Bytes> fieldBytes(const CompositeData& value, EncodeSession session) {
  Bytes fields;
  const Member none;
  for (std::size_t i = 0; i < value.type->fieldsObj.size(); ++i) {
    // The type's fields drive the loop, since the decoder takes the count from the type: a short
    // value is filled up with NULL heads and members beyond the fields are not written.
    const Member& member = i < value.members.size() ? value.members[i] : none;
    VARN_TRY(appendMember(fields, member, *value.type->fieldsObj[i], session));
  }
  return fields;
}

Status appendObjectLayout(Bytes& out, const CompositeData& value, EncodeSession session) {
  VARN_ASSIGN_OR_RETURN(Bytes fields, fieldBytes(value, session));
  VARN_ASSIGN_OR_RETURN(std::int32_t total, layoutLength(kObjectHead, fields.size()));
  // The same mark as for a collection. References are not produced here, so an object that occurs
  // twice is written out twice.
  out.push_back(0);
  appendLittleEndian<std::int32_t>(out, total);
  out.insert(out.end(), fields.begin(), fields.end());
  return okStatus();
}

// A record has no mark byte, just the total length before its fields.
Status appendRecordLayout(Bytes& out, const CompositeData& value, EncodeSession session) {
  VARN_ASSIGN_OR_RETURN(Bytes fields, fieldBytes(value, session));
  VARN_ASSIGN_OR_RETURN(std::int32_t total, layoutLength(kRecordHead, fields.size()));
  appendLittleEndian<std::int32_t>(out, total);
  out.insert(out.end(), fields.begin(), fields.end());
  return okStatus();
}

// Wraps a finished layout as a parameter value and passes an earlier failure on unchanged.
Result<EncodedValue> inRow(Result<Bytes> bytes) {
  if (!bytes.ok()) return std::move(bytes).error();
  return EncodedValue{std::move(*bytes), false, nullptr};
}

// An object image goes as any BLOB does: in the row when short, streamed when long.
Result<EncodedValue> imageParameter(const CompositeData& bound, bool isArray, const Column& column,
                                    EncodeSession session) {
  VARN_ASSIGN_OR_RETURN(Bytes image, objectImageOf(bound, isArray, session));
  Column blob = column;
  // Cleared on a copy, so the caller's column keeps its scale.
  blob.scale = 0;
  return fromBytes(image, blob, session);
}

// Runs one of the layout functions on a fresh buffer; if it fails, the partial output is dropped
// with the buffer.
Result<Bytes> layoutOf(const CompositeData& bound,
                       Status (*append)(Bytes&, const CompositeData&, EncodeSession),
                       EncodeSession session) {
  Bytes out;
  VARN_TRY(append(out, bound, session));
  return out;
}

}  // namespace

Result<std::shared_ptr<const CompositeData>> bindArray(const CompositeData& value,
                                                       std::shared_ptr<const TypeDescriptor> type,
                                                       EncodeSession session) {
  if (!type) return errors::RUZE_INVALID_PARAMETER_VALUE.raise("\tno array type");
  if (type->colType != kArray && type->colType != kSarray && type->colType != kClass) {
    return conversion(fmt::format("an array for a value of type {}", type->colType));
  }
  const std::vector<sql::Value> elements = elementsOf(value);
  auto bound = boundCopy(value, type);
  // Offsets exist for a value that was bound or read before; they are taken over as they are, not
  // recomputed.
  if (value.bound()) {
    bound->objCount = value.objCount;
    bound->strCount = value.strCount;
    bound->objStrOffs = value.objStrOffs;
  }
  // An empty array is complete at this point, so it binds even to a type without an element type.
  if (elements.empty()) return std::shared_ptr<const CompositeData>(std::move(bound));
  if (!type->arrObj) return errors::RUZE_INVALID_ARRAY_LEN.raise("\tno element type");
  // The declared length is an upper limit: for a length of 3, two elements pass and four fail.
  if (type->colType == kSarray && elements.size() > static_cast<std::size_t>(type->length)) {
    return errors::RUZE_INVALID_ARRAY_LEN.raise(
        fmt::format("\t{} elements, at most {}", elements.size(), type->length));
  }
  bound->members.reserve(elements.size());
  for (const sql::Value& element : elements) {
    // The first element that cannot be converted fails the whole array.
    VARN_ASSIGN_OR_RETURN(Member member, toMember(element, type->arrObj, session));
    bound->members.push_back(std::move(member));
  }
  return std::shared_ptr<const CompositeData>(std::move(bound));
}

Result<std::shared_ptr<const CompositeData>> bindStruct(const CompositeData& value,
                                                        std::shared_ptr<const TypeDescriptor> type,
                                                        EncodeSession session) {
  if (!type) return errors::RUZE_INVALID_PARAMETER_VALUE.raise("\tno structure type");
  if (type->colType != kClass && type->colType != kRecord) {
    return conversion(fmt::format("a structure for a value of type {}", type->colType));
  }
  const std::vector<sql::Value> elements = elementsOf(value);
  const std::size_t attributes = type->fieldsObj.size();
  // For three attributes, two elements fail, while none at all is allowed and leaves every
  // attribute NULL.
  if (!elements.empty() && elements.size() != attributes && !type->isCollection()) {
    return errors::RUZE_STRUCT_MEM_NOT_MATCH.raise(
        fmt::format("\t{} elements for {} attributes", elements.size(), attributes));
  }
  auto bound = boundCopy(value, type);
  // Creates a NULL member for each attribute first, so those the loop does not reach stay NULL.
  bound->members.resize(attributes);
  for (std::size_t i = 0; i < attributes && i < elements.size(); ++i) {
    VARN_ASSIGN_OR_RETURN(bound->members[i], toMember(elements[i], type->fieldsObj[i], session));
  }
  return std::shared_ptr<const CompositeData>(std::move(bound));
}

// The column's type picks the layout function, while the contents come from the type the value was
// bound to.
Result<EncodedValue> fromArray(const CompositeData& bound, const Column& column,
                               EncodeSession session) {
  switch (column.colType) {
    case kBlob:
      return imageParameter(bound, true, column, session);
    case kArray:
    case kClass:
      // Serves both cases, because appendArrayLayout itself turns to the collection layout when
      // the bound type is a collection.
      return inRow(layoutOf(bound, appendArrayLayout, session));
    case kSarray:
      return inRow(layoutOf(bound, appendFixedArrayLayout, session));
    default:
      return conversion(fmt::format("a VarnArray for a parameter of type {}", column.colType));
  }
}

Result<EncodedValue> fromStruct(const CompositeData& bound, const Column& column,
                                EncodeSession session) {
  switch (column.colType) {
    case kBlob:
      return imageParameter(bound, false, column, session);
    case kClass:
      return inRow(layoutOf(bound, appendObjectLayout, session));
    case kRecord:
      return inRow(layoutOf(bound, appendRecordLayout, session));
    default:
      return conversion(fmt::format("a VarnStruct for a parameter of type {}", column.colType));
  }
}

// Chooses the layout by the bound type, since the column here is just a BLOB. The flag tells
// whether the caller had an array or a structure, which a CLASS type alone does not settle.
Result<Bytes> objectImageOf(const CompositeData& bound, bool isArray, EncodeSession session) {
  const std::int32_t code = bound.type->colType;
  Bytes layout;
  if (isArray) {
    if (code == kRecord) return conversion("an object image of a record type from a VarnArray");
    if (code == kSarray) {
      VARN_TRY(appendFixedArrayLayout(layout, bound, session));
    } else if (code == kArray || code == kClass) {
      VARN_TRY(appendArrayLayout(layout, bound, session));
    }
  } else {
    if (code == kArray || code == kSarray) {
      return conversion("an object image of an array type from a VarnStruct");
    }
    if (code == kClass) VARN_TRY(appendObjectLayout(layout, bound, session));
    if (code == kRecord) VARN_TRY(appendRecordLayout(layout, bound, session));
  }
  // The image is built from the type and the finished layout; decodeObjectImage finds that layout
  // again behind the image's head.
  return makeObjectImage(*bound.type, layout);
}

}  // namespace varn::types
