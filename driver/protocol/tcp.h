// The built-in TCP transport: dialling with a time-out and the socket options sessions need.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "varn/stream.h"

namespace varn::protocol {

// What a read or write that waited past its ioTimeout fails with, and the detail of the
// communication error it becomes.
inline constexpr std::string_view kIoTimeout = "i/o timeout";

class TcpStream final : public Stream {
 public:
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream() override;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  StreamRead read(std::span<std::uint8_t> into) override;
  Status write(std::span<const std::uint8_t> bytes) override;
  Status close() override;

  // Keep-alive probes every 2 seconds and no-delay, so that small requests leave at once and a
  // dead peer is noticed while a request waits. A non-zero `ioTimeout` bounds each read and
  // write: one that waits longer fails with "i/o timeout".
  Status setSessionOptions(std::chrono::milliseconds ioTimeout);
  // The descriptor, for a TLS session layered over this socket; owned by this object.
  int fd() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> closed_{false};
};

// The host part of "host:port", without the brackets of an IPv6 host; empty when malformed.
std::string hostOfAddress(std::string_view address);

// Connects to `address` ("host:port"; an IPv6 host in brackets). Gives up when `timeout` passes
// (zero: no limit of its own) or `ctx` ends. A context that ended gives its own error; every
// other failure is RUZE_COMMUNITION_ERROR with the detail "\tdial address: " and the address.
Result<std::unique_ptr<TcpStream>> dialTcp(const Context& ctx, std::string_view address,
                                           std::chrono::milliseconds timeout);

}  // namespace varn::protocol
