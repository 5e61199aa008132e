// The backslash commands.
#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/child_process.h"
#include "shell/command_words.h"
#include "shell/copy.h"
#include "shell/describe.h"
#include "shell/dsn_parts.h"
#include "shell/interrupts.h"
#include "shell/shell.h"
#include "shell/terminal_text.h"

namespace varn::shell {

namespace {

// \i within \i within ...: a file that includes itself ends here, not in a stack overflow.
constexpr int kMaxIncludeDepth = 32;

constexpr std::string_view kCommandHelp =
    R"(General
  \q                     quit (Ctrl-D too)
  \?                     this list
  \timing [on|off]       show how long each statement takes
  \conninfo              the connection: user, server, port, schema
  \c [DSN|SCHEMA [USER [HOST [PORT]]]]  a new session ('-' keeps a part)
Query buffer
  \g [FILE]              run the statement begun (or the last one), results to FILE
  \gset [PREFIX]         run it and set a variable per column of its one row
  \watch [SECONDS]       run it every SECONDS (2) until Ctrl-C
  \e                     edit it with $EDITOR, then run what ends with ';'
  \p                     show it    \r  forget it
Input and output
  \i FILE, \ir FILE      run a script (\ir: relative to the running script)
  \o [FILE]              results to FILE, or back to the terminal
  \echo [-n] TEXT        print TEXT
  \copy TABLE [(COLUMNS)] FROM|TO FILE|STDIN|STDOUT [WITH] [(]CSV, HEADER,
        DELIMITER 'C', NULL 'TEXT'[)]   load or dump a table ((QUERY) TO, too)
Describe
  \d [NAME]              a table, view, index or sequence; without NAME the list
  \dt \dv \di \ds \dn \df \dT [PATTERN]  tables, views, indexes, sequences,
                         schemas, procedures and functions, types
Formatting
  \a                     aligned or unaligned output
  \t [on|off]            rows alone
  \x [on|off|auto]       a block per row
  \pset [NAME [VALUE]]   format (aligned, unaligned, csv, html, markdown), null,
                         fieldsep, tuples_only, expanded, pager (on, off)
Variables
  \set [NAME [VALUE...]] set NAME, or list them; :NAME, :'NAME' and :"NAME"
                         put a value in as it is, as a literal, as an identifier
  \unset NAME
  \if EXPR, \elif EXPR, \else, \endif   run lines on a condition
)";

std::string joined(const std::vector<std::string>& words, std::size_t from = 0) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) text += (i == from ? "" : " ") + words[i];
  return text;
}

// Each name is a string literal, so its data() ends in a NUL; the %s in the list that \pset prints
// relies on that.
std::string_view formatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::Unaligned:
      return "unaligned";
    case OutputFormat::Csv:
      return "csv";
    case OutputFormat::Html:
      return "html";
    case OutputFormat::Markdown:
      return "markdown";
    case OutputFormat::Aligned:
      break;
  }
  return "aligned";
}

std::optional<OutputFormat> formatNamed(std::string_view name) {
  for (OutputFormat f : {OutputFormat::Aligned, OutputFormat::Unaligned, OutputFormat::Csv,
                         OutputFormat::Html, OutputFormat::Markdown}) {
    if (formatName(f) == name) return f;
  }
  return std::nullopt;
}

// The number must fill the whole text and be above 0: "0.5" gives 0.5, while "2s", " 2", "0" and
// "-1" give nothing. from_chars() also reads "inf" and "nan" without an error, which is why the
// value is tested for being finite.
std::optional<double> parseSeconds(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value <= 0) {
    return std::nullopt;
  }
  return value;
}

// A result's one row, for \gset.
class RowCapture final : public ResultWriter {
 public:
  void begin(const std::vector<sql::ColumnType>& columns) override {
    for (const sql::ColumnType& c : columns) names.push_back(c.name);
  }
  void row(Cells cells) override {
    // Later rows are counted and dropped, so a large result takes no memory here and the caller
    // can still tell one row from many.
    if (++rows == 1) first = std::move(cells);
  }
  void end(std::int64_t) override {}
  void note(std::string_view) override {}

  std::vector<std::string> names;
  Cells first;
  std::int64_t rows = 0;
};

}  // namespace

