#include "shell/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "shell/child_process.h"

namespace varn::shell {

std::string pagerCommand() {
  for (const char* name : {"VARN_PAGER", "PAGER"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "less -S";
}

std::optional<TerminalSize> terminalSize(std::FILE* file) {
  winsize size{};
  if (::ioctl(::fileno(file), TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return TerminalSize{size.ws_row, size.ws_col};
}

PagedOutput::PagedOutput(std::FILE* terminal, std::string command, std::size_t rows,
                         std::size_t columns)
    : terminal_(terminal), command_(std::move(command)), rows_(rows), columns_(columns) {
  std::fflush(terminal_);
  const cookie_io_functions_t functions{nullptr, &PagedOutput::writeThrough, nullptr, nullptr};
  file_ = ::fopencookie(this, "w", functions);
}

PagedOutput::~PagedOutput() {
  if (file_ != nullptr) std::fclose(file_);
  if (pager_ != nullptr) {
    std::fclose(pager_);
    (void)waitForChild(pid_);
    // Writes to a pager the user quit fail rather than end the shell, while it runs.
    ::signal(SIGPIPE, SIG_DFL);
    return;
  }
  std::fwrite(held_.data(), 1, held_.size(), terminal_);
  std::fflush(terminal_);
}

ssize_t PagedOutput::writeThrough(void* cookie, const char* data, std::size_t size) {
  static_cast<PagedOutput*>(cookie)->take(data, size);
  return static_cast<ssize_t>(size);
}

void PagedOutput::take(const char* data, std::size_t size) {
  if (pager_ != nullptr) {
    std::fwrite(data, 1, size, pager_);
    return;
  }
  if (failed_) {
    std::fwrite(data, 1, size, terminal_);
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\n') {
      ++lines_;
      lineWidth_ = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++lineWidth_;  // a column per character, not per byte
    }
  }
  held_.append(data, size);
  // The prompt needs the last line of the screen.
  if (lines_ + 1 >= rows_ || lineWidth_ > columns_) startPager();
}

void PagedOutput::startPager() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    failed_ = true;
  } else {
    ::signal(SIGPIPE, SIG_IGN);
    Result<pid_t> pid = startShellCommand(command_, {}, fds[0]);
    ::close(fds[0]);
    if (pid.ok()) {
      pid_ = *pid;
      pager_ = ::fdopen(fds[1], "w");
    } else {
      ::close(fds[1]);
      ::signal(SIGPIPE, SIG_DFL);
      failed_ = true;
    }
  }
  std::FILE* to = pager_ != nullptr ? pager_ : terminal_;
  std::fwrite(held_.data(), 1, held_.size(), to);
  held_.clear();
  held_.shrink_to_fit();
}

}  // namespace varn::shell
