// Output parameters: the values an execution returns for output and input-output parameters,
// delivered into the destinations the caller passed (sql::out, sql::inOut).
#pragma once

#include <optional>
#include <span>

#include "driver/protocol/exec_ret_info.h"
#include "driver/types/bind_value.h"
#include "driver/types/parameter.h"
#include "driver/types/value_decode.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::driver {

// The value an output parameter gives by its own type: text for character types, bool for
// BOOLEAN and for a BIT named "boolean", integers, a VarnDecimal driver value for DECIMAL,
// floats, times, upper-case hexadecimal text for binary types. Other types (large objects,
// intervals, composites, cursors) fail with RUZE_UNSUPPORTED_OUTPARAM_TYPE.
Result<sql::Value> outputValue(std::optional<types::ValueBytes> bytes, const types::Column& column,
                               types::DecodeSession session);

// For each parameter bound as output or input-output, writes its datum into the argument's
// destination. An argument without a destination (NULL) lets the value go; any other argument
// fails with RUZE_UNSUPPORTED_OUTPARAM_TYPE. The first conversion error is returned; values
// before it are delivered.
Status deliverOutputs(std::span<const types::BindValue> args,
                      std::span<const types::Parameter> bindParams,
                      std::span<const protocol::WireValue> outDatas, types::DecodeSession session);

}  // namespace varn::driver
