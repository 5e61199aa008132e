// Failures a session reports to its client: a negative code with a text, as the wire carries them.
// The codes are varnlite's own; clients only rely on them being negative.
#pragma once

#include <cstdint>
#include <string>

#include "varn/error.h"

namespace varn::server {

inline constexpr std::int32_t kErrSql = -2000;          // SQL the engine cannot run
inline constexpr std::int32_t kErrSyntax = -2007;       // SQL that does not parse
inline constexpr std::int32_t kErrNoObject = -2106;     // unknown table, view or routine
inline constexpr std::int32_t kErrParamCount = -2113;   // parameter values do not match markers
inline constexpr std::int32_t kErrConversion = -6111;   // stored value does not fit its column type
inline constexpr std::int32_t kErrConstraint = -6602;   // unique or primary key violated
inline constexpr std::int32_t kErrNotNull = -6610;      // NULL in a NOT NULL column
inline constexpr std::int32_t kErrCheck = -6611;        // CHECK constraint violated
inline constexpr std::int32_t kErrForeignKey = -6612;   // foreign key violated
inline constexpr std::int32_t kErrUnsupported = -6613;  // a construct this server lacks
inline constexpr std::int32_t kErrBusy = -6405;         // database locked by another session
inline constexpr std::int32_t kErrInternal = -6001;     // anything else
inline constexpr std::int32_t kErrLogin = -2501;        // unknown user or wrong password
inline constexpr std::int32_t kErrProtocol = -6003;     // request out of order or malformed
inline constexpr std::int32_t kErrUnknownCommand = -6004;   // command code the server lacks
inline constexpr std::int32_t kErrKeyAgreement = -6005;     // the client's key cannot be used
inline constexpr std::int32_t kErrUnstableRows = -5004;     // source rows changed under a batch
inline constexpr std::int32_t kErrValueTooLong = -6108;     // a value longer than its parameter
inline constexpr std::int32_t kErrNotAllowed = -6006;       // a statement that reaches the host
inline constexpr std::int32_t kErrTooManySessions = -6007;  // the session limit is reached
inline constexpr std::int32_t kErrLoginThrottled = -6008;   // refused after failed logins
inline constexpr std::int32_t kErrResultTooLarge = -6009;   // a result past what is held
inline constexpr std::int32_t kErrReadOnly = -6010;         // a change in a read-only session
inline constexpr std::int32_t kErrNoPrivilege = -6011;      // another account's object, no grant
inline constexpr std::int32_t kErrTooLarge = -6012;         // a request or statement past the limit

inline Error serverError(std::int32_t code, std::string text) {
  return Error::varn(code, std::move(text));
}

}  // namespace varn::server
