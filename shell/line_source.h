// Where the shell's lines come from: the terminal, a script, or the text of -c.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "shell/line_editor.h"

namespace varn::shell {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line; `continuation`: a statement goes on from the line before, `inTransaction`:
  // a transaction is open (prompts show both).
  virtual InputLine read(bool continuation, bool inTransaction) = 0;
  // A statement or command that ran, for the history.
  virtual void remember(std::string_view entry) { (void)entry; }
  // A person types the lines: a failure does not end the input, Ctrl-C drops the line.
  virtual bool interactive() const { return false; }
  // For error messages: the script's name; empty for the terminal and for -c.
  virtual std::string name() const { return {}; }
};

// Lines of a stream, which stays the caller's; a CR before the LF is dropped.
std::unique_ptr<LineSource> streamSource(std::istream& in, std::string name);

// Lines typed at the terminal, with prompts, editing and history.
std::unique_ptr<LineSource> terminalSource(LineEditor& editor);

}  // namespace varn::shell
