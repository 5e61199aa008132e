// Parameter values that leave the row: a large object bound back to the session it lives on goes
// as its control block; any other off-row value is streamed in put-data pieces after the
// statement's pre-execute, and its place in the execute row carries only the streamed marker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "driver/protocol/access.h"
#include "driver/types/value_encode.h"
#include "varn/result.h"

namespace varn::driver {

// The control block of a server value of `session`; nullopt for everything else.
std::optional<std::vector<std::uint8_t>> lobControlBlock(const types::EncodedValue& value,
                                                         const void* session);
// Whether the value has to be streamed before an execute on `session`.
bool needsStreaming(const types::EncodedValue& value, const void* session);
bool rowNeedsStreaming(std::span<const types::EncodedValue> row, const void* session);

// Sends the value in put-data pieces of at most 16,000 bytes for parameter `parameter`.
Status streamValue(protocol::Access& access, std::int32_t handle, std::uint16_t parameter,
                   const types::EncodedValue& value, bool newLobFlag);

}  // namespace varn::driver
