// The client values a parameter can be bound from, after the argument check: narrow integers stay
// narrow so that they bind with narrow server types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "driver/types/client_time.h"
#include "driver/types/varn_timestamp.h"
#include "varn/argument.h"
#include "varn/decimal.h"
#include "varn/interval.h"
#include "varn/sql/value.h"

namespace varn::types {

// std::monostate is NULL. A driver value of a kind binding does not encode yet (large objects,
// composite values, output-parameter wrappers, readers) travels as the access layer's
// DriverValue and is refused when it is encoded.
using BindValue =
    std::variant<std::monostate, bool, std::int8_t, std::int16_t, std::int32_t, std::int64_t,
                 std::uint8_t, std::uint16_t, std::uint32_t, float, double, std::string,
                 std::vector<std::uint8_t>, ClientTime, VarnTimestamp, VarnDecimal, VarnIntervalYM,
                 VarnIntervalDT, std::shared_ptr<const sql::DriverValue>>;

// The kind's name for messages: "int8", "float32", "VarnDecimal", ...
std::string kindName(const BindValue& value);

// Carries a client value the access layer has no kind for (a narrow integer, a 32-bit float, a
// decimal, a timestamp) through a sql::Value to the driver, which unwraps it when it checks the
// arguments.
class VarnArgument final : public sql::DriverValue {
 public:
  explicit VarnArgument(BindValue value) : value_(std::move(value)) {}
  const BindValue& value() const { return value_; }
  std::string typeName() const override { return kindName(value_); }
  std::string text() const override;

 private:
  BindValue value_;
};

// An argument that failed as it was made; convertValue returns its error.
class FailedArgument final : public sql::DriverValue {
 public:
  explicit FailedArgument(Error error) : error_(std::move(error)) {}
  const Error& error() const { return error_; }
  std::string typeName() const override { return "FailedArgument"; }
  std::string text() const override { return error_.text(); }

 private:
  Error error_;
};

// sql::Value(argument(std::int8_t{5})) binds as TINYINT.
inline sql::Value argument(BindValue value) {
  return sql::Value(
      std::shared_ptr<const sql::DriverValue>(std::make_shared<VarnArgument>(std::move(value))));
}

}  // namespace varn::types
