// varnsql's command line, spelt as psql spells the options that mean the same.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/dsn_parts.h"

namespace varn::shell {

enum class OutputFormat { Aligned, Unaligned, Csv, Html, Markdown };

enum class PasswordPrompt { WhenNeeded, Never, Always };

struct ShellOptions {
  static constexpr const char* kDefaultDsn = "varn://SYSDBA@localhost:5236";

  std::optional<std::string> dsn;  // the last argument, or -d with a DSN
  DsnOverrides overrides;          // -h, -p, -U, -d SCHEMA
  // -c and -f in the order given: each a command text, or a script ("-": standard input).
  struct Input {
    bool isFile = false;
    std::string text;
  };
  std::vector<Input> inputs;
  std::vector<std::pair<std::string, std::string>> variables;  // -v NAME=VALUE
  OutputFormat format = OutputFormat::Aligned;
  bool tuplesOnly = false;                    // -t
  bool expanded = false;                      // -x
  std::optional<std::string> fieldSeparator;  // -F
  std::optional<std::string> outputFile;      // -o
  bool quiet = false;                         // -q
  bool readRcFile = true;                     // not -X
  bool singleTransaction = false;             // -1
  PasswordPrompt passwordPrompt = PasswordPrompt::WhenNeeded;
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

// The DSN to connect with: the one given, else VARN_HOST, VARN_PORT, VARN_USER and VARN_SCHEMA
// over the default, then the options -h, -p, -U and -d over either.
std::string effectiveDsn(const ShellOptions& options);

std::string usage(const std::string& program);

}  // namespace varn::shell
