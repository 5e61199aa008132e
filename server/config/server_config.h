// The whole configuration of one varnlite process: every knob lives in `ServerConfig`, filled from
// command-line flags and, optionally, a config file holding the same options one per line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/util/log.h"
#include "varn/result.h"

namespace varn::server {

struct Account {
  std::string user;
  std::string password;
};

// Another server this one names in its catalogue: a standby it ships its log to, or an endpoint
// of its shared-storage cluster with the status the cluster reports for it.
struct PeerServer {
  std::string host;
  std::uint16_t port = 0;
  bool ok = true;
};

// Numbers as the login reply reports them.
enum class ServerMode : std::int32_t { Normal = 0, Primary = 1, Standby = 2 };
enum class ServerStatus : std::int32_t { Mount = 3, Open = 4, Suspend = 5 };

// Encoding numbers as the startup reply reports them.
enum class Encoding : std::int32_t { Gb18030 = 0, Utf8 = 1, EucKr = 2 };

struct ServerConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 5236;
  // Empty means "none given": the built-in SYSDBA account applies, on loopback only.
  std::vector<Account> accounts;
  // Empty: a private database in a fresh directory, removed when the server ends.
  std::string databaseFile;
  // SQL run once, when the database is made, after the catalogue: a developer's schema and test
  // data, or other catalogue rows for tests.
  std::string seedSqlFile;
  LogLevel logLevel = LogLevel::Info;
  std::string logFile;  // empty: standard error
  std::string serverVersion = "8.1.3.162";
  std::uint16_t messageVersion = 8;
  Encoding encoding = Encoding::Utf8;
  int compressMode = 0;  // 0 off, 1 always, 2 above a size threshold
  int compressId = 0;    // 0 zlib, 1 Snappy
  bool crcCheck = false;
  bool publicKey = true;        // hand out a public key at startup
  std::optional<int> cipherId;  // none: only the login is enciphered
  std::optional<int> hashType;
  int tlsMode = 0;  // 0 off, 1 or 4 whole session, 2 authentication only
  std::string tlsCert;
  std::string tlsKey;
  // Key exchange groups the server accepts, most wanted first (an OpenSSL groups list). Like
  // PostgreSQL's default, P-384 and above are left out: a client that leads with them is asked
  // again for one of these, whose arithmetic costs a fraction.
  std::string tlsGroups = "X25519:P-256";
  ServerMode serverMode = ServerMode::Normal;
  ServerStatus serverStatus = ServerStatus::Open;
  int rowsPerPage = 100;
  bool batchRows = false;  // batch (column-wise) row layout
  bool constParamOpt = false;
  // Query replies mark results a client may keep, with the versions of the tables they read.
  bool resultCache = false;
  bool caseSensitive = true;
  // Logged-in sessions at once; a login past it is refused.
  int maxSessions = 100;
  // The largest request body a logged-in session may send, on the wire and decompressed, and the
  // largest statement text, in bytes: past them a request is refused without being held.
  int maxRequestSize = 256 << 20;
  int maxSqlSize = 16 << 20;
  // A connection must log in within this many seconds.
  int loginTimeoutSeconds = 10;
  // A logged-in session waiting this many seconds on its client is closed; 0: never.
  int idleTimeoutSeconds = 0;
  int dbTimeZoneMinutes = 480;
  std::string instanceName = "VARNLITE";
  std::string dbName = "VARNLITE";
  std::string defaultTablespace = "PELTRAN5";
  // A new database gets the demo's fixed catalogue rows instead of the live storage views.
  bool demoCatalogue = false;
  // The identity a primary and its standbys share (V$INSTANCE.OGUID).
  std::int64_t oguid = 453331;
  // Standbys announced at login and listed in the archive and MAL views; the first is the one
  // the login reply names.
  std::vector<PeerServer> standbys;
  // The endpoints of the shared-storage cluster this server belongs to, in sequence order.
  std::vector<PeerServer> clusterEndpoints;
  std::string formatDate;
  std::string formatTime;
  std::string formatTimestamp;
  std::string formatTimestampTz;
  std::string formatTimeTz;
  // Catalogue views, routines and dialect features to leave out (upper case), so clients can be
  // tested against servers that lack them.
  std::vector<std::string> without;
  // Roots a client certificate must chain to in TLS mode 2.
  std::string tlsClientCa;
  // Faults for tests. Replies after login are counted from 1 (the login reply is not counted).
  // Every reply after login waits this long before it is sent.
  int faultReplyDelayMs = 0;
  // After this many replies the session's socket is closed instead of serving the next request,
  // which is left unrun; 0: never.
  int faultCloseAfter = 0;
  // The request of this reply, counted over all sessions of the server, is served, then its
  // session's socket is closed instead of the reply being sent: the client cannot tell whether its
  // statement ran. Happens once in the server's life; 0: never.
  int faultDropReply = 0;
  // This reply goes out with a wrong check code (the CRC trailer with CRC on, else the header
  // check byte); 0: none.
  int faultCorruptReply = 0;
  // An execute of more than one row fails with the unstable-source-rows error unless the client
  // marks it as its retry.
  bool faultUnstableRows = false;

  // The accounts that may log in: the configured ones, or the built-in default.
  std::vector<Account> effectiveAccounts() const;
};

// What the command line asks for: run with a configuration, or print the usage text or version.
struct CommandLine {
  bool help = false;
  bool version = false;
  ServerConfig config;
};

Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);
// Applies the options of a config file ("name = value" lines, '#' comments) onto `config`.
Status applyConfigFile(const std::string& path, ServerConfig& config);
// Cross-option checks, run after everything is parsed.
Status validate(const ServerConfig& config);
std::string usageText();

// True when every address `host` resolves to is a loopback address.
bool isLoopbackHost(const std::string& host);

}  // namespace varn::server
