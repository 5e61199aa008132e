// Arguments beyond plain values: an argument matched to its parameter by name, and a caller's
// variable that receives an output parameter (and, for an input-output parameter, supplies its
// input). Both travel as driver values inside a Value, so every argument list keeps its type.
//
//   std::int32_t total = 0;
//   stmt.exec(ctx, {sql::named("B", 2), sql::named("A", 1), sql::out(&total)});
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "varn/export.h"
#include "varn/result.h"
#include "varn/sql/value.h"
#include "varn/types_fwd.h"

namespace varn::sql {

class Rows;
class DriverRows;

// A destination that takes the value itself, as the driver reads it for the parameter's type.
class VARN_EXPORT Scanner {
 public:
  virtual ~Scanner() = default;
  virtual Status scan(const Value& value) = 0;
};

// Where an output value may go. A NULL leaves an optional empty and a plain variable zero (empty
// text, false, 0, the epoch, an invalid driver value); Value* receives the driver's value for the
// parameter's type.
//
// The driver's own types are filled from the datum as the server sent it, without a detour
// through text: a VarnDecimal keeps every digit, a VarnTimestamp its type, zone and scale. A
// BLOB or CLOB goes whole into text, bytes, a number, a bool or a time (a CLOB's text read as for
// a character column, a BLOB's bytes as for a binary one), or as itself into a VarnBlob or
// VarnClob. A list of byte strings takes an ARRAY of texts or byte strings; a VarnArray or
// VarnStruct (both Scanners) takes a composite.
//
// A cursor (a result set a procedure hands back) goes only to a rows destination, because its
// rows are read through the connection of the call: Rows* through the access layer, which keeps
// that connection for the cursor until it is closed (a NULL cursor leaves the Rows null), and
// std::unique_ptr<DriverRows>* when calling a driver's statement directly (NULL: nullptr).
using OutTarget = std::variant<
    std::string*, std::optional<std::string>*, bool*, std::optional<bool>*, std::int8_t*,
    std::int16_t*, std::int32_t*, std::int64_t*, std::uint8_t*, std::uint16_t*, std::uint32_t*,
    std::uint64_t*, float*, double*, std::optional<double>*, std::optional<std::int32_t>*,
    std::optional<std::int64_t>*, Time*, std::optional<Time>*, Bytes*, std::vector<Bytes>*,
    types::VarnDecimal*, types::VarnTimestamp*, types::VarnIntervalYM*, types::VarnIntervalDT*,
    types::VarnBlob*, types::VarnClob*, Value*, Scanner*, Rows*, std::unique_ptr<DriverRows>*>;

class VARN_EXPORT NamedArg final : public DriverValue {
 public:
  NamedArg(std::string name, Value value) : name_(std::move(name)), value_(std::move(value)) {}
  const std::string& name() const { return name_; }
  const Value& value() const { return value_; }
  std::string typeName() const override { return "NamedArg"; }
  std::string text() const override;

 private:
  std::string name_;
  Value value_;
};

// An output parameter's destination; with an input, the destination's current value, read when
// the statement executes, is also the parameter's input. The destination must outlive the call
// that executes the statement.
class VARN_EXPORT OutArg final : public DriverValue {
 public:
  OutArg(OutTarget dest, std::function<Value()> input) : dest_(dest), input_(std::move(input)) {}
  const OutTarget& dest() const { return dest_; }
  bool in() const { return static_cast<bool>(input_); }
  // The destination's current value, sent when in() is set; NULL otherwise.
  Value input() const { return input_ ? input_() : Value(); }
  std::string typeName() const override { return "OutArg"; }
  std::string text() const override { return in() ? "in out" : "out"; }

 private:
  OutTarget dest_;
  std::function<Value()> input_;
};

// An argument for the parameter of this name (compared without regard to case); a name that
// matches no parameter is ignored and the parameter takes the argument at its own position.
inline Value named(std::string name, Value value) {
  return Value(std::shared_ptr<const DriverValue>(
      std::make_shared<NamedArg>(std::move(name), std::move(value))));
}

namespace args_detail {

template <typename T>
concept OutDestination = requires(T* dest) {
  OutTarget(dest);
};

template <typename T>
void checkDestination() {
  static_assert(OutDestination<T>,
                "no output destination of this type: use a plain or optional number, text, bool "
                "or time, Bytes, a list of Bytes, a driver value type, sql::Value, a Scanner or "
                "Rows");
}

}  // namespace args_detail

// An output-only parameter written into `*dest`.
template <typename T>
Value out(T* dest) {
  args_detail::checkDestination<T>();
  return Value(std::shared_ptr<const DriverValue>(
      std::make_shared<OutArg>(OutTarget(dest), std::function<Value()>())));
}

// An input-output parameter: `*dest` goes in, the output comes back into it. Its input binds
// as an argument of its type would (a Scanner or rows destination sends NULL).
template <typename T>
Value inOut(T* dest) {
  args_detail::checkDestination<T>();
  std::function<Value()> input = [dest]() -> Value {
    if constexpr ((std::is_base_of_v<Scanner, T> && !std::is_base_of_v<DriverValue, T>) ||
                  std::is_same_v<T, Rows> || std::is_same_v<T, std::unique_ptr<DriverRows>>) {
      return Value();
    } else {
      return Value(*dest);
    }
  };
  return Value(std::shared_ptr<const DriverValue>(
      std::make_shared<OutArg>(OutTarget(dest), std::move(input))));
}

}  // namespace varn::sql
