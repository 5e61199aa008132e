/*
 * Reads lines one at a time and treats each as either a backslash command, handled here, or text
 * for the statement splitter, whose finished statements go to the session one by one. The session
 * writes rows through the one writer chosen at construction, while errors and notices take a
 * separate stream. The handlers answer with a Flow, and Stop ends the loop with the status
 * gathered so far. An interactive source differs from a script in that its failures neither stop
 * the loop nor change the status.
 */
#include "shell/shell.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/interrupts.h"
#include "shell/sql_words.h"
#include "shell/terminal_text.h"

namespace varn::shell {

namespace {

constexpr std::string_view kCommandHelp =
    R"(\q               quit (Ctrl-D too)
\timing [on|off]  show how long each statement takes, or stop
\?               this list
Statements end with ';' and may span lines; Ctrl-C drops the line being typed
or cancels the running statement.
)";

// A blank line gives an empty view; npos needs its own branch because substr() throws when asked
// to start past the end.
std::string_view trimmedLeft(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The words of a backslash command: its name first.
std::vector<std::string> commandWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    const std::size_t end = line.find_first_of(" \t", start);
    // For the last word `end` can be npos, which makes the count far too large; substr() cuts it
    // at the end of the line.
    words.emplace_back(line.substr(start, end - start));
    i = end == std::string_view::npos ? line.size() : end;
  }
  return words;
}

}  // namespace

Shell::Shell(ShellSession& session, const ShellOptions& options, std::FILE* out, std::FILE* err)
    : session_(session),
      writer_(options.format == OutputFormat::Csv ? csvWriter(out, err) : tableWriter(out)),
      out_(out),
      err_(err),
      timing_(options.timing),
      keepGoing_(options.keepGoing) {}

int Shell::run(LineSource& source) {
  StatementSplitter splitter;
  for (int number = 1;; ++number) {
    if (source.interactive()) (void)takeInterrupt();  // a Ctrl-C before the prompt is spent
    InputLine input = source.read(splitter.pending(), session_.inTransaction());
    if (input.kind == InputLine::Kind::Interrupted) {
      splitter.discard();
      std::fputs("^C\n", out_);
      continue;
    }
    if (input.kind == InputLine::Kind::End) break;
    // The splitter is at top level between the lines of an unfinished statement too, so \timing
    // works there and leaves the begun text alone. Inside an open quote or block comment the same
    // line is statement text.
    if (splitter.atTopLevel() && trimmedLeft(input.text).starts_with('\\')) {
      source.remember(trimmedLeft(input.text));
      if (runCommand(trimmedLeft(input.text), source, number) == Flow::Stop) return status_;
      continue;
    }
    for (const Statement& statement : splitter.feed(input.text, number)) {
      // Remembered before it runs, so a statement that fails can be recalled too. The splitter
      // removed the ';', which is put back here.
      if (!holdsSecret(statement.text)) source.remember(statement.historyText + ";");
      if (runStatement(statement, source) == Flow::Stop) return status_;
    }
  }
  // At the end of interactive input a statement still without its ';' is dropped, not run.
  if (source.interactive()) {
    std::fputs("\n", out_);  // the user's shell prompt starts on a line of its own
    return status_;
  }
  // A script's last statement may go without its ';'.
  for (const Statement& statement : splitter.finish()) {
    if (runStatement(statement, source) == Flow::Stop) break;
  }
  return status_;
}

Shell::Flow Shell::runStatement(const Statement& statement, LineSource& source) {
  const Context ctx = Context::background().withCancel();
  const auto started = std::chrono::steady_clock::now();
  Status done;
  {
    const CancelOnInterrupt cancelOnInterrupt(ctx);
    done = session_.run(statement.text, ctx, *writer_);
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  // Rows leave the buffer before an error is written, which keeps the two in order when both
  // streams reach one terminal.
  std::fflush(out_);
  Flow flow = Flow::Continue;
  if (!done.ok()) {
    const Error& error = done.error();
    flow = failed(error.kind() == ErrorKind::Canceled ? "statement canceled" : error.message(),
                  source, statement.line);
  }
  if (std::optional<std::string> notice = session_.takeNotice()) {
    std::fprintf(err_, "varnsql: %s\n", notice->c_str());
  }
  if (timing_) writer_->note(fmt::format("Time: {:.3f} ms", took.count()));
  return flow;
}

// `line` must start at its backslash, as run() ensures by trimming: commandWords() then finds at
// least one word and front() is valid.
Shell::Flow Shell::runCommand(std::string_view line, LineSource& source, int number) {
  const std::vector<std::string> words = commandWords(line);
  const std::string& name = words.front();
  if (name == "\\q") return Flow::Stop;
  if (name == "\\?") {
    std::fwrite(kCommandHelp.data(), 1, kCommandHelp.size(), out_);
    return Flow::Continue;
  }
  // A bare \timing flips the setting; with more than one argument the line falls through to the
  // unknown-command failure.
  if (name == "\\timing" && words.size() <= 2) {
    if (words.size() == 1) {
      timing_ = !timing_;
    } else if (words[1] == "on" || words[1] == "off") {
      timing_ = words[1] == "on";
    } else {
      return failed("\\timing takes on or off", source, number);
    }
    writer_->note(timing_ ? "Timing is on." : "Timing is off.");
    return Flow::Continue;
  }
  return failed("unknown command " + std::string(line) + " (\\? lists the commands)", source,
                number);
}

Shell::Flow Shell::failed(const std::string& message, LineSource& source, int line) {
  const std::string where =
      source.name().empty() ? "" : fmt::format("{}:{}: ", source.name(), line);
  // The server writes most of the text: it must not reach the terminal as commands.
  std::fprintf(err_, "varnsql: %s%s\n", where.c_str(), printableMessage(message).c_str());
  std::fflush(err_);
  if (source.interactive()) return Flow::Continue;
  status_ = 1;
  // A Ctrl-C ends a script even when it keeps going after failures.
  return keepGoing_ && !takeInterrupt() ? Flow::Continue : Flow::Stop;
}

}  // namespace varn::shell
