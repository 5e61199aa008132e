// varnlite: a stand-in Varn server on an embedded SQLite database.
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "server/config/server_config.h"
#include "server/engine/database.h"
#include "server/net/descriptor_limit.h"
#include "server/net/socket.h"
#include "server/net/tcp_server.h"
#include "server/protocol/session_loop.h"
#include "server/protocol/transport.h"
#include "server/session/session_registry.h"
#include "server/util/log.h"
#include "server/util/signal_watch.h"
#include "varn/version.h"

namespace {

using namespace varn::server;

// SIGHUP is what log rotation and certificate renewal send: the log goes on in a new file under
// the same name, and new TLS sessions use the certificate and key as the files hold them now.
void onHangup(ServerTls* tls) {
  // The certificate and the log are handled independently: a failed reload is logged and the log
  // is still reopened. `tls` is null when the server runs without TLS.
  if (tls != nullptr) {
    if (varn::Status reloaded = tls->reload(); !reloaded.ok()) {
      logError("SIGHUP: {}; TLS goes on with the certificate loaded before",
               reloaded.error().message());
    } else {
      logInfo("SIGHUP: TLS certificate and key loaded again");
    }
  }
  if (!logHasFile()) {
    logInfo("SIGHUP: the log goes to standard error, nothing to reopen");
    return;
  }
  if (auto reopened = reopenLog(); !reopened.ok()) {
    logError("SIGHUP: {}; the log stays in the file it was in", reopened.error().message());
    return;
  }
  logInfo("SIGHUP: log file reopened");
}

// Translates the configuration into the engine's own options. The time zone goes to both the
// catalogue and the dialect, and the two must stay equal.
EngineOptions engineOptions(const ServerConfig& c) {
  EngineOptions o;
  o.databaseFile = c.databaseFile;
  o.seedSqlFile = c.seedSqlFile;
  o.absent = c.without;
  o.versionResults = c.resultCache;
  o.catalogue.caseSensitive = c.caseSensitive;
  o.catalogue.encodingNumber = static_cast<int>(c.encoding);
  o.catalogue.maxSessions = c.maxSessions;
  o.catalogue.dbTimeZoneMinutes = c.dbTimeZoneMinutes;
  o.dialect.dbTimeZoneMinutes = c.dbTimeZoneMinutes;
  o.dialect.formatDate = c.formatDate;
  o.dialect.formatTimestamp = c.formatTimestamp;
  o.catalogue.defaultTablespace = c.defaultTablespace;
  o.catalogue.demoCatalogue = c.demoCatalogue;
  // Only the user names go to the catalogue, not the rest of each account.
  for (const Account& a : c.effectiveAccounts()) o.catalogue.accounts.push_back(a.user);
  o.catalogue.instanceName = c.instanceName;
  o.catalogue.dbName = c.dbName;
  o.catalogue.serverVersion = c.serverVersion;
  // The enumerator's number is the index, unchecked, so the modes must be numbered 0 to 2 in the
  // order of these names.
  o.catalogue.serverMode =
      std::array{"NORMAL", "PRIMARY", "STANDBY"}[static_cast<int>(c.serverMode)];
  // Status numbers start at 3: 4 gives index 1, "OPEN". A new status needs a name here, since the
  // index is not checked.
  o.catalogue.serverStatus =
      std::array{"MOUNT", "OPEN", "SUSPEND"}[static_cast<int>(c.serverStatus) - 3];
  o.catalogue.oguid = c.oguid;
  o.catalogue.readOnly = c.serverMode == ServerMode::Standby;
  for (const PeerServer& p : c.standbys) o.catalogue.standbys.push_back({p.host, p.port, p.ok});
  for (const PeerServer& p : c.clusterEndpoints) {
    o.catalogue.clusterEndpoints.push_back({p.host, p.port, p.ok});
  }
  return o;
}

// Sets the two timeouts only; maxWaitingForLogin keeps its default, which filesNeeded then counts
// as well.
ConnectionLimits connectionLimits(const ServerConfig& c) {
  ConnectionLimits l;
  l.loginTimeout = std::chrono::seconds(c.loginTimeoutSeconds);
  l.idleTimeout = std::chrono::seconds(c.idleTimeoutSeconds);
  return l;
}

// Open files the limits may need: a logged-in session holds its socket and its SQLite files
// (database, WAL, temporary files); the server itself its listener, pipe, streams and database.
std::size_t filesNeeded(const ServerConfig& c, const ConnectionLimits& l) {
  constexpr std::size_t kFilesPerSession = 4;
  constexpr std::size_t kFilesOfTheServer = 64;
  // With 100 sessions and 64 connections waiting for login: 64 + 64 + 4 * 100 = 528 files.
  return kFilesOfTheServer + l.maxWaitingForLogin +
         kFilesPerSession * static_cast<std::size_t>(c.maxSessions);
}

// An IPv6 address has colons of its own, so "::1" becomes "[::1]" to keep the port apart; names
// and IPv4 addresses stay as they are.
std::string hostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Builds the server step by step and blocks until it is stopped. A step that fails is logged and
// gives exit code 1, and what was opened before it is released by its owner on return.
int serve(const ServerConfig& config) {
  const ConnectionLimits limits = connectionLimits(config);
  if (auto reserved = reserveDescriptors(filesNeeded(config, limits)); !reserved.ok()) {
    logError("{}", reserved.error().message());
    return 1;
  }
  auto registry = std::make_shared<SessionRegistry>();
  auto database =
      Database::open(engineOptions(config), [registry] { return registry->snapshot(); });
  if (!database.ok()) {
    logError("cannot open the database: {}", database.error().message());
    return 1;
  }
  auto listener = Listener::open(config.host, config.port);
  if (!listener.ok()) {
    logError("{}", listener.error().message());
    return 1;
  }
  // Stays null with tlsMode 0; the session handler and onHangup both receive it that way.
  std::shared_ptr<ServerTls> tls;
  if (config.tlsMode != 0) {
    auto loaded = ServerTls::load(
        {config.tlsCert, config.tlsKey, config.tlsClientCa, config.tlsGroups}, config.tlsMode == 2);
    if (!loaded.ok()) {
      logError("{}", loaded.error().message());
      return 1;
    }
    tls = std::move(loaded).value();
  }
  // Must be read before the listener is moved into the server. It is the bound port, so a
  // configured port 0 shows the one the system chose.
  std::string address = fmt::format("{}:{}", hostForUrl(listener->host()), listener->port());
  auto handler = std::make_shared<ProtocolSessionHandler>(config, *database, tls);
  auto server = TcpServer::create(std::move(listener).value(), handler, registry, limits);
  if (!server.ok()) {
    logError("{}", server.error().message());
    return 1;
  }
  // A plain pointer is enough for the callback: `signals` is declared after `server` and therefore
  // destroyed before it.
  TcpServer* running = server->get();
  SignalWatch signals(
      [running](int signal) {
        logInfo("stopping on {}", signal == SIGINT ? "SIGINT" : "SIGTERM");
        running->stop();
      },
      [tls] { onHangup(tls.get()); });

  // The first line of standard output is the contract with scripts that start us on port 0.
  std::fputs(fmt::format("listening on {}\n", address).c_str(), stdout);
  // Standard output to a pipe is buffered in full, so without the flush a waiting script would not
  // see the line while `run` blocks.
  std::fflush(stdout);
  logInfo("listening on {} ({} database{})", address,
          config.databaseFile.empty() ? "private" : config.databaseFile,
          config.accounts.empty() ? ", built-in SYSDBA account" : "");
  running->run();
  return 0;
}

}  // namespace

// Exit codes: 2 for a bad command line, 1 when the server cannot start, 0 after help, version or a
// normal stop.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parseCommandLine(args);
  if (!parsed.ok()) {
    std::fprintf(stderr, "varnlite: %s\n(try --help)\n", parsed.error().message().c_str());
    return 2;
  }
  if (parsed->help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (parsed->version) {
    std::printf("varnlite %s\n", VARN_VERSION_STRING);
    return 0;
  }
  const ServerConfig& config = parsed->config;
  // Until this succeeds, errors go straight to standard error; from here on they go through the
  // log.
  if (auto logging = configureLog({config.logLevel, config.logFile}); !logging.ok()) {
    std::fprintf(stderr, "varnlite: %s\n", logging.error().message().c_str());
    return 1;
  }
  // Before any thread starts, so that every thread leaves these signals to the watch.
  if (auto blocked = SignalWatch::blockWatchedSignals(); !blocked.ok()) {
    logError("{}", blocked.error().message());
    return 1;
  }
  // Writes to a vanished client fail with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  return serve(config);
}
