#include "driver/util/little_endian.h"

#include <fmt/format.h>

#include "driver/errors.h"

namespace varn::protocol {

// Bytes from the wire that claim more than there is: the message is malformed.
Error outOfRange(std::int64_t index, std::int64_t width, std::size_t size) {
  return errors::RUZE_MSG_CHECK_ERROR.raise(
      fmt::format("\t{} bytes at offset {} run past the end of {} bytes", width, index, size));
}

}  // namespace varn::protocol