// The order is fixed: conditionals first, because they count even in a skipped branch; then the
// skip test, which lets the other commands there pass without effect, \q and unknown names
// included; then \copy, which wants its text unsplit; and last the commands that take split
// arguments.
Shell::Flow Shell::runCommand(const Statement& command, Frame& frame) {
  const CommandParts parts = splitCommand(command.text);
  const std::string& name = parts.name;
  if (name == "if" || name == "elif" || name == "else" || name == "endif") {
    // Variables are put in when the lines around the \if run. For \if itself the current branch
    // tells; for the others the innermost branch is the \if's own, so the one below it on the
    // stack decides. With one open \if there is none below, and its \elif gets the variables; with
    // two open it depends on branches[0].
    const bool evaluated = name == "if" ? frame.running()
                                        : frame.branches.size() < 2 ||
                                              frame.branches[frame.branches.size() - 2].active;
    return runConditional(
        name, commandArguments(parts.rest, evaluated ? variables_.lookup() : VariableLookup()),
        frame);
  }
  if (!frame.running()) return Flow::Continue;
  // \copy reads its line as it is: file names and quoted delimiters hold what they hold.
  if (name == "copy") return copyCommand(parts.rest, frame);
  const std::vector<std::string> args = commandArguments(parts.rest, variables_.lookup());
  auto failedHere = [&](const std::string& message) {
    return failed(message, frame, command.line);
  };
  if (name == "q" || name == "quit") {
    quit_ = true;
    return Flow::Stop;
  }
  if (name == "?") {
    std::fwrite(kCommandHelp.data(), 1, kCommandHelp.size(), out_);
    return Flow::Continue;
  }
  if (name == "timing") {
    if (args.size() > 1) return failedHere("\\timing takes on or off");
    if (args.empty()) {
      timing_ = !timing_;
    } else if (std::optional<bool> on = parseBoolean(args[0])) {
      timing_ = *on;
    } else {
      return failedHere("\\timing takes on or off");
    }
    note(timing_ ? "Timing is on." : "Timing is off.");
    return Flow::Continue;
  }
  if (name == "set" || name == "unset" || name == "echo") return setCommand(name, args, frame);
  if (name == "pset" || name == "a" || name == "t" || name == "x" || name == "o" || name == "out") {
    return printCommand(name, args, frame);
  }
  if (name == "i" || name == "ir" || name == "include" || name == "include_relative") {
    return includeCommand(name, args, frame);
  }
  if (name == "g" || name == "gset" || name == "watch" || name == "p" || name == "print" ||
      name == "r" || name == "reset") {
    return queryCommand(name, args, frame);
  }
  if (name == "c" || name == "connect" || name == "conninfo") {
    return connectCommand(name, args, frame);
  }
  if (name == "e" || name == "edit") return editCommand(frame);
  if (name.starts_with("d")) return describeCommand(name, args, frame);
  return failedHere("unknown command \\" + name + " (\\? lists the commands)");
}

Shell::Flow Shell::setCommand(const std::string& name, const std::vector<std::string>& args,
                              Frame& frame) {
  if (name == "echo") {
    const bool newline = args.empty() || args[0] != "-n";
    const std::string text = joined(args, newline ? 0 : 1);
    std::fprintf(out_, "%s%s", text.c_str(), newline ? "\n" : "");
    return Flow::Continue;
  }
  if (name == "unset") {
    if (args.size() != 1) return failed("\\unset takes a name", frame, frame.number);
    variables_.unset(args[0]);
    return Flow::Continue;
  }
  if (args.empty()) {
    for (const auto& [variable, value] : variables_.all()) {
      std::fprintf(out_, "%s = %s\n", variable.c_str(), printable(quotedLiteral(value)).c_str());
    }
    return Flow::Continue;
  }
  if (!isVariableName(args[0])) {
    return failed("\\set: " + args[0] + " is no name (letters, digits, _)", frame, frame.number);
  }
  std::string value;
  for (std::size_t i = 1; i < args.size(); ++i) value += args[i];  // psql joins them as they are
  variables_.set(args[0], std::move(value));
  return Flow::Continue;
}

