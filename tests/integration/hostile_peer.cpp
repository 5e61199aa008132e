#include "hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <span>

#include "driver/protocol/header.h"
#include "varnlite_process.h"

namespace varn::testing {

namespace {

using Frame = std::vector<std::uint8_t>;

// Waits until `fd` is ready for `events`; false once the peer is stopping.
bool ready(int fd, short events, int stopFd) {
  std::array<pollfd, 2> fds{{{fd, events, 0}, {stopFd, POLLIN, 0}}};
  while (::poll(fds.data(), fds.size(), -1) < 0) {
    if (errno != EINTR) return false;
  }
  return fds[1].revents == 0;
}

bool readExactly(int fd, std::span<std::uint8_t> out, int stopFd) {
  while (!out.empty()) {
    if (!ready(fd, POLLIN, stopFd)) return false;
    const ssize_t got = ::recv(fd, out.data(), out.size(), 0);
    if (got <= 0) return false;
    out = out.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes, int stopFd) {
  while (!bytes.empty()) {
    if (!ready(fd, POLLOUT, stopFd)) return false;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return true;
}

// One whole message: the 64-byte header and the body it declares.
bool readFrame(int fd, Frame& frame, int stopFd) {
  frame.assign(protocol::kHeaderSize, 0);
  if (!readExactly(fd, frame, stopFd)) return false;
  frame.resize(protocol::kHeaderSize + protocol::bodyLength(frame));
  return readExactly(fd, std::span(frame).subspan(protocol::kHeaderSize), stopFd);
}

std::uint16_t commandOf(const Frame& frame) {
  return static_cast<std::uint16_t>(frame[protocol::kCommandOffset] |
                                    frame[protocol::kCommandOffset + 1] << 8);
}

// A reply header for `request` that declares `bodyLength`, with a correct check byte so that the
// client believes it.
Frame replyHeader(const Frame& request, std::uint32_t bodyLength) {
  Frame header(request.begin(), request.begin() + protocol::kHeaderSize);
  protocol::setBodyLength(header, bodyLength);
  std::uint8_t check = 0;
  for (std::size_t i = 0; i < protocol::kCheckByteOffset; ++i) check ^= header[i];
  header[protocol::kCheckByteOffset] = check;
  return header;
}

// Sends `chunk` every `pause` until the client goes or the peer stops.
void trickle(int fd, const std::function<Frame()>& chunk, std::chrono::milliseconds pause,
             int stopFd) {
  for (;;) {
    if (!writeAll(fd, chunk(), stopFd)) return;
    pollfd stop{stopFd, POLLIN, 0};
    if (::poll(&stop, 1, static_cast<int>(pause.count())) != 0) return;
  }
}

}  // namespace

HostilePeer::HostilePeer(Behaviour behaviour, std::uint16_t upstreamPort)
    : behaviour_(behaviour), upstreamPort_(upstreamPort) {
  stopFd_ = ::eventfd(0, EFD_CLOEXEC);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // A backlog of 0 holds one connection; with it taken by the filler, the kernel drops the SYNs
  // of every later attempt.
  const bool neverAccepts = behaviour == Behaviour::NeverAccepts;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, neverAccepts ? 0 : 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(addr.sin_port);
  if (neverAccepts) {
    fillerFd_ = connectTcp("127.0.0.1", port_);
    return;
  }
  acceptor_ = std::jthread([this] { acceptLoop(); });
}

HostilePeer::~HostilePeer() {
  const std::uint64_t one = 1;
  if (stopFd_ >= 0) (void)::write(stopFd_, &one, sizeof one);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mu_);
    handlers_.clear();  // joins
  }
  if (fillerFd_ >= 0) ::close(fillerFd_);
  if (listener_ >= 0) ::close(listener_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

void HostilePeer::acceptLoop() {
  while (ready(listener_, POLLIN, stopFd_)) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++accepted_;
    std::lock_guard lock(mu_);
    handlers_.emplace_back([this, client] {
      serve(client);
      ::close(client);
    });
  }
}

void HostilePeer::serve(int client) {
  switch (behaviour_) {
    case Behaviour::StallAfterAccept:
      return stall(client);
    case Behaviour::StallAfterHandshake:
    case Behaviour::StallMidReply:
      return relayHandshakeThenStall(client);
    case Behaviour::NeverAccepts:
      return;
    case Behaviour::HugeBodyLength:
    case Behaviour::Garbage:
      return answerFirstRequest(client);
  }
}

// Holds the connection open, reading and dropping whatever comes, until the client goes.
void HostilePeer::stall(int client) {
  std::array<std::uint8_t, 4096> sink{};
  while (ready(client, POLLIN, stopFd_) && ::recv(client, sink.data(), sink.size(), 0) > 0) {
  }
}

void HostilePeer::relayHandshakeThenStall(int client) {
  const int upstream = connectTcp("127.0.0.1", upstreamPort_);
  if (upstream < 0) return;
  Frame request, reply;
  while (readFrame(client, request, stopFd_)) {
    const std::uint16_t command = commandOf(request);
    if (command != protocol::command::kStartup && command != protocol::command::kLogin) {
      // A plausible header, a tenth of the body it promises, then silence.
      if (behaviour_ == Behaviour::StallMidReply) {
        Frame partial = replyHeader(request, 1000);
        partial.resize(partial.size() + 100);
        (void)writeAll(client, partial, stopFd_);
      }
      break;
    }
    if (!writeAll(upstream, request, stopFd_) || !readFrame(upstream, reply, stopFd_) ||
        !writeAll(client, reply, stopFd_)) {
      break;
    }
  }
  ::close(upstream);
  stall(client);
}

void HostilePeer::answerFirstRequest(int client) {
  Frame request;
  if (!readFrame(client, request, stopFd_)) return;
  std::mt19937 random(20261215);
  const bool huge = behaviour_ == Behaviour::HugeBodyLength;
  if (huge && !writeAll(client, replyHeader(request, 0xFFFFFF00u), stopFd_)) return;
  // Paced, so that a client without a frame limit is still held to a modest rate.
  trickle(
      client,
      [&] {
        Frame chunk(huge ? 1024 : 4096);
        for (auto& byte : chunk) byte = huge ? 0 : static_cast<std::uint8_t>(random());
        return chunk;
      },
      std::chrono::milliseconds(10), stopFd_);
}

}  // namespace varn::testing
