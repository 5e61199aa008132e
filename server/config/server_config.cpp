#include "server/config/server_config.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "driver/util/strings.h"

namespace varn::server {
namespace {

Error configError(std::string text) {
  return Error::of(ErrorKind::Other, std::move(text));
}

// Both bounds are inclusive. Text that is not a number and a number out of range give the same
// error, which quotes the value as it was given. Callers rely on the range when they narrow the
// result to int or uint16_t.
Result<std::int64_t> parseIntIn(std::string_view name, std::string_view value, std::int64_t lo,
                                std::int64_t hi) {
  auto n = parseInt64(trim(value));
  if (!n || *n < lo || *n > hi) {
    return configError(fmt::format("option {}: expected an integer from {} to {}, got \"{}\"", name,
                                   lo, hi, value));
  }
  return *n;
}

// Accepts four spellings for each state, without regard to case or surrounding white space; other
// text, the empty one included, is an error rather than off.
Result<bool> parseSwitch(std::string_view name, std::string_view value) {
  std::string v = toLower(trim(value));
  if (v == "on" || v == "1" || v == "true" || v == "yes") return true;
  if (v == "off" || v == "0" || v == "false" || v == "no") return false;
  return configError(fmt::format("option {}: expected on or off, got \"{}\"", name, value));
}

// Picks one of `names` (compared without case) and returns its index.
Result<std::size_t> parseChoice(std::string_view name, std::string_view value,
                                std::span<const std::string_view> names) {
  // The index is what choiceInto uses to find the value, so the order of `names` matters.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equalsIgnoreCase(trim(value), names[i])) return i;
  }
  // Reached only without a match: joins the names as "info, error, off" for the message.
  std::string all;
  for (auto n : names) all += (all.empty() ? "" : ", ") + std::string(n);
  return configError(fmt::format("option {}: expected one of {}, got \"{}\"", name, all, value));
}

// "none" is a success that holds an empty optional, which differs from the error a malformed
// number returns. A later "none" can therefore clear a number that an earlier source had set.
Result<std::optional<int>> parseOptionalInt(std::string_view name, std::string_view value) {
  if (equalsIgnoreCase(trim(value), "none")) return std::optional<int>{};
  VARN_ASSIGN_OR_RETURN(auto n, parseIntIn(name, value, INT32_MIN, INT32_MAX));
  return std::optional<int>(static_cast<int>(n));
}

// "+HH:MM", "-HH:MM" or whole minutes east of UTC.
Result<int> parseTimeZone(std::string_view name, std::string_view value) {
  std::string_view v = trim(value);
  // Only six characters with a sign and a colon in these places take the clock form. Whole minutes
  // such as "-480" go on to the integer check below.
  if (v.size() == 6 && (v[0] == '+' || v[0] == '-') && v[3] == ':') {
    auto h = parseInt64(v.substr(1, 2));
    auto m = parseInt64(v.substr(4, 2));
    // Each part is checked, and then the sum, because 14 hours is the limit: "+14:00" is 840
    // minutes and passes, "+14:30" is 870 and fails. The lower bounds refuse a second sign inside
    // the digits.
    if (h && m && *h >= 0 && *h <= 14 && *m >= 0 && *m < 60 && *h * 60 + *m <= 840) {
      int minutes = static_cast<int>(*h * 60 + *m);
      // The sign applies to hours and minutes together: "-05:30" is -330 minutes, not -300 + 30.
      return v[0] == '-' ? -minutes : minutes;
    }
    return configError(fmt::format("option {}: bad time zone \"{}\"", name, value));
  }
  VARN_ASSIGN_OR_RETURN(auto n, parseIntIn(name, value, -840, 840));
  return static_cast<int>(n);
}

// Splits at the first colon, so a password may contain colons: "A:b:c" is user A with password
// "b:c". Neither part may be empty, and white space is kept as given. The error messages leave the
// value out, since it holds a password.
Result<Account> parseAccount(std::string_view name, std::string_view value) {
  auto colon = value.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == value.size()) {
    return configError(fmt::format("option {}: expected NAME:PASSWORD", name));
  }
  Account a{std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))};
  // The login request cannot carry longer credentials.
  if (a.user.size() > 128 || a.password.size() > 128) {
    return configError(
        fmt::format("option {}: user name and password are limited to 128 bytes", name));
  }
  return a;
}