Shell::Flow Shell::printCommand(const std::string& name, const std::vector<std::string>& args,
                                Frame& frame) {
  auto failedHere = [&](const std::string& message) {
    return failed(message, frame, frame.number);
  };
  // `at` is where the value stands: 0 for \t, 1 for \pset, whose first argument is the option. A
  // missing value flips the flag; a word that is no boolean leaves it as it was and returns false,
  // for the caller to report.
  auto toggle = [&](bool& flag, std::size_t at) -> bool {
    if (args.size() <= at) {
      flag = !flag;
      return true;
    }
    std::optional<bool> on = parseBoolean(args[at]);
    if (!on) return false;
    flag = *on;
    return true;
  };
  if (name == "o" || name == "out") {
    // The old file is closed before the new one is opened, so naming the same file again starts it
    // over only after its last rows are written. If the close or the open fails, output_ is null
    // and results go to out_.
    if (!closeOutput()) return failedHere("the results' file cannot be written");
    if (args.empty()) return Flow::Continue;
    output_ = std::fopen(args[0].c_str(), "w");
    if (output_ == nullptr) return failedHere(args[0] + ": cannot be written");
    return Flow::Continue;
  }
  if (name == "a") {
    print_.format =
        print_.format == OutputFormat::Aligned ? OutputFormat::Unaligned : OutputFormat::Aligned;
    note(print_.format == OutputFormat::Aligned ? "Output format is aligned."
                                                : "Output format is unaligned.");
    return Flow::Continue;
  }
  if (name == "t") {
    if (!toggle(print_.tuplesOnly, 0)) return failedHere("\\t takes on or off");
    note(print_.tuplesOnly ? "Tuples only is on." : "Tuples only is off.");
    return Flow::Continue;
  }
  auto setExpanded = [&](std::size_t at) -> bool {
    if (args.size() <= at) {
      // Auto counts as not on here, so \x without a word goes from auto to on and then to off;
      // auto comes back when it is named.
      print_.expanded = print_.expanded == Expanded::On ? Expanded::Off : Expanded::On;
    } else if (args[at] == "auto") {
      print_.expanded = Expanded::Auto;
    } else if (std::optional<bool> on = parseBoolean(args[at])) {
      print_.expanded = *on ? Expanded::On : Expanded::Off;
    } else {
      return false;
    }
    note(print_.expanded == Expanded::On    ? "Expanded display is on."
         : print_.expanded == Expanded::Off ? "Expanded display is off."
                                            : "Expanded display is used automatically.");
    return true;
  };
  if (name == "x") {
    if (!setExpanded(0)) return failedHere("\\x takes on, off or auto");
    return Flow::Continue;
  }
  // \pset
  if (args.empty()) {
    std::fprintf(out_,
                 "expanded    %s\nfieldsep    '%s'\nformat      %s\nnull        '%s'\n"
                 "pager       %s\ntuples_only %s\n",
                 print_.expanded == Expanded::On    ? "on"
                 : print_.expanded == Expanded::Off ? "off"
                                                    : "auto",
                 printable(print_.fieldSeparator).c_str(), formatName(print_.format).data(),
                 printable(print_.nullText.value_or("")).c_str(), print_.pager ? "on" : "off",
                 print_.tuplesOnly ? "on" : "off");
    return Flow::Continue;
  }
  const std::string& option = args[0];
  if (option == "format") {
    if (args.size() < 2) {
      note(fmt::format("Output format is {}.", formatName(print_.format)));
      return Flow::Continue;
    }
    std::optional<OutputFormat> format = formatNamed(args[1]);
    if (!format) {
      return failedHere("\\pset format takes aligned, unaligned, csv, html or markdown");
    }
    print_.format = *format;
    note(fmt::format("Output format is {}.", formatName(print_.format)));
    return Flow::Continue;
  }
  if (option == "null") {
    print_.nullText = args.size() < 2 ? "" : args[1];
    note(fmt::format("Null display is \"{}\".", printable(*print_.nullText)));
    return Flow::Continue;
  }
  if (option == "fieldsep") {
    if (args.size() < 2) return failedHere("\\pset fieldsep takes a separator");
    print_.fieldSeparator = args[1];
    note(fmt::format("Field separator is \"{}\".", printable(print_.fieldSeparator)));
    return Flow::Continue;
  }
  if (option == "tuples_only") {
    if (!toggle(print_.tuplesOnly, 1)) return failedHere("\\pset tuples_only takes on or off");
    note(print_.tuplesOnly ? "Tuples only is on." : "Tuples only is off.");
    return Flow::Continue;
  }
  if (option == "pager") {
    if (!toggle(print_.pager, 1)) return failedHere("\\pset pager takes on or off");
    note(print_.pager ? "Pager is used for long output." : "Pager usage is off.");
    return Flow::Continue;
  }
  if (option == "expanded") {
    if (!setExpanded(1)) return failedHere("\\pset expanded takes on, off or auto");
    return Flow::Continue;
  }
  return failedHere("\\pset: unknown option " + option);
}

