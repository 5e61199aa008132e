// varnsql: a shell for a Varn database server (see its manual page).
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "shell/completion.h"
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
std::string withPassword(std::string dsn, varn::shell::PasswordPrompt prompt) {
  using namespace varn::shell;
  if (prompt == PasswordPrompt::Always) {
    if (std::optional<std::string> typed = promptPassword()) return dsnWithPassword(dsn, *typed);
  }
  if (dsnHasPassword(dsn)) return dsn;
  if (const char* fromEnvironment = std::getenv("VARN_PASSWORD")) {
    return dsnWithPassword(dsn, fromEnvironment);
  }
  if (prompt == PasswordPrompt::Never) return dsn;
  if (std::optional<std::string> typed = promptPassword()) return dsnWithPassword(dsn, *typed);
  return dsn;  // no terminal to ask on: the driver's empty password
}

bool malformed(const varn::Error& error) {
  return varn::errors::DSN_INVALID_SCHEMA.matches(error) ||
         varn::errors::DSN_INVALID_FORMAT.matches(error);
}

// A session on `dsn`, connected: a server that cannot be reached shows before the first line.
varn::Result<std::unique_ptr<varn::shell::ShellSession>> openSession(const std::string& dsn) {
  auto db = varn::sql::open("varn", dsn);
  if (!db.ok()) return std::move(db).error();
  auto session = std::make_unique<varn::shell::ShellSession>(std::move(db).value());
  const varn::Context ctx = varn::Context::background().withCancel();
  const varn::shell::CancelOnInterrupt cancelOnInterrupt(ctx);
  VARN_TRY(session->connect(ctx));
  return session;
}

int runInputs(varn::shell::Shell& shell, const varn::shell::ShellOptions& options) {
  using namespace varn::shell;
  if (options.readRcFile) {
    if (std::optional<std::filesystem::path> history = defaultHistoryFile()) {
      const std::filesystem::path rc = history->parent_path() / ".varnsqlrc";
      std::error_code error;
      if (std::filesystem::exists(rc, error)) shell.runFile(rc.string());
    }
  }
  if (!options.inputs.empty()) {
    if (options.singleTransaction) shell.beginSingleTransaction();
    int status = 0;
    for (const ShellOptions::Input& input : options.inputs) {
      if (shell.quit()) break;
      if (!input.isFile) {
        std::istringstream text(input.text);
        status = shell.run(*streamSource(text, ""));
      } else if (input.text == "-") {
        status = shell.run(*streamSource(std::cin, "-"));
      } else {
        status = shell.runFile(input.text);
      }
    }
    if (options.singleTransaction) shell.endSingleTransaction();
    return status;
  }
  if (!::isatty(STDIN_FILENO)) return shell.run(*streamSource(std::cin, "-"));

  LineEditor editor("varnsql", defaultHistoryFile().value_or(""));
  if (!options.quiet) {
    std::printf("varnsql %s: \\? lists the commands, \\q quits\n", VARN_VERSION_STRING);
  }
  Completer completer([&shell](const std::string& sql, const std::vector<varn::sql::Value>& args) {
    return shell.fetchCatalogue(sql, args, std::chrono::seconds(5));
  });
  editor.setCompleter([&completer](std::string_view before, std::string_view word) {
    return completer.candidates(before, word);
  });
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
  const ShellOptions& options = parsed.options;
  std::FILE* results = nullptr;
  if (options.outputFile) {
    results = std::fopen(options.outputFile->c_str(), "w");
    if (results == nullptr) {
      complain(*options.outputFile + ": cannot be written");
      return kFailed;
    }
  }
  const std::string dsn = withPassword(effectiveDsn(options), options.passwordPrompt);
  // Before the driver starts a thread of its own.
  installInterruptHandling();

  varn::driver::useLocaleLanguage();
  if (varn::Status registered = varn::driver::ensureRegistered(); !registered.ok()) {
    complain(registered.error().message());
    return kFailed;
  }
  // The driver reads a DSN leniently: say what it ignored or replaced by a default, before the
  // connection is tried: a server that cannot be reached may be the item's doing.
  if (auto warnings = varn::driver::checkDsn(dsn); warnings.ok()) {
    for (const varn::driver::DsnWarning& w : *warnings) {
      complain("warning: DSN item " + w.key + (w.value.empty() ? "" : "=" + w.value) + ": " +
               w.reason);
    }
  }
  auto session = openSession(dsn);
  if (!session.ok()) {
    complain(session.error().message());
    return malformed(session.error()) ? kUsage : kFailed;
  }
  auto reopen = [&](const std::string& next) {
    return openSession(withPassword(next, options.passwordPrompt));
  };
  Shell shell(std::move(session).value(), dsn, options, stdout, stderr, reopen);
  if (results != nullptr) shell.redirectOutput(results);
  const int status = runInputs(shell, options);
  if (shell.session().rollbackOpenTransaction()) complain("the open transaction was rolled back");
  if (!shell.closeOutput() || std::fflush(stdout) != 0) {
    complain("cannot write the output");
    return kFailed;
  }
  return status;
}
