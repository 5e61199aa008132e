#include "driver/protocol/handshake.h"

#include <unistd.h>

#include <climits>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/handshake_fields.h"
#include "driver/security/cipher.h"
#include "driver/security/dh.h"
#include "driver/security/secret.h"
#include "driver/security/tls.h"
#include "driver/util/strings.h"

namespace varn::protocol {
namespace {

// Message versions from this one on carry the server version elsewhere.
constexpr std::int32_t kVersionInLoginOnly = 21;
// The challenge has no length field of its own; both ends rely on this fixed size.
constexpr std::size_t kKeyChallengeLength = 16;
constexpr std::int32_t kClientTypeNew = 5;
constexpr std::int32_t kClientTypeClassic = 2;

// A part that is no number counts as 0 instead of failing the comparison. The range is tested
// before the cast, so 4294967297 gives 0 and not a wrapped 1.
std::int32_t versionPart(std::string_view part) {
  auto n = parseInt64(part);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return 0;
  return static_cast<std::int32_t>(*n);
}

// Maps the option values 1, 2, 4 and 6 to the consecutive wire codes 0 to 3. Any other value, such
// as 3, is sent as -1 rather than refused here.
std::int32_t isoLevelCode(std::int32_t isoLevel) {
  switch (isoLevel) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 6:
      return 3;
    default:
      return -1;
  }
}

// The last byte of the zeroed array is kept out of the call, so the name is terminated even when
// it was cut short. A failure gives an empty name and the login goes on without one.
std::string localHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Joins with commas and then strips one pair of braces around the whole, so the entries "{a" and
// "b}" become "a,b". The size test keeps front() and back() away from an empty string; "{}" ends
// up empty.
std::string joinedServerOptions(const std::vector<std::string>& options) {
  std::string joined;
  for (const auto& o : options) joined += (joined.empty() ? "" : ",") + o;
  if (joined.size() >= 2 && joined.front() == '{' && joined.back() == '}') {
    joined = joined.substr(1, joined.size() - 2);
  }
  return joined;
}

// Keeps only a reference to the options, which must outlive the exchange. The header decoder
// stores the two presence flags that the body decoder needs to know which fields follow.
class StartupMessage final : public Message {
 public:
  StartupMessage(Access& access, const HandshakeOptions& options)
      : Message(access, command::kStartup), options_(options) {}

  // Fixed fields are put at their header offsets, while the body is appended in wire order:
  // version, a zero byte, then the public key and the catalog when they apply. The two optional
  // parts leave no placeholder when absent.
  Status encodeBody() override {
    ByteBuffer& b = buffer();
    Access& wire = access();
    VARN_TRY(b.putInt<std::int32_t>(startupRequest::kCompress, options_.compress));
    VARN_TRY(b.putInt<std::uint8_t>(startupRequest::kLoginEncrypt, options_.loginEncrypt ? 1 : 0));
    VARN_TRY(
        b.putInt<std::uint8_t>(startupRequest::kLoginEncryptKind, options_.loginEncrypt ? 2 : 0));
    VARN_TRY(b.putInt<std::uint8_t>(startupRequest::kBatchRows, options_.isBdtaRS ? 2 : 0));
    VARN_TRY(b.putInt<std::uint8_t>(startupRequest::kCompressId,
                                    static_cast<std::uint8_t>(options_.compressId)));
    VARN_TRY(b.putInt<std::uint8_t>(startupRequest::kLoginCertificate,
                                    options_.loginCertificate.empty() ? 0 : 1));
    VARN_TRY(b.putInt<std::uint8_t>(startupRequest::kAlwaysOne, 1));
    VARN_TRY(b.putInt<std::uint16_t>(startupRequest::kMessageVersion,
                                     static_cast<std::uint16_t>(wire.msgVersion)));
    std::string_view version =
        options_.clientVersion.empty() ? kFallbackClientVersion : options_.clientVersion;
    VARN_TRY(b.appendLongString(version, wire.charset(), wire.codec));
    b.appendInt<std::uint8_t>(0);
    if (options_.loginEncrypt) {
      // The pair stays in Access because makeSessionCipher needs the private half that belongs to
      // the public key sent here. A pair that exists already is used again.
      if (!access().dhKey) {
        VARN_ASSIGN_OR_RETURN(access().dhKey, security::newClientKeyPair());
      }
      const auto& key = access().dhKey->publicKey;
      VARN_TRY(b.appendLongBytes({reinterpret_cast<const char*>(key.data()), key.size()}));
    }
    if (!options_.catalog.empty()) {
      VARN_TRY(b.appendLongString(options_.catalog, wire.charset(), wire.codec));
    }
    return okStatus();
  }