Shell::Flow Shell::includeCommand(const std::string& name, const std::vector<std::string>& args,
                                  Frame& frame) {
  if (args.size() != 1) return failed("\\" + name + " takes a file name", frame, frame.number);
  std::filesystem::path path = args[0];
  const bool relative = name == "ir" || name == "include_relative";
  if (relative && path.is_relative() && !frame.source.name().empty() &&
      frame.source.name() != "-") {
    // From /job/main.sql, \ir part/a.sql opens /job/part/a.sql. An absolute path stays as it is,
    // and so does a relative one when the source's name is empty or "-", since that gives no
    // directory to start from.
    path = std::filesystem::path(frame.source.name()).parent_path() / path;
  }
  // Tested before counting up: 32 scripts can be open inside each other, and the next \i fails
  // without touching depth_.
  if (depth_ >= kMaxIncludeDepth) {
    return failed("\\" + name + " nested too deep", frame, frame.number);
  }
  ++depth_;
  const int before = status_;
  // Set to 0 so that runFile() returns the outcome of this script alone, which the test for the
  // terminal below needs. The larger of the two is kept afterwards, so a success does not wipe out
  // an earlier failure: before 1 and status 0 give 1.
  status_ = 0;
  const int status = runFile(path.string());
  --depth_;
  status_ = std::max(before, status);
  // A script run by a person at the terminal stops at its failure; the terminal goes on.
  if (frame.source.interactive() && quit_ && status != 0) quit_ = false;
  return quit_ ? Flow::Stop : Flow::Continue;
}

Shell::Flow Shell::queryCommand(const std::string& name, const std::vector<std::string>& args,
                                Frame& frame) {
  if (name == "p" || name == "print") {
    const std::optional<Statement> shown =
        frame.splitter.pending() ? frame.splitter.peekPending() : last_;
    if (!shown) {
      note("Query buffer is empty.");
    } else {
      note(shown->text);
    }
    return Flow::Continue;
  }
  if (name == "r" || name == "reset") {
    // Forgets the statement begun and leaves last_, so \g after \r runs the last statement again.
    frame.splitter.discard();
    note("Query buffer reset (cleared).");
    return Flow::Continue;
  }
  // \p and \r are handled above because this call takes the begun statement away. It is kept as a
  // copy and not as a reference into last_, because runStatement() assigns last_ from what it is
  // given.
  const std::optional<Statement> statement = bufferedStatement(frame);
  if (!statement) return failed("\\" + name + ": no statement to run", frame, frame.number);
  if (name == "g") {
    if (args.empty()) return runStatement(*statement, frame);
    std::FILE* file = std::fopen(args[0].c_str(), "w");
    if (file == nullptr) return failed(args[0] + ": cannot be written", frame, frame.number);
    const Flow flow = runStatement(*statement, frame, file);
    // Rows may still sit in the buffer, so a full disk can show only when the file is closed.
    if (std::fclose(file) != 0) return failed(args[0] + ": cannot be written", frame, frame.number);
    return flow;
  }
  if (name == "gset") {
    RowCapture capture;
    if (runStatement(*statement, frame, nullptr, &capture) == Flow::Stop) return Flow::Stop;
    // At a prompt, or with ON_ERROR_STOP off, a failed statement also comes back as Continue.
    // Without this test it would be reported a second time, as a query that returned no row.
    if (variables_.get("ERROR") == "true") return Flow::Continue;
    if (capture.rows != 1) {
      return failed(capture.rows == 0 ? "\\gset: the query returned no row"
                                      : "\\gset: the query returned more than one row",
                    frame, statement->line);
    }
    const std::string prefix = args.empty() ? "" : args[0];
    for (std::size_t i = 0; i < capture.names.size() && i < capture.first.size(); ++i) {
      const std::string variable = prefix + capture.names[i];
      if (capture.first[i]) {
        variables_.set(variable, *capture.first[i]);
      } else {
        // A NULL unsets the variable, so a value from an earlier \gset does not linger and a NULL
        // can be told from an empty string.
        variables_.unset(variable);
      }
    }
    return Flow::Continue;
  }
  // \watch
  double seconds = 2;
  if (!args.empty()) {
    std::optional<double> given = parseSeconds(args[0]);
    if (!given) return failed("\\watch takes a number of seconds above 0", frame, frame.number);
    seconds = *given;
  }
  return watch(*statement, seconds, frame);
}

