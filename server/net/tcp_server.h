// The server shell: accepts connections and runs one thread per session until stopped, within
// limits that keep idle or slow clients from tying up threads and descriptors.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "server/net/socket.h"
#include "server/session/session_handler.h"
#include "server/session/session_registry.h"
#include "varn/result.h"

namespace varn::server {

struct ConnectionLimits {
  // Connections that have not logged in yet; a new one past this closes the oldest of them.
  std::size_t maxWaitingForLogin = 64;
  // A connection that has not logged in by then is closed.
  std::chrono::seconds loginTimeout{10};
  // A logged-in session that waits this long on its client is closed; 0: never.
  std::chrono::seconds idleTimeout{0};
};

class TcpServer {
 public:
  static Result<std::unique_ptr<TcpServer>> create(Listener listener,
                                                   std::shared_ptr<SessionHandler> handler,
                                                   std::shared_ptr<SessionRegistry> registry,
                                                   ConnectionLimits limits = {});
  // `run` must have returned (or never been called).
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Accepts and serves until `stop`; then closes the listener, shuts every session's socket down
  // and returns once all session threads have ended.
  void run();
  // Asks `run` to end. Async-signal-safe, so a signal handler may call it.
  void stop();

 private:
  using Clock = SessionRegistry::Clock;
  struct Session {
    Session(Socket s, SessionRegistry::Entry e) : socket(std::move(s)), entry(std::move(e)) {}
    Socket socket;  // owned here until the thread is joined, so stop() never hits a reused fd
    SessionRegistry::Entry entry;
    bool closing = false;  // shut down by the shell; guarded by mutex_
    std::thread thread;
    std::atomic<bool> done{false};
  };

  TcpServer(Listener listener, std::shared_ptr<SessionHandler> handler,
            std::shared_ptr<SessionRegistry> registry, ConnectionLimits limits, int wakeRead,
            int wakeWrite);
  void startSession(Socket socket);
  void reapFinished();
  // Closes the sessions past their deadline; returns the time until the next one is due.
  std::optional<Clock::duration> closeOverdue();
  // Closes the oldest connection not logged in when a new one would exceed the limit.
  void makeRoomForLogin();

  Listener listener_;
  std::shared_ptr<SessionHandler> handler_;
  std::shared_ptr<SessionRegistry> registry_;
  ConnectionLimits limits_;
  int wakeRead_;
  int wakeWrite_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<Session> sessions_;
};

}  // namespace varn::server