  // The header fields are taken before the return-code check.
  Status decodeHeader() override {
    const ByteBuffer& b = buffer();
    Access& wire = access();
    VARN_ASSIGN_OR_RETURN(wire.sslEncrypt, b.getInt<std::int32_t>(startupReply::kSslEncrypt));
    VARN_ASSIGN_OR_RETURN(reply.globalServerSeries,
                          b.getInt<std::int32_t>(startupReply::kServerSeries));
    VARN_ASSIGN_OR_RETURN(std::int32_t encoding, b.getInt<std::int32_t>(startupReply::kEncoding));
    // Stored ahead of the base class's decoding, so the server's encoding is known even when the
    // reply reports an error.
    wire.serverEncoding = std::string(charsetOfServerEncoding(encoding));
    VARN_ASSIGN_OR_RETURN(reply.compress, b.getInt<std::int32_t>(startupReply::kCompress));
    VARN_ASSIGN_OR_RETURN(hasPublicKey_, b.getInt<std::uint8_t>(startupReply::kHasPublicKey));
    VARN_ASSIGN_OR_RETURN(hasCipher_, b.getInt<std::uint8_t>(startupReply::kHasCipher));
    VARN_ASSIGN_OR_RETURN(std::uint8_t batchRows, b.getInt<std::uint8_t>(startupReply::kBatchRows));
    reply.isBdtaRS = batchRows != 0;
    VARN_ASSIGN_OR_RETURN(std::uint8_t compressId,
                          b.getInt<std::uint8_t>(startupReply::kCompressId));
    reply.compressId = compressId;
    VARN_ASSIGN_OR_RETURN(std::uint8_t crc, b.getInt<std::uint8_t>(startupReply::kCrcCheck));
    VARN_ASSIGN_OR_RETURN(std::uint8_t newClientType,
                          b.getInt<std::uint8_t>(startupReply::kNewClientType));
    reply.newClientType = newClientType == 1;
    VARN_ASSIGN_OR_RETURN(std::uint16_t serverMessageVersion,
                          b.getInt<std::uint16_t>(startupReply::kMessageVersion));
    // The lower version wins: a client at 25 facing a server at 20 goes on with 20, and a client
    // at 20 facing 25 stays at 20. The body decoder below depends on the result.
    if (serverMessageVersion < wire.msgVersion) wire.msgVersion = serverMessageVersion;
    // A refused startup leaves here, before any of the frame settings is touched.
    VARN_TRY(Message::decodeHeader());

    // The settings apply from the next frame on: this reply travelled without them.
    FrameSettings& frame = wire.frameSettings();
    frame.compress = compressModeOf(reply.compress);
    // Every id other than 1 selects Zlib, so an unknown id is not reported here.
    frame.algorithm = compressId == 1 ? CompressionAlgorithm::Snappy : CompressionAlgorithm::Zlib;
    frame.crcCheck = crc == 1;
    return okStatus();
  }

  // The fields follow each other without tags, so each presence test must match what the server
  // wrote; one wrong test would shift everything read after it.
  Status decodeBody() override {
    ByteBuffer& b = buffer();
    Access& wire = access();
    // Below version 21 the server version stands here, and a server that is too old is refused
    // before any credentials are sent. From 21 on the login reply supplies it.
    if (wire.msgVersion < kVersionInLoginOnly) {
      VARN_ASSIGN_OR_RETURN(std::string version, b.readLongString(wire.charset(), wire.codec));
      VARN_ASSIGN_OR_RETURN(reply.serverVersion, acceptServerVersion(std::move(version)));
    }
    if (!options_.uKeyName.empty()) {
      VARN_ASSIGN_OR_RETURN(wire.challenge,
                            b.readString(kKeyChallengeLength, wire.charset(), wire.codec));
    }
    // Must be read before the public key, both for its place in the body and because the choice of
    // encipherment below tests it.
    if (hasCipher_ != 0) {
      VARN_ASSIGN_OR_RETURN(reply.cipherNumber, b.readInt<std::int32_t>());
    }
    if (hasPublicKey_ != 0) {
      VARN_ASSIGN_OR_RETURN(reply.serverPublicKey, b.readLongBytes());
      // The two modes exclude each other: cipher number -1 enciphers just the credentials, any
      // other number enciphers whole message bodies. The latter starts with the login message, so
      // makeSessionCipher has to install a cipher before that is sent.
      wire.encryptLogin = reply.cipherNumber == -1;
      wire.frameSettings().encryptMessages = reply.cipherNumber != -1;
    }
    // The flag has a second use: the value 2 announces a hash type after the key, while any
    // nonzero value announces the cipher number above.
    if (hasCipher_ == 2) {
      VARN_ASSIGN_OR_RETURN(reply.hashType, b.readInt<std::int32_t>());
    }
    return okStatus();
  }

