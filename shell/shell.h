// The shell's loop: lines in, statements and backslash commands run, results out.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/describe.h"
#include "shell/line_source.h"
#include "shell/options.h"
#include "shell/result_writer.h"
#include "shell/session.h"
#include "shell/statement_splitter.h"
#include "shell/variables.h"

namespace varn::shell {

// Opens a session on a DSN for \c (asking for a password when it has none); the session is
// connected.
using SessionOpener = std::function<Result<std::unique_ptr<ShellSession>>(const std::string& dsn)>;

class Shell {
 public:
  // Results go to `out`, errors and notices to `err`. `dsn` is the one `session` was opened
  // on: the prompt and \conninfo read it, \c starts from it.
  Shell(std::unique_ptr<ShellSession> session, std::string dsn, const ShellOptions& options,
        std::FILE* out, std::FILE* err, SessionOpener opener = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs what `source` gives until it ends or \q. Returns the exit status: 1 when a statement
  // of a script failed (a script stops there unless ON_ERROR_STOP is off, as -k sets it), else
  // 0. After \q, or a stop at a failure, every later run() returns at once.
  int run(LineSource& source);
  // Runs the script at `path` as -f and \i do; a directory or a file that cannot be read is a
  // failure.
  int runFile(const std::string& path);
  // -1: the inputs after begin() run in one transaction that end() commits, or rolls back when
  // a statement failed.
  void beginSingleTransaction();
  void endSingleTransaction();

  // A catalogue query's rows, for the describe commands and completion; `timeout` bounds it
  // where no Ctrl-C can (at the prompt Ctrl-C is a key).
  Result<Table> fetchCatalogue(const std::string& sql, const std::vector<sql::Value>& args,
                               std::optional<Context::Clock::duration> timeout = std::nullopt);

  // Results (tables, what statements did, \d) go to `file` from now on, as after \o; the shell
  // closes it. Messages of the shell itself (\echo, \x's, \conninfo) stay on the output.
  void redirectOutput(std::FILE* file);
  // Closes the file results went to; false when what was written could not be.
  bool closeOutput();

  ShellSession& session() { return *session_; }
  Variables& variables() { return variables_; }
  const std::string& dsn() const { return dsn_; }
  bool quit() const { return quit_; }

 private:
  enum class Flow { Continue, Stop };
  struct Branch {
    bool active;    // its lines run
    bool taken;     // a branch of this \if ran, or its parent does not run
    bool elseSeen;  // \else came
  };
  // The state of one source: \i runs a file with its own.
  struct Frame {
    LineSource& source;
    StatementSplitter splitter;
    std::vector<Branch> branches;
    int number = 0;  // of the line read last
    bool running() const { return branches.empty() || branches.back().active; }
  };

  std::string prompt(const Frame& frame) const;
  // BEGIN and COMMIT of -1, without their reports.
  Status runQuietly(const std::string& sql);
  Flow feedLine(Frame& frame, std::string_view line);
  Flow runStatement(const Statement& statement, Frame& frame, std::FILE* to = nullptr,
                    ResultWriter* into = nullptr);
  Flow runCommand(const Statement& command, Frame& frame);
  Flow runConditional(const std::string& name, const std::vector<std::string>& args, Frame& frame);
  // A failure: reported, and the end of a script unless it keeps going.
  Flow failed(const std::string& message, Frame& frame, int line);
  // The statement \g, \gset and \watch run: the one begun, else the last that ran.
  std::optional<Statement> bufferedStatement(Frame& frame);
  // A writer of the print settings into `to`; \x auto fits `terminal`'s width (`to`'s when
  // none is given).
  std::unique_ptr<ResultWriter> writerFor(std::FILE* to, std::FILE* terminal = nullptr) const;
  std::FILE* resultFile() const { return output_ != nullptr ? output_ : out_; }
  // A message of the shell's own, to the output (never to \o's file).
  void note(std::string_view text);

  // The backslash commands, one family each.
  Flow setCommand(const std::string& name, const std::vector<std::string>& args, Frame& frame);
  Flow printCommand(const std::string& name, const std::vector<std::string>& args, Frame& frame);
  Flow includeCommand(const std::string& name, const std::vector<std::string>& args, Frame& frame);
  Flow queryCommand(const std::string& name, const std::vector<std::string>& args, Frame& frame);
  Flow connectCommand(const std::string& name, const std::vector<std::string>& args, Frame& frame);
  Flow editCommand(Frame& frame);
  Flow copyCommand(std::string_view text, Frame& frame);
  Flow describeCommand(const std::string& name, const std::vector<std::string>& args, Frame& frame);
  Flow watch(const Statement& statement, double seconds, Frame& frame);

  std::unique_ptr<ShellSession> session_;
  std::string dsn_;
  SessionOpener opener_;
  Variables variables_;
  PrintSettings print_;
  std::FILE* out_;
  std::FILE* err_;
  std::FILE* output_ = nullptr;  // \o FILE
  bool timing_;
  std::optional<Statement> last_;  // the last statement that ran
  int status_ = 0;
  bool quit_ = false;
  int depth_ = 0;  // of \i within \i
};

}  // namespace varn::shell
