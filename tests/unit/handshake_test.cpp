// The handshake's codecs over a scripted stream: version comparison, the login request's credential
// handling, and the decoding of every login reply field.
#include "driver/protocol/handshake.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/check_code.h"
#include "driver/security/cipher.h"
#include "driver/session/connection_record.h"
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
  VarnConnection conn;
  EXPECT_TRUE(
      errors::RUZE_ERROR_SERVER_VERSION.matches(acceptServerVersion(conn, "7.0.0.8").error()));
  EXPECT_EQ(conn.serverVersion, "");
  ASSERT_TRUE(acceptServerVersion(conn, "7.0.0.9").ok());
  EXPECT_FALSE(conn.execute2);
  EXPECT_FALSE(conn.malini2);
  ASSERT_TRUE(acceptServerVersion(conn, "7.1.2.128").ok());
  EXPECT_FALSE(conn.execute2);
  ASSERT_TRUE(acceptServerVersion(conn, "7.1.2.129").ok());
  EXPECT_TRUE(conn.execute2);
  EXPECT_FALSE(conn.lobEmptyCompOrcl);
  ASSERT_TRUE(acceptServerVersion(conn, "8.0.0.74").ok());
  EXPECT_TRUE(conn.malini2);
  EXPECT_TRUE(conn.lobEmptyCompOrcl);
  EXPECT_EQ(conn.serverVersion, "8.0.0.74");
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
    conn_.serverEncoding = "UTF-8";
    conn_.access = std::make_unique<Access>(std::move(stream), conn_);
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

  VarnConnection conn_;
  ScriptedStream* stream_;
  HandshakeOptions options_;
  ConnectorUpdates updates_;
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

  Status st = login(*conn_.access, options_, updates_);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(conn_.maxRowSize, 8000);
  EXPECT_TRUE(conn_.ddlAutoCommit);
  EXPECT_EQ(conn_.isoLevel, 2);
  EXPECT_FALSE(updates_.caseSensitive);
  EXPECT_TRUE(conn_.backSlashFlag);
  EXPECT_EQ(conn_.svrMode, 1);
  EXPECT_EQ(conn_.svrStat, 3);
  EXPECT_TRUE(conn_.constParaOpt);
  EXPECT_EQ(conn_.dbTimezone, -300);
  EXPECT_FALSE(conn_.newLobFlag);
  EXPECT_EQ(updates_.serverBufPrefetch, 77);
  EXPECT_EQ(conn_.lifeTimeRemainder, 9);
  EXPECT_TRUE(conn_.dscControl);
  EXPECT_EQ(conn_.instanceName, "INST");
  EXPECT_EQ(conn_.schema, "SCOTT");  // empty schema: the user name in upper case
  EXPECT_EQ(conn_.lastLoginIp, "10.0.0.1");
  EXPECT_EQ(conn_.lastLoginTime, "2026-01-02 03:04:05");
  EXPECT_EQ(conn_.failedAttempts, 2);
  EXPECT_EQ(conn_.loginWarningId, 5);
  EXPECT_EQ(conn_.graceTimeRemainder, 6);
  EXPECT_EQ(conn_.guid, "GUID");
  EXPECT_EQ(conn_.dbName, "DB");
  EXPECT_EQ(conn_.standbyHost, "standby.host");
  EXPECT_EQ(conn_.standbyPort, 5237);
  EXPECT_EQ(conn_.standbyCount, 2);
  EXPECT_EQ(conn_.sessionId, 0x1122334455667788);
  EXPECT_EQ(conn_.datePatterns.formatDate, "DD-MON-YY");  // empty strings keep the classic formats
  EXPECT_EQ(conn_.datePatterns.formatTime, "HH24:MI");
  EXPECT_EQ(conn_.datePatterns.formatTimeTZ, "HH12.MI.SS.FF6 AM +TZH:TZM");
  EXPECT_EQ(conn_.serverVersion, "8.1.2.3");
}

TEST_F(LoginTest, ShortReplyStopsAfterTheMandatoryFields) {
  ReplyBuilder r = successReply();
  r.text("I").put<std::int32_t>(3);
  r.raw("APP");
  r.text("").text("").put<std::int32_t>(0).put<std::int32_t>(0).put<std::int32_t>(0);
  r.text("").text("");
  script(r.done(command::kLogin));
  ASSERT_TRUE(login(*conn_.access, options_, updates_).ok());
  EXPECT_EQ(conn_.schema, "APP");
  EXPECT_EQ(conn_.sessionId, 0);
  EXPECT_EQ(conn_.datePatterns.formatDate, "");
}

// The first login of a connector already uses the client type its startup reply announced.
TEST_F(LoginTest, ClientTypeIsTheOneTheStartupReplyAnnounced) {
  for (const bool announcedNew : {false, true}) {
    SCOPED_TRACE(announcedNew);
    options_.newClientType = !announcedNew;
    updates_.newClientType = announcedNew;
    stream_->written.clear();
    ReplyBuilder r = successReply();
    r.text("I").put<std::int32_t>(3);
    r.raw("APP");
    r.text("").text("").put<std::int32_t>(0).put<std::int32_t>(0).put<std::int32_t>(0);
    r.text("").text("");
    script(r.done(command::kLogin));
    ASSERT_TRUE(login(*conn_.access, options_, updates_).ok());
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
  EXPECT_TRUE(
      errors::RUZE_ERROR_SERVER_VERSION.matches(login(*conn_.access, options_, updates_).error()));
}

TEST_F(LoginTest, CredentialsOver128BytesAreRefusedBeforeAnythingIsSent) {
  options_.user = std::string(128, 'u');
  options_.password = std::string(129, 'p');
  EXPECT_TRUE(
      errors::RUZE_PASSWORD_TOO_LONG.matches(login(*conn_.access, options_, updates_).error()));
  options_.user = std::string(129, 'u');
  EXPECT_TRUE(
      errors::RUZE_USERNAME_TOO_LONG.matches(login(*conn_.access, options_, updates_).error()));
  EXPECT_TRUE(stream_->written.empty());
  // Multi-byte text counts in bytes: 43 three-byte characters are 129 bytes.
  options_.password = "p";
  std::string wide;
  for (int i = 0; i < 43; ++i) wide += "\xE4\xB8\xAD";
  options_.user = wide;
  EXPECT_TRUE(
      errors::RUZE_USERNAME_TOO_LONG.matches(login(*conn_.access, options_, updates_).error()));
}

TEST_F(LoginTest, LoginOnlyEncryptionEnciphersJustTheCredentials) {
  Bytes key(64, 0x42);
  auto cipher = security::SymmCipher::create(security::kDefaultCipherNumber, key);
  ASSERT_TRUE(cipher.ok());
  auto check = security::SymmCipher::create(security::kDefaultCipherNumber, key);
  conn_.access->setCipher(std::move(cipher).value());
  conn_.access->encryptLogin = true;
  options_.appName = "myapp";
  (void)login(*conn_.access, options_, updates_);  // no reply scripted; the request is what counts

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
