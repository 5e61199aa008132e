/*
 * Runs the accept loop on the calling thread and gives each accepted connection a thread that
 * calls the session handler. The loop sleeps in poll on the listener and a wake-up pipe, for no
 * longer than the next login or idle deadline. Each pass closes overdue sessions, joins finished
 * ones and may take one connection. The session list is shared with the session threads under the
 * mutex. Sessions are ended by shutting down their sockets, after which their own threads finish
 * and are joined, never while the mutex is held.
 */
#include "server/net/tcp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "server/util/log.h"

namespace varn::server {

Result<std::unique_ptr<TcpServer>> TcpServer::create(Listener listener,
                                                     std::shared_ptr<SessionHandler> handler,
                                                     std::shared_ptr<SessionRegistry> registry,
                                                     ConnectionLimits limits) {
  int pipeFds[2];
  // Non-blocking ends keep stop from hanging on a full pipe, which matters inside a signal
  // handler.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Error::of(ErrorKind::Other, std::string("pipe: ") + std::strerror(errno));
  }
  return std::unique_ptr<TcpServer>(new TcpServer(std::move(listener), std::move(handler),
                                                  std::move(registry), limits, pipeFds[0],
                                                  pipeFds[1]));
}

TcpServer::TcpServer(Listener listener, std::shared_ptr<SessionHandler> handler,
                     std::shared_ptr<SessionRegistry> registry, ConnectionLimits limits,
                     int wakeRead, int wakeWrite)
    : listener_(std::move(listener)),
      handler_(std::move(handler)),
      registry_(std::move(registry)),
      limits_(limits),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite) {}

TcpServer::~TcpServer() {
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void TcpServer::stop() {
  // The flag is set before the byte is written, so a loop woken by the byte is sure to see it.
  stopping_.store(true);
  char byte = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
}

void TcpServer::run() {
  while (!stopping_.load()) {
    int timeoutMs = -1;
    if (auto due = closeOverdue()) {
      // Rounded up so that poll does not wake just before the deadline and spin with a timeout of
      // 0. Without a deadline the timeout stays -1 and poll waits for an event.
      timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due).count());
    }
    pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int n = ::poll(fds, 2, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      logError("poll: {}", std::strerror(errno));
      break;
    }
    // Done before accepting, so that sockets of ended sessions are closed before a new descriptor
    // is taken.
    reapFinished();
    if (stopping_.load() || (fds[0].revents & POLLIN) == 0) continue;
    auto accepted = listener_.accept();
    if (!accepted.ok()) {
      // Out of descriptors or a connection reset before accept: the listener itself is fine.
      // The pause keeps a listener that stays readable (descriptors exhausted) from spinning.
      logError("{}", accepted.error().message());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (accepted->valid()) {
      // Runs before the new session joins the list, so the newcomer is not counted and cannot be
      // the one closed.
      makeRoomForLogin();
      startSession(std::move(accepted).value());
    }
  }
  // Closed first so that no new client connects while the sessions wind down.
  listener_.close();
  std::list<Session> ending;
  {
    std::lock_guard lock(mutex_);
    for (auto& s : sessions_) s.socket.shutdown();
    // Splicing moves the list nodes without copying, so the references held by the session threads
    // stay valid.
    ending.splice(ending.end(), sessions_);
  }
  // Joined outside the lock: each thread needs the mutex to mark itself done, and joining under it
  // would deadlock.
  for (auto& s : ending) s.thread.join();
  logInfo("stopped");
}

void TcpServer::startSession(Socket socket) {
  std::string host = socket.peerHost();
  int port = socket.peerPort();
  auto entry = registry_->add(host, port, Clock::now() + limits_.loginTimeout);
  logInfo("session {} from {}:{}", entry.id(), host, port);
  std::lock_guard lock(mutex_);
  // The thread keeps a reference to this element, which a list leaves in place as others come and
  // go.
  Session& s = sessions_.emplace_back(std::move(socket), std::move(entry));
  s.thread = std::thread([this, &s] {
    // One session's failure must not end the others: nothing may escape its thread.
    try {
      handler_->serve(s.socket, s.entry);
      logInfo("session {} ended", s.entry.id());
    } catch (const std::exception& e) {
      logError("session {} failed: {}", s.entry.id(), e.what());
    } catch (...) {
      logError("session {} failed", s.entry.id());
    }
    std::lock_guard lock(mutex_);
    // The entry ends and done is set under one lock, so the deadline checks, which skip done
    // sessions, do not query an ended entry.
    s.entry.end();
    s.done.store(true);
  });
}

void TcpServer::reapFinished() {
  std::list<Session> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // Taken before the splice, after which the iterator belongs to the other list.
      auto next = std::next(it);
      if (it->done.load()) finished.splice(finished.end(), sessions_, it);
      it = next;
    }
  }
  for (auto& s : finished) s.thread.join();
}

std::optional<TcpServer::Clock::duration> TcpServer::closeOverdue() {
  const auto now = Clock::now();
  std::optional<Clock::time_point> next;
  auto plan = [&next](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  const bool idleLimited = limits_.idleTimeout.count() > 0;
  std::lock_guard lock(mutex_);
  for (auto& s : sessions_) {
    // A session already shut down has a deadline in the past; handling it again would log it
    // repeatedly and keep poll from sleeping.
    if (s.closing || s.done.load()) continue;
    std::optional<Clock::time_point> deadline;
    if (!s.entry.loggedIn()) {
      deadline = s.entry.loginBy();
    } else if (auto since = s.entry.waitingSince(); since && idleLimited) {
      // With a 60 s limit, a session waiting for 30 s is due in 30 s. A logged-in session that is
      // not waiting on its client has no deadline.
      deadline = *since + limits_.idleTimeout;
    }
    if (!deadline) continue;
    if (*deadline > now) {
      plan(*deadline);
      continue;
    }
    if (s.entry.loggedIn()) {
      logInfo("session {}: idle for {} s, closing", s.entry.id(), limits_.idleTimeout.count());
    } else {
      logInfo("session {}: no login within {} s, closing", s.entry.id(),
              limits_.loginTimeout.count());
    }
    // This only wakes the session's thread; reapFinished removes the session once that thread has
    // ended.
    s.socket.shutdown();
    s.closing = true;
  }
  // A session that starts to wait after this look is due no earlier than one idle timeout on.
  if (idleLimited) plan(now + limits_.idleTimeout);
  if (!next) return std::nullopt;
  return *next - now;
}

void TcpServer::makeRoomForLogin() {
  std::lock_guard lock(mutex_);
  Session* oldest = nullptr;
  std::size_t waiting = 0;
  for (auto& s : sessions_) {
    if (s.closing || s.done.load() || s.entry.loggedIn()) continue;
    // New sessions are appended at the end, so the first match is the oldest.
    if (oldest == nullptr) oldest = &s;
    ++waiting;
  }
  // With a limit of 64, 63 waiting connections leave room for one more, while 64 cost the oldest
  // its place.
  if (oldest == nullptr || waiting < limits_.maxWaitingForLogin) return;
  logInfo("session {}: closing, {} connections wait to log in", oldest->entry.id(), waiting);
  oldest->socket.shutdown();
  oldest->closing = true;
}

}  // namespace varn::server
