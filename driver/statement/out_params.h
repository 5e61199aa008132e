// Output parameters: the values an execution returns for output and input-output parameters,
// delivered into the destinations the caller passed (sql::out, sql::inOut).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "driver/protocol/exec_ret_info.h"
#include "driver/types/bind_value.h"
#include "driver/types/parameter.h"
#include "driver/types/value_decode.h"
#include "varn/result.h"
#include "varn/sql/driver.h"
#include "varn/sql/value.h"

namespace varn::types {
class LobChannel;
}

namespace varn::driver {

// The value an output parameter gives by its own type: text for character types, bool for
// BOOLEAN and for a BIT named "boolean", integers, a VarnDecimal driver value for DECIMAL,
// floats, times, upper-case hexadecimal text for binary types, a VarnIntervalYM or VarnIntervalDT
// driver value for the intervals, a VarnArray or VarnStruct for ARRAY, SARRAY, CLASS and RECORD.
// Objects kept in a BLOB fail with RUZE_UNSUPPORTED_OUTPARAM_TYPE, and so do cursors: a cursor
// reads through its connection, so it goes only to a rows destination (see sql::OutTarget).
Result<sql::Value> outputValue(std::optional<types::ValueBytes> bytes, const types::Column& column,
                               types::DecodeSession session);

// Opens the result set of the CURSOR parameter at an index: its rows, or nullptr when the server
// gave none (a NULL cursor).
using CursorOpener = std::function<Result<std::unique_ptr<sql::DriverRows>>(std::size_t)>;

// The channel large-object outputs read through, made when the first one is delivered.
using LobChannelMaker = std::function<std::shared_ptr<types::LobChannel>()>;

// For each parameter bound as output or input-output, writes its datum into the argument's
// destination with the typed decoder of the destination's type; a CURSOR parameter's rows come
// from `openCursor` and go to a std::unique_ptr<sql::DriverRows> destination. A BLOB or CLOB goes
// as a VarnBlob or VarnClob to a Value, Scanner, VarnBlob or VarnClob destination, and whole to
// any other (a CLOB's text decoded as a character value, a BLOB's bytes as a binary one). An
// argument without a destination (NULL) lets the value go; any other argument fails with
// RUZE_UNSUPPORTED_OUTPARAM_TYPE. The first conversion error is returned; values before it are
// delivered.
Status deliverOutputs(std::span<const types::BindValue> args,
                      std::span<const types::Parameter> bindParams,
                      std::span<const protocol::WireValue> outDatas, types::DecodeSession session,
                      const CursorOpener& openCursor, const LobChannelMaker& lobChannel);

}  // namespace varn::driver
