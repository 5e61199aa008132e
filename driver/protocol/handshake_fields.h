// Where the startup (command 200) and login (command 1) messages keep their fields in the
// 64-byte header. The driver and varnlite both read and write them from here, so the two sides
// cannot drift apart.
#pragma once

#include <cstddef>

namespace varn::protocol {

namespace startupRequest {
inline constexpr std::size_t kCompress = 24;
inline constexpr std::size_t kLoginEncrypt = 28;
inline constexpr std::size_t kLoginEncryptKind = 29;
inline constexpr std::size_t kBatchRows = 30;
inline constexpr std::size_t kCompressId = 31;
inline constexpr std::size_t kLoginCertificate = 32;
inline constexpr std::size_t kAlwaysOne = 34;
inline constexpr std::size_t kMessageVersion = 35;
}  // namespace startupRequest

namespace startupReply {
inline constexpr std::size_t kSslEncrypt = 20;
inline constexpr std::size_t kServerSeries = 24;
inline constexpr std::size_t kEncoding = 28;
inline constexpr std::size_t kCompress = 32;
inline constexpr std::size_t kHasPublicKey = 40;
inline constexpr std::size_t kHasCipher = 41;
inline constexpr std::size_t kBatchRows = 42;
inline constexpr std::size_t kCompressId = 43;
inline constexpr std::size_t kCrcCheck = 45;
inline constexpr std::size_t kNewClientType = 47;
inline constexpr std::size_t kMessageVersion = 48;
}  // namespace startupReply

namespace loginRequest {
inline constexpr std::size_t kClientType = 20;
inline constexpr std::size_t kIsoLevel = 24;
inline constexpr std::size_t kLanguage = 28;
inline constexpr std::size_t kReadOnly = 32;
inline constexpr std::size_t kTimeZone = 33;
inline constexpr std::size_t kSessionTimeout = 35;
inline constexpr std::size_t kMppLocal = 39;
inline constexpr std::size_t kRwSeparate = 40;
inline constexpr std::size_t kNewLobFlag = 41;
inline constexpr std::size_t kOsAuthType = 42;
}  // namespace loginRequest

namespace loginReply {
inline constexpr std::size_t kMaxRowSize = 20;
inline constexpr std::size_t kDdlAutoCommit = 28;
inline constexpr std::size_t kIsoLevel = 29;
inline constexpr std::size_t kCaseSensitive = 33;
inline constexpr std::size_t kBackSlash = 34;
inline constexpr std::size_t kSvrMode = 35;
inline constexpr std::size_t kSvrStat = 37;
inline constexpr std::size_t kConstParaOpt = 39;
inline constexpr std::size_t kDbTimezone = 40;
inline constexpr std::size_t kHasStandby = 42;
inline constexpr std::size_t kNewLobFlag = 43;
inline constexpr std::size_t kBufPrefetch = 44;
inline constexpr std::size_t kLifeTimeRemainder = 48;
inline constexpr std::size_t kDscControl = 50;
// Holds where the server version text stands in the message (0: it is not there).
inline constexpr std::size_t kVersionOffset = 55;
}  // namespace loginReply

}  // namespace varn::protocol
