/*
 * Names and prints the client values a parameter can be bound from, and wraps driver-specific ones
 * for the access layer. kindName and VarnArgument::text both visit the variant and pick a branch
 * by the held type at compile time, passing the question on when that is another driver value. The
 * toArgument overloads wrap a valid value in a VarnArgument and turn an invalid one into a default
 * sql::Value, while failedArgument wraps an error in place of a value.
 */
#include "driver/types/bind_value.h"

#include <string_view>
#include <type_traits>

#include "driver/types/datetime.h"
#include "driver/types/value_decode.h"

namespace varn::types {
namespace {

// Types are matched exactly, so the order of the tests does not matter. An alternative added to
// BindValue without a line here would get the empty name.
template <typename T>
constexpr std::string_view nameOf() {
  if constexpr (std::is_same_v<T, std::monostate>) return "NULL";
  if constexpr (std::is_same_v<T, bool>) return "bool";
  if constexpr (std::is_same_v<T, std::int8_t>) return "int8";
  if constexpr (std::is_same_v<T, std::int16_t>) return "int16";
  if constexpr (std::is_same_v<T, std::int32_t>) return "int32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "int64";
  if constexpr (std::is_same_v<T, std::uint8_t>) return "uint8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "uint16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "uint32";
  if constexpr (std::is_same_v<T, float>) return "float32";
  if constexpr (std::is_same_v<T, double>) return "float64";
  if constexpr (std::is_same_v<T, std::string>) return "string";
  if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) return "[]byte";
  if constexpr (std::is_same_v<T, ClientTime>) return "time";
  if constexpr (std::is_same_v<T, VarnTimestamp>) return "VarnTimestamp";
  if constexpr (std::is_same_v<T, VarnDecimal>) return "VarnDecimal";
  if constexpr (std::is_same_v<T, VarnIntervalYM>) return "VarnIntervalYM";
  if constexpr (std::is_same_v<T, VarnIntervalDT>) return "VarnIntervalDT";
  return "";
}

}  // namespace

std::string kindName(const BindValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The held driver value may itself be a VarnArgument, whose typeName calls kindName again,
        // so nested wrappers resolve to the innermost kind.
        if constexpr (std::is_same_v<T, std::shared_ptr<const sql::DriverValue>>) {
          return v ? v->typeName() : std::string("NULL");
        } else {
          return std::string(nameOf<T>());
        }
      },
      value);
}

std::string VarnArgument::text() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, bool>) {
          // bool is an integral type too: without this earlier branch, true would print as "1".
          return v ? "true" : "false";
        } else if constexpr (std::is_integral_v<T>) {
          // The 8-bit types promote to int here, so an int8 of 65 gives "65", not "A".
          return std::to_string(v);
        } else if constexpr (std::is_floating_point_v<T>) {
          return shortestFixed(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
          // Bytes are copied one for one, with no hex or character set conversion: 0x41 0x42
          // becomes "AB", and zero bytes are kept.
          return std::string(v.begin(), v.end());
        } else if constexpr (std::is_same_v<T, ClientTime>) {
          return v.rfc3339();
        } else if constexpr (std::is_same_v<T, VarnTimestamp>) {
          // An invalid timestamp gives the same empty text as NULL or an empty string, so the text
          // alone cannot tell them apart.
          return v.valid ? datetime::defaultText(v.dt, v.dtype, v.scale) : std::string();
        } else if constexpr (std::is_same_v<T, VarnDecimal>) {
          return v.valid() ? v.toString() : std::string();
        } else if constexpr (std::is_same_v<T, VarnIntervalYM> ||
                             std::is_same_v<T, VarnIntervalDT>) {
          return v.toString();
        } else {
          return v ? v->text() : std::string();
        }
      },
      value_);
}

sql::Value toArgument(const VarnDecimal& value) {
  return value.valid() ? argument(value) : sql::Value();
}

sql::Value toArgument(const VarnTimestamp& value) {
  return value.valid ? argument(value) : sql::Value();
}

sql::Value toArgument(const VarnIntervalYM& value) {
  return value.valid ? argument(value) : sql::Value();
}

sql::Value toArgument(const VarnIntervalDT& value) {
  return value.valid ? argument(value) : sql::Value();
}

sql::Value failedArgument(Error error) {
  // Converted to the base pointer first, as argument() does, so values and errors enter sql::Value
  // as the same pointer type.
  return sql::Value(
      std::shared_ptr<const sql::DriverValue>(std::make_shared<FailedArgument>(std::move(error))));
}

}  // namespace varn::types
