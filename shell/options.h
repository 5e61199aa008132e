// varnsql's command line.
#pragma once

#include <optional>
#include <string>

namespace varn::shell {

enum class OutputFormat { Table, Csv };

struct ShellOptions {
  std::string dsn = "varn://SYSDBA@localhost:5236";
  std::optional<std::string> command;  // -c: statements to run
  std::optional<std::string> file;     // -f: a script; "-" is standard input
  OutputFormat format = OutputFormat::Table;
  bool timing = false;
  bool keepGoing = false;  // a script goes on after a statement fails
};

struct ParsedCommandLine {
  enum class Action { Run, Help, Version, Fail };
  Action action = Action::Run;
  ShellOptions options;
  std::string error;  // for Fail
};

// getopt_long's rules: options may follow the DSN, "--" ends them.
ParsedCommandLine parseCommandLine(int argc, char** argv);

std::string usage(const std::string& program);

}  // namespace varn::shell