// "HOST:PORT" with an IPv6 host in brackets; with `withStatus`, optionally ":OK" or ":ERROR" after.
Result<PeerServer> parsePeer(std::string_view name, std::string_view value, bool withStatus) {
  std::string_view v = trim(value);
  PeerServer peer;
  if (withStatus) {
    auto colon = v.rfind(':');
    // Text after the last colon that is not an integer is taken as the status. "db1:5236:OK" loses
    // ":OK" here and goes on as "db1:5236"; in plain "db1:5236" the last part is a number, so the
    // default of peer.ok stays.
    if (colon != std::string_view::npos && !parseInt64(v.substr(colon + 1))) {
      std::string_view status = v.substr(colon + 1);
      if (!equalsIgnoreCase(status, "OK") && !equalsIgnoreCase(status, "ERROR")) {
        return configError(fmt::format(
            "option {}: the status after the port is OK or ERROR, got \"{}\"", name, status));
      }
      peer.ok = equalsIgnoreCase(status, "OK");
      v = v.substr(0, colon);
    }
  }
  // The port follows the last colon, which keeps the colons inside an IPv6 address with the host:
  // "[::1]:5236" splits into "[::1]" and "5236".
  auto colon = v.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return configError(fmt::format("option {}: expected HOST:PORT, got \"{}\"", name, value));
  }
  std::string_view host = v.substr(0, colon);
  // `host` has at least one character here because a colon at position 0 was refused, so front()
  // and back() are defined. "[]" becomes empty and is caught by the check below.
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Port 0 is refused here, unlike for the listening port, and the upper bound lets the value fit
  // uint16_t.
  VARN_ASSIGN_OR_RETURN(auto port, parseIntIn(name, v.substr(colon + 1), 1, 65535));
  // Hosts reach SQL text through the catalogue, so they hold no quotes or other punctuation.
  if (host.empty() || host.find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:_") !=
                          std::string_view::npos) {
    return configError(fmt::format("option {}: \"{}\" is not a host name or address", name, host));
  }
  peer.host = host;
  peer.port = static_cast<std::uint16_t>(port);
  return peer;
}

using Setter = std::function<Status(ServerConfig&, std::string_view name, std::string_view value)>;

// One row of the option table. `name` is written without dashes and matched exactly; `argument`
// and `help` serve only the usage text; `set` parses the value and stores it in the config.
struct Option {
  std::string_view name;
  std::string_view argument;
  std::string_view help;
  Setter set;
};

// Makes a setter that stores the text without checking it, so an empty value is accepted and
// replaces an earlier one. The member pointer is captured by value because the setter outlives
// this call.
Setter textInto(std::string ServerConfig::*field) {
  return [field](ServerConfig& c, std::string_view, std::string_view v) -> Status {
    c.*field = v;
    return okStatus();
  };
}

Setter switchInto(bool ServerConfig::*field) {
  return [field](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
    VARN_ASSIGN_OR_RETURN(c.*field, parseSwitch(n, v));
    return okStatus();
  };
}

// The bounds are ints themselves, so a value that passes them fits the cast below.
Setter intInto(int ServerConfig::*field, int lo, int hi) {
  return [field, lo, hi](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
    VARN_ASSIGN_OR_RETURN(auto x, parseIntIn(n, v, lo, hi));
    c.*field = static_cast<int>(x);
    return okStatus();
  };
}

// Names and values are paired by position, so both arrays must be in the same order; the shared N
// makes the compiler refuse arrays of different length. The setter keeps the string views for as
// long as the table lives, so they must refer to lasting text such as literals.
template <typename Enum, std::size_t N>
Setter choiceInto(Enum ServerConfig::*field, std::array<std::string_view, N> names,
                  std::array<Enum, N> values) {
  return [=](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
    VARN_ASSIGN_OR_RETURN(auto i, parseChoice(n, v, names));
    c.*field = values[i];
    return okStatus();
  };
}

