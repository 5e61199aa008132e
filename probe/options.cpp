#include "probe/options.h"

#include <fmt/format.h>

#include <array>
#include <optional>

namespace varn::probe {

namespace {

struct OptionSpec {
  std::string_view name;
  std::string Options::*field;
  std::string_view help;
};

// In name order, which is the order usage() lists them in.
constexpr std::array<OptionSpec, 6> kOptions{{
    {"host", &Options::host, "VARN host"},
    {"password", &Options::password, "VARN password"},
    {"port", &Options::port, "VARN port"},
    {"schema", &Options::schema, "VARN schema"},
    {"tablespace", &Options::tablespace, "tablespace name for autoextend check"},
    {"user", &Options::user, "VARN user"},
}};

const OptionSpec* findOption(std::string_view name) {
  for (const auto& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

ParsedCommandLine fail(std::string error) {
  ParsedCommandLine out;
  out.action = ParsedCommandLine::Action::Fail;
  out.error = std::move(error);
  return out;
}

}  // namespace

ParsedCommandLine parseOptions(std::span<const std::string_view> args) {
  ParsedCommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option ends the options
    std::string_view name = arg.substr(1);
    if (name[0] == '-') {
      name.remove_prefix(1);
      if (name.empty()) break;  // "--"
    }
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(fmt::format("bad flag syntax: {}", arg.substr(0, arg.find('='))));
    }
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionSpec* option = findOption(name);
    if (!option) {
      if (name == "h" || name == "help") {
        out.action = ParsedCommandLine::Action::Help;
        return out;
      }
      if (name == "version") {
        out.action = ParsedCommandLine::Action::Version;
        return out;
      }
      // Only the name: the value of a mistyped option may well be a password.
      return fail(fmt::format("flag provided but not defined: -{}", name));
    }
    if (!value) {
      if (i + 1 >= args.size()) return fail(fmt::format("flag needs an argument: -{}", name));
      value = args[++i];
    }
    out.options.*(option->field) = std::string(*value);
  }
  return out;
}

std::string usage(std::string_view program) {
  const Options defaults;
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const auto& option : kOptions) {
    out += fmt::format("  -{} string\n    \t{}", option.name, option.help);
    const std::string& value = defaults.*(option.field);
    if (!value.empty()) out += fmt::format(" (default \"{}\")", value);
    out += '\n';
  }
  return out;
}

}  // namespace varn::probe
