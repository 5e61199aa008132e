/*
 * Runs varnlite as a child process and gives tests its address, output and exit status.
 * VarnliteProcess::start() spawns a server and waits for the line that names where it listens;
 * stop() signals and reaps it, and the destructor does so for one still running. runVarnlite()
 * uses the same helpers for a run that ends by itself, reading its output to the end. Either way
 * stderr goes to a temporary file, which is deleted afterwards.
 */
#include "varnlite_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace varn::testing {
namespace {

std::string tempPath(const char* what) {
  // The process ID separates test programs running side by side, the counter separates calls
  // within one.
  static std::atomic<int> counter{0};
  return "/tmp/varnlite-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         "." + what;
}

// Spawns varnlite with stdout on a pipe (whose read end is returned) and stderr in a file.
pid_t spawn(const std::vector<std::string>& args, const std::string& errorFile, int* stdoutRead) {
  int pipeFds[2];
  // Both pipe ends close in the child on exec. The copy that dup2 puts on stdout does not inherit
  // the flag and stays open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {VARNLITE_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `all`, which must stay unchanged until the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, VARNLITE_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  // Closing the parent's write end next matters: while it is open, a reader gets no end of file
  // after the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  *stdoutRead = pipeFds[0];
  return pid;
}

// Reads what arrives on `fd` until end of file, a line feed (when `oneLine`) or the deadline.
std::string readOutput(int fd, bool oneLine, std::chrono::milliseconds timeout) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The time left is worked out anew for each byte, so the timeout covers the whole output and
    // not each wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (::read(fd, &c, 1) != 1) break;
    if (oneLine && c == '\n') break;
    out += c;
  }
  return out;
}

// Polls, because waitpid has no timeout. Death by a signal is reported as 128 plus its number, so
// SIGKILL gives 137. Nothing is returned on a timeout or when waitpid fails.
std::optional<int> waitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

VarnliteProcess VarnliteProcess::start(std::vector<std::string> args) {
  VarnliteProcess p;
  p.errorFile_ = tempPath("err");
  args.insert(args.begin(), {"--port", "0"});
  int out = -1;
  p.pid_ = spawn(args, p.errorFile_, &out);
  if (p.pid_ < 0) {
    p.failure_ = "cannot start " VARNLITE_PATH;
    return p;
  }
  std::string line = readOutput(out, true, std::chrono::seconds(20));
  ::close(out);
  const std::string prefix = "listening on ";
  // The last colon is the one before the port, as an IPv6 address has colons too: "listening on
  // [::1]:5000" gives host "[::1]" and port 5000.
  auto colon = line.rfind(':');
  if (line.rfind(prefix, 0) != 0 || colon == std::string::npos) {
    // The line is empty if the server exited or stayed silent for 20 seconds, so its stderr is
    // added to tell why.
    p.failure_ = "unexpected first line \"" + line + "\"; stderr: " + p.errorOutput();
    p.stop(SIGKILL);
    return p;
  }
  p.host_ = line.substr(prefix.size(), colon - prefix.size());
  // getaddrinfo in connectTcp() takes the address without brackets.
  if (p.host_.size() > 2 && p.host_.front() == '[') p.host_ = p.host_.substr(1, p.host_.size() - 2);
  p.port_ = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  return p;
}

VarnliteProcess::VarnliteProcess(VarnliteProcess&& other) noexcept
    : pid_(other.pid_),
      host_(std::move(other.host_)),
      port_(other.port_),
      errorFile_(std::move(other.errorFile_)),
      failure_(std::move(other.failure_)) {
  // The process and the file now belong to the new object; otherwise the old one's destructor
  // would stop the server and delete the file.
  other.pid_ = -1;
  other.errorFile_.clear();
}

VarnliteProcess::~VarnliteProcess() {
  // A terminated server deletes its private database; a killed one leaves it behind in /dev/shm.
  if (running()) stop(SIGTERM, std::chrono::seconds(5));
  if (!errorFile_.empty()) std::remove(errorFile_.c_str());
}

std::string VarnliteProcess::errorOutput() const {
  return readFile(errorFile_);
}

std::optional<int> VarnliteProcess::stop(int signal, std::chrono::milliseconds timeout) {
  if (!running()) return std::nullopt;
  ::kill(pid_, signal);
  auto status = waitFor(pid_, timeout);
  // The second wait only reaps the process. Its result is dropped, so an empty status tells the
  // caller that the first signal did not end it in time.
  if (!status) {
    ::kill(pid_, SIGKILL);
    waitFor(pid_, std::chrono::seconds(20));
  }
  // Once reaped, the ID can be given to another process, so it must not be signalled again.
  pid_ = -1;
  return status;
}

VarnliteRun runVarnlite(const std::vector<std::string>& args) {
  VarnliteRun run;
  std::string errorFile = tempPath("err");
  int out = -1;
  pid_t pid = spawn(args, errorFile, &out);
  if (pid < 0) return run;
  // Output is read before waiting, since a child that fills the pipe blocks and would not exit.
  run.out = readOutput(out, false, std::chrono::seconds(20));
  ::close(out);
  if (auto status = waitFor(pid, std::chrono::seconds(20))) {
    run.status = *status;
  } else {
    ::kill(pid, SIGKILL);
    waitFor(pid, std::chrono::seconds(20));
  }
  run.err = readFile(errorFile);
  std::remove(errorFile.c_str());
  return run;
}

int connectTcp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binds without listening, so connections are refused while the port stays reserved. The port is
// left zero for the system to choose, and getsockname reads back which one it took.
RefusingLoopbackPort::RefusingLoopbackPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port_ = ntohs(addr.sin_port);
  }
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace varn::testing