  StartupReply reply;

 private:
  // Modes other than 1 and 2 turn compression off instead of failing the startup.
  static CompressMode compressModeOf(std::int32_t n) {
    if (n == 1) return CompressMode::Always;
    if (n == 2) return CompressMode::LargeBodies;
    return CompressMode::Off;
  }

  const HandshakeOptions& options_;
  std::uint8_t hasPublicKey_ = 0;
  std::uint8_t hasCipher_ = 0;
};

// Holds the options and the startup reply by reference, so both must outlive the exchange.
// Decoding fills the reply in three stages: fixed header fields, the mandatory body, then trailing
// fields that may be absent.
class LoginMessage final : public Message {
 public:
  LoginMessage(Access& access, const HandshakeOptions& options, const StartupReply& startup)
      : Message(access, command::kLogin), options_(options), startup_(startup) {}

  Status encodeBody() override {
    ByteBuffer& b = buffer();
    Access& wire = access();
    std::string_view charset = wire.charset();
    // Both credentials are converted and checked before anything is written.
    VARN_ASSIGN_OR_RETURN(security::SecretBytes user, credential(options_.user, wire));
    // The limit applies to the bytes in the wire charset, not to characters, so a name with
    // multi-byte characters reaches it sooner.
    if (user.size() > kMaxCredentialLength) return errors::RUZE_USERNAME_TOO_LONG.raise();
    VARN_ASSIGN_OR_RETURN(security::SecretBytes password, credential(options_.password, wire));
    if (password.size() > kMaxCredentialLength) return errors::RUZE_PASSWORD_TOO_LONG.raise();

    // The startup reply of this very handshake says which client type the server speaks.
    VARN_TRY(b.putInt<std::int32_t>(loginRequest::kClientType,
                                    startup_.newClientType ? kClientTypeNew : kClientTypeClassic));
    VARN_TRY(b.putInt<std::int32_t>(loginRequest::kIsoLevel, isoLevelCode(options_.isoLevel)));
    VARN_TRY(b.putInt<std::int32_t>(loginRequest::kLanguage, options_.language));
    VARN_TRY(b.putInt<std::uint8_t>(loginRequest::kReadOnly, options_.readOnly ? 1 : 0));
    VARN_TRY(b.putInt<std::int16_t>(loginRequest::kTimeZone,
                                    static_cast<std::int16_t>(options_.timeZoneMinutes)));
    VARN_TRY(b.putInt<std::int32_t>(loginRequest::kSessionTimeout, options_.sessionTimeout));
    VARN_TRY(b.putInt<std::uint8_t>(loginRequest::kMppLocal, options_.mppLocal ? 1 : 0));
    // The value 4 goes out unchanged, other positive values collapse to 1, and zero or less
    // becomes 0: 3 gives 1, -1 gives 0.
    std::uint8_t rw = options_.rwSeparate == 4 ? 4 : (options_.rwSeparate > 0 ? 1 : 0);
    VARN_TRY(b.putInt<std::uint8_t>(loginRequest::kRwSeparate, rw));
    VARN_TRY(b.putInt<std::uint8_t>(loginRequest::kNewLobFlag, options_.newLobFlag ? 1 : 0));
    VARN_TRY(b.putInt<std::uint8_t>(loginRequest::kOsAuthType,
                                    static_cast<std::uint8_t>(options_.osAuthType)));

    // encryptLogin is set only when whole bodies are not enciphered, so the credentials do not go
    // through the cipher twice. A configured login certificate also turns this field encipherment
    // off.
    bool encipher = wire.encryptLogin && options_.loginCertificate.empty();
    VARN_TRY(appendCredential(user, encipher));
    VARN_TRY(appendCredential(password, encipher));
    VARN_TRY(b.appendLongString(options_.appName, charset, wire.codec));
    VARN_TRY(b.appendLongString(options_.osName, charset, wire.codec));
    VARN_TRY(b.appendLongString(localHostName(), charset, wire.codec));
    b.appendInt<std::uint8_t>(options_.rwStandby ? 1 : 0);
    VARN_TRY(b.appendShortString(joinedServerOptions(options_.serverOption), charset, wire.codec));
    return okStatus();
  }