Shell::Flow Shell::watch(const Statement& statement, double seconds, Frame& frame) {
  const Context watching = Context::background().withCancel();
  const auto every = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
  for (;;) {
    // Taken before the statement runs, so the seconds count from start to start: with 2 seconds
    // and a statement that takes 0.5, the wait is 1.5.
    const auto next = std::chrono::steady_clock::now() + every;
    const std::time_t now = std::time(nullptr);
    char when[64];
    std::strftime(when, sizeof when, "%c", std::localtime(&now));
    std::fprintf(resultFile(), "%s (every %gs)\n\n", when, seconds);
    // A Ctrl-C while the statement runs cancels it, and the failure ends the watch.
    if (runStatement(statement, frame) == Flow::Stop) return Flow::Stop;
    // runStatement() returns Continue for a failure at the prompt, so ERROR has to be looked at to
    // end the loop.
    if (variables_.get("ERROR") == "true") break;
    // One while it waits ends the wait and the watch.
    const CancelOnInterrupt cancelOnInterrupt(watching);
    if (watching.waitUntil(next)) {
      std::fputs("\n", out_);  // the prompt starts after the terminal's ^C
      break;
    }
  }
  (void)takeInterrupt();
  return Flow::Continue;
}

Shell::Flow Shell::connectCommand(const std::string& name, const std::vector<std::string>& args,
                                  Frame& frame) {
  std::optional<DsnParts> parts = splitDsn(dsn_);
  if (name == "conninfo") {
    if (!parts) return Flow::Continue;
    note(
        fmt::format("You are connected to schema \"{}\" as user \"{}\" on host \"{}\" at port "
                    "\"{}\".",
                    printable(parts->schema.empty() ? parts->user() : parts->schema),
                    printable(parts->user()), printable(parts->host), printable(parts->port)));
    RowCapture facts;
    const Context ctx = Context::background().withCancel();
    const CancelOnInterrupt cancelOnInterrupt(ctx);
    // An extra that may fail: a user who cannot read the view, or a Ctrl-C, leaves just the first
    // line, with no error. The number of cells is tested because text() indexes facts.first
    // unchecked.
    if (session_
            ->query("SELECT INSTANCE_NAME, SVR_VERSION, STATUS$, MODE$ FROM V$INSTANCE", {}, ctx,
                    facts)
            .ok() &&
        facts.rows == 1 && facts.first.size() == 4) {
      auto text = [&](std::size_t i) { return printable(facts.first[i].value_or("")); };
      note(fmt::format("Server: instance \"{}\", version {}, status {}, mode {}.", text(0), text(1),
                       text(2), text(3)));
    }
    return Flow::Continue;
  }
  if (!opener_) return failed("\\c: no new session can be opened here", frame, frame.number);
  std::string dsn;
  if (!args.empty() && args[0].starts_with("varn://")) {
    dsn = args[0];
  } else {
    DsnOverrides overrides;
    // The places are fixed: schema, user, host, port. A missing one or "-" yields nothing, which
    // keeps that part of the present DSN, so \c - app changes the user alone.
    auto given = [&](std::size_t i) -> std::optional<std::string> {
      if (args.size() <= i || args[i] == "-") return std::nullopt;
      return args[i];
    };
    overrides.schema = given(0);
    overrides.user = given(1);
    overrides.host = given(2);
    overrides.port = given(3);
    dsn = dsnWith(dsn_, overrides);
  }
  // The order lets the shell fall back: the present session, its transaction and dsn_ are
  // untouched until the new session is known to be open.
  Result<std::unique_ptr<ShellSession>> opened = opener_(dsn);
  if (!opened.ok()) {
    // The session there was stays, as psql keeps it.
    return failed(opened.error().message() + " (the previous session stays)", frame, frame.number);
  }
  if (session_->rollbackOpenTransaction()) {
    std::fputs("varnsql: the open transaction was rolled back\n", err_);
  }
  session_ = std::move(opened).value();
  // Session and DSN change together, as prompt(), \conninfo and the next \c read dsn_. last_
  // stays, so \g can run the last statement on the new connection.
  dsn_ = dsn;
  if (std::optional<DsnParts> now = splitDsn(dsn_)) {
    variables_.set("USER", now->user());
    variables_.set("HOST", now->host);
    variables_.set("PORT", now->port);
    variables_.set("SCHEMA", now->schema.empty() ? now->user() : now->schema);
    note(fmt::format("You are now connected to schema \"{}\" as user \"{}\".",
                     printable(now->schema.empty() ? now->user() : now->schema),
                     printable(now->user())));
  }
  return Flow::Continue;
}

