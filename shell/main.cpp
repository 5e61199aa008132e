// varnsql: a shell for a Varn database server (see its manual page).
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "shell/credentials.h"
#include "shell/interrupts.h"
#include "shell/line_editor.h"
#include "shell/line_source.h"
#include "shell/options.h"
#include "shell/session.h"
#include "shell/shell.h"
#include "varn/varn.h"
#include "varn/version.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

void complain(const std::string& message) {
  std::fprintf(stderr, "varnsql: %s\n", message.c_str());
}

// The DSN with the password the user gives outside it, if it has none.
std::string withPassword(std::string dsn) {
  using namespace varn::shell;
  if (dsnHasPassword(dsn)) return dsn;
  if (const char* fromEnvironment = std::getenv("VARN_PASSWORD")) {
    return dsnWithPassword(dsn, fromEnvironment);
  }
  if (std::optional<std::string> typed = promptPassword()) return dsnWithPassword(dsn, *typed);
  return dsn;  // no terminal to ask on: the driver's empty password
}

int runShell(varn::shell::ShellSession& session, const varn::shell::ShellOptions& options) {
  using namespace varn::shell;
  Shell shell(session, options, stdout, stderr);
  if (options.command) {
    std::istringstream text(*options.command);
    return shell.run(*streamSource(text, ""));
  }
  if (options.file && *options.file != "-") {
    std::ifstream script(*options.file);
    if (!script) {
      complain(*options.file + ": cannot be read");
      return kFailed;
    }
    return shell.run(*streamSource(script, *options.file));
  }
  if (options.file || !::isatty(STDIN_FILENO)) return shell.run(*streamSource(std::cin, "-"));

  LineEditor editor("varnsql", defaultHistoryFile().value_or(""));
  std::printf("varnsql %s: \\? lists the commands, \\q quits\n", VARN_VERSION_STRING);
  const int status = shell.run(*terminalSource(editor));
  if (varn::Status saved = editor.save(); !saved.ok()) complain(saved.error().message());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varn::shell;
  // The terminal's character set, for line editing; numbers keep the C locale's point.
  std::setlocale(LC_CTYPE, "");
  const std::string program = "varnsql";
  ParsedCommandLine parsed = parseCommandLine(argc, argv);
  switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
      std::fputs(usage(program).c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::Version:
      std::printf("varnsql %s\n", VARN_VERSION_STRING);
      return 0;
    case ParsedCommandLine::Action::Fail:
      complain(parsed.error);
      std::fprintf(stderr, "Try '%s --help' for more information.\n", program.c_str());
      return kUsage;
    case ParsedCommandLine::Action::Run:
      break;
  }
  const std::string dsn = withPassword(parsed.options.dsn);
  // Before the driver starts a thread of its own.
  installInterruptHandling();

  varn::driver::useLocaleLanguage();
  if (varn::Status registered = varn::driver::ensureRegistered(); !registered.ok()) {
    complain(registered.error().message());
    return kFailed;
  }
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok()) {
    complain(db.error().message());
    const bool malformed = varn::errors::DSN_INVALID_SCHEMA.matches(db.error()) ||
                           varn::errors::DSN_INVALID_FORMAT.matches(db.error());
    return malformed ? kUsage : kFailed;
  }
  // The driver reads a DSN leniently: say what it ignored or replaced by a default.
  if (auto warnings = varn::driver::checkDsn(dsn); warnings.ok()) {
    for (const varn::driver::DsnWarning& w : *warnings) {
      complain("warning: DSN item " + w.key + (w.value.empty() ? "" : "=" + w.value) + ": " +
               w.reason);
    }
  }
  ShellSession session(std::move(db).value());
  {
    const varn::Context ctx = varn::Context::background().withCancel();
    const CancelOnInterrupt cancelOnInterrupt(ctx);
    if (varn::Status connected = session.connect(ctx); !connected.ok()) {
      complain(connected.error().message());
      return kFailed;
    }
  }
  const int status = runShell(session, parsed.options);
  if (session.rollbackOpenTransaction()) complain("the open transaction was rolled back");
  if (std::fflush(stdout) != 0) {
    complain("cannot write the output");
    return kFailed;
  }
  return status;
}
