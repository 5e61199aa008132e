// A connected byte stream: the plain TCP socket, a TLS session over it, or whatever a registered
// dial function or a test supplies. The request cycle only ever talks to this interface.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "varn/byte_stream.h"
#include "varn/context.h"
#include "varn/result.h"

namespace varn::protocol {

class Stream : public ByteSource, public ByteSink {
 public:
  // Ends the stream. Safe to call from another thread while a read is blocked: the read then
  // ends. Later calls do nothing.
  virtual Status close() = 0;
};

// A custom dial function: context and address ("host:port") to a connected stream.
using DialFunc =
    std::function<Result<std::unique_ptr<Stream>>(const Context& ctx, std::string_view address)>;

}  // namespace varn::protocol
