// The probe's command line: six string options, each "-name value", "-name=value" or with two
// dashes.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace varn::probe {

struct Options {
  std::string host = "localhost";
  std::string port = "5236";
  std::string user = "SYSDBA";
  std::string password;
  std::string schema = "SYSDBA";  // accepted for compatibility; the probe does not use it
  std::string tablespace = "PELTRAN5";
};

struct ParsedCommandLine {
  enum class Action { Run, Help, Version, Fail };
  Action action = Action::Run;
  Options options;
  std::string error;  // for Fail: what was wrong, never an option's value
};

// `args` excludes the program name. Parsing stops at the first argument that is not an option or
// after "--"; the rest is ignored. A later option replaces an earlier one.
ParsedCommandLine parseOptions(std::span<const std::string_view> args);

// Every option with its default and help text, one per line, in name order.
std::string usage(std::string_view program);

}  // namespace varn::probe
