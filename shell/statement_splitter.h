// Cuts the text a user types or a script holds into statements: each ends at a ';' that is
// outside quotes and comments, and may span lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varn::shell {

struct Statement {
  std::string text;         // as written, without its ';' and without "--" comments
  std::string historyText;  // the same on one line: the line breaks outside literals are spaces
  int line = 0;             // the number of the line it begins on
};

class StatementSplitter {
 public:
  // Takes line number `number`, without its line break; returns the statements it ended.
  std::vector<Statement> feed(std::string_view line, int number);
  // Whether a statement has begun and not ended yet.
  bool pending() const { return !text_.empty(); }
  // Whether the next line starts outside quotes and comments, where a backslash command can be.
  bool atTopLevel() const { return state_ == State::Code; }
  // The statement left without its ';' at the end of the input, if any; the splitter starts over.
  std::vector<Statement> finish();
  // Forgets a statement that has begun.
  void discard();

 private:
  enum class State { Code, SingleQuote, DoubleQuote, BlockComment };

  void append(char c);
  void endStatement(std::vector<Statement>& done);

  State state_ = State::Code;
  std::string text_;
  std::string historyText_;
  int line_ = 0;
  int startLine_ = 0;
};

}  // namespace varn::shell
