// Column and parameter descriptors as the prepare and execute replies carry them. Both share one
// prefix (type, precision, scale, nullable, flags), the four name texts and the large-object ids;
// they differ only in what the flags and the word after them mean.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "driver/protocol/byte_buffer.h"
#include "driver/types/charset.h"
#include "driver/types/column.h"
#include "driver/types/parameter.h"
#include "varn/result.h"

namespace varn::protocol {

// Reads `count` column descriptors at the buffer's cursor, then the type descriptors of their
// composite columns. Texts are in `charset`. A descriptor that runs past the buffer fails with
// RUZE_MSG_CHECK_ERROR; so does a type descriptor nested too deep.
Result<std::vector<types::Column>> readColumns(ByteBuffer& buffer, std::int32_t count,
                                               bool readBaseNames, std::string_view charset,
                                               CharsetCodec& codec);

// `count` parameter descriptors at the cursor, then the type descriptors of composite ones.
Result<std::vector<types::Parameter>> readParameters(ByteBuffer& buffer, std::uint32_t count,
                                                     std::string_view charset, CharsetCodec& codec);

}  // namespace varn::protocol
