// Programs the shell hands the terminal to: the pager and the editor. They start with Ctrl-C and
// a closed pipe as signals of their own again, whatever the shell blocks or ignores.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "varn/result.h"

namespace varn::shell {

// Starts `/bin/sh -c COMMAND ARGS...`: the command is the user's own setting ($PAGER, $EDITOR),
// read by the shell as they wrote it; ARGS reach it as $0, $1, ... and are never read as shell
// text. `stdinFd`, if given, becomes its standard input.
Result<pid_t> startShellCommand(const std::string& command, const std::vector<std::string>& args,
                                std::optional<int> stdinFd = std::nullopt);

// Waits for the child; its exit status, or 128 + the signal that ended it.
int waitForChild(pid_t pid);

}  // namespace varn::shell
