// A result for the terminal that goes through a pager once it is taller or wider than the
// terminal: the lines that fit are held, and the pager starts with them when one more comes.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>

namespace varn::shell {

// The pager the user chose: $VARN_PAGER, else $PAGER, else `less -S`.
std::string pagerCommand();

class PagedOutput {
 public:
  // `terminal` is where a result that fits goes; `rows` and `columns` its size.
  PagedOutput(std::FILE* terminal, std::string command, std::size_t rows, std::size_t columns);
  ~PagedOutput();
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;

  // Where the result is written.
  std::FILE* file() const { return file_; }

 private:
  static ssize_t writeThrough(void* cookie, const char* data, std::size_t size);
  void take(const char* data, std::size_t size);
  void startPager();

  std::FILE* terminal_;
  std::string command_;
  std::size_t rows_, columns_;
  std::FILE* file_ = nullptr;
  std::string held_;
  std::size_t lines_ = 0, lineWidth_ = 0;
  std::FILE* pager_ = nullptr;  // the pipe to the pager, once it runs
  pid_t pid_ = -1;
  bool failed_ = false;  // the pager could not start: the result goes to the terminal
};

// The terminal's rows and columns; nothing when `file` is no terminal.
struct TerminalSize {
  std::size_t rows = 0, columns = 0;
};
std::optional<TerminalSize> terminalSize(std::FILE* file);

}  // namespace varn::shell
