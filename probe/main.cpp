// varn-probe: checks one Varn server and prints one report (see README.md).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "probe/checks.h"
#include "probe/credentials.h"
#include "probe/formats.h"
#include "probe/options.h"
#include "probe/output.h"
#include "varn/context.h"
#include "varn/language.h"
#include "varn/version.h"

namespace {

using Clock = std::chrono::steady_clock;

// A command-line mistake: the monitoring-plugins UNKNOWN for nagios, the usual 2 otherwise.
int usageStatus(varn::probe::Format format) {
  return format == varn::probe::Format::Nagios ? 3 : 2;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varn::probe;
  const Clock::time_point start = Clock::now();
  const std::string_view program = argc > 0 ? std::string_view(argv[0]) : "varn-probe";
  const std::string_view name = program.substr(program.find_last_of('/') + 1);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  auto parsed = parseOptions(args);
  Options& options = parsed.options;
  switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
      std::fputs(usage(name).c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::Version:
      std::printf("varn-probe %s\n", VARN_VERSION_STRING);
      return 0;
    case ParsedCommandLine::Action::Fail:
      std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), usage(name).c_str());
      return usageStatus(options.format);
    case ParsedCommandLine::Action::Run:
      break;
  }
  auto password = resolvePassword(options, std::getenv("VARN_PASSWORD"));
  if (!password.ok()) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(),
                 password.error().message().c_str());
    return usageStatus(options.format);
  }
  options.password = std::move(password).value();

  const auto timeout = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.timeoutSeconds));
  OutputGate gate;
  Report late = failedReport(options, deadlineText(options.timeoutSeconds));
  late.durationSeconds = options.timeoutSeconds;
  Output lateOutput = render(late, options);
  const Watchdog watchdog(gate, start + timeout, std::move(lateOutput.text), lateOutput.exitStatus);

  // The line format is the probe's own fixed text; the others speak the user's language.
  if (options.format != Format::Line) varn::driver::useLocaleLanguage();
  Report report = check(options, varn::Context::background().withDeadline(start + timeout));
  report.durationSeconds = secondsSince(start);
  const Output output = render(report, options);
  if (!gate.claim()) {
    for (;;) ::pause();  // the watchdog is writing the deadline's output and ends the process
  }
  if (!writeAll(STDOUT_FILENO, output.text)) {
    std::fprintf(stderr, "%.*s: cannot write the output\n", static_cast<int>(name.size()),
                 name.data());
    return options.format == Format::Nagios ? 3 : 1;
  }
  return output.exitStatus;
}
