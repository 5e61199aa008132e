/*
 * Gives a named argument a text form that shows its type but not its value, and reads the value
 * that an output argument's destination holds now.
 */
#include "varn/sql/args.h"

#include <type_traits>

#include "varn/sql/sql.h"

namespace varn::sql {

std::string NamedArg::text() const {
  return name_ + "=" + (value_.isNull() ? std::string("NULL") : value_.typeName());
}

Value OutArg::input() const {
  return std::visit(
      [](auto* dest) -> Value {
        using T = std::remove_pointer_t<decltype(dest)>;
        if constexpr (std::is_same_v<T, Scanner> || std::is_same_v<T, Rows> ||
                      std::is_same_v<T, std::unique_ptr<DriverRows>>) {
          // These destinations only receive results and have no input form, so NULL stands in.
          return Value();
        } else if constexpr (std::is_same_v<T, Value>) {
          return *dest;
        } else if constexpr (std::is_same_v<T, float>) {
          return Value(static_cast<double>(*dest));
        } else if constexpr (requires { dest->has_value(); }) {
          // An empty optional goes in as NULL.
          return dest->has_value() ? Value(**dest) : Value();
        } else {
          return Value(*dest);
        }
      },
      dest_);
}

}  // namespace varn::sql