Shell::Flow Shell::editCommand(Frame& frame) {
  // Takes the begun statement out of the splitter, so the edited lines take its place and are not
  // added behind it.
  const std::optional<Statement> buffered = bufferedStatement(frame);
  const std::filesystem::path directory = std::filesystem::temp_directory_path();
  std::string path = (directory / "varnsql-edit-XXXXXX.sql").string();
  // mkstemps() fills in the six X's within path itself, and 4 is the length of the ".sql" that
  // must stay after them. The file is created new, readable by its owner alone.
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) return failed("\\e: cannot make a file to edit", frame, frame.number);
  const std::string text = buffered ? buffered->text + "\n" : "";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  auto removeFile = [&] { std::filesystem::remove(path); };
  if (!written) {
    removeFile();
    return failed("\\e: cannot write " + path, frame, frame.number);
  }
  std::string editor = "vi";
  // The first one that is set and not empty wins, in this order: with EDITOR=nano and
  // VISUAL=emacs, nano starts. The value becomes part of a shell command, so it may carry options,
  // as in "vi -n".
  for (const char* variable : {"VARN_EDITOR", "EDITOR", "VISUAL"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      editor = value;
      break;
    }
  }
  // The file's name reaches the editor as an argument, never as shell text.
  Result<pid_t> child = startShellCommand(editor + " \"$0\"", {path});
  if (!child.ok()) {
    removeFile();
    return failed(child.error().message(), frame, frame.number);
  }
  const int status = waitForChild(*child);
  // Opened again by name, because many editors save by putting a new file in place of the old one.
  std::ifstream edited(path);
  std::stringstream content;
  content << edited.rdbuf();
  // Removed before the status is looked at, so a failed editor does not leave the file behind; the
  // text is already in memory.
  removeFile();
  if (status != 0)
    return failed(fmt::format("\\e: the editor ended with {}", status), frame, frame.number);
  std::string line;
  // Each line is shown and then fed as if typed, so backslash commands in it run as well. What has
  // no ';' yet stays in the splitter as the statement begun. frame.number does not move, so the
  // lines are fed under the number of the \e line.
  while (std::getline(content, line)) {
    note(line);
    if (feedLine(frame, line) == Flow::Stop) return Flow::Stop;
  }
  return Flow::Continue;
}

}  // namespace varn::shell

