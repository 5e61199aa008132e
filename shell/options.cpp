#include "shell/options.h"

#include <getopt.h>

#include <array>

namespace varn::shell {

namespace {

enum LongOnly { kCsv = 256, kTiming };

constexpr std::array<option, 8> kOptions = {{
    {"command", required_argument, nullptr, 'c'},
    {"file", required_argument, nullptr, 'f'},
    {"csv", no_argument, nullptr, kCsv},
    {"timing", no_argument, nullptr, kTiming},
    {"keep-going", no_argument, nullptr, 'k'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

}  // namespace

ParsedCommandLine parseCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed;
  ShellOptions& o = parsed.options;
  auto fail = [&](std::string error) {
    parsed.action = ParsedCommandLine::Action::Fail;
    parsed.error = std::move(error);
    return parsed;
  };
  ::opterr = 0;  // the mistakes are reported by the caller, once
  ::optind = 0;  // 0 starts getopt over, so that it can be called more than once
  for (;;) {
    const int c = ::getopt_long(argc, argv, ":c:f:khV", kOptions.data(), nullptr);
    // After a mistake getopt has stepped past the argument that held it.
    const std::string given = ::optind > 0 && ::optind <= argc ? argv[::optind - 1] : "";
    if (c == -1) break;
    switch (c) {
      case 'c':
        if (o.command || o.file) return fail("give one of -c and -f, once");
        o.command = ::optarg;
        break;
      case 'f':
        if (o.command || o.file) return fail("give one of -c and -f, once");
        o.file = ::optarg;
        break;
      case kCsv:
        o.format = OutputFormat::Csv;
        break;
      case kTiming:
        o.timing = true;
        break;
      case 'k':
        o.keepGoing = true;
        break;
      case 'h':
        parsed.action = ParsedCommandLine::Action::Help;
        return parsed;
      case 'V':
        parsed.action = ParsedCommandLine::Action::Version;
        return parsed;
      case ':':
        return fail("option " + given + " needs a value");
      default:
        return fail("unknown option " +
                    (::optopt != 0 ? std::string("-") + static_cast<char>(::optopt) : given));
    }
  }
  if (argc - ::optind > 1) return fail(std::string("unexpected argument ") + argv[::optind + 1]);
  if (::optind < argc) o.dsn = argv[::optind];
  return parsed;
}

std::string usage(const std::string& program) {
  return "Usage: " + program + " [OPTION]... [DSN]\n" +
         R"(An interactive shell for a Varn database server, or a runner of its statements.

DSN is the driver's: varn://USER[:PASSWORD]@HOST:PORT[/SCHEMA][?NAME=VALUE&...]
(default varn://SYSDBA@localhost:5236). Without a password in it, the password
comes from the environment variable VARN_PASSWORD, else it is asked for.

  -c, --command=SQL   run the statements in SQL and exit
  -f, --file=FILE     run the statements in FILE ('-': standard input) and exit
  -k, --keep-going    go on after a statement of -c or -f fails
      --csv           print results as CSV (RFC 4180)
      --timing        print how long each statement took
  -h, --help          print this help and exit
  -V, --version       print the version and exit

Statements end with ';' and may span lines. At the prompt: \q quits (as does
Ctrl-D), \timing [on|off] switches the timing, \? lists these commands; Ctrl-C
drops the line being typed or cancels the running statement.

Exit status: 0 on success, 1 when a statement failed or the server could not be
reached, 2 for a mistake on the command line.
)";
}

}  // namespace varn::shell
