// A decoded value as the access layer's value.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "driver/types/value_decode.h"
#include "varn/sql/value.h"

namespace varn::types {

// Numbers widen to the access layer's kinds; text, bytes and times go as they are. The access
// layer has no kind for a decimal or an interval: `other` makes their value, since a row shows a
// decimal as its text while a composite member keeps the driver's value.
template <typename Other>
sql::Value toSqlValue(DecodedValue decoded, Other other) {
  return std::visit(
      [&other](auto&& v) -> sql::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return sql::Value();
        } else if constexpr (std::is_same_v<T, bool>) {
          return sql::Value(v);
        } else if constexpr (std::is_integral_v<T>) {
          return sql::Value(static_cast<std::int64_t>(v));
        } else if constexpr (std::is_floating_point_v<T>) {
          return sql::Value(static_cast<double>(v));
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes> ||
                             std::is_same_v<T, ClientTime>) {
          return sql::Value(std::move(v));
        } else {
          return other(std::move(v));
        }
      },
      std::move(decoded));
}

}  // namespace varn::types
