#include "shell/statement_splitter.h"

#include <cctype>
#include <utility>

namespace varn::shell {

namespace {

bool isBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '_' || c == '$' || c == '#' || u >= 0x80;
}

// The words that may stand between CREATE and TRIGGER.
bool isTriggerLead(const std::string& word) {
  return word == "OR" || word == "REPLACE" || word == "TEMP" || word == "TEMPORARY";
}

std::string trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

void StatementSplitter::append(char c) {
  if (text_.empty()) {
    if (isBlank(c)) return;  // a statement begins at its first visible character
    startLine_ = line_;
  }
  text_ += c;
  historyText_ += c;
}

void StatementSplitter::endStatement(std::vector<Statement>& done) {
  if (!text_.empty()) {
    done.push_back({trimmed(text_), trimmed(historyText_), startLine_});
  }
  reset();
}

void StatementSplitter::reset() {
  text_.clear();
  historyText_.clear();
  word_.clear();
  leadWords_ = 0;
  trigger_ = false;
  notTrigger_ = false;
  depth_ = 0;
  afterEnd_ = false;
}

void StatementSplitter::endWord() {
  if (word_.empty()) return;
  const std::string word = std::exchange(word_, {});
  if (!trigger_) {
    // CREATE [OR REPLACE] [TEMP | TEMPORARY] TRIGGER: any other start is not a trigger's.
    if (notTrigger_) return;
    ++leadWords_;
    if (word == "TRIGGER" && leadWords_ > 1) {
      trigger_ = true;
      return;
    }
    const bool leads = leadWords_ == 1 ? word == "CREATE" : isTriggerLead(word);
    if (!leads || leadWords_ > 4) notTrigger_ = true;
    return;
  }
  if (std::exchange(afterEnd_, false)) {
    // END IF, END LOOP, END WHILE and END REPEAT close blocks that were not counted; END CASE
    // closes the CASE it names.
    const bool uncounted = word == "IF" || word == "LOOP" || word == "WHILE" || word == "REPEAT";
    if (uncounted) ++depth_;
    if (uncounted || word == "CASE") return;
  }
  if (word == "BEGIN" || (word == "CASE" && depth_ > 0)) {
    ++depth_;
  } else if (word == "END" && depth_ > 0) {
    --depth_;
    afterEnd_ = true;
  }
}

std::vector<Statement> StatementSplitter::feed(std::string_view line, int number,
                                               const VariableLookup& lookup) {
  std::vector<Statement> done;
  line_ = number;
  if (!text_.empty()) {
    // A literal keeps its line break; elsewhere it is only white space.
    const bool literal = state_ == State::SingleQuote || state_ == State::DoubleQuote;
    text_ += '\n';
    historyText_ += literal ? '\n' : ' ';
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    // "/*" and "*/" are taken whole, so that "/*/" neither opens and closes nor closes and opens.
    auto takePair = [&](State after) {
      state_ = after;
      append(c);
      append(next);
      ++i;
    };
    if (state_ == State::Code && isWordChar(c)) {
      word_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
      endWord();
    }
    switch (state_) {
      case State::Code:
        if (c == ';' && depth_ == 0) {
          endStatement(done);
          continue;
        }
        if (c == '-' && next == '-') return done;  // the rest of the line is a comment
        if (c == ';') break;                       // inside a trigger's body
        if (c == '\\') {
          const std::string command(trimmed(std::string(line.substr(i))));
          done.push_back({command, command, number, true});
          return done;
        }
        if (c == ':') {
          if (std::optional<Interpolation> value = interpolationAt(line, i, lookup)) {
            // The value goes in as text: its quotes and semicolons are not read again.
            for (char v : value->text) append(v);
            i += value->length - 1;
            continue;
          }
        }
        if (c == '/' && next == '*') {
          takePair(State::BlockComment);
          continue;
        }
        if (c == '\'') state_ = State::SingleQuote;
        if (c == '"') state_ = State::DoubleQuote;
        break;
      case State::SingleQuote:
        if (c == '\'') state_ = State::Code;  // a doubled quote closes and opens again
        break;
      case State::DoubleQuote:
        if (c == '"') state_ = State::Code;
        break;
      case State::BlockComment:
        if (c == '*' && next == '/') {
          takePair(State::Code);
          continue;
        }
        break;
    }
    append(c);
  }
  endWord();
  return done;
}

std::vector<Statement> StatementSplitter::finish() {
  std::vector<Statement> done;
  endStatement(done);
  state_ = State::Code;
  return done;
}

std::optional<Statement> StatementSplitter::peekPending() const {
  if (text_.empty()) return std::nullopt;
  return Statement{trimmed(text_), trimmed(historyText_), startLine_};
}

std::optional<Statement> StatementSplitter::takePending() {
  std::optional<Statement> pending = peekPending();
  discard();
  return pending;
}

char StatementSplitter::state() const {
  switch (state_) {
    case State::SingleQuote:
      return '\'';
    case State::DoubleQuote:
      return '"';
    case State::BlockComment:
      return '*';
    case State::Code:
      break;
  }
  return '-';
}

void StatementSplitter::discard() {
  reset();
  state_ = State::Code;
}

}  // namespace varn::shell
