#include "driver/protocol/tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "driver/errors.h"

namespace varn::protocol {
namespace {

using Clock = Context::Clock;

Error systemError(int err) {
  // A socket time-out ends the call with EAGAIN, whose own text does not say what happened.
  if (err == EAGAIN || err == EWOULDBLOCK)
    return Error::of(ErrorKind::Other, std::string(kIoTimeout));
  return Error::of(ErrorKind::Other, std::strerror(err));
}

timeval timevalOf(std::chrono::milliseconds d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  return {static_cast<time_t>(seconds.count()),
          static_cast<suseconds_t>(std::chrono::microseconds(d - seconds).count())};
}

struct HostPort {
  std::string host;
  std::string port;
};

std::optional<HostPort> splitHostPort(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 host must be bracketed
  }
  return HostPort{std::string(host), std::string(address.substr(colon + 1))};
}

// An eventfd that becomes readable when the context ends, so a poll can wait on it. The callback
// shares the descriptor: the context may be running it on another thread while this object goes,
// and a descriptor closed under it could by then be another connection's socket.
class CancelSignal {
 public:
  explicit CancelSignal(const Context& ctx) : ctx_(ctx) {
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) return;
    fd_ = std::shared_ptr<const int>(new int(fd), [](const int* owned) {
      ::close(*owned);
      delete owned;
    });
    id_ = ctx_.onDone([fd = fd_] {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(*fd, &one, sizeof one);
    });
  }
  ~CancelSignal() {
    if (fd_) ctx_.removeCallback(id_);
  }
  int fd() const { return fd_ ? *fd_ : -1; }

 private:
  Context ctx_;
  std::shared_ptr<const int> fd_;
  std::uint64_t id_ = 0;
};

// Connects one resolved address; -1 on any failure, the time limit or cancellation.
int connectOne(const addrinfo& ai, const Context& ctx, const CancelSignal& cancel,
               std::optional<Clock::time_point> until) {
  int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return -1;
  bool connected = ::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0;
  while (!connected && (errno == EINPROGRESS || errno == EINTR) && !ctx.done()) {
    int waitMs = -1;
    if (until) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) break;
      waitMs = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {cancel.fd(), POLLIN, 0}};
    int n = ::poll(fds, cancel.fd() >= 0 ? 2 : 1, waitMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (fds[1].revents & POLLIN) != 0) break;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) break;
    connected = true;
  }
  // Reads and writes block from here on: a request waits for its reply as long as it takes.
  if (connected && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

std::string hostOfAddress(std::string_view address) {
  std::optional<HostPort> hp = splitHostPort(address);
  return hp ? hp->host : std::string();
}

TcpStream::~TcpStream() {
  if (fd_ >= 0) ::close(fd_);
}

StreamRead TcpStream::read(std::span<std::uint8_t> into) {
  while (true) {
    ssize_t n = ::recv(fd_, into.data(), into.size(), 0);
    if (n > 0) return {static_cast<std::size_t>(n), false, okStatus()};
    if (n == 0) return {0, true, okStatus()};
    if (errno != EINTR) return {0, false, systemError(errno)};
  }
}

Status TcpStream::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError(errno);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return okStatus();
}

Status TcpStream::close() {
  if (closed_.exchange(true)) return okStatus();
  // Shut down rather than close: a read blocked in another thread wakes up, and the descriptor
  // number cannot be reused under it until this object is destroyed.
  if (::shutdown(fd_, SHUT_RDWR) != 0 && errno != ENOTCONN) return systemError(errno);
  return okStatus();
}

Status TcpStream::setSessionOptions(std::chrono::milliseconds ioTimeout) {
  constexpr int kOn = 1;
  constexpr int kPeriodSeconds = 2;
  if (::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &kOn, sizeof kOn) != 0 ||
      ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &kPeriodSeconds, sizeof kPeriodSeconds) != 0 ||
      ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &kPeriodSeconds, sizeof kPeriodSeconds) != 0 ||
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &kOn, sizeof kOn) != 0) {
    return systemError(errno);
  }
  if (ioTimeout.count() > 0) {
    // The TLS session reads and writes the same descriptor, so the limit holds for it too.
    const timeval limit = timevalOf(ioTimeout);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
      return systemError(errno);
    }
  }
  return okStatus();
}

Result<std::unique_ptr<TcpStream>> dialTcp(const Context& ctx, std::string_view address,
                                           std::chrono::milliseconds timeout) {
  auto failed = [&] {
    return errors::RUZE_COMMUNITION_ERROR.raise("\tdial address: " + std::string(address));
  };
  std::optional<Clock::time_point> until = ctx.deadline();
  if (timeout.count() > 0) {
    Clock::time_point own = Clock::now() + timeout;
    until = until ? std::min(*until, own) : own;
  }
  if (std::optional<Error> ended = ctx.err()) return *ended;
  std::optional<HostPort> hp = splitHostPort(address);
  if (!hp) return failed();

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(hp->host.empty() ? nullptr : hp->host.c_str(), hp->port.c_str(), &hints,
                    &list) != 0) {
    return failed();
  }
  CancelSignal cancel(ctx);
  int fd = -1;
  for (addrinfo* ai = list; ai != nullptr && fd < 0 && !ctx.done(); ai = ai->ai_next) {
    fd = connectOne(*ai, ctx, cancel, until);
  }
  ::freeaddrinfo(list);
  if (std::optional<Error> ended = ctx.err()) {
    if (fd >= 0) ::close(fd);
    return *ended;
  }
  if (fd < 0) return failed();
  return std::make_unique<TcpStream>(fd);
}

}  // namespace varn::protocol
