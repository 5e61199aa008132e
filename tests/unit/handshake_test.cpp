// The handshake's codecs over a scripted stream: version comparison, the login request's credential
// handling, and the decoding of every login reply field.
#include "driver/protocol/handshake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/check_code.h"
#include "driver/security/cipher.h"
#include "scripted_stream.h"

namespace varn::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HandshakeTest, CompareVersion) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"7.0.0.8", "7.0.0.9", -1},    {"7.0.0.9", "7.0.0.9", 0}, {"7.0", "7.0.0.9", 0},
      {"7.1.2.129", "7.1.2.128", 1}, {"8.x.0.1", "8.0.0.0", 1}, {"8.x", "8.0.1", 0},
      {"7.0.0.9.1", "7.0.0.9", 1},   {"10.0", "9.9.9.9", 1},    {"", "7.0.0.9", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersion(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(HandshakeTest, ServerVersionDecidesTheFlags) {
  EXPECT_TRUE(errors::RUZE_ERROR_SERVER_VERSION.matches(acceptServerVersion("7.0.0.8").error()));
  struct Case {
    const char* version;
    bool execute2;
    bool malini2;
    bool lobEmptyCompOrcl;
  };
  const Case cases[] = {
      {"7.0.0.9", false, false, false},
      {"7.1.2.128", false, false, false},
      {"7.1.2.129", true, false, false},
      {"8.0.0.74", true, true, true},
  };
  for (const Case& c : cases) {
    Result<ServerVersion> accepted = acceptServerVersion(c.version);
    ASSERT_TRUE(accepted.ok()) << c.version;
    EXPECT_EQ(accepted->text, c.version);
    EXPECT_EQ(accepted->execute2, c.execute2) << c.version;
    EXPECT_EQ(accepted->malini2, c.malini2) << c.version;
    EXPECT_EQ(accepted->lobEmptyCompOrcl, c.lobEmptyCompOrcl) << c.version;
  }
}

// Builds a reply frame: header fields, then body pieces.
class ReplyBuilder {
 public:
  ReplyBuilder() : frame_(kHeaderSize, 0) {}
  template <std::integral T>
  ReplyBuilder& header(std::size_t offset, T v) {
    storeLittleEndian<T>(frame_.data() + offset, v);
    return *this;
  }
  template <std::integral T>
  ReplyBuilder& put(T v) {
    frame_.resize(frame_.size() + sizeof(T));
    storeLittleEndian<T>(frame_.data() + frame_.size() - sizeof(T), v);
    return *this;
  }
  ReplyBuilder& text(std::string_view s) {
    put<std::int32_t>(static_cast<std::int32_t>(s.size()));
    frame_.insert(frame_.end(), s.begin(), s.end());
    return *this;
  }
  ReplyBuilder& raw(std::string_view s) {
    frame_.insert(frame_.end(), s.begin(), s.end());
    return *this;
  }
  ReplyBuilder& byteText(std::string_view s) {
    put<std::uint8_t>(static_cast<std::uint8_t>(s.size()));
    frame_.insert(frame_.end(), s.begin(), s.end());
    return *this;
  }
  std::size_t size() const { return frame_.size(); }
  Bytes done(std::uint16_t command) {
    storeLittleEndian<std::uint16_t>(frame_.data() + kCommandOffset, command);
    setBodyLength(frame_, static_cast<std::uint32_t>(frame_.size() - kHeaderSize));
    (void)setCheckCode(frame_, false);
    return frame_;
  }

 private:
  Bytes frame_;
};

class LoginTest : public ::testing::Test {
 protected:
  LoginTest() {
    auto stream = std::make_unique<ScriptedStream>();
    stream_ = stream.get();
    access_ = std::make_unique<Access>(std::move(stream));
    access_->serverEncoding = "UTF-8";
    options_.user = "scott";
    options_.password = "tiger";
  }
  void script(const Bytes& reply) { stream_->input.assign(reply.begin(), reply.end()); }

  // The empty message section every successful login reply starts with.
  static ReplyBuilder successReply() {
    ReplyBuilder r;
    for (int i = 0; i < 4; ++i) r.put<std::int32_t>(0);
    return r;
  }

  Result<LoginReply> login() { return protocol::login(*access_, options_, startup_); }

  std::unique_ptr<Access> access_;
  ScriptedStream* stream_;
  HandshakeOptions options_;
  StartupReply startup_;
};

TEST_F(LoginTest, EveryReplyFieldIsTaken) {
  ReplyBuilder r = successReply();
  r.header<std::int32_t>(20, 8000)
      .header<std::uint8_t>(28, 1)
      .header<std::int32_t>(29, 2)
      .header<std::uint8_t>(33, 0)
      .header<std::uint8_t>(34, 1)
      .header<std::int16_t>(35, 1)
      .header<std::int16_t>(37, 3)
      .header<std::uint8_t>(39, 1)
      .header<std::int16_t>(40, -300)
      .header<std::uint8_t>(42, 1)
      .header<std::uint8_t>(43, 0)
      .header<std::int32_t>(44, 77)
      .header<std::int16_t>(48, 9)
      .header<std::uint8_t>(50, 1);
  r.text("INST").put<std::int32_t>(0).text("10.0.0.1").text("2026-01-02 03:04:05");
  r.put<std::int32_t>(2).put<std::int32_t>(5).put<std::int32_t>(6);
  r.text("GUID").text("DB").text("standby.host").put<std::int32_t>(5237).put<std::uint16_t>(2);
  r.put<std::int64_t>(0x1122334455667788);
  r.put<std::uint8_t>(1);  // the classic formats
  r.byteText("").byteText("HH24:MI").byteText("").byteText("").byteText("");
  std::size_t versionAt = r.size();
  r.header<std::int32_t>(55, static_cast<std::int32_t>(versionAt));
  r.text("8.1.2.3");
  script(r.done(command::kLogin));

  Result<LoginReply> reply = login();
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(reply->maxRowSize, 8000);
  EXPECT_TRUE(reply->ddlAutoCommit);
  EXPECT_EQ(reply->isoLevel, 2);
  EXPECT_FALSE(reply->caseSensitive);
  EXPECT_TRUE(reply->backSlashFlag);
  EXPECT_EQ(reply->svrMode, 1);
  EXPECT_EQ(reply->svrStat, 3);
  EXPECT_TRUE(reply->constParaOpt);
  EXPECT_EQ(reply->dbTimezone, -300);
  EXPECT_FALSE(reply->newLobFlag);
  EXPECT_EQ(reply->serverBufPrefetch, 77);
  EXPECT_EQ(reply->lifeTimeRemainder, 9);
  EXPECT_TRUE(reply->dscControl);
  EXPECT_EQ(reply->instanceName, "INST");
  EXPECT_EQ(reply->schema, "SCOTT");  // empty schema: the user name in upper case
  EXPECT_EQ(reply->lastLoginIp, "10.0.0.1");
  EXPECT_EQ(reply->lastLoginTime, "2026-01-02 03:04:05");
  EXPECT_EQ(reply->failedAttempts, 2);
  EXPECT_EQ(reply->loginWarningId, 5);
  EXPECT_EQ(reply->graceTimeRemainder, 6);
  EXPECT_EQ(reply->guid, "GUID");
  EXPECT_EQ(reply->dbName, "DB");
  EXPECT_EQ(reply->standbyHost, "standby.host");
  EXPECT_EQ(reply->standbyPort, 5237);
  EXPECT_EQ(reply->standbyCount, 2);
  EXPECT_EQ(reply->sessionId, 0x1122334455667788);
  EXPECT_EQ(reply->datePatterns.formatDate, "DD-MON-YY");  // empty strings keep the classic formats
  EXPECT_EQ(reply->datePatterns.formatTime, "HH24:MI");
  EXPECT_EQ(reply->datePatterns.formatTimeTZ, "HH12.MI.SS.FF6 AM +TZH:TZM");
  ASSERT_TRUE(reply->serverVersion.has_value());
  EXPECT_EQ(reply->serverVersion->text, "8.1.2.3");
}

TEST_F(LoginTest, ShortReplyStopsAfterTheMandatoryFields) {
  ReplyBuilder r = successReply();
  r.text("I").put<std::int32_t>(3);
  r.raw("APP");
  r.text("").text("").put<std::int32_t>(0).put<std::int32_t>(0).put<std::int32_t>(0);
  r.text("").text("");
  script(r.done(command::kLogin));
  Result<LoginReply> reply = login();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->schema, "APP");
  EXPECT_EQ(reply->sessionId, 0);
  EXPECT_EQ(reply->datePatterns.formatDate, "");
}

// The first login of a connector already uses the client type its startup reply announced.
TEST_F(LoginTest, ClientTypeIsTheOneTheStartupReplyAnnounced) {
  for (const bool announcedNew : {false, true}) {
    SCOPED_TRACE(announcedNew);
    options_.newClientType = !announcedNew;
    startup_.newClientType = announcedNew;
    stream_->written.clear();
    ReplyBuilder r = successReply();
    r.text("I").put<std::int32_t>(3);
    r.raw("APP");
    r.text("").text("").put<std::int32_t>(0).put<std::int32_t>(0).put<std::int32_t>(0);
    r.text("").text("");
    script(r.done(command::kLogin));
    ASSERT_TRUE(login().ok());
    ASSERT_GE(stream_->written.size(), kHeaderSize);
    EXPECT_EQ(loadLittleEndian<std::int32_t>(stream_->written.data() + 20), announcedNew ? 5 : 2);
  }
}

TEST_F(LoginTest, TooOldVersionAtTheOffsetFails) {
  ReplyBuilder r = successReply();
  r.text("I").put<std::int32_t>(0).text("").text("");
  r.put<std::int32_t>(0).put<std::int32_t>(0).put<std::int32_t>(0).text("").text("");
  r.put<std::int64_t>(1).put<std::uint8_t>(0);
  for (int i = 0; i < 5; ++i) r.byteText("");
  r.header<std::int32_t>(55, static_cast<std::int32_t>(r.size()));
  r.text("6.9");
  script(r.done(command::kLogin));
  EXPECT_TRUE(errors::RUZE_ERROR_SERVER_VERSION.matches(login().error()));
}

// The request headers are written out by hand from the startup and login field tables, so a
// field at the wrong offset or width fails here even when the server would read it the same way.
using RequestHeaderTest = LoginTest;

// Header bytes 0..63; `first20` are the common fields, `fields` the command's own from byte 20.
Bytes headerBytes(const Bytes& first20, const Bytes& fields) {
  Bytes header = first20;
  header.insert(header.end(), fields.begin(), fields.end());
  header.resize(kHeaderSize, 0);
  return header;
}

TEST_F(RequestHeaderTest, StartupByteForByte) {
  struct Case {
    bool loginEncrypt;
    std::string loginCertificate;
    Bytes expected;
  };
  // Body: "8.1.4.200" as a long string (4 + 9) and a 0 byte: 14 (0x0E) bytes; with login
  // encryption also the 64-byte public key as long bytes: 82 (0x52). Command 200 is 0xC8, so the
  // check byte (XOR of bytes 0..18) is C8^0E = C6, or C8^52 = 9A.
  // Fields: 24 compress 2; 28/29 login encryption 1/2; 30 isBdtaRS 2; 31 compressId 1;
  // 32 certificate 1; 34 always 1; 35 MsgVersion 8.
  const Case cases[] = {
      {false, "",
       headerBytes({0, 0, 0, 0, 0xC8, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC6},
                   {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 1, 0, 0, 1, 8, 0})},
      {true, "client.pem",
       headerBytes({0, 0, 0, 0, 0xC8, 0, 0x52, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x9A},
                   {0, 0, 0, 0, 2, 0, 0, 0, 1, 2, 2, 1, 1, 0, 1, 8, 0})},
  };
  for (const Case& c : cases) {
    // A request without a reply closes the transport, so each case has its own.
    auto stream = std::make_unique<ScriptedStream>();
    stream_ = stream.get();
    access_ = std::make_unique<Access>(std::move(stream));
    options_.compress = 2;
    options_.compressId = 1;
    options_.isBdtaRS = true;
    options_.loginEncrypt = c.loginEncrypt;
    options_.loginCertificate = c.loginCertificate;
    (void)startup(*access_, options_);  // no reply scripted; the request counts
    ASSERT_GE(stream_->written.size(), kHeaderSize);
    EXPECT_EQ(Bytes(stream_->written.begin(), stream_->written.begin() + kHeaderSize), c.expected)
        << c.loginEncrypt;
  }
}

TEST_F(RequestHeaderTest, LoginByteForByte) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // Body: "scott" and "tiger" as long bytes (9 each), empty appName and osName (4 each), the host
  // name as a long string, the rwStandby byte and an empty short string (2).
  const auto body = static_cast<std::uint8_t>(9 + 9 + 4 + 4 + 4 + std::strlen(host) + 1 + 2);
  options_.isoLevel = 4;
  options_.readOnly = true;
  options_.loginEncrypt = false;
  startup_.newClientType = true;  // as the startup reply announced it
  options_.language = 1;
  options_.timeZoneMinutes = 480;
  options_.sessionTimeout = 30;
  options_.mppLocal = true;
  options_.rwSeparate = 2;
  options_.osAuthType = 3;
  (void)login();  // no reply scripted; the request counts

  // Command 1 and the body length are the only non-zero bytes before byte 19, whose XOR it holds.
  // Fields: 20 client type 5 (new, announced); 24 isolation code 2 (level 4); 28 language 1; 32
  // read-only; 33 time zone 480 = 0x01E0; 35 session timeout 30; 39 mppLocal; 40 rwSeparate 2 gives
  // 1; 41 NewLobFlag (on until a reply says otherwise); 42 osAuthType 3.
  const Bytes expected =
      headerBytes({0, 0, 0, 0, 0x01, 0, body, 0, 0, 0,
                   0, 0, 0, 0, 0,    0, 0,    0, 0, static_cast<std::uint8_t>(0x01 ^ body)},
                  {5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0xE0, 0x01, 30, 0, 0, 0, 1, 1, 1, 3});
  ASSERT_GE(stream_->written.size(), kHeaderSize);
  EXPECT_EQ(Bytes(stream_->written.begin(), stream_->written.begin() + kHeaderSize), expected);
}

