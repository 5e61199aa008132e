// varn-probe: checks one Varn server and prints one report (see README.md).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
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

// A run that could not start. Nagios shows only standard output, so it gets its UNKNOWN line
// there with status 3; the others get the usual status 2 and standard error alone.
int cannotStart(varn::probe::Format format, const std::string& why, const std::string& more) {
  if (format == varn::probe::Format::Nagios) {
    (void)varn::probe::writeAll(STDOUT_FILENO, varn::probe::nagiosUnknown(why));
  }
  std::fprintf(stderr, "%s\n%s", why.c_str(), more.c_str());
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
      return cannotStart(options.format, parsed.error, usage(name));
    case ParsedCommandLine::Action::Run:
      break;
  }
  auto password = resolvePassword(options, std::getenv("VARN_PASSWORD"));
  if (!password.ok()) {
    return cannotStart(options.format, std::string(name) + ": " + password.error().message(), "");
  }
  options.password = std::move(password).value();

  const auto timeout = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.timeoutSeconds));
  // One options copy per host of -host a,b; the hosts are checked side by side under one deadline.
  std::vector<Options> perHost;
  for (const std::string& host : options.hosts) {
    perHost.push_back(options);
    perHost.back().host = host;
  }
  // The line format is the probe's own fixed text; the others speak the user's language.
  if (options.format != Format::Line) varn::driver::useLocaleLanguage();
  OutputGate gate;
  std::vector<Report> late;
  for (const Options& o : perHost) {
    late.push_back(failedReport(o, deadlineText(options.timeoutSeconds)));
    late.back().durationSeconds = options.timeoutSeconds;
  }
  Output lateOutput = render(late, options);
  const Watchdog watchdog(gate, start + timeout, std::move(lateOutput.text), lateOutput.exitStatus);

  const varn::Context ctx = varn::Context::background().withDeadline(start + timeout);
  std::vector<std::future<Report>> running;
  for (const Options& o : perHost) {
    running.push_back(std::async(std::launch::async, [&o, &ctx, start] {
      Report report = check(o, ctx);
      report.durationSeconds = secondsSince(start);
      return report;
    }));
  }
  std::vector<Report> reports;
  for (auto& r : running) reports.push_back(r.get());
  const Output output = render(reports, options);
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
