// Composite parameters in execute requests: the packed type descriptor after a parameter's
// precision and scale, and the SARRAY count the client writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "varn/result.h"

namespace varn::server {

// Reads the packed type descriptor at the cursor and gives the type's name. Malformed or nested
// deeper than the driver reads: a protocol error.
Result<std::string> readPackedType(protocol::ByteBuffer& body);

// An SARRAY value states its declared length as its count; the count becomes the number of items
// that follow, as values are read back. Items of `elementCode` that run past the value fail.
Status countFixedArrayItems(std::vector<std::uint8_t>& layout, std::int32_t elementCode);

}  // namespace varn::server