const std::vector<Option>& options() {
  static const std::vector<Option> table = {
      {"host", "ADDR", "address to listen on (default 127.0.0.1)", textInto(&ServerConfig::host)},
      {"port", "N", "TCP port (default 5236); 0 picks a free port",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(auto p, parseIntIn(n, v, 0, 65535));
         c.port = static_cast<std::uint16_t>(p);
         return okStatus();
       }},
      {"user", "NAME:PASSWORD",
       "an account (repeatable); without any, SYSDBA/SYSDBA on loopback only. Prefer a config "
       "file: "
       "command lines are visible to other users",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(auto a, parseAccount(n, v));
         c.accounts.push_back(std::move(a));
         return okStatus();
       }},
      {"database", "FILE",
       "SQLite database file, created and seeded when new (default: a private file under "
       "/dev/shm or the temporary directory, removed when the server ends)",
       textInto(&ServerConfig::databaseFile)},
      {"seed-sql", "FILE",
       "SQL script run once, when the database is created, after the catalogue is seeded",
       textInto(&ServerConfig::seedSqlFile)},
      {"log-level", "LEVEL",
       "info (default), error, off, or statements (info and every failed statement)",
       choiceInto(
           &ServerConfig::logLevel,
           std::array<std::string_view, 4>{"info", "error", "off", "statements"},
           std::array{LogLevel::Info, LogLevel::Error, LogLevel::Off, LogLevel::Statements})},
      {"log-file", "FILE",
       "append the log to FILE instead of standard error; SIGHUP opens it again (for rotation)",
       textInto(&ServerConfig::logFile)},
      {"server-version", "TEXT", "server version text (default 8.1.3.162)",
       textInto(&ServerConfig::serverVersion)},
      {"message-version", "N", "message version announced at startup (default 8)",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(auto x, parseIntIn(n, v, 0, 65535));
         c.messageVersion = static_cast<std::uint16_t>(x);
         return okStatus();
       }},
      {"encoding", "NAME", "UTF-8 (default), GB18030 or EUC-KR",
       choiceInto(&ServerConfig::encoding,
                  std::array<std::string_view, 3>{"UTF-8", "GB18030", "EUC-KR"},
                  std::array{Encoding::Utf8, Encoding::Gb18030, Encoding::EucKr})},
      {"compress", "MODE", "0 off (default), 1 always, 2 large bodies only",
       intInto(&ServerConfig::compressMode, 0, 2)},
      {"compress-id", "N", "0 zlib (default), 1 Snappy", intInto(&ServerConfig::compressId, 0, 1)},
      {"crc-check", "on|off", "check codes on message bodies (default off)",
       switchInto(&ServerConfig::crcCheck)},
      {"public-key", "on|off", "hand out a public key at startup (default on)",
       switchInto(&ServerConfig::publicKey)},
      {"cipher", "N|none", "cipher number for whole-session encryption (default none: login only)",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(c.cipherId, parseOptionalInt(n, v));
         return okStatus();
       }},
      {"hash-type", "N|none", "digest type announced with the cipher (default none)",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(c.hashType, parseOptionalInt(n, v));
         return okStatus();
       }},
      {"tls-mode", "N", "0 off (default), 1 or 4 whole session, 2 authentication only",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(auto x, parseIntIn(n, v, 0, 4));
         if (x == 3) return configError(fmt::format("option {}: 3 is not a TLS mode", n));
         c.tlsMode = static_cast<int>(x);
         return okStatus();
       }},
      {"tls-cert", "FILE", "server certificate (PEM)", textInto(&ServerConfig::tlsCert)},
      {"tls-key", "FILE", "server private key (PEM)", textInto(&ServerConfig::tlsKey)},
      {"tls-groups", "LIST",
       "key exchange groups TLS accepts, in OpenSSL's notation (default X25519:P-256)",
       textInto(&ServerConfig::tlsGroups)},
      {"tls-client-ca", "FILE", "roots client certificates must chain to (TLS mode 2)",
       textInto(&ServerConfig::tlsClientCa)},
      {"server-mode", "MODE",
       "NORMAL (default), PRIMARY or STANDBY; a STANDBY's sessions only read",
       choiceInto(&ServerConfig::serverMode,
                  std::array<std::string_view, 3>{"NORMAL", "PRIMARY", "STANDBY"},
                  std::array{ServerMode::Normal, ServerMode::Primary, ServerMode::Standby})},
      {"server-status", "STATUS", "MOUNT, OPEN (default) or SUSPEND",
       choiceInto(&ServerConfig::serverStatus,
                  std::array<std::string_view, 3>{"MOUNT", "OPEN", "SUSPEND"},
                  std::array{ServerStatus::Mount, ServerStatus::Open, ServerStatus::Suspend})},
      {"standby", "HOST:PORT",
       "a standby of this primary (repeatable): the first is announced at login; all are listed "
       "in V$ARCH_STATUS, V$VARN_MAL_INI and V$MAL_LINK_STATUS",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(auto peer, parsePeer(n, v, false));
         c.standbys.push_back(std::move(peer));
         return okStatus();
       }},
      {"oguid", "N", "identity a primary and its standbys share, in V$INSTANCE (default 453331)",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(c.oguid, parseIntIn(n, v, 0, INT32_MAX));
         return okStatus();
       }},
      {"dsc-ep", "HOST:PORT[:OK|:ERROR]",
       "an endpoint of this server's shared-storage cluster, in sequence order (repeatable), with "
       "the status V$DSC_EP_INFO reports for it (default OK)",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(auto peer, parsePeer(n, v, true));
         c.clusterEndpoints.push_back(std::move(peer));
         return okStatus();
       }},
      {"rows-per-page", "N", "rows in one result page (default 100)",
       intInto(&ServerConfig::rowsPerPage, 1, 65535)},
      {"batch-rows", "on|off", "batch row layout for result pages (default off)",
       switchInto(&ServerConfig::batchRows)},
      {"const-param-opt", "on|off", "ask clients to turn literals into parameters (default off)",
       switchInto(&ServerConfig::constParamOpt)},
      {"result-cache", "on|off",
       "mark cacheable query results with their tables' versions (default off)",
       switchInto(&ServerConfig::resultCache)},
      {"case-sensitive", "on|off", "identifiers are case sensitive (default on)",
       switchInto(&ServerConfig::caseSensitive)},
      {"max-sessions", "N", "sessions logged in at once (default 100); a login past it is refused",
       intInto(&ServerConfig::maxSessions, 1, 1000000)},
      {"max-request-size", "BYTES",
       "largest request a session may send, on the wire and decompressed (default 268435456, "
       "256 MiB); a larger one is refused",
       intInto(&ServerConfig::maxRequestSize, 1 << 16, 1 << 29)},
      {"max-sql-size", "BYTES",
       "longest statement text (default 16777216, 16 MiB); a longer one is refused",
       intInto(&ServerConfig::maxSqlSize, 1 << 10, 1 << 29)},
      {"login-timeout", "SECONDS", "close a connection that has not logged in by then (default 10)",
       intInto(&ServerConfig::loginTimeoutSeconds, 1, 3600)},
      {"idle-timeout", "SECONDS",
       "close a logged-in session that waits this long on its client (default 0: never)",
       intInto(&ServerConfig::idleTimeoutSeconds, 0, 86400 * 365)},
      {"db-time-zone", "+HH:MM", "database time zone (default +08:00)",
       [](ServerConfig& c, std::string_view n, std::string_view v) -> Status {
         VARN_ASSIGN_OR_RETURN(c.dbTimeZoneMinutes, parseTimeZone(n, v));
         return okStatus();
       }},
      {"instance-name", "NAME", "instance name (default VARNLITE)",
       textInto(&ServerConfig::instanceName)},
      {"db-name", "NAME", "database name (default VARNLITE)", textInto(&ServerConfig::dbName)},
      {"default-tablespace", "NAME",
       "tablespace the catalogue names the database file in (default PELTRAN5)",
       [](ServerConfig& c, std::string_view, std::string_view v) -> Status {
         c.defaultTablespace = toUpper(trim(v));
         return okStatus();
       }},
      {"demo-catalogue", "on|off",
       "a new database gets the demo's fixed storage rows (DBA_TABLES, DBA_DATA_FILES, "
       "DBA_FREE_SPACE, V$TABLESPACE, V$DATAFILE) as tables, in place of the live views "
       "(default off)",
       switchInto(&ServerConfig::demoCatalogue)},
      {"format-date", "PATTERN", "session date format", textInto(&ServerConfig::formatDate)},
      {"format-time", "PATTERN", "session time format", textInto(&ServerConfig::formatTime)},
      {"format-timestamp", "PATTERN", "session timestamp format",
       textInto(&ServerConfig::formatTimestamp)},
      {"format-timestamp-tz", "PATTERN", "session timestamp-with-zone format",
       textInto(&ServerConfig::formatTimestampTz)},
      {"format-time-tz", "PATTERN", "session time-with-zone format",
       textInto(&ServerConfig::formatTimeTz)},
      {"without", "NAME[,NAME...]",
       "leave out catalogue views, routines or LIMIT/ROWNUM (repeatable), e.g. V$SESSIONS",
       [](ServerConfig& c, std::string_view, std::string_view v) -> Status {
         for (auto part : split(v, ',')) {
           std::string name = toUpper(trim(part));
           if (!name.empty()) c.without.push_back(std::move(name));
         }
         return okStatus();
       }},
      {"fault-delay-ms", "N", "test fault: delay every reply after login by N ms (default 0)",
       intInto(&ServerConfig::faultReplyDelayMs, 0, 3600000)},
      {"fault-close-after", "N",
       "test fault: close the session's socket after N replies following login (default 0: never)",
       intInto(&ServerConfig::faultCloseAfter, 0, INT32_MAX)},
      {"fault-drop-reply", "N",
       "test fault: serve request N after login, counted over all sessions, then close instead "
       "of replying (default 0: none)",
       intInto(&ServerConfig::faultDropReply, 0, INT32_MAX)},
      {"fault-corrupt-reply", "N",
       "test fault: send reply N after login with a wrong check code (default 0: none)",
       intInto(&ServerConfig::faultCorruptReply, 0, INT32_MAX)},
      {"fault-unstable-rows", "on|off",
       "test fault: an execute of several rows fails as unstable unless it is the retry "
       "(default off)",
       switchInto(&ServerConfig::faultUnstableRows)},
  };
  return table;
}