namespace varn::shell {

// Works in stages: parse, pick the streams, copy in one transaction, close the file, report. A
// failure in a later stage does not hide an earlier one, because copied keeps the first error.
Shell::Flow Shell::copyCommand(std::string_view text, Frame& frame) {
  Result<CopyCommand> parsed = parseCopy(text);
  if (!parsed.ok()) return failed(parsed.error().message(), frame, frame.number);
  const CopyCommand& command = *parsed;
  CopyStreams streams;
  std::FILE* opened = nullptr;
  if (command.file) {
    std::error_code error;
    // Asked for reading alone: on Linux fopen() can open a directory with "r" and the reads fail
    // later, while with "w" it fails at once.
    if (command.from && std::filesystem::is_directory(*command.file, error)) {
      return failed(*command.file + ": is a directory", frame, frame.number);
    }
    opened = std::fopen(command.file->c_str(), command.from ? "r" : "w");
    if (opened == nullptr) {
      return failed(*command.file + (command.from ? ": cannot be read" : ": cannot be written"),
                    frame, frame.number);
    }
    if (command.from) {
      std::error_code sizeError;
      const auto size = std::filesystem::file_size(*command.file, sizeError);
      if (!sizeError) streams.total = size;
    }
    streams.data = opened;
  } else {
    streams.data = command.from ? stdin : resultFile();
    if (command.from && ::isatty(STDIN_FILENO) == 1) {
      std::fputs("Enter the rows, a line each; end with \\. on a line of its own, or Ctrl-D.\n",
                 out_);
      std::fflush(out_);
    }
  }
  // The bar is for a person watching; it stays off the data when the data goes to the terminal.
  if (::isatty(STDERR_FILENO) == 1 &&
      (command.from || streams.data != out_ || !::isatty(::fileno(out_)))) {
    streams.progress = stderr;
  }
  const Context ctx = Context::background().withCancel();
  Result<std::int64_t> copied = std::int64_t{0};
  {
    const CancelOnInterrupt cancelOnInterrupt(ctx);
    // The callback returns a Status and so cannot hand back the count, which is left in copied
    // instead. Returning the error makes the transaction fail, so the rows already sent are not
    // kept.
    Status done = session_->runInTransaction(ctx, [&](const sql::Querier& querier) -> Status {
      copied = runCopy(command, querier, ctx, streams);
      if (!copied.ok()) return copied.error();
      return okStatus();
    });
    // Reached when the rows went through but the transaction itself failed, as at the commit;
    // without it a count would be reported for rows that were not kept.
    if (!done.ok() && copied.ok()) copied = std::move(done).error();
  }
  // fclose() stands before the test of copied, so the file is closed after a failure too; its own
  // error counts only when there was none before.
  if (opened != nullptr && std::fclose(opened) != 0 && copied.ok()) {
    copied = Error::of(ErrorKind::Other, *command.file + ": cannot be written");
  }
  if (std::optional<std::string> notice = session_->takeNotice()) {
    std::fprintf(err_, "varnsql: %s\n", notice->c_str());
  }
  if (!copied.ok()) {
    const bool canceled = copied.error().kind() == ErrorKind::Canceled;
    return failed(canceled ? "copy canceled; nothing of it was kept" : copied.error().message(),
                  frame, frame.number);
  }
  if (!parseBoolean(variables_.get("QUIET").value_or("off")).value_or(false)) {
    // When the rows went to out_, the count goes to err_, so that a dump sent on through a pipe
    // holds rows alone.
    std::fprintf(streams.data == out_ && !command.from ? err_ : resultFile(), "COPY %lld\n",
                 static_cast<long long>(*copied));
  }
  return Flow::Continue;
}

Result<Table> Shell::fetchCatalogue(const std::string& sql, const std::vector<sql::Value>& args,
                                    std::optional<Context::Clock::duration> timeout) {
  struct Collect final : ResultWriter {
    void begin(const std::vector<sql::ColumnType>&) override {}
    void row(Cells cells) override { rows.push_back(std::move(cells)); }
    void end(std::int64_t) override {}
    void note(std::string_view) override {}
    Table rows;
  } collect;
  const Context ctx =
      timeout ? Context::background().withTimeout(*timeout) : Context::background().withCancel();
  // The guard works on either context, so with a timeout the query ends at whichever comes first,
  // the time or a Ctrl-C.
  const CancelOnInterrupt cancelOnInterrupt(ctx);
  VARN_TRY(session_->query(sql, args, ctx, collect));
  // The move has to be spelled out: rows is a member of collect, and a return moves by itself only
  // from a whole local.
  return std::move(collect.rows);
}

Shell::Flow Shell::describeCommand(const std::string& name, const std::vector<std::string>& args,
                                   Frame& frame) {
  if (!isDescribeCommand(name)) {
    return failed("unknown command \\" + name + " (\\? lists the commands)", frame, frame.number);
  }
  if (args.size() > 1) return failed("\\" + name + " takes one pattern", frame, frame.number);
  std::unique_ptr<ResultWriter> writer = writerFor(resultFile());
  const Status done = describe(
      name, args.empty() ? std::nullopt : std::optional<std::string>(args[0]),
      [this](const std::string& sql, const std::vector<sql::Value>& values) {
        return fetchCatalogue(sql, values);
      },
      *writer);
  // The writer goes before the flush, so what it writes when it ends is flushed too, and the rows
  // come out before the error below.
  writer.reset();
  std::fflush(resultFile());
  if (!done.ok()) return failed(done.error().message(), frame, frame.number);
  return Flow::Continue;
}
}  // namespace varn::shell
