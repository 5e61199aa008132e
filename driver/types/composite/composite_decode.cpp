/*
 * Turns the wire bytes of an array, record, object or collection into a sql::Value by recursive
 * descent. One Decoder moves a single cursor forward through the buffer: value() picks the layout
 * from the type descriptor, the layout readers call member() for their elements, and member()
 * calls value() again when an element is itself composite. The order of the reads is therefore the
 * format, and moving one shifts what follows it. Objects met on the way are collected so that
 * later references resolve by number. An object image takes the same path once its head is passed.
 */
#include "driver/types/composite/composite_decode.h"

#include <fmt/format.h>

#include <variant>

#include "driver/errors.h"
#include "driver/types/bind_value.h"
#include "driver/types/composite/object_image.h"
#include "driver/types/decoded_to_sql.h"
#include "driver/types/type_codes.h"
#include "varn/lob.h"

namespace varn::types {
namespace {

// Stands where a plain member's 2-byte length would be, so a member whose flag says it has a value
// can still be NULL.
constexpr std::uint16_t kNullMember = 0xFFFE;
constexpr std::uint8_t kReference = 1;
// The least bytes a member takes: its head.
constexpr std::size_t kMinMemberBytes = 2;

Error conversion(const std::string& what) {
  return errors::RUZE_DATA_CONVERTION_ERROR.raise("\t" + what);
}

Error malformed(const std::string& what) {
  return errors::RUZE_MSG_CHECK_ERROR.raise("\t" + what);
}

// The state of one top-level decode: the cursor and the objects read so far, which later
// references name by number.
class Decoder {
 public:
  Decoder(ValueBytes bytes, DecodeSession session) : cursor_(bytes), session_(session) {}

  // Entry point and recursion point at once. The type is dereferenced unchecked: decodeComposite
  // refuses a null one at the top, and member() has already used the type it passes on.
  Result<sql::Value> value(const std::shared_ptr<const TypeDescriptor>& type) {
    switch (type->colType) {
      case kArray:
        return array(type);
      case kSarray:
        return fixedArray(type);
      case kClass:
        return object(type);
      case kRecord:
        return record(type);
      default:
        return conversion(fmt::format("a composite value of type {}", type->colType));
    }
  }

 private:
  Result<Member> member(const std::shared_ptr<const TypeDescriptor>& type) {
    VARN_ASSIGN_OR_RETURN(auto head, cursor_.take(2));
    const std::uint8_t flag = head[1];
    const std::int32_t code = type->colType;
    // Must come before the NULL test: a boolean's flag byte is its value, so 0 means false here,
    // and no length or body follows.
    if (code == kBoolean) return Member{sql::Value(flag != 0), {flag}};
    if ((flag & 1) == 0) return Member{};
    switch (code) {
      case kBlob:
      case kClob: {
        // Large objects carry a 4-byte length where plain members carry 2 bytes.
        VARN_ASSIGN_OR_RETURN(std::uint32_t length, cursor_.read<std::uint32_t>());
        VARN_ASSIGN_OR_RETURN(auto bytes, cursor_.take(length));
        Bytes data(bytes.begin(), bytes.end());
        if (code == kBlob) return Member{VarnBlob(data).value(), std::move(data)};
        // The text is decoded from the session character set, while the member keeps the undecoded
        // bytes beside it.
        VARN_ASSIGN_OR_RETURN(
            std::string_view text,
            session_.codec.decode(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                session_.settings.charset));
        return Member{VarnClob(std::string(text)).value(), std::move(data)};
      }
      case kArray:
      case kSarray:
      case kClass:
      case kRecord: {
        // The nested layout starts right after the head and has no separate encoded bytes; the
        // encoder rebuilds them from the nested members.
        VARN_ASSIGN_OR_RETURN(sql::Value nested, value(type));
        return Member{std::move(nested), {}};
      }
      default:
        break;
    }
    // A plain member with a stated length of 3 takes 2 + 2 + 3 = 7 bytes: head, length, body.
    VARN_ASSIGN_OR_RETURN(std::uint16_t length, cursor_.read<std::uint16_t>());
    if (length == kNullMember) return Member{};
    VARN_ASSIGN_OR_RETURN(auto bytes, cursor_.take(length));
    VARN_ASSIGN_OR_RETURN(DecodedValue decoded, toObject(bytes, type->memberColumn(), session_));
    return Member{toSqlValue(std::move(decoded), [](auto&& v) { return argument(std::move(v)); }),
                  Bytes(bytes.begin(), bytes.end())};
  }

