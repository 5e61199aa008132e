/*
 * Drives the command loop: a LineSource gives lines, a splitter kept per source cuts them into
 * statements and backslash commands, and the pieces outside skipped \if branches run in turn
 * through the session, with rows going to a writer on the output, the pager or a file. Failures in
 * that loop pass through failed(), which decides by the source and ON_ERROR_STOP whether to go on.
 * A stop travels as Flow::Stop up the call chain and as quit_, which makes later inputs return at
 * once. status_ remembers that a script failed; endSingleTransaction() reads it, so it belongs
 * after the inputs.
 */
#include "shell/shell.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/command_words.h"
#include "shell/dsn_parts.h"
#include "shell/interrupts.h"
#include "shell/pager.h"
#include "shell/sql_words.h"
#include "shell/terminal_text.h"

namespace varn::shell {

namespace {

// What a statement did, with the reports of statements without rows left out (-q).
class QuietNotes final : public ResultWriter {
 public:
  explicit QuietNotes(ResultWriter& inner) : inner_(inner) {}
  void begin(const std::vector<sql::ColumnType>& columns) override { inner_.begin(columns); }
  void row(Cells cells) override { inner_.row(std::move(cells)); }
  void end(std::int64_t rows) override { inner_.end(rows); }
  void note(std::string_view) override {}

