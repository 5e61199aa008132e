// Cuts the text a user types or a script holds into statements and backslash commands: a
// statement ends at a ';' that is outside quotes and comments, and may span lines (a trigger's
// body, BEGIN ... END with the CASE ... END inside it, is kept whole); a backslash
// there starts a command that takes the rest of its line, and leaves a statement begun before it
// pending (psql's reading: `select 1 \g` runs it, `select 1; \timing` runs both).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/variables.h"

namespace varn::shell {

struct Statement {
  std::string text;         // as written, without its ';' and without "--" comments
  std::string historyText;  // the same on one line: the line breaks outside literals are spaces
  int line = 0;             // the number of the line it begins on
  bool command = false;     // a backslash command: `text` runs from its backslash to the line's end
};

class StatementSplitter {
 public:
  // Takes line number `number`, without its line break; returns the statements it ended and the
  // command it holds, in their order. `lookup` gives the variables that :name, :'name' and
  // :"name" outside quotes and comments stand for; none when it is empty.
  std::vector<Statement> feed(std::string_view line, int number, const VariableLookup& lookup = {});
  // Whether a statement has begun and not ended yet.
  bool pending() const { return !text_.empty(); }
  // Whether the next line starts outside quotes and comments, where a backslash command can be.
  bool atTopLevel() const { return state_ == State::Code; }
  // The statement left without its ';' at the end of the input, if any; the splitter starts over.
  std::vector<Statement> finish();
  // Forgets a statement that has begun.
  void discard();
  // The statement begun and not ended, taken out of the splitter; nothing when none has begun.
  std::optional<Statement> takePending();
  // The same, left in the splitter.
  std::optional<Statement> peekPending() const;
  // Where the next line starts, for the prompt: '-' in code, '\'' and '"' in a quote, '*' in a
  // block comment.
  char state() const;

 private:
  enum class State { Code, SingleQuote, DoubleQuote, BlockComment };

  void append(char c);
  void endStatement(std::vector<Statement>& done);
  // A word of code has ended: counts the blocks of a trigger's body it opens or closes.
  void endWord();
  void reset();

  State state_ = State::Code;
  std::string text_;
  std::string historyText_;
  int line_ = 0;
  int startLine_ = 0;
  std::string word_;         // the word of code being read, upper-cased
  int leadWords_ = 0;        // the statement's words read before its kind was known
  bool trigger_ = false;     // the statement creates a trigger
  bool notTrigger_ = false;  // it does not
  int depth_ = 0;            // BEGIN and CASE blocks open in its body
  bool afterEnd_ = false;    // the word before was END
};

}  // namespace varn::shell
