// The words after a backslash command's name, read as psql reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/variables.h"

namespace varn::shell {

// Words apart by white space. In a word, 'text' is taken without its quotes ('' and \' are a
// quote, \n, \t and \\ what C means by them), "text" keeps its quotes (an identifier), and :name,
// :'name' and :"name" stand for the variable's value, as a literal, or as an identifier.
std::vector<std::string> commandArguments(std::string_view text, const VariableLookup& lookup);

// A backslash command's name and what follows it: "\pset format csv" is "pset" and
// " format csv".
struct CommandParts {
  std::string name;
  std::string_view rest;
};
CommandParts splitCommand(std::string_view text);

}  // namespace varn::shell
