// Opening a session: the startup exchange (versions, compression, check codes, TLS, the server's
// public key), the session cipher, and the login exchange that authenticates the user and fills
// the session state of the connection record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/protocol/message.h"
#include "varn/result.h"

namespace varn {
struct VarnConnection;
}

namespace varn::protocol {

inline constexpr std::string_view kClientVersion = "8.1.4.200";
// Sent instead when the client version text is empty.
inline constexpr std::string_view kFallbackClientVersion = "7.6.0.0";
// Servers older than this are refused.
inline constexpr std::string_view kMinServerVersion = "7.0.0.9";
// Neither credential may be longer, in the session character set.
inline constexpr std::size_t kMaxCredentialLength = 128;

// What the connector contributes to the handshake.
struct HandshakeOptions {
  std::string clientVersion{kClientVersion};
  std::int32_t compress = 0;
  std::int32_t compressId = 0;
  bool loginEncrypt = true;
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
};

// What the replies tell the connector, for this and later connections.
struct ConnectorUpdates {
  std::int32_t compress = 0;
  std::int32_t compressId = 0;
  bool isBdtaRS = false;
  bool newClientType = false;
  bool caseSensitive = true;
  std::int32_t serverBufPrefetch = 0;  // taken only by a connector whose own is 0
};

// The startup reply as decoded; the connection and the Access take their part while decoding.
struct StartupReply {
  std::vector<std::uint8_t> serverPublicKey;
  std::int32_t cipherNumber = -1;  // -1: absent
  std::int32_t hashType = -1;      // -1: absent
};

// -1, 0 or 1 as `a` is older than, as old as, or newer than `b`, part by part as decimal numbers
// (a part that is not a number counts as 0; parts missing from `b` count as 0). Only a's parts are
// compared, so "7.0" equals "7.0.0.9".
int compareVersion(std::string_view a, std::string_view b);

// Refuses versions below kMinServerVersion (RUZE_ERROR_SERVER_VERSION), else stores the version
// and the flags it decides.
Status acceptServerVersion(VarnConnection& connection, std::string version);

// One exchange each (commands 200 and 1).
Result<StartupReply> startup(Access& access, const HandshakeOptions& options,
                             ConnectorUpdates& updates);
Status login(Access& access, const HandshakeOptions& options, ConnectorUpdates& updates);

// The whole sequence: startup, TLS when the server asks for it, the session cipher, login.
Status handshake(Access& access, const HandshakeOptions& options, ConnectorUpdates& updates);

}  // namespace varn::protocol
