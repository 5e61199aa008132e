// The varnlite processes a chaos run drives: started on a loopback port that stays theirs across
// restarts, killed, stalled and restarted with extra options at will.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varn::chaos {

struct ProcessFigures {
  std::int64_t rssKiB = 0;
  int threads = 0;
};

class Server {
 public:
  // `args` are given at every start; the first start picks the port, later ones keep it.
  Server(std::string binary, std::string logDir, std::string name, std::vector<std::string> args);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();  // kills a server still running

  // Starts it (with `extra` for this start only) and waits for its listening line; false and
  // `failure()` when it does not come up.
  bool start(const std::vector<std::string>& extra = {});
  // Sends `signal` and reaps the process; SIGKILL ends it without a goodbye.
  void stop(int signal);
  // SIGSTOP / SIGCONT: the process keeps its sockets but answers nothing.
  void pause();
  void resume();

  bool running() const { return pid_ > 0; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& failure() const { return failure_; }
  // Resident memory and threads now (zero when it is not running).
  ProcessFigures figures() const;

 private:
  std::string binary_;
  std::string logDir_;
  std::string name_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  int starts_ = 0;
  std::string failure_;
};

}  // namespace varn::chaos
