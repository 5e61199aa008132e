// The server shell: accepts connections and runs one thread per session until stopped.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "server/net/socket.h"
#include "server/session/session_handler.h"
#include "server/session/session_registry.h"
#include "varn/result.h"

namespace varn::server {

class TcpServer {
 public:
  static Result<std::unique_ptr<TcpServer>> create(Listener listener,
                                                   std::shared_ptr<SessionHandler> handler,
                                                   std::shared_ptr<SessionRegistry> registry);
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
  struct Session {
    Socket socket;  // owned here until the thread is joined, so stop() never hits a reused fd
    std::thread thread;
    std::atomic<bool> done{false};
  };

  TcpServer(Listener listener, std::shared_ptr<SessionHandler> handler,
            std::shared_ptr<SessionRegistry> registry, int wakeRead, int wakeWrite);
  void startSession(Socket socket);
  void reapFinished();

  Listener listener_;
  std::shared_ptr<SessionHandler> handler_;
  std::shared_ptr<SessionRegistry> registry_;
  int wakeRead_;
  int wakeWrite_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<Session> sessions_;
};

}  // namespace varn::server
