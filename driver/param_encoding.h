// Arguments of a prepared statement to parameter descriptors and values, for the plain values of
// the access layer: NULL, bool, integers, floats, text, bytes and times. Row 0 decides each
// parameter's type: the server's when it fixes one, else the argument's own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "driver/protocol/charset.h"
#include "driver/protocol/exec_ret_info.h"
#include "driver/protocol/statement_requests.h"
#include "driver/types/session_settings.h"
#include "varn/result.h"
#include "varn/sql/value.h"

namespace varn::driver {

// One row of encoded arguments. `row` points into `storage`: keep them together and unmoved
// between encoding and sending.
struct EncodedArgs {
  std::vector<protocol::Parameter> bindParams;
  std::vector<protocol::ParamDescriptor> descriptors;
  std::vector<std::vector<std::uint8_t>> storage;
  std::vector<protocol::ParamValue> row;
  std::vector<std::int8_t> ioTypes;
};

// Fails with RUZE_UNSUPPORTED_INPARAM_TYPE for a value kind it cannot send, RUZE_STRING_CUT for
// character data over 8188 bytes, and with the value encoders' errors.
Result<EncodedArgs> encodeArgs(std::span<const protocol::Parameter> serverParams,
                               std::span<const sql::Value> args,
                               const types::SessionSettings& session,
                               protocol::CharsetCodec& codec);

}  // namespace varn::driver