  Status decodeBody() override {
    // Comes first because the standby flag and the version offset it loads decide how the body
    // below is read.
    VARN_TRY(readHeaderFields());
    ByteBuffer& b = buffer();
    Access& wire = access();
    std::string_view charset = wire.charset();
    auto text = [&]() { return b.readLongString(charset, wire.codec); };
    VARN_ASSIGN_OR_RETURN(reply.instanceName, text());
    VARN_ASSIGN_OR_RETURN(std::int32_t schemaLength, b.readInt<std::int32_t>());
    // Tested before the length is used as a size, where a negative value would turn into a huge
    // one.
    if (schemaLength < 0) return errors::RUZE_MSG_CHECK_ERROR.raise("\tnegative schema length");
    // A zero length means that the schema is the user's own, so user "app" gets "APP". Below
    // message version 1 a zero length is taken literally and the schema is empty.
    if (schemaLength != 0 || wire.msgVersion < 1) {
      VARN_ASSIGN_OR_RETURN(reply.schema, b.readString(schemaLength, charset, wire.codec));
    } else {
      reply.schema = toUpper(options_.user);
    }
    VARN_ASSIGN_OR_RETURN(reply.lastLoginIp, text());
    VARN_ASSIGN_OR_RETURN(reply.lastLoginTime, text());
    VARN_ASSIGN_OR_RETURN(reply.failedAttempts, b.readInt<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(reply.loginWarningId, b.readInt<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(reply.graceTimeRemainder, b.readInt<std::int32_t>());
    VARN_ASSIGN_OR_RETURN(reply.guid, text());
    VARN_ASSIGN_OR_RETURN(reply.dbName, text());
    if (hasStandby_ == 1) {
      VARN_ASSIGN_OR_RETURN(reply.standbyHost, text());
      VARN_ASSIGN_OR_RETURN(reply.standbyPort, b.readInt<std::int32_t>());
      VARN_ASSIGN_OR_RETURN(std::uint16_t count, b.readInt<std::uint16_t>());
      reply.standbyCount = count;
    }
    // From here on a reply may end before any group of fields. Each group is read only if bytes
    // remain, and the values of an absent one keep their defaults.
    if (b.remaining() > 0) {
      VARN_ASSIGN_OR_RETURN(reply.sessionId, b.readInt<std::int64_t>());
    }
    types::DatePatterns& patterns = reply.datePatterns;
    if (b.remaining() > 0) {
      VARN_ASSIGN_OR_RETURN(std::uint8_t classicFormats, b.readInt<std::uint8_t>());
      // Sets all five patterns as a base. This has to precede the explicit formats below, which
      // replace them one by one.
      if (classicFormats == 1) {
        patterns.formatDate = "DD-MON-YY";
        patterns.formatTime = "HH12.MI.SS.FF6 AM";
        patterns.formatTimestamp = "DD-MON-YY HH12.MI.SS.FF6 AM";
        patterns.formatTimestampTZ = "DD-MON-YY HH12.MI.SS.FF6 AM +TZH:TZM";
        patterns.formatTimeTZ = "HH12.MI.SS.FF6 AM +TZH:TZM";
      }
    }
    if (b.remaining() > 0) {
      // Once any byte remains, all five formats are expected, in this order. An empty one keeps
      // the pattern set so far, whether classic or default.
      for (std::string* format :
           {&patterns.formatDate, &patterns.formatTime, &patterns.formatTimestamp,
            &patterns.formatTimestampTZ, &patterns.formatTimeTZ}) {
        VARN_ASSIGN_OR_RETURN(std::string given, b.readByteString(charset, wire.codec));
        if (!given.empty()) *format = std::move(given);
      }
    }
    // The version is found through the offset from the header. Testing for a positive offset first
    // keeps a negative one from becoming a huge size_t in the cast.
    if (b.remaining() > 0 && versionOffset_ > 0) {
      VARN_ASSIGN_OR_RETURN(
          std::string version,
          b.viewLongString(static_cast<std::size_t>(versionOffset_), charset, wire.codec));
      VARN_ASSIGN_OR_RETURN(reply.serverVersion, acceptServerVersion(std::move(version)));
    }
    return okStatus();
  }

  LoginReply reply;

 private:
  // encode() hands back a view, so the bytes are copied into storage of their own before the codec
  // is used for the next text.
  static Result<security::SecretBytes> credential(std::string_view text, Access& wire) {
    VARN_ASSIGN_OR_RETURN(std::string_view encoded, wire.codec.encode(text, wire.charset()));
    return security::SecretBytes(encoded.begin(), encoded.end());
  }

  // Appends the bytes with their length, enciphered on request. A missing cipher is an error, so a
  // credential meant to be enciphered never goes out in plain form instead.
  Status appendCredential(const security::SecretBytes& bytes, bool encipher) {
    std::span<const std::uint8_t> out(bytes.data(), bytes.size());
    // Declared outside the branch because `out` may point into it until the append below is done.
    std::vector<std::uint8_t> enciphered;
    if (encipher) {
      const security::Cipher* cipher = access().cipher();
      if (cipher == nullptr) return errors::RUZE_COMMUNITION_ERROR.raise("\nno session cipher");
      VARN_ASSIGN_OR_RETURN(enciphered, cipher->encrypt(out, false));
      out = enciphered;
    }
    VARN_TRY(buffer().appendLongBytes({reinterpret_cast<const char*>(out.data()), out.size()}));
    return okStatus();
  }

  // Reads at fixed offsets through a const buffer, which leaves the cursor at the start of the
  // body for decodeBody.
  Status readHeaderFields() {
    const ByteBuffer& b = buffer();
    // Only the value 1 counts as true; a 2, for instance, reads as false.
    auto flag = [&](std::size_t at) -> Result<bool> {
      VARN_ASSIGN_OR_RETURN(std::uint8_t v, b.getInt<std::uint8_t>(at));
      return v == 1;
    };
    VARN_ASSIGN_OR_RETURN(reply.maxRowSize, b.getInt<std::int32_t>(loginReply::kMaxRowSize));
    VARN_ASSIGN_OR_RETURN(reply.ddlAutoCommit, flag(loginReply::kDdlAutoCommit));
    VARN_ASSIGN_OR_RETURN(reply.isoLevel, b.getInt<std::int32_t>(loginReply::kIsoLevel));
    VARN_ASSIGN_OR_RETURN(reply.caseSensitive, flag(loginReply::kCaseSensitive));
    VARN_ASSIGN_OR_RETURN(reply.backSlashFlag, flag(loginReply::kBackSlash));
    VARN_ASSIGN_OR_RETURN(std::int16_t mode, b.getInt<std::int16_t>(loginReply::kSvrMode));
    VARN_ASSIGN_OR_RETURN(std::int16_t status, b.getInt<std::int16_t>(loginReply::kSvrStat));
    reply.svrMode = mode;
    reply.svrStat = status;
    VARN_ASSIGN_OR_RETURN(reply.constParaOpt, flag(loginReply::kConstParaOpt));
    VARN_ASSIGN_OR_RETURN(reply.dbTimezone, b.getInt<std::int16_t>(loginReply::kDbTimezone));
    VARN_ASSIGN_OR_RETURN(hasStandby_, b.getInt<std::uint8_t>(loginReply::kHasStandby));
    VARN_ASSIGN_OR_RETURN(reply.newLobFlag, flag(loginReply::kNewLobFlag));
    VARN_ASSIGN_OR_RETURN(reply.serverBufPrefetch,
                          b.getInt<std::int32_t>(loginReply::kBufPrefetch));
    VARN_ASSIGN_OR_RETURN(reply.lifeTimeRemainder,
                          b.getInt<std::int16_t>(loginReply::kLifeTimeRemainder));
    VARN_ASSIGN_OR_RETURN(reply.dscControl, flag(loginReply::kDscControl));
    VARN_ASSIGN_OR_RETURN(versionOffset_, b.getInt<std::int32_t>(loginReply::kVersionOffset));
    return okStatus();
  }

  const HandshakeOptions& options_;
  const StartupReply& startup_;
  std::uint8_t hasStandby_ = 0;
  std::int32_t versionOffset_ = 0;
};

// Acts on the mode that the startup reply left in Access, so it must run after that exchange, and
// before login if the credentials are to travel over the new connection. A mode of None leaves the
// connection as it is.
Status startTlsIfAsked(Access& access, const HandshakeOptions& options) {
  security::TlsUse use = security::tlsUseOf(access.sslEncrypt);
  if (use == security::TlsUse::None) return okStatus();
  security::TlsOptions tls;
  tls.certPath = options.sslCertPath;
  tls.keyPath = options.sslKeyPath;
  return access.startTls(tls, use == security::TlsUse::AuthenticationOnly);
}

// secureMode: a server that offers less protection than the caller insisted on is refused
// before the login, which carries the password, leaves; so no one in between can talk the client
// down to plain text.
Status checkProtection(const Access& access, const HandshakeOptions& options) {
  using Mode = driver::ConnectorConfig::SecureMode;
  if (options.secureMode == Mode::kPrefer || access.hasTlsSession()) return okStatus();
  if (options.secureMode == Mode::kTls) {
    return errors::RUZE_LOGIN_NOT_PROTECTED.raise("\tsecureMode=tls: the server offers no TLS");
  }
  const bool enciphered =
      access.frameSettings().encryptMessages ||
      (access.encryptLogin && options.loginEncrypt && options.loginCertificate.empty());
  if (enciphered) return okStatus();
  return errors::RUZE_LOGIN_NOT_PROTECTED.raise(
      "\tsecureMode=require: the server offers neither TLS nor encryption of the login");
}

// Does nothing when neither bodies nor credentials are to be enciphered. Otherwise the client's
// key pair and the server's public key give the session key. Cipher number -1 only says that the
// login alone is enciphered and names no cipher, so the default number takes its place.
Status makeSessionCipher(Access& access, const StartupReply& reply,
                         const HandshakeOptions& options) {
  if (!access.frameSettings().encryptMessages && !access.encryptLogin) return okStatus();
  if (!access.dhKey) {
    VARN_ASSIGN_OR_RETURN(access.dhKey, security::newClientKeyPair());
  }
  VARN_ASSIGN_OR_RETURN(security::SecretBytes key,
                        security::computeSessionKey(*access.dhKey, reply.serverPublicKey));
  // The hash type (default kDefaultHashType) names the digest, which is MD5 for every cipher here.
  int number = reply.cipherNumber == -1 ? security::kDefaultCipherNumber : reply.cipherNumber;
  VARN_ASSIGN_OR_RETURN(std::unique_ptr<security::Cipher> cipher,
                        security::chooseSessionCipher(number, key, options.cipherPath));
  // Ownership moves to Access, where appendCredential looks the cipher up; without this step a
  // login that must be enciphered fails.
  access.setCipher(std::move(cipher));
  return okStatus();
}

}  // namespace

int compareVersion(std::string_view a, std::string_view b) {
  std::vector<std::string_view> left = split(a, '.');
  std::vector<std::string_view> right = split(b, '.');
  for (std::size_t i = 0; i < left.size(); ++i) {
    std::int32_t x = versionPart(left[i]);
    std::int32_t y = i < right.size() ? versionPart(right[i]) : 0;
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

Result<ServerVersion> acceptServerVersion(std::string version) {
  if (compareVersion(version, kMinServerVersion) == -1) {
    return errors::RUZE_ERROR_SERVER_VERSION.raise();
  }
  ServerVersion accepted;
  accepted.malini2 = compareVersion(version, "8.0.0.73") == 1;
  accepted.execute2 = compareVersion(version, "7.1.2.128") == 1;
  accepted.lobEmptyCompOrcl = compareVersion(version, "7.1.5.144") == 1;
  // Moved last, since the comparisons above still read the string.
  accepted.text = std::move(version);
  return accepted;
}

// On failure the reply is dropped, but values that the header decoder had already written to
// Access, such as the encoding and the message version, stay there.
Result<StartupReply> startup(Access& access, const HandshakeOptions& options) {
  StartupMessage message(access, options);
  VARN_TRY(access.exchange(message));
  return std::move(message.reply);
}

// The startup reply must be the one from this connection's own handshake, as it decides the client
// type sent to the server.
Result<LoginReply> login(Access& access, const HandshakeOptions& options,
                         const StartupReply& startup) {
  LoginMessage message(access, options, startup);
  VARN_TRY(access.exchange(message));
  return std::move(message.reply);
}

Result<HandshakeReply> handshake(Access& access, const HandshakeOptions& options) {
  HandshakeReply reply;
  VARN_ASSIGN_OR_RETURN(reply.startup, startup(access, options));
  VARN_TRY(startTlsIfAsked(access, options));
  VARN_TRY(checkProtection(access, options));
  VARN_TRY(makeSessionCipher(access, reply.startup, options));
  VARN_ASSIGN_OR_RETURN(reply.login, login(access, options, reply.startup));
  return reply;
}

}  // namespace varn::protocol