TEST_F(LoginTest, CredentialsOver128BytesAreRefusedBeforeAnythingIsSent) {
  options_.user = std::string(128, 'u');
  options_.password = std::string(129, 'p');
  EXPECT_TRUE(errors::RUZE_PASSWORD_TOO_LONG.matches(login().error()));
  options_.user = std::string(129, 'u');
  EXPECT_TRUE(errors::RUZE_USERNAME_TOO_LONG.matches(login().error()));
  EXPECT_TRUE(stream_->written.empty());
  // Multi-byte text counts in bytes: 43 three-byte characters are 129 bytes.
  options_.password = "p";
  std::string wide;
  for (int i = 0; i < 43; ++i) wide += "\xE4\xB8\xAD";
  options_.user = wide;
  EXPECT_TRUE(errors::RUZE_USERNAME_TOO_LONG.matches(login().error()));
}

TEST_F(LoginTest, LoginOnlyEncryptionEnciphersJustTheCredentials) {
  Bytes key(64, 0x42);
  auto cipher = security::SymmCipher::create(security::kDefaultCipherNumber, key);
  ASSERT_TRUE(cipher.ok());
  auto check = security::SymmCipher::create(security::kDefaultCipherNumber, key);
  access_->setCipher(std::move(cipher).value());
  access_->encryptLogin = true;
  options_.appName = "myapp";
  (void)login();  // no reply scripted; the request is what counts

  const Bytes& w = stream_->written;
  ASSERT_GT(w.size(), kHeaderSize + 8);
  std::size_t at = kHeaderSize;
  auto next = [&]() {
    std::uint32_t n = loadLittleEndian<std::uint32_t>(w.data() + at);
    Bytes field(w.begin() + static_cast<std::ptrdiff_t>(at + 4),
                w.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
    at += 4 + n;
    return field;
  };
  for (std::string_view expected : {"scott", "tiger"}) {
    Bytes sent = next();
    EXPECT_NE(std::string(sent.begin(), sent.end()), expected);
    auto plain = (*check)->decrypt(sent, false);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(std::string(plain->begin(), plain->end()), expected);
  }
  Bytes app = next();
  EXPECT_EQ(std::string(app.begin(), app.end()), "myapp");
}

}  // namespace
}  // namespace varn::protocol