 private:
  ResultWriter& inner_;
};

}  // namespace

Shell::Shell(std::unique_ptr<ShellSession> session, std::string dsn, const ShellOptions& options,
             std::FILE* out, std::FILE* err, SessionOpener opener)
    : session_(std::move(session)),
      dsn_(std::move(dsn)),
      opener_(std::move(opener)),
      out_(out),
      err_(err),
      timing_(options.timing) {
  print_.format = options.format;
  print_.tuplesOnly = options.tuplesOnly;
  print_.expanded = options.expanded ? Expanded::On : Expanded::Off;
  if (options.fieldSeparator) print_.fieldSeparator = *options.fieldSeparator;
  variables_.set("ON_ERROR_STOP", options.keepGoing ? "off" : "on");
  variables_.set("QUIET", options.quiet ? "on" : "off");
  if (std::optional<DsnParts> parts = splitDsn(dsn_)) {
    variables_.set("USER", parts->user());
    variables_.set("HOST", parts->host);
    variables_.set("PORT", parts->port);
    variables_.set("SCHEMA", parts->schema.empty() ? parts->user() : parts->schema);
  }
  for (const auto& [name, value] : options.variables) variables_.set(name, value);
}

Shell::~Shell() {
  (void)closeOutput();
}

// '=' means that no statement is begun; otherwise the splitter's own state character shows, and
// '@' overrides both inside a skipped \if branch. User app on host db, port 1000, with no schema
// and an open transaction, gives "app@db:1000/app=*> ".
std::string Shell::prompt(const Frame& frame) const {
  std::string where = "varnsql";
  if (std::optional<DsnParts> parts = splitDsn(dsn_)) {
    const std::string schema = parts->schema.empty() ? parts->user() : parts->schema;
    where = fmt::format("{}@{}:{}/{}", parts->user(), parts->host, parts->port, schema);
  }
  char state = frame.splitter.pending() ? frame.splitter.state() : '=';
  if (!frame.running()) state = '@';
  return printable(where) + state + (session_->inTransaction() ? "*" : "") + "> ";
}

int Shell::run(LineSource& source) {
  Frame frame{source, {}, {}};
  while (!quit_) {
    if (source.interactive()) (void)takeInterrupt();  // a Ctrl-C before the prompt is spent
    InputLine input = source.read(prompt(frame));
    if (input.kind == InputLine::Kind::Interrupted) {
      frame.splitter.discard();
      std::fputs("^C\n", out_);
      continue;
    }
    if (input.kind == InputLine::Kind::End) break;
    if (input.kind == InputLine::Kind::Failed) {
      failed(source.name() + ": " + input.text, frame, 0);
      quit_ = true;  // what is left of a broken input is not read as the rest of the script
      return status_;
    }
    ++frame.number;
    if (feedLine(frame, input.text) == Flow::Stop) return status_;
  }
  if (quit_) return status_;
  if (source.interactive()) {
    std::fputs("\n", out_);  // the user's shell prompt starts on a line of its own
    return status_;
  }
  // A script's last statement may go without its ';'.
  for (const Statement& statement : frame.splitter.finish()) {
    if (frame.running() && runStatement(statement, frame) == Flow::Stop) return status_;
  }
  if (!frame.branches.empty()) failed("\\if without its \\endif at the end", frame, frame.number);
  return status_;
}

int Shell::runFile(const std::string& path) {
  std::error_code error;
  // Tested apart because opening a directory for reading can succeed on Linux and fail only at the
  // first read. The error code keeps a missing path from throwing; the open below then reports it.
  if (std::filesystem::is_directory(path, error)) {
    std::fprintf(err_, "varnsql: %s: is a directory\n", printableMessage(path).c_str());
    status_ = 1;
    return status_;
  }
  std::ifstream script(path);
  if (!script) {
    std::fprintf(err_, "varnsql: %s: cannot be read\n", printableMessage(path).c_str());
    status_ = 1;
    return status_;
  }
  const std::unique_ptr<LineSource> source = streamSource(script, path);
  return run(*source);
}

// Goes to the session directly and not through runStatement(), so BEGIN and COMMIT leave last_,
// ERROR and the timing report alone, and \g does not repeat them.
Status Shell::runQuietly(const std::string& sql) {
  std::unique_ptr<ResultWriter> writer = writerFor(out_);
  QuietNotes quiet(*writer);
  return session_->run(sql, Context::background(), quiet);
}

void Shell::beginSingleTransaction() {
  if (Status begun = runQuietly("BEGIN"); !begun.ok()) {
    std::fprintf(err_, "varnsql: %s\n", printableMessage(begun.error().message()).c_str());
    status_ = 1;
    // Makes run() return before it reads a line, so the inputs do not execute outside the
    // transaction that could not be opened.
    quit_ = true;
  }
}

void Shell::endSingleTransaction() {
  if (!session_->inTransaction()) return;
  // Decided by status_, so a failure that the script was allowed to pass over with ON_ERROR_STOP
  // off still rolls the transaction back.
  if (status_ != 0) {
    session_->rollbackOpenTransaction();
    std::fputs("varnsql: the transaction was rolled back\n", err_);
    return;
  }
  if (Status committed = runQuietly("COMMIT"); !committed.ok()) {
    std::fprintf(err_, "varnsql: %s\n", printableMessage(committed.error().message()).c_str());
    status_ = 1;
  }
}

Shell::Flow Shell::feedLine(Frame& frame, std::string_view line) {
  const VariableLookup lookup = frame.running() ? variables_.lookup() : VariableLookup();
  for (const Statement& piece : frame.splitter.feed(line, frame.number, lookup)) {
    // Commands go to runCommand() even in a skipped branch, because it has to see the \else or
    // \endif that ends the skipping.
    if (piece.command) {
      frame.source.remember(piece.text);
      if (runCommand(piece, frame) == Flow::Stop) return Flow::Stop;
      continue;
    }
    if (!frame.running()) continue;
    if (!holdsSecret(piece.text)) frame.source.remember(piece.historyText + ";");
    if (runStatement(piece, frame) == Flow::Stop) return Flow::Stop;
  }
  return Flow::Continue;
}

std::unique_ptr<ResultWriter> Shell::writerFor(std::FILE* to, std::FILE* terminal) const {
  std::size_t width = 0;
  if (std::optional<TerminalSize> size = terminalSize(terminal != nullptr ? terminal : to)) {
    width = size->columns;
  }
  return resultWriter(print_, to, err_, width);
}

void Shell::note(std::string_view text) {
  std::fprintf(out_, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void Shell::redirectOutput(std::FILE* file) {
  (void)closeOutput();
  output_ = file;
}

bool Shell::closeOutput() {
  if (output_ == nullptr) return true;
  // fclose() writes out what is still buffered, so a full disk may show up first here. The pointer
  // is cleared even on failure, because the stream is gone either way, and results go back to
  // out_.
  const bool closed = std::fclose(output_) == 0;
  output_ = nullptr;
  return closed;
}

// Rows go to `into` when it is given, else to a writer on `to`, else to \o's file or out_. The
// Flow says only whether to go on: after a failure that does not stop the input it is Continue, so
// callers that need the outcome read the ERROR variable set here.
Shell::Flow Shell::runStatement(const Statement& statement, Frame& frame, std::FILE* to,
                                ResultWriter* into) {
  last_ = statement;
  std::FILE* const destination = to != nullptr ? to : resultFile();
  std::FILE* target = destination;
  // The pager is for a person reading at the terminal.
  std::optional<PagedOutput> paged;
  if (into == nullptr && print_.pager && target == out_ && ::isatty(STDIN_FILENO) == 1 &&
      ::isatty(::fileno(out_)) == 1) {
    if (std::optional<TerminalSize> size = terminalSize(out_)) {
      paged.emplace(out_, pagerCommand(), size->rows, size->columns);
      if (paged->file() != nullptr) target = paged->file();
    }
  }
  // \x auto measures the terminal, not the pager's pipe.
  std::unique_ptr<ResultWriter> writer = into == nullptr ? writerFor(target, destination) : nullptr;
  ResultWriter& sink = into != nullptr ? *into : *writer;
  QuietNotes quiet(sink);
  const bool quietNotes = parseBoolean(variables_.get("QUIET").value_or("off")).value_or(false);

  const Context ctx = Context::background().withCancel();
  const auto started = std::chrono::steady_clock::now();
  Status done;
  {
    const CancelOnInterrupt cancelOnInterrupt(ctx);
    done = session_->run(statement.text, ctx, quietNotes ? quiet : sink);
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  // Sent to sink and not to quiet, so the time shows even with QUIET on.
  if (timing_) sink.note(fmt::format("Time: {:.3f} ms", took.count()));
  // The writer may still use the pager's file, so it goes first; the pager follows, before the
  // messages below are printed.
  writer.reset();
  paged.reset();
  std::fflush(destination);
  variables_.set("ERROR", done.ok() ? "false" : "true");
  Flow flow = Flow::Continue;
  if (!done.ok()) {
    const Error& error = done.error();
    const std::string message =
        error.kind() == ErrorKind::Canceled ? "statement canceled" : error.message();
    variables_.set("LAST_ERROR_MESSAGE", message);
    flow = failed(message, frame, statement.line);
  }
  if (std::optional<std::string> notice = session_->takeNotice()) {
    std::fprintf(err_, "varnsql: %s\n", notice->c_str());
  }
  return flow;
}

// Takes the begun statement out of the splitter, so the input that follows does not run it a
// second time. With nothing begun and nothing run before, the result is empty.
std::optional<Statement> Shell::bufferedStatement(Frame& frame) {
  if (std::optional<Statement> pending = frame.splitter.takePending()) return pending;
  return last_;
}

Shell::Flow Shell::runConditional(const std::string& name, const std::vector<std::string>& args,
                                  Frame& frame) {
  // An expression that is no boolean is reported and yields no value, which the callers count as
  // false; failed() may set quit_, so they look at it afterwards.
  auto evaluate = [&]() -> std::optional<bool> {
    std::string expression;
    for (const std::string& a : args) expression += (expression.empty() ? "" : " ") + a;
    std::optional<bool> value = parseBoolean(expression);
    if (!value) {
      failed("\\" + name + ": " + expression + " is not a boolean (true, false, on, off, 1, 0)",
             frame, frame.number);
    }
    return value;
  };
  if (name == "if") {
    const bool parentRuns = frame.running();
    const bool value = parentRuns && evaluate().value_or(false);
    // Under a skipped parent, taken starts out true, so no \elif or \else of this \if can become
    // active. At the top, \if off gives active false and taken false; a following \elif on makes
    // both true; an \else after that finds taken set and stays inactive.
    frame.branches.push_back({value, value || !parentRuns, false});
    return quit_ ? Flow::Stop : Flow::Continue;
  }
  if (frame.branches.empty()) return failed("\\" + name + " without \\if", frame, frame.number);
  Branch& branch = frame.branches.back();
  if (name == "endif") {
    frame.branches.pop_back();
    return Flow::Continue;
  }
  if (branch.elseSeen) return failed("\\" + name + " after \\else", frame, frame.number);
  if (name == "else") {
    branch.elseSeen = true;
    branch.active = !branch.taken;
    branch.taken = true;
    return Flow::Continue;
  }
  // \elif: its expression is read only when no branch before it ran.
  if (branch.taken) {
    branch.active = false;
    return Flow::Continue;
  }
  branch.active = evaluate().value_or(false);
  branch.taken = branch.active;
  return quit_ ? Flow::Stop : Flow::Continue;
}

Shell::Flow Shell::failed(const std::string& message, Frame& frame, int line) {
  const std::string where = frame.source.name().empty() || line == 0
                                ? ""
                                : fmt::format("{}:{}: ", frame.source.name(), line);
  // The server writes most of the text: it must not reach the terminal as commands.
  std::fprintf(err_, "varnsql: %s%s\n", where.c_str(), printableMessage(message).c_str());
  std::fflush(err_);
  if (frame.source.interactive()) return Flow::Continue;
  status_ = 1;
  const bool stopOnError =
      parseBoolean(variables_.get("ON_ERROR_STOP").value_or("on")).value_or(true);
  // A Ctrl-C ends a script even when it keeps going after failures.
  if (!stopOnError && !takeInterrupt()) return Flow::Continue;
  quit_ = true;
  return Flow::Stop;
}

}  // namespace varn::shell
