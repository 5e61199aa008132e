// Starts the real varnlite binary for integration tests: on an ephemeral loopback port, found
// from the first line it prints, and stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varn::testing {

class VarnliteProcess {
 public:
  // Starts varnlite with `args` plus "--port 0" and waits for its "listening on" line. On failure
  // the returned process is not running and `failure()` tells why.
  static VarnliteProcess start(std::vector<std::string> args = {});

  VarnliteProcess(VarnliteProcess&& other) noexcept;
  VarnliteProcess& operator=(VarnliteProcess&&) = delete;
  ~VarnliteProcess();  // kills a server that is still running

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& failure() const { return failure_; }
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  // Everything the server wrote on standard error so far.
  std::string errorOutput() const;

  // Sends `signal` and waits for the exit; the exit status, or 128 + signal number when killed,
  // or nothing when it did not end within `timeout` (it is then killed).
  std::optional<int> stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  VarnliteProcess() = default;
  pid_t pid_ = -1;
  std::string host_;
  std::uint16_t port_ = 0;
  std::string errorFile_;
  std::string failure_;
};

// Runs varnlite to its end (for options that make it exit at once).
struct VarnliteRun {
  int status = -1;
  std::string out;
  std::string err;
};
VarnliteRun runVarnlite(const std::vector<std::string>& args);

// Connects a TCP socket to host:port; -1 on failure.
int connectTcp(const std::string& host, std::uint16_t port);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// A loopback port that refuses connections for as long as this object lives: its socket stays
// bound and never listens, so no other test can be given the port meanwhile.
class RefusingLoopbackPort {
 public:
  RefusingLoopbackPort();
  RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
  RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
  ~RefusingLoopbackPort();

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace varn::testing
