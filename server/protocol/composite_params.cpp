/*
 * Reads the packed type descriptors sent with composite parameters and completes fixed-array
 * values. readPackedType walks a descriptor recursively, moves the buffer past it and returns the
 * outermost type's name. countFixedArrayItems steps through the packed items of an SARRAY value by
 * their sizes and writes their number into its head. Both work on client data, so each length is
 * checked against what is left and a mismatch becomes a protocol error.
 */
#include "server/protocol/composite_params.h"

#include <fmt/format.h>

#include "driver/types/composite/type_descriptor.h"
#include "driver/types/type_codes.h"
#include "driver/util/little_endian.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

using namespace ::varn::types;

// A length field with this value means null, with no bytes following.
constexpr std::uint16_t kNullMember = 0xFFFE;

Error malformed(const std::string& what) {
  return serverError(kErrProtocol, "packed type descriptor: " + what);
}

template <typename T>
Result<T> read(protocol::ByteBuffer& body) {
  auto value = body.readInt<T>();
  if (!value.ok()) return malformed("runs past the request");
  return *value;
}

// Name, object id and object version.
Result<std::string> readHead(protocol::ByteBuffer& body) {
  VARN_ASSIGN_OR_RETURN(std::uint16_t length, read<std::uint16_t>(body));
  auto name = body.readSpan(length);
  if (!name.ok()) return malformed("name runs past the request");
  std::string text(name->begin(), name->end());
  if (!body.skip(8).ok()) return malformed("runs past the request");
  return text;
}

// Names of nested types are read only to get past them; the caller receives the name of its own
// level.
Result<std::string> readPacked(protocol::ByteBuffer& body, int depth) {
  // The request decides the nesting, so without this bound a long chain of arrays could exhaust
  // the stack.
  if (depth > kMaxTypeDepth) return malformed("nested too deep");
  VARN_ASSIGN_OR_RETURN(std::int32_t code, read<std::int32_t>(body));
  switch (code) {
    case kArray:
    case kSarray: {
      VARN_ASSIGN_OR_RETURN(std::string name, readHead(body));
      VARN_TRY(read<std::int32_t>(body));  // declared length
      VARN_TRY(readPacked(body, depth + 1));
      return name;
    }
    case kClass: {
      // The head is read by hand here because readHead drops the object id, which decides whether
      // more bytes follow.
      auto head = body.readInt<std::uint16_t>();
      if (!head.ok()) return malformed("runs past the request");
      auto name = body.readSpan(*head);
      if (!name.ok()) return malformed("name runs past the request");
      std::string text(name->begin(), name->end());
      VARN_ASSIGN_OR_RETURN(std::int32_t objId, read<std::int32_t>(body));
      VARN_TRY(read<std::int32_t>(body));
      // Only this object id is followed by 10 further bytes; leaving them unread would misplace
      // the next descriptor.
      if (objId == kCollectionObjectId && !body.skip(10).ok()) {
        return malformed("runs past the request");
      }
      return text;
    }
    case kRecord: {
      VARN_ASSIGN_OR_RETURN(std::string name, readHead(body));
      VARN_ASSIGN_OR_RETURN(std::uint16_t fields, read<std::uint16_t>(body));
      // One descriptor follows per field, so each must be consumed even though its name is
      // dropped.
      for (std::uint16_t i = 0; i < fields; ++i) VARN_TRY(readPacked(body, depth + 1));
      return name;
    }
    default:
      // Other types have two more integers after the code and no name, hence the empty result.
      VARN_TRY(read<std::int32_t>(body));
      VARN_TRY(read<std::int32_t>(body));
      return std::string();
  }
}

// Bytes one member of `code` takes at `at`, its head included.
Result<std::size_t> memberSize(std::span<const std::uint8_t> layout, std::size_t at,
                               std::int32_t code) {
  auto field = [&](std::size_t offset, std::size_t width) -> Result<std::uint32_t> {
    if (at + offset + width > layout.size()) return malformed("SARRAY item runs past the value");
    return width == 2 ? protocol::loadLittleEndian<std::uint16_t>(layout.data() + at + offset)
                      : protocol::loadLittleEndian<std::uint32_t>(layout.data() + at + offset);
  };
  VARN_ASSIGN_OR_RETURN(std::uint32_t head, field(0, 2));
  // Bit 8 of the head tells whether a value follows: 0x0100 has one, 0x0000 does not.
  const bool hasValue = ((head >> 8) & 1) != 0;
  if (code == kBoolean || !hasValue) return std::size_t{2};
  switch (code) {
    case kBlob:
    case kClob: {
      VARN_ASSIGN_OR_RETURN(std::uint32_t length, field(2, 4));
      // The length covers the content only: 10 bytes of content make 2 + 4 + 10 = 16.
      return std::size_t{6} + length;
    }
    case kArray:
    case kSarray:
    case kRecord: {
      VARN_ASSIGN_OR_RETURN(std::uint32_t total, field(2, 4));
      // The total includes its own four bytes, so only the 2-byte head is added: 20 gives 22.
      return std::size_t{2} + total;
    }
    case kClass: {
      // One byte sits between head and total, and the total counts it too.
      VARN_ASSIGN_OR_RETURN(std::uint32_t total, field(3, 4));
      return std::size_t{2} + total;
    }
    default: {
      VARN_ASSIGN_OR_RETURN(std::uint32_t length, field(2, 2));
      // A length of 5 gives 2 + 2 + 5 = 9 bytes, and the null mark gives 4.
      return std::size_t{4} + (length == kNullMember ? 0 : length);
    }
  }
}

}  // namespace

Result<std::string> readPackedType(protocol::ByteBuffer& body) {
  return readPacked(body, 0);
}

Status countFixedArrayItems(std::vector<std::uint8_t>& layout, std::int32_t elementCode) {
  constexpr std::size_t kHead = 8;
  // This also guarantees that the count written at offset 4 lies inside the value.
  if (layout.size() < kHead) return malformed("SARRAY value shorter than its head");
  std::int32_t items = 0;
  // A value of 24 bytes whose items take 8 each holds (24 - 8) / 8 = 2 items; one of exactly 8
  // bytes holds none.
  for (std::size_t at = kHead; at < layout.size(); ++items) {
    VARN_ASSIGN_OR_RETURN(std::size_t size, memberSize(layout, at, elementCode));
    // A size of 0 would loop forever. Comparing with the remaining bytes avoids an overflow in at
    // + size.
    if (size == 0 || size > layout.size() - at) return malformed("SARRAY item runs past the value");
    at += size;
  }
  // Written only after the whole walk succeeds, so a malformed value is left unchanged.
  protocol::storeLittleEndian<std::int32_t>(layout.data() + 4, items);
  return okStatus();
}

}  // namespace varn::server
