// Arguments beyond plain values: an argument matched to its parameter by name, and a caller's
// variable that receives an output parameter (and, for an input-output parameter, supplies its
// input). Both travel as driver values inside a Value, so every argument list keeps its type.
//
//   std::int32_t total = 0;
//   stmt.exec(ctx, {sql::named("B", 2), sql::named("A", 1), sql::out(&total)});
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "varn/export.h"
#include "varn/result.h"
#include "varn/sql/value.h"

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
// text, false, 0, the epoch); Value* receives the driver's value for the parameter's type.
//
// A cursor (a result set a procedure hands back) goes only to a rows destination, because its
// rows are read through the connection of the call: Rows* through the access layer, which keeps
// that connection for the cursor until it is closed (a NULL cursor leaves the Rows null), and
// std::unique_ptr<DriverRows>* when calling a driver's statement directly (NULL: nullptr).
using OutTarget =
    std::variant<std::string*, std::optional<std::string>*, bool*, std::optional<bool>*,
                 std::int8_t*, std::int16_t*, std::int32_t*, std::int64_t*, std::uint8_t*,
                 std::uint16_t*, std::uint32_t*, std::uint64_t*, float*, double*,
                 std::optional<double>*, std::optional<std::int32_t>*, std::optional<std::int64_t>*,
                 Time*, std::optional<Time>*, Bytes*, Value*, Scanner*, Rows*,
                 std::unique_ptr<DriverRows>*>;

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

// An output parameter's destination; with `in` the destination's current value is also the
// parameter's input. The destination must outlive the call that executes the statement.
class VARN_EXPORT OutArg final : public DriverValue {
 public:
  OutArg(OutTarget dest, bool in) : dest_(dest), in_(in) {}
  const OutTarget& dest() const { return dest_; }
  bool in() const { return in_; }
  // The destination's current value, sent when `in` is set. A Scanner and a rows destination
  // have none: NULL.
  Value input() const;
  std::string typeName() const override { return "OutArg"; }
  std::string text() const override { return in_ ? "in out" : "out"; }

 private:
  OutTarget dest_;
  bool in_;
};

// An argument for the parameter of this name (compared without regard to case); a name that
// matches no parameter is ignored and the parameter takes the argument at its own position.
inline Value named(std::string name, Value value) {
  return Value(std::shared_ptr<const DriverValue>(
      std::make_shared<NamedArg>(std::move(name), std::move(value))));
}

// An output-only parameter written into `*dest`.
template <typename T>
Value out(T* dest) {
  return Value(
      std::shared_ptr<const DriverValue>(std::make_shared<OutArg>(OutTarget(dest), false)));
}

// An input-output parameter: `*dest` goes in, the output comes back into it.
template <typename T>
Value inOut(T* dest) {
  return Value(std::shared_ptr<const DriverValue>(std::make_shared<OutArg>(OutTarget(dest), true)));
}

}  // namespace varn::sql
