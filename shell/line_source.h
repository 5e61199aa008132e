// Where the shell's lines come from: the terminal, a script, or the text of -c.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "shell/line_editor.h"

namespace varn::shell {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line; `prompt`: what a terminal shows before it.
  virtual InputLine read(const std::string& prompt) = 0;
  // A statement or command that ran, for the history.
  virtual void remember(std::string_view entry) { (void)entry; }
  // A person types the lines: a failure does not end the input, Ctrl-C drops the line.
  virtual bool interactive() const { return false; }
  // For error messages: the script's name; empty for the terminal and for -c.
  virtual std::string name() const { return {}; }
};

// The longest line a script may hold: a longer one (a file without line breaks, /dev/zero) is an
// error, not memory without end.
inline constexpr std::size_t kMaxLineBytes = 16 << 20;

// Lines of a stream, which stays the caller's; a CR before the LF is dropped. A read error (a
// directory) and a line over the limit end the input as Failed.
std::unique_ptr<LineSource> streamSource(std::istream& in, std::string name,
                                         std::size_t maxLine = kMaxLineBytes);

// Lines typed at the terminal, with prompts, editing and history.
std::unique_ptr<LineSource> terminalSource(LineEditor& editor);

}  // namespace varn::shell
