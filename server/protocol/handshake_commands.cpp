/*
 * Answers the two commands that open a session, startup and login. Startup reads the client's key,
 * agrees on a session cipher when the server has its public-key setting on, and announces the
 * frame settings, which take hold only in the reply's afterSend step. Login then reads the
 * credentials, with that cipher if need be, waits its turn under the throttle, checks the
 * accounts, claims a session slot, opens the database connection and writes the session's
 * settings. The ProtocolSession carries what login needs from startup: the cipher, the frame
 * settings and the StartupState extension.
 */
#include "server/protocol/handshake_commands.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "driver/protocol/handshake_fields.h"
#include "driver/security/cipher.h"
#include "driver/security/dh.h"
#include "driver/util/strings.h"
#include "server/engine/server_errors.h"
#include "server/protocol/transport.h"
#include "server/util/log.h"
#include "server/util/time_text.h"

namespace varn::server {
namespace {

// The database's identity, the same for every session of the server's life: clients share what
// they keep of one session's results with the others of the same database.
const std::string& databaseGuid() {
  // A function-local static is initialised once even when several sessions make the first call
  // together, so they all read the same text.
  static const std::string guid = [] {
    std::random_device random;
    return fmt::format("VARNLITE-{:08X}{:08X}", random(), random());
  }();
  return guid;
}

using protocol::ByteBuffer;
namespace startupRequest = protocol::startupRequest;
namespace startupReply = protocol::startupReply;
namespace loginRequest = protocol::loginRequest;
namespace loginReply = protocol::loginReply;

constexpr std::int32_t kMaxRowSize = 65535;
constexpr std::int32_t kReadCommitted = 1;

Error protocolError(std::string_view what) {
  return serverError(kErrProtocol, std::string(what));
}

// A request body that ends early or carries lengths past its end.
template <typename T>
Result<T> bodyField(Result<T> read, std::string_view what) {
  // The read's own error gives way to a protocol error that names the field; a good value passes
  // through untouched, so the call can stand directly inside VARN_TRY or VARN_ASSIGN_OR_RETURN.
  if (!read.ok()) return protocolError(fmt::format("malformed request: {}", what));
  return read;
}

// What the startup request asked for that login still needs.
struct StartupState {
  // Set from any nonzero byte in the startup request; attemptLogin then takes the credentials as
  // they stand, with no deciphering of their own.
  bool loginCertificate = false;
};

Status serveStartup(ProtocolSession& s, Request& req, Reply& reply) {
  // The flag is set in afterSend, so a second startup is refused once the first one's reply has
  // gone out.
  if (s.started) return protocolError("the session has started already");
  VARN_ASSIGN_OR_RETURN(std::uint8_t loginEncrypt,
                        req.field<std::uint8_t>(startupRequest::kLoginEncrypt));
  VARN_ASSIGN_OR_RETURN(std::uint8_t certificate,
                        req.field<std::uint8_t>(startupRequest::kLoginCertificate));
  s.extension<StartupState>().loginCertificate = certificate != 0;
  ByteBuffer& body = req.body;
  VARN_TRY(bodyField(body.readLongString(s.charset, s.codec), "client version"));
  VARN_TRY(bodyField(body.readInt<std::uint8_t>(), "client version terminator"));
  std::vector<std::uint8_t> clientKey;
  // The body holds a key only when the flag is set. Without it clientKey stays empty, which is
  // refused below if this server has its public-key setting on.
  if (loginEncrypt != 0) {
    VARN_ASSIGN_OR_RETURN(clientKey, bodyField(body.readLongBytes(), "client public key"));
  }

  const ServerConfig& c = s.config;
  std::unique_ptr<security::Cipher> cipher;
  std::vector<std::uint8_t> serverKey;
  // With the setting off, a key the client sent has been read but goes unused, and the session
  // gets no cipher.
  if (c.publicKey) {
    if (clientKey.empty()) {
      return serverError(kErrKeyAgreement, "this server encrypts: the client must send its key");
    }
    auto own = security::generatePrivateKey();
    if (!own.ok()) return serverError(kErrInternal, "cannot make a key pair");
    auto sessionKey = security::computeSessionKey(*own, clientKey);
    if (!sessionKey.ok())
      return serverError(kErrKeyAgreement, "the client's public key is unusable");
    // A cipher is made even when no cipherId is configured: the default one then serves for the
    // credentials alone, while the frames stay unenciphered.
    auto made =
        security::makeCipher(c.cipherId.value_or(security::kDefaultCipherNumber), *sessionKey);
    if (!made.ok()) return serverError(kErrInternal, "cannot make the session cipher");
    cipher = std::move(made).value();
    serverKey = own->publicKey;
  }

  ByteBuffer& out = reply.frame;
  // The putInt calls write at fixed offsets, so their order is free; the append calls further down
  // add to the end, so their order is the layout the client reads.
  VARN_TRY(out.putInt<std::int32_t>(startupReply::kSslEncrypt, c.tlsMode));
  VARN_TRY(out.putInt<std::int32_t>(startupReply::kServerSeries, 0));
  VARN_TRY(
      out.putInt<std::int32_t>(startupReply::kEncoding, static_cast<std::int32_t>(c.encoding)));
  VARN_TRY(out.putInt<std::int32_t>(startupReply::kCompress, c.compressMode));
  std::uint8_t cipherFlag = 0;
  // The flag tells the client which optional parts follow: 1 adds the cipher number, 2 the cipher
  // number and the hash number. With a public key and a cipherId but no hashType it is 1, and the
  // hash number is left out below. At 0 the key may still follow, under its own flag.
  if (c.publicKey && c.cipherId) cipherFlag = c.hashType ? 2 : 1;
  VARN_TRY(out.putInt<std::uint8_t>(startupReply::kHasPublicKey, c.publicKey ? 1 : 0));
  VARN_TRY(out.putInt<std::uint8_t>(startupReply::kHasCipher, cipherFlag));
  VARN_TRY(out.putInt<std::uint8_t>(startupReply::kBatchRows, c.batchRows ? 1 : 0));
  VARN_TRY(
      out.putInt<std::uint8_t>(startupReply::kCompressId, static_cast<std::uint8_t>(c.compressId)));
  VARN_TRY(out.putInt<std::uint8_t>(startupReply::kCrcCheck, c.crcCheck ? 1 : 0));
  VARN_TRY(out.putInt<std::uint8_t>(startupReply::kNewClientType, 0));
  VARN_TRY(out.putInt<std::uint16_t>(startupReply::kMessageVersion, c.messageVersion));

  VARN_TRY(appendMessageSection(s, out, ""));
  VARN_TRY(out.appendLongString(c.serverVersion, s.charset, s.codec));
  if (cipherFlag != 0) out.appendInt<std::int32_t>(*c.cipherId);
  if (c.publicKey)
    VARN_TRY(
        out.appendLongBytes({reinterpret_cast<const char*>(serverKey.data()), serverKey.size()}));
  if (cipherFlag == 2) out.appendInt<std::int32_t>(*c.hashType);

  // The reply itself travels as the request did; what it announces applies from the next frame.
  s.cipher = std::move(cipher);
  // Runs after the reply is sent. Were these settings applied sooner, the client would get the
  // reply in a form it has not yet been told of. The session is captured by reference, so it must
  // outlive this callback.
  reply.afterSend = [&s]() -> Status {
    const ServerConfig& c = s.config;
    s.frame.compress = static_cast<protocol::CompressMode>(c.compressMode);
    s.frame.algorithm = static_cast<protocol::CompressionAlgorithm>(c.compressId);
    s.frame.crcCheck = c.crcCheck;
    // A borrowed pointer: s.cipher owns the object, so replacing the cipher means setting this
    // again.
    s.frame.cipher = s.cipher.get();
    // Whole frames are enciphered only when a cipherId was configured, the same condition that
    // makes cipherFlag nonzero above.
    s.frame.encryptMessages = s.cipher != nullptr && c.cipherId.has_value();
    s.started = true;
    if (c.tlsMode == 0) return okStatus();
    if (s.serverTls == nullptr) return Error::of(ErrorKind::Other, "TLS is not set up");
    // The client learns of TLS from the reply just sent, so its handshake can only start here.
    // From then on the session's traffic goes through the TLS stream instead of the bare one.
    VARN_ASSIGN_OR_RETURN(s.tls, s.serverTls->accept(s.socket));
    if (s.tls) s.stream = s.tls.get();
    return okStatus();
  };
  return okStatus();
}

// The credentials as the client sent them: enciphered without digest in login-only encryption.
Result<std::string> readCredential(ProtocolSession& s, ByteBuffer& body, bool enciphered,
                                   std::string_view what) {
  // Read as raw bytes because ciphertext is not text in any encoding; only the deciphered bytes
  // are decoded from the session's charset.
  VARN_ASSIGN_OR_RETURN(std::vector<std::uint8_t> raw, bodyField(body.readLongBytes(), what));
  if (enciphered) {
    // The cipher is used unchecked: callers pass enciphered as true only when the session has one.
    auto plain = s.cipher->decrypt(raw, false);
    if (!plain.ok()) return protocolError(fmt::format("cannot decipher the {}", what));
    raw = std::move(plain).value();
  }
  auto text = s.codec.decode({reinterpret_cast<const char*>(raw.data()), raw.size()}, s.charset);
  if (!text.ok())
    return protocolError(fmt::format("the {} is not in the session's encoding", what));
  return std::string(*text);
}

// Compares in time independent of where the texts differ, so the reply time does not reveal how
// much of a password was right.
bool sameSecret(std::string_view a, std::string_view b) {
  // The sizes are compared first because CRYPTO_memcmp reads the same count from both texts.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// True when one account has both this user name and this password; an empty account list admits
// nobody.
bool accountMatches(const ServerConfig& config, std::string_view user, std::string_view password) {
  bool found = false;
  for (const Account& account : config.effectiveAccounts()) {
    // The comparison stands to the left of found, so it is made for each account even after a
    // match. Swapping the two would skip the later ones.
    found = (account.user == user && sameSecret(account.password, password)) || found;
  }
  return found;
}

// Writes a text behind a one-byte length, unlike the long strings of the rest of the reply.
Status appendByteString(ByteBuffer& out, std::string_view text, ProtocolSession& s) {
  VARN_ASSIGN_OR_RETURN(std::string_view encoded, s.codec.encode(text, s.charset));
  // The limit counts encoded bytes, not characters: 100 characters of three bytes each make 300
  // and are refused, since the length byte could not hold them.
  if (encoded.size() > 255) return serverError(kErrInternal, "a session format is too long");
  out.appendInt<std::uint8_t>(static_cast<std::uint8_t>(encoded.size()));
  out.appendBytes(encoded);
  return okStatus();
}

// Fills the fixed fields by offset, then appends the variable ones in the order the client reads
// them; adding or moving an append shifts all that follows it.
Status writeLoginReply(ProtocolSession& s, Reply& reply) {
  const ServerConfig& c = s.config;
  ByteBuffer& out = reply.frame;
  VARN_TRY(out.putInt<std::int32_t>(loginReply::kMaxRowSize, kMaxRowSize));
  VARN_TRY(out.putInt<std::uint8_t>(loginReply::kDdlAutoCommit, 1));
  VARN_TRY(out.putInt<std::int32_t>(loginReply::kIsoLevel, kReadCommitted));
  VARN_TRY(out.putInt<std::uint8_t>(loginReply::kCaseSensitive, c.caseSensitive ? 1 : 0));
  VARN_TRY(out.putInt<std::uint8_t>(loginReply::kBackSlash, 0));
  VARN_TRY(
      out.putInt<std::uint16_t>(loginReply::kSvrMode, static_cast<std::uint16_t>(c.serverMode)));
  VARN_TRY(
      out.putInt<std::uint16_t>(loginReply::kSvrStat, static_cast<std::uint16_t>(c.serverStatus)));
  VARN_TRY(out.putInt<std::uint8_t>(loginReply::kConstParaOpt, c.constParamOpt ? 1 : 0));
  VARN_TRY(out.putInt<std::int16_t>(loginReply::kDbTimezone,
                                    static_cast<std::int16_t>(c.dbTimeZoneMinutes)));
  // Announces the standby block appended further down. Both places test the same list and must
  // stay in step, or the client misreads the rest.
  VARN_TRY(out.putInt<std::uint8_t>(loginReply::kHasStandby, c.standbys.empty() ? 0 : 1));
  VARN_TRY(out.putInt<std::uint8_t>(loginReply::kNewLobFlag, 1));
  VARN_TRY(out.putInt<std::int32_t>(loginReply::kBufPrefetch, 0));
  VARN_TRY(out.putInt<std::int16_t>(loginReply::kLifeTimeRemainder, 0));
  VARN_TRY(out.putInt<std::uint8_t>(loginReply::kDscControl, 0));

  VARN_TRY(appendMessageSection(s, out, ""));
  VARN_TRY(out.appendLongString(c.instanceName, s.charset, s.codec));
  // An empty schema: the client takes the user's own, in upper case.
  out.appendInt<std::int32_t>(0);
  VARN_TRY(out.appendLongString(s.socket.peerHost(), s.charset, s.codec));
  VARN_TRY(out.appendLongString(
      formatLocalDateTime(std::chrono::system_clock::now(), c.dbTimeZoneMinutes), s.charset,
      s.codec));
  out.appendInt<std::int32_t>(0);  // failed attempts
  out.appendInt<std::int32_t>(0);  // login warning
  out.appendInt<std::int32_t>(0);  // grace time remaining
  VARN_TRY(out.appendLongString(databaseGuid(), s.charset, s.codec));
  VARN_TRY(out.appendLongString(c.dbName, s.charset, s.codec));
  if (!c.standbys.empty()) {
    VARN_TRY(out.appendLongString(c.standbys.front().host, s.charset, s.codec));
    out.appendInt<std::int32_t>(c.standbys.front().port);
    // Capped to fit 16 bits: 70000 standbys are sent as 65535, where a bare cast would wrap to
    // 4464. Only the first standby's address is sent.
    out.appendInt<std::uint16_t>(
        static_cast<std::uint16_t>(std::min<std::size_t>(c.standbys.size(), 65535)));
  }
  out.appendInt<std::uint64_t>(s.sessionId);
  out.appendInt<std::uint8_t>(0);  // keep the client's default formats
  for (const std::string* format :
       {&c.formatDate, &c.formatTime, &c.formatTimestamp, &c.formatTimestampTz, &c.formatTimeTz}) {
    VARN_TRY(appendByteString(out, *format, s));
  }
  // The version's place is known only now that everything before it is appended, so this must come
  // right before the version itself. If the frame is 300 bytes long here, 300 is stored and the
  // text starts there.
  VARN_TRY(out.putInt<std::int32_t>(loginReply::kVersionOffset,
                                    static_cast<std::int32_t>(out.length())));
  VARN_TRY(out.appendLongString(c.serverVersion, s.charset, s.codec));
  return okStatus();
}

// Waits for the turn of the account's attempts from this address under the login throttle; the
// error refuses the attempt unchecked.
Status awaitLoginTurn(ProtocolSession& s, const std::string& user) {
  using Clock = LoginThrottle::Clock;
  // Read once, so that the turn and the length of the wait are reckoned from the same moment.
  const auto now = Clock::now();
  // A session without a login deadline gets the farthest time point, which sets no limit on the
  // wait.
  const auto deadline = s.entry.loginBy().value_or(Clock::time_point::max());
  auto turn = s.throttle.turn({user, s.socket.peerHost()}, now, deadline);
  if (!turn) {
    return serverError(kErrLoginThrottled,
                       "too many failed logins of this account from this address: try again later");
  }
  // Rounded up so the wait never ends before the turn: 0.4 ms left becomes 1 ms, not 0. A turn
  // that is already due skips the wait.
  if (*turn > now &&
      !s.socket.waitUnlessClosed(std::chrono::ceil<std::chrono::milliseconds>(*turn - now))) {
    return protocolError("the connection ended while the login waited");
  }
  return okStatus();
}

// Counts the failure against this user and address, the same pair awaitLoginTurn asks about. The
// error does not tell an unknown user from a wrong password.
Status refuseLogin(ProtocolSession& s, const std::string& user) {
  const std::string host = s.socket.peerHost();
  if (s.throttle.recordFailure({user, host}, LoginThrottle::Clock::now())) {
    logInfo(
        "session {}: login refused for {} from {}; its further failures from there are delayed "
        "and not logged until they have been quiet for a minute",
        s.sessionId, user, host);
  }
  return serverError(kErrLogin, "invalid user name or password");
}

// Reads the whole request before judging it. The body's fields follow one another without names,
// so each must be read in turn, even those that are not used.
Status attemptLogin(ProtocolSession& s, Request& req, Reply& reply) {
  VARN_ASSIGN_OR_RETURN(std::int32_t language, req.field<std::int32_t>(loginRequest::kLanguage));
  // Any other number leaves the session's language as it was and does not fail the login.
  if (language >= 0 && language <= 2) s.language = language;
  VARN_ASSIGN_OR_RETURN(s.clientTimeZone, req.field<std::int16_t>(loginRequest::kTimeZone));
  // The credentials need deciphering of their own only when there is a cipher and the frames are
  // not enciphered anyway. With a public key but no cipherId this is true; with a cipherId the
  // frame has been deciphered already, and a second pass would garble them.
  bool enciphered = s.cipher != nullptr && !s.frame.encryptMessages &&
                    !s.extension<StartupState>().loginCertificate;
  VARN_ASSIGN_OR_RETURN(std::string user, readCredential(s, req.body, enciphered, "user name"));
  VARN_ASSIGN_OR_RETURN(std::string password, readCredential(s, req.body, enciphered, "password"));
  // The rest says who the client is; only its shape is checked.
  for (std::string_view what : {"application name", "OS name", "host name"}) {
    VARN_TRY(bodyField(req.body.readLongBytes(), what));
  }
  VARN_TRY(bodyField(req.body.readInt<std::uint8_t>(), "standby flag"));
  VARN_TRY(bodyField(req.body.readShortBytes(), "server options"));

  // Waiting comes before the account check, so an attempt refused by the throttle says nothing
  // about whether its password was right.
  VARN_TRY(awaitLoginTurn(s, user));
  if (!accountMatches(s.config, user, password)) return refuseLogin(s, user);
  // Admitted before the database connection opens, so the limit bounds open files as well.
  if (!s.entry.logIn(user, s.config.maxSessions)) {
    logInfo("session {}: login of {} refused: {} sessions are logged in", s.sessionId, user,
            s.config.maxSessions);
    return serverError(
        kErrTooManySessions,
        fmt::format("too many sessions: this server allows {} at once", s.config.maxSessions));
  }
  VARN_ASSIGN_OR_RETURN(s.connection, s.database->connect(user));
  // The protocol cancels a statement by closing the connection, and a stopping server shuts it
  // down: either way the statement has no one left to answer.
  s.connection->interruptWhen([&s, told = false]() mutable {
    // The callback may be asked many times while a statement runs; told is its own state and keeps
    // the log to one line.
    if (!s.socket.ended()) return false;
    if (!told) logInfo("session {}: the connection ended, its statement is stopped", s.sessionId);
    told = true;
    return true;
  });
  VARN_TRY(writeLoginReply(s, reply));
  // Set only once the reply is complete, so a failure while writing it leaves the session not
  // logged in.
  s.loggedIn = true;
  s.user = user;
  logInfo("session {}: {} logged in", s.sessionId, user);
  return okStatus();
}

// One attempt per session: a login that fails for any reason ends the session with its reply.
Status serveLogin(ProtocolSession& s, Request& req, Reply& reply) {
  // Returns before attemptLogin, so a repeated login gets an error without endSession being set
  // here.
  if (s.loggedIn) return protocolError("the session is logged in already");
  Status attempted = attemptLogin(s, req, reply);
  if (!attempted.ok()) reply.endSession = true;
  return attempted;
}

}  // namespace

// Both commands come before login by nature, so they are registered for that phase; each guards
// against its own repetition through started and loggedIn.
void registerHandshakeCommands(CommandTable& table) {
  table.registerCommand(protocol::command::kStartup, serveStartup, CommandPhase::BeforeLogin);
  table.registerCommand(protocol::command::kLogin, serveLogin, CommandPhase::BeforeLogin);
}

}  // namespace varn::server