  // A count from the wire, before anything is reserved for it: every member takes bytes.
  Result<std::size_t> count(std::int32_t stated, std::size_t bytesEach, const char* what) {
    // Dividing the remaining bytes avoids the overflow a multiplication could cause. With 11 bytes
    // left and 2 bytes each, 5 items pass and 6 fail, so a huge count in a short value fails
    // before it can reserve memory.
    if (stated < 0 || static_cast<std::size_t>(stated) > cursor_.remaining() / bytesEach) {
      return malformed(fmt::format("{} {} with {} bytes left", stated, what, cursor_.remaining()));
    }
    return static_cast<std::size_t>(stated);
  }

  Result<std::shared_ptr<CompositeData>> items(const std::shared_ptr<const TypeDescriptor>& type,
                                               std::int32_t stated) {
    auto data = std::make_shared<CompositeData>();
    data->type = type;
    VARN_ASSIGN_OR_RETURN(std::size_t n, count(stated, kMinMemberBytes, "items"));
    // An empty array is accepted without an element type; with items, member() would dereference
    // the missing one.
    if (n > 0 && !type->arrObj) return malformed("items of a type without element type");
    data->members.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      VARN_ASSIGN_OR_RETURN(Member item, member(type->arrObj));
      data->members.push_back(std::move(item));
    }
    return data;
  }

  // The wire states no field count: the type decides how many members are read and in which order.
  // A NULL field still takes its 2-byte head, which keeps the next one aligned.
  Result<std::shared_ptr<CompositeData>> fields(const std::shared_ptr<const TypeDescriptor>& type) {
    auto data = std::make_shared<CompositeData>();
    data->type = type;
    data->members.reserve(type->fieldsObj.size());
    for (const auto& fieldType : type->fieldsObj) {
      VARN_ASSIGN_OR_RETURN(Member field, member(fieldType));
      data->members.push_back(std::move(field));
    }
    return data;
  }

  Result<sql::Value> array(const std::shared_ptr<const TypeDescriptor>& type) {
    VARN_TRY(cursor_.skip(4));  // total length
    VARN_ASSIGN_OR_RETURN(std::int32_t itemCount, cursor_.read<std::int32_t>());
    VARN_TRY(cursor_.skip(4));  // item size
    VARN_ASSIGN_OR_RETURN(std::int32_t objCount, cursor_.read<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(std::int32_t strCount, cursor_.read<std::int32_t>());
    if (objCount < 0 || strCount < 0) return malformed("negative object or string count");
    // Added in 64 bits because two valid counts can exceed 32: 2,000,000,000 twice gives
    // 4,000,000,000, which is refused before the cast below could wrap it.
    const std::int64_t offsets = std::int64_t{objCount} + strCount;
    if (offsets > std::int64_t{std::numeric_limits<std::int32_t>::max()}) {
      return malformed("object and string counts");
    }
    VARN_ASSIGN_OR_RETURN(
        std::size_t n, count(static_cast<std::int32_t>(offsets), 4, "object and string offsets"));
    std::vector<std::int32_t> objStrOffs;
    objStrOffs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      VARN_ASSIGN_OR_RETURN(std::int32_t offset, cursor_.read<std::int32_t>());
      objStrOffs.push_back(offset);
    }
    VARN_ASSIGN_OR_RETURN(auto data, items(type, itemCount));
    // Kept with the value so that bindArray can carry the counts and offsets over when the array
    // is sent again.
    data->objCount = objCount;
    data->strCount = strCount;
    data->objStrOffs = std::move(objStrOffs);
    return arrayValue(std::move(data));
  }

