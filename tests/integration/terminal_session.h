// Runs a program on a pseudo-terminal for integration tests, as a person at a terminal would:
// keys typed in, the screen's bytes read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::testing {

class TerminalSession {
 public:
  // Starts `program` with `args` on a new terminal of its own, in the test environment with
  // `extraEnv` (see testEnvironment).
  TerminalSession(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv);
  ~TerminalSession();  // kills a program that is still running
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool started() const { return pid_ > 0; }
  void type(std::string_view keys);
  // Reads the screen until what came after the last wait holds `text`; false when it did not
  // come in `timeout` (a bound against hangs, not a measurement).
  bool waitFor(std::string_view text,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
  // Reads the screen until the terminal is back in its normal, line-at-a-time mode: the program's
  // line editor has handed it back, so Ctrl-C is a signal again. False when it did not in
  // `timeout`.
  bool waitForNormalMode(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
  // Everything the program wrote so far.
  const std::string& screen() const { return screen_; }
  // The exit status, or 128 + signal number; nothing when it has not ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

 private:
  // Appends what is readable within `timeout`; false at the end of the output.
  bool readSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  std::size_t seen_ = 0;  // where the next wait starts looking
};

}  // namespace varn::testing
