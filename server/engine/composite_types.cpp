/*
 * Builds a fixed set of type descriptors as little-endian bytes and serves them by name. makeTypes
 * assembles them from plain members and from descriptors made earlier in the same list, so its
 * order matters. The result is built once and shared by every caller through
 * builtinCompositeTypes. findCompositeType searches it, and the SQL routine returns the bytes it
 * finds as a blob.
 */
#include "server/engine/composite_types.h"

#include <sqlite3.h>

#include "driver/types/type_codes.h"
#include "driver/util/little_endian.h"
#include "driver/util/strings.h"
#include "server/engine/server_errors.h"

namespace varn::server {
namespace {

using Bytes = std::vector<std::uint8_t>;
using protocol::appendLittleEndian;

// The dot belongs to the prefix, so a longer name that merely starts with the same letters is not
// stripped.
constexpr std::string_view kSchema = "SYSDBA.";
constexpr std::int32_t kSchemaId = 150;
constexpr std::int32_t kNoPackage = -1;
constexpr std::int32_t kMaxLob = 2147483647;

// Descriptors in the form the server sends them.
Bytes plain(std::int32_t code, std::int32_t prec, std::int32_t scale) {
  // Three 32-bit fields, 12 bytes in all: type code, precision and scale.
  Bytes out;
  appendLittleEndian<std::int32_t>(out, code);
  appendLittleEndian<std::int32_t>(out, prec);
  appendLittleEndian<std::int32_t>(out, scale);
  return out;
}

// Code, name, schema and package ids, object id and version.
Bytes head(std::int32_t code, std::string_view name, std::int32_t objId) {
  // The name is preceded by its length in 16 bits and has no terminator. VL_POINT, with 8 letters,
  // takes 4 + 2 + 8 + 16 = 30 bytes.
  Bytes out;
  appendLittleEndian<std::int32_t>(out, code);
  appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  appendLittleEndian<std::int32_t>(out, kSchemaId);
  appendLittleEndian<std::int32_t>(out, kNoPackage);
  appendLittleEndian<std::int32_t>(out, objId);
  appendLittleEndian<std::int32_t>(out, 1);
  return out;
}

// The length and one element descriptor follow the head: VL_INT_ARRAY takes 34 + 4 + 12 = 50
// bytes. `name` is moved into the result only after `head` has copied it.
CompositeType arrayType(std::string name, std::int32_t code, std::int32_t objId,
                        std::int32_t length, const Bytes& element, std::int32_t elementCode) {
  Bytes out = head(code, name, objId);
  appendLittleEndian<std::int32_t>(out, length);
  out.insert(out.end(), element.begin(), element.end());
  return {std::move(name), code, elementCode, std::move(out)};
}

// A 16-bit member count and the members' descriptors in order follow the head; member names are
// not sent. VL_POINT takes 30 + 2 + 24 = 56 bytes. The element code stays 0.
CompositeType structType(std::string name, std::int32_t code, std::int32_t objId,
                         const std::vector<Bytes>& members) {
  Bytes out = head(code, name, objId);
  appendLittleEndian<std::uint16_t>(out, static_cast<std::uint16_t>(members.size()));
  for (const Bytes& member : members) out.insert(out.end(), member.begin(), member.end());
  return {std::move(name), code, 0, std::move(out)};
}

std::vector<CompositeType> makeTypes() {
  using namespace ::varn::types;
  const Bytes integer = plain(kInt, 4, 0);
  std::vector<CompositeType> made;
  made.push_back(arrayType("VL_INT_ARRAY", kArray, 1001, 0, integer, kInt));
  made.push_back(arrayType("VL_INT_SARRAY", kSarray, 1002, 3, integer, kInt));
  made.push_back(structType("VL_POINT", kClass, 1003, {integer, plain(kVarchar, 50, 0)}));
  made.push_back(structType(
      "VL_ITEM", kRecord, 1004,
      {plain(kBigint, 8, 0), plain(kVarchar, 40, 0), plain(kDecimal, 20, 4), plain(kDatetime, 8, 6),
       plain(kBoolean, 1, 0), plain(kClob, kMaxLob, 0), plain(kBlob, kMaxLob, 0)}));
  // Nests the whole descriptors of VL_POINT (index 2) and VL_INT_ARRAY (index 0). Adding or moving
  // a type above changes these indexes.
  made.push_back(structType("VL_SHAPE", kRecord, 1005,
                            {plain(kVarchar, 20, 0), made[2].descriptor, made[0].descriptor}));
  return made;
}

// A NULL argument becomes an empty name, which matches no type and so ends in the same error as an
// unknown one.
void describeType(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  const auto* text = sqlite3_value_text(argv[0]);
  const std::string_view name =
      text != nullptr ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
  const CompositeType* type = findCompositeType(name);
  if (type == nullptr) {
    const std::string message = "type " + std::string(name) + " does not exist";
    sqlite3_result_error(context, message.c_str(), -1);
    return;
  }
  sqlite3_result_blob(context, type->descriptor.data(), static_cast<int>(type->descriptor.size()),
                      SQLITE_TRANSIENT);
}

}  // namespace

std::span<const CompositeType> builtinCompositeTypes() {
  // Initialised once, even when several threads arrive together, and constant afterwards, so spans
  // and pointers into it stay good while the process runs.
  static const std::vector<CompositeType> types = makeTypes();
  return types;
}

// Returns null for an unknown name. "sysdba.vl_point" finds VL_POINT, while "SYSDBA." alone is not
// stripped and finds nothing; a different schema prefix stays in the name and matches nothing
// either.
const CompositeType* findCompositeType(std::string_view name) {
  if (name.size() > kSchema.size() && equalsIgnoreCase(name.substr(0, kSchema.size()), kSchema)) {
    name.remove_prefix(kSchema.size());
  }
  for (const CompositeType& type : builtinCompositeTypes()) {
    if (equalsIgnoreCase(type.name, name)) return &type;
  }
  return nullptr;
}

Status installCompositeRoutines(sqlite3* db) {
  // Needs no user data, since the types are shared by the whole process, but must be registered on
  // each connection that calls it.
  if (sqlite3_create_function_v2(db, "SF_DESCRIBE_TYPE", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                 nullptr, describeType, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return serverError(kErrInternal, "composite types: " + std::string(sqlite3_errmsg(db)));
  }
  return okStatus();
}

}  // namespace varn::server