  Result<sql::Value> fixedArray(const std::shared_ptr<const TypeDescriptor>& type) {
    VARN_TRY(cursor_.skip(4));
    VARN_ASSIGN_OR_RETURN(std::int32_t itemCount, cursor_.read<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(auto data, items(type, itemCount));
    return arrayValue(std::move(data));
  }

  Result<sql::Value> record(const std::shared_ptr<const TypeDescriptor>& type) {
    VARN_TRY(cursor_.skip(4));
    VARN_ASSIGN_OR_RETURN(auto data, fields(type));
    return structValue(std::move(data));
  }

  // A mark of 1 introduces a reference; with another mark, a 4-byte length and the object's body
  // follow.
  Result<sql::Value> object(const std::shared_ptr<const TypeDescriptor>& type) {
    VARN_ASSIGN_OR_RETURN(std::uint8_t mark, cursor_.read<std::uint8_t>());
    if (mark == kReference) {
      // The object read earlier under that number; its body is not repeated.
      VARN_ASSIGN_OR_RETURN(std::int32_t number, cursor_.read<std::int32_t>());
      // With two objects recorded, numbers 0 and 1 are valid and 2 fails.
      if (number < 0 || static_cast<std::size_t>(number) >= objects_.size()) {
        return conversion(fmt::format("reference to object {} of {}", number, objects_.size()));
      }
      return objects_[static_cast<std::size_t>(number)];
    }
    VARN_TRY(cursor_.skip(4));
    const std::size_t number = objects_.size();
    // The slot is taken before the body is read, so numbers follow the order in which objects
    // begin: an outer object gets 0 and the first one nested in it 1.
    objects_.emplace_back();  // NULL while its own members are read
    VARN_ASSIGN_OR_RETURN(sql::Value read, objectBody(type));
    // Stored by index, since nested objects may have grown the vector and moved its elements.
    objects_[number] = read;
    return read;
  }

  Result<sql::Value> objectBody(const std::shared_ptr<const TypeDescriptor>& type) {
    if (!type->isCollection()) {
      VARN_ASSIGN_OR_RETURN(auto data, fields(type));
      return structValue(std::move(data));
    }
    VARN_ASSIGN_OR_RETURN(std::uint16_t kind, cursor_.read<std::uint16_t>());
    if (kind == kUnsupportedCollection) {
      return errors::RUZE_UNSUPPORTED_TYPE.raise(fmt::format("\tcollection kind {}", kind));
    }
    if (kind != kNestedTable && kind != kVarray) return sql::Value();
    // The descriptor's own element type is what items() uses, not this code.
    VARN_TRY(cursor_.skip(2));  // element type code
    VARN_ASSIGN_OR_RETURN(std::int32_t itemCount, cursor_.read<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(auto data, items(type, itemCount));
    return arrayValue(std::move(data));
  }

  ByteCursor cursor_;
  DecodeSession session_;
  // Shared by all nesting levels of one decode; a separate Decoder for a nested value would
  // restart the numbering and break references.
  std::vector<sql::Value> objects_;
};

}  // namespace

Result<sql::Value> decodeComposite(ValueBytes bytes, std::shared_ptr<const TypeDescriptor> type,
                                   DecodeSession session) {
  if (!type) return conversion("a composite value without its type descriptor");
  return Decoder(bytes, session).value(type);
}

Result<sql::Value> decodeObjectImage(ValueBytes image, std::shared_ptr<const TypeDescriptor> type,
                                     DecodeSession session) {
  // The layout inside the image is the same as in a plain value, so past the head nothing differs.
  VARN_ASSIGN_OR_RETURN(std::size_t start, objectImageLayoutStart(image));
  return decodeComposite(image.subspan(start), std::move(type), session);
}

}  // namespace varn::types
