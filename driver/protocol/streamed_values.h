// The requests that carry large parameter values ahead of their execute: pre-execute (90), which
// describes the bound parameters, and put data (14), one piece of one parameter's value.
#pragma once

#include <cstdint>
#include <span>

#include "driver/protocol/byte_buffer.h"
#include "driver/protocol/statement_replies.h"
#include "driver/protocol/statement_requests.h"
#include "varn/result.h"

namespace varn::protocol {

class Access;

// The most one put-data request carries.
inline constexpr std::size_t kMaxPutDataPiece = 16000;

namespace putdata {
inline constexpr std::size_t kParameter = 20;  // 2 bytes
}
namespace preexecute {
inline constexpr std::size_t kParamCount = 20;  // 2 bytes
}

void encodePreExecute(ByteBuffer& frame, std::span<const ParamDescriptor> params);
// Fails with RUZE_DATA_TOO_LONG for a piece over kMaxPutDataPiece.
Status encodePutData(ByteBuffer& frame, std::uint16_t parameter,
                     std::span<const std::uint8_t> piece, bool newLobFlag);

// The reply is read as a prepare-only reply.
Result<execRetInfo> preExecute(Access& access, std::int32_t handle,
                               std::span<const ParamDescriptor> params, ReplyContext context);
Status putData(Access& access, std::int32_t handle, std::uint16_t parameter,
               std::span<const std::uint8_t> piece, bool newLobFlag);

}  // namespace varn::protocol