// An exact, case-sensitive search. The pointer leads into the static table and stays valid; null
// means that the name is unknown.
const Option* findOption(std::string_view name) {
  for (const auto& o : options()) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// "config" has no row in the table, so a config file that names another one fails here as an
// unknown option.
Status applyOption(ServerConfig& config, std::string_view name, std::string_view value) {
  const Option* o = findOption(name);
  if (o == nullptr) return configError(fmt::format("unknown option {}", name));
  return o->set(config, name, value);
}

}  // namespace

// The built-in account stands in only while no account is configured; one configured account is
// enough to remove it. validate applies the same test when it limits that account to loopback
// addresses.
std::vector<Account> ServerConfig::effectiveAccounts() const {
  if (!accounts.empty()) return accounts;
  return {Account{"SYSDBA", "SYSDBA"}};
}

// Lines take effect one by one, so after an error `config` already holds the settings of the lines
// before it. The caller must not go on with it as if it were untouched.
Status applyConfigFile(const std::string& path, ServerConfig& config) {
  std::ifstream in(path);
  if (!in) return configError(fmt::format("cannot read config file {}", path));
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string_view l = trim(line);
    // Only a line whose first visible character is '#' is a comment; a '#' further on belongs to
    // the value.
    if (l.empty() || l.front() == '#') continue;
    // The first '=' separates, so a value may contain more of them: "user = A:b=c" sets the
    // password "b=c".
    auto eq = l.find('=');
    if (eq == std::string_view::npos) {
      return configError(fmt::format("{}:{}: expected name = value", path, lineNo));
    }
    std::string_view name = trim(l.substr(0, eq));
    // Trimming drops the spaces around a value, those at the end of a password included. An empty
    // value is passed on, and the setter decides whether it is allowed.
    auto status = applyOption(config, name, trim(l.substr(eq + 1)));
    if (!status.ok()) {
      // Puts file and line number before the setter's message, as in "varn.conf:3: option port:
      // ...".
      return configError(fmt::format("{}:{}: {}", path, lineNo, status.error().message()));
    }
  }
  return okStatus();
}

