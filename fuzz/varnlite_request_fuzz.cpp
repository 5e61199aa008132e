// Feeds arbitrary bytes to a varnlite session as if a client sent them: frame reading, check codes,
// decompression, dispatch, and the startup, login and rollback decoders. The first byte chooses
// the server's settings; the rest is a run of frames whose body lengths and check bytes the
// harness fixes up, so that the fuzzer reaches the decoders behind them.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "driver/protocol/check_code.h"
#include "driver/protocol/header.h"
#include "server/engine/database.h"
#include "server/protocol/session_loop.h"
#include "server/session/session_registry.h"

namespace {

using namespace varn;
using namespace varn::server;

ServerConfig configFor(std::uint8_t choice) {
  ServerConfig c;
  switch (choice % 4) {
    case 1:
      c.crcCheck = true;
      break;
    case 2:
      c.compressMode = 1;
      c.compressId = choice / 4 % 2;
      break;
    case 3:
      c.publicKey = true;  // login-only encryption
      break;
    default:
      break;
  }
  return c;
}

// Each frame gets a body length that fits what follows and a matching check byte; CRC sessions
// are left as they are past the startup frame.
std::vector<std::uint8_t> fixFrames(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out(data, data + size);
  std::size_t at = 0;
  while (at + protocol::kHeaderSize <= out.size()) {
    std::span<std::uint8_t> header(out.data() + at, protocol::kHeaderSize);
    std::size_t room = out.size() - at - protocol::kHeaderSize;
    std::uint32_t length = protocol::bodyLength(header) % (static_cast<std::uint32_t>(room) + 1);
    protocol::setBodyLength(header, length);
    header[protocol::kCheckByteOffset] = protocol::headerCheckByte(header);
    at += protocol::kHeaderSize + length;
  }
  return out;
}

std::shared_ptr<Database> database() {
  static std::shared_ptr<Database> db = [] {
    auto opened = Database::open(EngineOptions{}, [] { return std::vector<LiveSession>{}; });
    if (!opened.ok()) std::abort();
    return *opened;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Stays below a socket's buffer, so writing the input never waits for the session to read.
  if (size < 1 || size > 65536) return 0;
  static SessionRegistry registry;
  ProtocolSessionHandler handler(configFor(data[0]), database());
  std::vector<std::uint8_t> input = fixFrames(data + 1, size - 1);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  std::thread client([fd = fds[1], &input] {
    std::size_t sent = 0;
    while (sent < input.size()) {
      ssize_t n = ::write(fd, input.data() + sent, input.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::uint8_t sink[4096];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
  });
  {
    Socket socket(fds[0]);
    auto entry = registry.add("fuzz", 0);
    handler.serve(socket, entry);
  }
  client.join();
  ::close(fds[1]);
  return 0;
}
