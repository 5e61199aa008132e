// varn-probe: checks one Varn server and prints exactly one line (see README.md).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "probe/options.h"
#include "probe/probe.h"
#include "varn/varn.h"
#include "varn/version.h"

int main(int argc, char** argv) {
  const std::string_view program = argc > 0 ? std::string_view(argv[0]) : "varn-probe";
  const std::string_view name = program.substr(program.find_last_of('/') + 1);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  const auto parsed = varn::probe::parseOptions(args);
  switch (parsed.action) {
    case varn::probe::ParsedCommandLine::Action::Help:
      std::fputs(varn::probe::usage(name).c_str(), stdout);
      return 0;
    case varn::probe::ParsedCommandLine::Action::Version:
      std::printf("varn-probe %s\n", VARN_VERSION_STRING);
      return 0;
    case varn::probe::ParsedCommandLine::Action::Fail:
      std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), varn::probe::usage(name).c_str());
      return 2;
    case varn::probe::ParsedCommandLine::Action::Run:
      break;
  }

  (void)varn::driver::ensureRegistered();  // a failure shows as the unknown-driver error line

  const std::string line = varn::probe::run(parsed.options);
  // A line that could not be written is a failure, not a report.
  if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fputs("varn-probe: cannot write the output line\n", stderr);
    return 1;
  }
  return 0;
}
