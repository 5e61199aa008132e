#include "shell/options.h"

#include <getopt.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace varn::shell {

namespace {

enum LongOnly { kCsv = 256, kTiming, kHtml, kMarkdown };

constexpr std::array<option, 26> kOptions = {{
    {"command", required_argument, nullptr, 'c'},
    {"dbname", required_argument, nullptr, 'd'},
    {"file", required_argument, nullptr, 'f'},
    {"host", required_argument, nullptr, 'h'},
    {"port", required_argument, nullptr, 'p'},
    {"username", required_argument, nullptr, 'U'},
    {"set", required_argument, nullptr, 'v'},
    {"variable", required_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"no-align", no_argument, nullptr, 'A'},
    {"tuples-only", no_argument, nullptr, 't'},
    {"expanded", no_argument, nullptr, 'x'},
    {"field-separator", required_argument, nullptr, 'F'},
    {"output", required_argument, nullptr, 'o'},
    {"no-varnsqlrc", no_argument, nullptr, 'X'},
    {"single-transaction", no_argument, nullptr, '1'},
    {"no-password", no_argument, nullptr, 'w'},
    {"password", no_argument, nullptr, 'W'},
    {"keep-going", no_argument, nullptr, 'k'},
    {"csv", no_argument, nullptr, kCsv},
    {"html", no_argument, nullptr, kHtml},
    {"markdown", no_argument, nullptr, kMarkdown},
    {"timing", no_argument, nullptr, kTiming},
    {"help", no_argument, nullptr, '?'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

bool isDsn(const char* text) {
  return std::strncmp(text, "varn://", 7) == 0;
}

bool isPort(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long port = std::strtol(text.c_str(), nullptr, 10);
  return port >= 1 && port <= 65535;
}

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
    const int c =
        ::getopt_long(argc, argv, ":c:d:f:h:p:U:v:qAtxF:o:X1wWk?V", kOptions.data(), nullptr);
    // After a mistake getopt has stepped past the argument that held it.
    const std::string given = ::optind > 0 && ::optind <= argc ? argv[::optind - 1] : "";
    if (c == -1) break;
    switch (c) {
      case 'c':
        o.inputs.push_back({false, ::optarg});
        break;
      case 'f':
        o.inputs.push_back({true, ::optarg});
        break;
      case 'd':
        if (isDsn(::optarg)) {
          o.dsn = ::optarg;
        } else {
          o.overrides.schema = ::optarg;
        }
        break;
      case 'h':
        o.overrides.host = ::optarg;
        break;
      case 'p':
        if (!isPort(::optarg)) return fail(std::string("invalid port ") + ::optarg);
        o.overrides.port = ::optarg;
        break;
      case 'U':
        o.overrides.user = ::optarg;
        break;
      case 'v': {
        const std::string assignment = ::optarg;
        const std::size_t equals = assignment.find('=');
        if (equals == 0 || equals == std::string::npos) {
          return fail("-v takes NAME=VALUE, not " + assignment);
        }
        o.variables.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
        break;
      }
      case 'q':
        o.quiet = true;
        break;
      case 'A':
        o.format = OutputFormat::Unaligned;
        break;
      case 't':
        o.tuplesOnly = true;
        break;
      case 'x':
        o.expanded = true;
        break;
      case 'F':
        o.fieldSeparator = ::optarg;
        break;
      case 'o':
        o.outputFile = ::optarg;
        break;
      case 'X':
        o.readRcFile = false;
        break;
      case '1':
        o.singleTransaction = true;
        break;
      case 'w':
        o.passwordPrompt = PasswordPrompt::Never;
        break;
      case 'W':
        o.passwordPrompt = PasswordPrompt::Always;
        break;
      case kCsv:
        o.format = OutputFormat::Csv;
        break;
      case kHtml:
        o.format = OutputFormat::Html;
        break;
      case kMarkdown:
        o.format = OutputFormat::Markdown;
        break;
      case kTiming:
        o.timing = true;
        break;
      case 'k':
        o.keepGoing = true;
        break;
      case 'V':
        parsed.action = ParsedCommandLine::Action::Version;
        return parsed;
      case ':':
        return fail("option " + given + " needs a value");
      case '?':
        // getopt answers '?' both for -? and for an option it does not know.
        if (given == "-?" || given == "--help") {
          parsed.action = ParsedCommandLine::Action::Help;
          return parsed;
        }
        [[fallthrough]];
      default:
        return fail("unknown option " +
                    (::optopt != 0 ? std::string("-") + static_cast<char>(::optopt) : given));
    }
  }
  if (argc - ::optind > 1) return fail(std::string("unexpected argument ") + argv[::optind + 1]);
  if (::optind < argc) {
    if (o.dsn) return fail(std::string("give the DSN once, not also ") + argv[::optind]);
    o.dsn = argv[::optind];
  }
  if (o.singleTransaction && o.inputs.empty()) return fail("-1 needs -c or -f");
  return parsed;
}

std::string effectiveDsn(const ShellOptions& options) {
  if (options.dsn) return dsnWith(*options.dsn, options.overrides);
  DsnOverrides fromEnvironment;
  auto environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  };
  fromEnvironment.host = environment("VARN_HOST");
  fromEnvironment.port = environment("VARN_PORT");
  fromEnvironment.user = environment("VARN_USER");
  fromEnvironment.schema = environment("VARN_SCHEMA");
  return dsnWith(dsnWith(ShellOptions::kDefaultDsn, fromEnvironment), options.overrides);
}

std::string usage(const std::string& program) {
  return "Usage: " + program + " [OPTION]... [DSN]\n" +
         R"(An interactive shell for a Varn database server, or a runner of its statements.

DSN is the driver's: varn://USER[:PASSWORD]@HOST:PORT[/SCHEMA][?NAME=VALUE&...]
(default varn://SYSDBA@localhost:5236, or what VARN_HOST, VARN_PORT, VARN_USER
and VARN_SCHEMA give). Without a password in it, the password comes from the
environment variable VARN_PASSWORD, else it is asked for.

Connection:
  -h, --host=HOST          the server's host, over the DSN's
  -p, --port=PORT          the server's port, over the DSN's
  -U, --username=USER      the user, over the DSN's
  -d, --dbname=DSN|SCHEMA  the DSN, or the schema to work in
  -w, --no-password        never ask for a password
  -W, --password           ask for the password even when one is given
Input:
  -c, --command=SQL        run SQL (statements and backslash commands) and exit
  -f, --file=FILE          run the script FILE ('-': standard input) and exit;
                           -c and -f may be repeated and run in their order
  -v, --set=NAME=VALUE     set the variable NAME, as \set does
  -1, --single-transaction run -c and -f in one transaction, rolled back on failure
  -k, --keep-going         go on after a statement of -c or -f fails
  -X, --no-varnsqlrc       do not read ~/.varnsqlrc
Output:
  -o, --output=FILE        write results to FILE
  -A, --no-align           unaligned output, fields apart by the field separator
  -F, --field-separator=S  the field separator of unaligned output (default '|')
  -t, --tuples-only        rows alone: no column names, no row count
  -x, --expanded           one line per column, a block per row
      --csv                results as CSV (RFC 4180)
      --html               results as HTML tables
      --markdown           results as Markdown tables
  -q, --quiet              no banner, no report of what statements changed
      --timing             print how long each statement took
Other:
  -?, --help               print this help and exit
  -V, --version            print the version and exit

Statements end with ';' and may span lines. \? lists the backslash commands;
Ctrl-C drops the line being typed or cancels the running statement.

Exit status: 0 on success, 1 when a statement failed or the server could not be
reached, 2 for a mistake on the command line.
)";
}

}  // namespace varn::shell
