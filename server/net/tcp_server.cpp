#include "server/net/tcp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "server/util/log.h"

namespace varn::server {

Result<std::unique_ptr<TcpServer>> TcpServer::create(Listener listener,
                                                     std::shared_ptr<SessionHandler> handler,
                                                     std::shared_ptr<SessionRegistry> registry) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Error::of(ErrorKind::Other, std::string("pipe: ") + std::strerror(errno));
  }
  return std::unique_ptr<TcpServer>(new TcpServer(std::move(listener), std::move(handler),
                                                  std::move(registry), pipeFds[0], pipeFds[1]));
}

TcpServer::TcpServer(Listener listener, std::shared_ptr<SessionHandler> handler,
                     std::shared_ptr<SessionRegistry> registry, int wakeRead, int wakeWrite)
    : listener_(std::move(listener)),
      handler_(std::move(handler)),
      registry_(std::move(registry)),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite) {}

TcpServer::~TcpServer() {
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void TcpServer::stop() {
  stopping_.store(true);
  char byte = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] auto n = ::write(wakeWrite_, &byte, 1);
}

void TcpServer::run() {
  while (!stopping_.load()) {
    pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      logError("poll: {}", std::strerror(errno));
      break;
    }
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
    if (accepted->valid()) startSession(std::move(accepted).value());
  }
  listener_.close();
  std::list<Session> ending;
  {
    std::lock_guard lock(mutex_);
    for (auto& s : sessions_) s.socket.shutdown();
    ending.splice(ending.end(), sessions_);
  }
  for (auto& s : ending) s.thread.join();
  logInfo("stopped");
}

void TcpServer::startSession(Socket socket) {
  std::lock_guard lock(mutex_);
  Session& s = sessions_.emplace_back();
  s.socket = std::move(socket);
  s.thread = std::thread([this, &s] {
    auto entry = registry_->add(s.socket.peerHost(), s.socket.peerPort());
    logInfo("session {} from {}:{}", entry.id(), s.socket.peerHost(), s.socket.peerPort());
    // One session's failure must not end the others: nothing may escape its thread.
    try {
      handler_->serve(s.socket, entry);
      logInfo("session {} ended", entry.id());
    } catch (const std::exception& e) {
      logError("session {} failed: {}", entry.id(), e.what());
    } catch (...) {
      logError("session {} failed", entry.id());
    }
    s.done.store(true);
  });
}

void TcpServer::reapFinished() {
  std::list<Session> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      auto next = std::next(it);
      if (it->done.load()) finished.splice(finished.end(), sessions_, it);
      it = next;
    }
  }
  for (auto& s : finished) s.thread.join();
}

}  // namespace varn::server
