// Opening a session: the startup exchange (versions, compression, check codes, TLS, the server's
// public key), the session cipher, and the login exchange that authenticates the user. What the
// wire needs the Access keeps; what the replies say of the session and for the connector's later
// connections comes back as values for those to take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/config/connector_config.h"
#include "driver/protocol/message.h"
#include "driver/types/session_settings.h"
#include "varn/result.h"

namespace varn::protocol {

inline constexpr std::string_view kClientVersion = "8.1.4.200";
// Sent instead when the client version text is empty.
inline constexpr std::string_view kFallbackClientVersion = "7.6.0.0";
// Servers older than this are refused.
inline constexpr std::string_view kMinServerVersion = "7.0.0.9";
// Neither credential may be longer, in the session character set.
inline constexpr std::size_t kMaxCredentialLength = 128;

// What the connector and the new session contribute to the handshake.
struct HandshakeOptions {
  std::string clientVersion{kClientVersion};
  std::int32_t compress = 0;
  std::int32_t compressId = 0;
  bool loginEncrypt = true;
  driver::ConnectorConfig::SecureMode secureMode = driver::ConnectorConfig::SecureMode::kPrefer;
  bool isBdtaRS = false;
  bool newClientType = false;
  std::string loginCertificate;
  std::string catalog;
  std::string uKeyName;
  std::string cipherPath;
  std::string sslCertPath;
  std::string sslKeyPath;
  std::string user;
  std::string password;  // never logged
  std::int32_t language = 1;
  std::int32_t timeZoneMinutes = 0;
  std::int32_t sessionTimeout = 0;
  bool mppLocal = false;
  std::int32_t rwSeparate = 0;
  bool rwStandby = false;
  std::int32_t osAuthType = 0;
  std::string appName;
  std::string osName;
  std::vector<std::string> serverOption;
  // The session's own settings, as a new session starts with them.
  std::int32_t isoLevel = -1;
  bool readOnly = false;
  bool newLobFlag = true;
};

// A server version the client accepts, and the flags it decides.
struct ServerVersion {
  std::string text;
  bool malini2 = true;
  bool execute2 = true;  // the newer execute request
  bool lobEmptyCompOrcl = false;
};

// The startup reply as decoded; the Access takes the wire settings while decoding.
struct StartupReply {
  std::int64_t globalServerSeries = 0;
  // Servers of older message versions name their version here rather than at login.
  std::optional<ServerVersion> serverVersion;
  // For the connector's later connections.
  std::int32_t compress = 0;
  std::int32_t compressId = 0;
  bool isBdtaRS = false;
  bool newClientType = false;
  // For the session cipher.
  std::vector<std::uint8_t> serverPublicKey;
  std::int32_t cipherNumber = -1;  // -1: absent
  std::int32_t hashType = -1;      // -1: absent
};

// The login reply as decoded: the session as the server reports it.
struct LoginReply {
  std::int32_t maxRowSize = 0;
  bool ddlAutoCommit = false;
  std::int32_t isoLevel = -1;
  bool backSlashFlag = false;
  std::int32_t svrMode = -1;
  std::int32_t svrStat = -1;
  bool constParaOpt = false;  // literal constants in direct SQL go as parameters
  std::int16_t dbTimezone = 0;
  bool newLobFlag = true;
  std::int16_t lifeTimeRemainder = 0;
  bool dscControl = false;  // the session is on a cluster's control node
  std::string instanceName;
  std::string schema;
  std::string lastLoginIp;
  std::string lastLoginTime;
  std::int32_t failedAttempts = 0;
  std::int32_t loginWarningId = 0;
  std::int32_t graceTimeRemainder = 0;
  std::string guid;
  std::string dbName;
  std::string standbyHost;
  std::int32_t standbyPort = 0;
  std::int32_t standbyCount = 0;
  std::int64_t sessionId = 0;
  // The five patterns; those the server leaves empty stay empty.
  types::DatePatterns datePatterns;
  std::optional<ServerVersion> serverVersion;
  // For the connector's later connections.
  bool caseSensitive = true;
  std::int32_t serverBufPrefetch = 0;  // taken only by a connector whose own is 0
};

struct HandshakeReply {
  StartupReply startup;
  LoginReply login;
};

// -1, 0 or 1 as `a` is older than, as old as, or newer than `b`, part by part as decimal numbers
// (a part that is not a number counts as 0; parts missing from `b` count as 0). Only a's parts are
// compared, so "7.0" equals "7.0.0.9".
int compareVersion(std::string_view a, std::string_view b);

// Refuses versions below kMinServerVersion (RUZE_ERROR_SERVER_VERSION).
Result<ServerVersion> acceptServerVersion(std::string version);

// One exchange each (commands 200 and 1). The login sends the client type `startup` announced.
Result<StartupReply> startup(Access& access, const HandshakeOptions& options);
Result<LoginReply> login(Access& access, const HandshakeOptions& options,
                         const StartupReply& startup);

// The whole sequence: startup, TLS when the server asks for it, the session cipher, login.
Result<HandshakeReply> handshake(Access& access, const HandshakeOptions& options);

}  // namespace varn::protocol
