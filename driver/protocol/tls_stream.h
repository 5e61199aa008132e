// A TLS session seen as a stream, so the request cycle can carry messages over it like over the
// plain socket.
#pragma once

#include <memory>

#include "driver/security/tls.h"
#include "varn/stream.h"

namespace varn::protocol {

class TlsStream final : public Stream {
 public:
  // `socket` is the stream the session runs over; it outlives this object (the same Access owns
  // both) and closing this stream closes it.
  TlsStream(std::unique_ptr<security::TlsSession> session, Stream& socket)
      : session_(std::move(session)), socket_(socket) {}

  StreamRead read(std::span<std::uint8_t> into) override;
  Status write(std::span<const std::uint8_t> bytes) override;
  Status close() override { return socket_.close(); }

 private:
  std::unique_ptr<security::TlsSession> session_;
  Stream& socket_;
};

}  // namespace varn::protocol
