// Reading the shell's input from a terminal: line editing and a history kept between runs
// (libedit).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varn/result.h"

namespace varn::shell {

struct InputLine {
  enum class Kind { Line, Interrupted, End, Failed };
  Kind kind = Kind::End;
  std::string text;  // for a line: without its line break; for Failed, why
};

class LineEditor {
 public:
  // Edits on standard input and output. `historyFile` is read now if it exists and written on
  // save(); empty: no history file.
  LineEditor(const char* program, std::filesystem::path historyFile);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // A line typed after `prompt`; Ctrl-C gives Interrupted, Ctrl-D on an empty line End.
  InputLine read(std::string_view prompt);
  // Makes `entry` the newest of the history (the Up arrow brings it back).
  void remember(std::string_view entry);
  // Tab offers what `complete` gives for the word before the cursor (the text before that word
  // first): one candidate is put in, several put in what they share and are listed when they
  // share no more.
  using Complete =
      std::function<std::vector<std::string>(std::string_view before, std::string_view word)>;
  void setCompleter(Complete complete);
  // Writes the history file, readable and writable by its owner alone.
  Status save() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The history file in the user's home directory; nothing when there is no home.
std::optional<std::filesystem::path> defaultHistoryFile();

}  // namespace varn::shell
