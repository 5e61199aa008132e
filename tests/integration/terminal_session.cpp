/*
 * Runs a child program on one side of a pseudo-terminal while the test holds the master
 * descriptor, writing keys into it and collecting output from it. The waiting methods share a
 * pattern: test a condition, then pull a short slice of output through readSome into screen_,
 * until a steady-clock deadline. pid_ also records whether the child still has to be reaped, which
 * is what the destructor goes by.
 */
#include "terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "probe_process.h"

namespace varn::testing {

using Clock = std::chrono::steady_clock;

TerminalSession::TerminalSession(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<std::string> env = testEnvironment(extraEnv);
  // These pointers refer into argvText and env, so neither vector may change from here on. Both
  // arrays end with the null pointer execve requires.
  std::vector<char*> argv, envp;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 200;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  // If execve fails, the child exits with 127 and wait reports that status. A failed fork leaves
  // pid_ at -1, so started() is false.
  if (pid_ == 0) {
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

TerminalSession::~TerminalSession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void TerminalSession::type(std::string_view keys) {
  while (!keys.empty()) {
    // A write may take only part of the keys, so the loop sends the rest.
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool TerminalSession::readSome(std::chrono::milliseconds timeout) {
  pollfd p{master_, POLLIN, 0};
  // A timeout returns true, because silence is not the end of the output; callers keep their own
  // deadline.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO once the program and its terminal are gone
  screen_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool TerminalSession::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    // Searching the accumulated screen, not the latest read, finds text that arrived split across
    // two reads.
    const std::size_t at = screen_.find(text, seen_);
    if (at != std::string::npos) {
      // A match of 5 characters at 10 moves seen_ to 15, so the same prompt must be printed again
      // to satisfy another wait.
      seen_ = at + text.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || !readSome(std::min(left, std::chrono::milliseconds(100)))) {
      return false;
    }
  }
}

bool TerminalSession::waitForNormalMode(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    // The master reports the settings the program made on its side of the terminal.
    termios mode{};
    if (::tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || !readSome(std::min(left, std::chrono::milliseconds(10)))) {
      return false;
    }
  }
}

std::optional<int> TerminalSession::wait(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (pid_ > 0) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // The child is reaped and its number may be reused, so the destructor must not signal it.
      pid_ = -1;
      // A program killed by SIGKILL (9) gives 137.
      return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    if (Clock::now() >= until) return std::nullopt;
    // Keep the terminal drained, so that a program writing at its end is not held up.
    if (!readSome(std::chrono::milliseconds(50))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return std::nullopt;
}

}  // namespace varn::testing