// Works in three steps: collect the flags, apply them in two passes, validate the result. Nothing
// is written to the config until the whole command line has been split and its names are known to
// exist.
Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
  CommandLine out;
  // Flags are split into (name, value) first so that the config file, wherever it is named, is
  // applied before the flags, which override it.
  std::vector<std::pair<std::string, std::string>> flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    // Help and version return at once, with no config file read and no validation, so they work
    // beside incomplete settings. An earlier mistake on the command line is still reported first,
    // and after a flag that waits for its value "--help" is taken as that value.
    if (a == "-h" || a == "--help" || a == "-help") {
      out.help = true;
      return out;
    }
    if (a == "--version") {
      out.version = true;
      return out;
    }
    // Refuses plain words, options with a single dash and a bare "--", which would leave an empty
    // name.
    if (!a.starts_with("--") || a.size() == 2) {
      return configError(fmt::format("unexpected argument \"{}\"", a));
    }
    a.remove_prefix(2);
    std::string name, value;
    // Splits at the first '=', so "--user=A:b=c" keeps "A:b=c" whole, and "--log-file=" gives an
    // empty value.
    if (auto eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else {
      name = a;
      if (i + 1 >= args.size()) return configError(fmt::format("option --{} needs a value", name));
      // Takes the next argument whatever it looks like, even with leading dashes, and advances `i`
      // so that the loop does not read it as a flag.
      value = args[++i];
    }
    // "config" is handled by this function and is not in the table, so it needs its own exception.
    if (name != "config" && findOption(name) == nullptr) {
      return configError(fmt::format("unknown option --{}", name));
    }
    flags.emplace_back(std::move(name), std::move(value));
  }
  // Several config files are read in the order given; for options that hold one value, a later
  // file overrides an earlier one.
  for (const auto& [name, value] : flags) {
    if (name == "config") VARN_TRY(applyConfigFile(value, out.config));
  }
  for (const auto& [name, value] : flags) {
    if (name != "config") VARN_TRY(applyOption(out.config, name, value));
  }
  // Done only after both passes, since one half of a rule may come from the file and the other
  // from a flag, such as the certificate and the TLS mode.
  VARN_TRY(validate(out.config));
  return out;
}

