/*
 * Wraps the POSIX socket calls so that each descriptor has one owner and failures come back as
 * values. Listener::open resolves a host and binds it, and accept turns waiting connections into
 * Sockets, whose reads and writes carry on after interrupted or partial calls. The end of a
 * connection has two steps: shutdown ends the stream but keeps the descriptor number taken, so
 * another thread may still be using it, and close gives the number back.
 */
#include "server/net/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace varn::server {
namespace {

// Reads errno, so call it right after the failed call, before another one can change it.
Error netError(std::string what) {
  return Error::of(ErrorKind::Other, fmt::format("{}: {}", what, std::strerror(errno)));
}

// Numeric host and port of a socket address.
std::pair<std::string, int> addressOf(const sockaddr_storage& addr) {
  // Long enough for the text of either family. An address of another family leaves the host empty
  // and the port 0.
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
    port = ntohs(a.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
    port = ntohs(a.sin6_port);
  }
  return {host, port};
}

}  // namespace

Socket::~Socket() {
  close();
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test, self-assignment would close the socket's own descriptor and leave it empty.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int Socket::release() {
  int fd = fd_;
  // Marks the socket empty, so the destructor of a moved-from socket closes nothing.
  fd_ = -1;
  return fd;
}

// A zero-length `out` could also give 0, which looks like the peer closing; readExact avoids that
// by testing for empty before each call.
Result<std::size_t> Socket::readSome(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return netError("read");
  }
}

Status Socket::readExact(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    VARN_ASSIGN_OR_RETURN(std::size_t n, readSome(out));
    if (n == 0) return Error::of(ErrorKind::Other, "read: connection closed by peer");
    // A read may bring less than asked: 4 of 10 bytes leave a span of 6 for the next round.
    out = out.subspan(n);
  }
  return okStatus();
}

Status Socket::writeAll(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL: a peer that went away is an error here, not a SIGPIPE for the process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return netError("write");
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return okStatus();
}

void Socket::shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool Socket::waitUnlessClosed(std::chrono::milliseconds duration) const {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so that interrupted polls do not lengthen the wait.
  const auto until = Clock::now() + duration;
  for (;;) {
    // Rounded up, because 0.4 ms left would otherwise become 0 and end the wait early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return true;
    // POLLRDHUP without POLLIN: woken by the end of the stream, not by data.
    pollfd p{fd_, POLLRDHUP, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    // Besides POLLRDHUP, poll reports errors and hang-ups unasked, and these end the wait too.
    if (n > 0) return false;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool Socket::ended() const {
  pollfd p{fd_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0;
}

void Socket::close() {
  // release() empties fd_ first, so a second close cannot hit a number the system has since given
  // to another file.
  if (fd_ >= 0) ::close(release());
}

std::string Socket::peerHost() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  return addressOf(addr).first;
}

int Socket::peerPort() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return addressOf(addr).second;
}

// Tries the addresses of `host` in turn and keeps the first that can be bound and listened on; if
// none can, the last failure is returned.
Result<Listener> Listener::open(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Matters only for an empty host, where the null name then means all local addresses.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc =
          ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
      rc != 0) {
    return Error::of(ErrorKind::Other, fmt::format("address {}: {}", host, ::gai_strerror(rc)));
  }
  // A name with both families ("localhost") gets its IPv4 address: clients that try only the
  // first address of a name mostly try that one.
  std::vector<addrinfo*> candidates;
  for (addrinfo* p = found; p != nullptr; p = p->ai_next) candidates.push_back(p);
  // Stable, so that within each family the resolver's order is kept.
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](addrinfo* p) { return p->ai_family == AF_INET; });
  Error last = Error::of(ErrorKind::Other, fmt::format("address {}: nothing to bind", host));
  for (addrinfo* p : candidates) {
    // Non-blocking, so that a connection reset between poll and accept cannot block the loop.
    Socket s(::socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, p->ai_protocol));
    if (!s.valid()) {
      last = netError("socket");
      continue;
    }
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s.fd(), p->ai_addr, p->ai_addrlen) != 0 || ::listen(s.fd(), 128) != 0) {
      last = netError(fmt::format("listen on {}:{}", host, port));
      continue;
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&bound), &len);
    Listener l;
    // Taken from the bound socket, since port 0 is replaced by a real one only at bind.
    std::tie(l.host_, std::ignore) = addressOf(bound);
    l.port_ = static_cast<std::uint16_t>(addressOf(bound).second);
    l.socket_ = std::move(s);
    ::freeaddrinfo(found);
    return l;
  }
  ::freeaddrinfo(found);
  return last;
}

Result<Socket> Listener::accept() {
  for (;;) {
    // On Linux the new socket does not inherit the listener's non-blocking mode, so session reads
    // and writes block as readSome and writeAll expect.
    int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Sends small replies at once instead of holding them back to be merged with later data.
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return Socket(fd);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Socket();
    if (errno != EINTR) return netError("accept");
  }
}

}  // namespace varn::server
