// A connected byte stream: the plain TCP socket, a TLS session over it, or whatever a registered
// dial function or a test supplies. The request cycle only ever talks to this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "varn/context.h"
#include "varn/result.h"

namespace varn::protocol {

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to `into.size()` bytes, blocking until at least one arrives; 0 means the peer ended
  // the stream. A failure carries the system's text.
  virtual Result<std::size_t> read(std::span<std::uint8_t> into) = 0;
  // Writes every byte or fails.
  virtual Status writeAll(std::span<const std::uint8_t> bytes) = 0;
  // Ends the stream. Safe to call from another thread while a read is blocked: the read then
  // fails. Later calls do nothing.
  virtual Status close() = 0;
};

// A custom dial function: context and address ("host:port") to a connected stream.
using DialFunc =
    std::function<Result<std::unique_ptr<Stream>>(const Context& ctx, std::string_view address)>;

}  // namespace varn::protocol