// Checks the rules that involve more than one option, or the system outside, which a single setter
// cannot do. With TLS off, the certificate paths are not looked at, even when they are set.
Status validate(const ServerConfig& config) {
  if (config.tlsMode != 0) {
    if (config.tlsCert.empty() || config.tlsKey.empty()) {
      return configError("TLS needs both --tls-cert and --tls-key");
    }
    for (const auto& path : {config.tlsCert, config.tlsKey}) {
      // Asks only whether the file can be read, so that a wrong path is reported at startup with
      // its name; the contents are not examined.
      if (::access(path.c_str(), R_OK) != 0) {
        return configError(fmt::format("cannot read TLS file {}", path));
      }
    }
    // Authentication by certificate means nothing unless the certificate is checked.
    if (config.tlsMode == 2 && config.tlsClientCa.empty()) {
      return configError("TLS mode 2 needs --tls-client-ca to check client certificates");
    }
  }
  // The account test comes first, so the host name is resolved only when the built-in account
  // would be used. With an account configured, an address outside loopback passes.
  if (config.accounts.empty() && !isLoopbackHost(config.host)) {
    return configError(fmt::format(
        "refusing to listen on {} with the built-in SYSDBA/SYSDBA account: it is only served on "
        "loopback addresses; configure accounts with --user NAME:PASSWORD (or in a config file)",
        config.host));
  }
  return okStatus();
}

bool isLoopbackHost(const std::string& host) {
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  // Starts as false without a result; from here on the loop can only turn it from true to false.
  bool all = found != nullptr;
  for (addrinfo* p = found; p != nullptr; p = p->ai_next) {
    if (p->ai_family == AF_INET) {
      auto addr = ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
      all = all && (addr >> 24) == 127;
    } else if (p->ai_family == AF_INET6) {
      // Matches ::1 alone; an IPv4 loopback address mapped into IPv6 does not count.
      all = all && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr);
    } else {
      // An address family that cannot be judged counts against the host.
      all = false;
    }
  }
  ::freeaddrinfo(found);
  return all;
}

// The option list comes from the table and follows it without changes here. --config, --help and
// --version are written out by hand, because parseCommandLine handles them outside the table.
std::string usageText() {
  std::string text =
      "usage: varnlite [--config FILE] [--OPTION VALUE | --OPTION=VALUE]...\n"
      "A stand-in Varn server on an embedded SQLite database.\n\n"
      "  --config FILE  read options from FILE (\"option = value\" lines, '#' comments);\n"
      "                 flags given on the command line override it\n";
  for (const auto& o : options()) {
    text += fmt::format("  --{} {}\n      {}\n", o.name, o.argument, o.help);
  }
  text += "  -h, --help  print this text\n";
  text += "  --version   print the version\n";
  return text;
}

}  // namespace varn::server
