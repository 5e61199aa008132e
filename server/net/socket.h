// Plain TCP sockets for the server: an owned connected socket and a listening socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "varn/result.h"

namespace varn::server {

// A connected TCP socket, owned: closed on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Reads up to `out.size()` bytes; 0 means the peer closed the connection.
  Result<std::size_t> readSome(std::span<std::uint8_t> out);
  // Reads exactly `out.size()` bytes; the peer closing first is an error.
  Status readExact(std::span<std::uint8_t> out);
  Status writeAll(std::span<const std::uint8_t> data);
  // Ends both directions without releasing the descriptor, which wakes a thread blocked reading.
  void shutdown();
  // Waits `duration` unless the connection ends first (shut down here, or the peer gone): false
  // then. Bytes arriving meanwhile do not end the wait.
  bool waitUnlessClosed(std::chrono::milliseconds duration) const;
  // True once the connection has ended (shut down here, or the peer closed or reset it), without
  // waiting and whatever bytes are still unread.
  bool ended() const;
  void close();

  // Numeric address and port of the remote end; empty and 0 when unknown.
  std::string peerHost() const;
  int peerPort() const;

 private:
  int release();
  int fd_ = -1;
};

class Listener {
 public:
  // Binds and listens on `host` (a name or address) and `port` (0: any free port).
  static Result<Listener> open(const std::string& host, std::uint16_t port);

  Listener() = default;
  Listener(Listener&&) noexcept = default;
  Listener& operator=(Listener&&) noexcept = default;

  // The bound address and port, as clients should dial them.
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  int fd() const { return socket_.fd(); }

  // Accepts one connection; call when the descriptor is readable. An invalid socket means the
  // connection went away before it was taken.
  Result<Socket> accept();
  void close() { socket_.close(); }

 private:
  Socket socket_;
  std::string host_;
  std::uint16_t port_ = 0;
};

}  // namespace varn::server
