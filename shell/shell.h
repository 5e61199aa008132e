// The shell's loop: lines in, statements and backslash commands run, results out.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "shell/line_source.h"
#include "shell/options.h"
#include "shell/result_writer.h"
#include "shell/session.h"
#include "shell/statement_splitter.h"

namespace varn::shell {

class Shell {
 public:
  // Results go to `out`, errors and notices to `err`.
  Shell(ShellSession& session, const ShellOptions& options, std::FILE* out, std::FILE* err);

  // Runs what `source` gives until it ends or \q. Returns the exit status: 1 when a statement
  // of a script failed (a script stops there unless keepGoing), else 0.
  int run(LineSource& source);

 private:
  enum class Flow { Continue, Stop };

  Flow runStatement(const Statement& statement, LineSource& source);
  Flow runCommand(std::string_view line, LineSource& source, int number);
  // A failure: reported, and the end of a script unless it keeps going.
  Flow failed(const std::string& message, LineSource& source, int line);

  ShellSession& session_;
  std::unique_ptr<ResultWriter> writer_;
  std::FILE* out_;
  std::FILE* err_;
  bool timing_;
  bool keepGoing_;
  int status_ = 0;
};

}  // namespace varn::shell
