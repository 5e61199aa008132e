// Sessions against the real varnlite over loopback: the handshake under every negotiated setting,
// its failures, endpoint selection among several servers, and cancellation mid-request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/connection.h"
#include "driver/connector.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/protocol/access.h"
#include "driver/protocol/check_code.h"
#include "driver/protocol/handshake_fields.h"
#include "driver/protocol/header.h"
#include "driver/protocol/message.h"
#include "driver/protocol/tcp.h"
#include "driver/session/cancel_watch.h"
#include "driver/session/connection_record.h"
#include "driver/util/little_endian.h"
#include "varn/dial.h"
#include "varnlite_process.h"

namespace varn::driver {
namespace {

using testing::VarnliteProcess;
using namespace std::chrono_literals;

// varnlite answers a command it lacks with this code.
constexpr std::int32_t kUnknownCommandCode = -6004;
// The expected code for a wrong password and for an unknown user alike, so a test that sees it
// can't tell which of the two the server objected to.
constexpr std::int32_t kLoginRefusedCode = -2501;
// Expected when a client that offers no key (loginEncrypt=0) meets a server started with a cipher.
// It differs from the login refusal, so the test can tell that startup failed before any password
// was judged.
constexpr std::int32_t kKeyAgreementCode = -6005;

// The host:port form serves as the host part of a DSN, as an entry of a server group's list and as
// the text expected in a dial error's detail.
std::string address(const VarnliteProcess& server) {
  return server.host() + ":" + std::to_string(server.port());
}

// The host may also be a group name that the query defines: dsnFor("GRP", "GRP=(a:1,b:2)") ends in
// "@GRP?svcConfPath=/nonexistent/varn_svc.conf&GRP=(a:1,b:2)". The query must come without a
// leading "&", and nothing is escaped, so credentials and values have to be legal in a DSN as they
// stand.
std::string dsnFor(const std::string& host, const std::string& query = "",
                   const std::string& credentials = "SYSDBA:SYSDBA") {
  return "varn://" + credentials + "@" + host + "?svcConfPath=/nonexistent/varn_svc.conf" +
         (query.empty() ? "" : "&") + query;
}

// A request varnlite has no handler for: its error reply proves that framing, check codes,
// compression and encipherment work both ways after the handshake.
Status probeSession(VarnConn& conn) {
  // The status returned is a failure even when all went well. Callers therefore compare the code
  // with kUnknownCommandCode: a broken frame or cipher would also fail, but not with the server's
  // own answer to an unknown command.
  protocol::Message message(*conn.record().access, 77);
  return conn.record().access->exchange(message);
}

// Each test gets a fresh driver and starts its own varnlite processes, because the settings under
// test are command-line arguments of the server. In the tests the server is declared before its
// connection, so the connection is destroyed first, while the server still runs.
class SessionTest : public ::testing::Test {
 protected:
  // The last argument makes setenv replace a value already exported in the developer's shell. The
  // DSN names the same absent path, so neither way of naming the service file leads to one from
  // the machine.
  void SetUp() override { ::setenv("VARN_SVC_PATH", "/nonexistent/varn_svc.conf", 1); }

  // A failed start is recorded with EXPECT because the ASSERT macros return void and can't be used
  // in a function that returns a value. The test goes on after it, so a connection error that
  // follows may only be the consequence of this first failure.
  static VarnliteProcess startServer(std::vector<std::string> args) {
    auto server = VarnliteProcess::start(std::move(args));
    EXPECT_TRUE(server.running()) << server.failure();
    return server;
  }

  // Opens through the public driver interface but returns the concrete type, so tests can reach
  // record() and rollbackStep(). A failed open is passed on unchanged for the tests that examine
  // the error.
  Result<std::unique_ptr<VarnConn>> open(const std::string& dsn) {
    VARN_ASSIGN_OR_RETURN(auto conn, driver_.open(dsn));
    // release() gives up ownership and the new unique_ptr takes it in the same expression, so the
    // connection has one owner throughout. The cast is unchecked and relies on VarnDriver
    // producing VarnConn objects.
    return std::unique_ptr<VarnConn>(static_cast<VarnConn*>(conn.release()));
  }

  VarnDriver driver_;
};

// One server configuration and what the client should have negotiated with it. Only args goes to
// the server; the two flags are the expected outcome.
struct SessionCase {
  const char* name;
  std::vector<std::string> args;
  // Expected frameSettings().encryptMessages. In the table it is true exactly for the cases that
  // pass --cipher, and encryptLogin is false for those, since the password then travels inside an
  // enciphered message.
  bool encryptMessages;
  bool encryptLogin;
};

TEST_F(SessionTest, OpensUnderEveryNegotiatedSetting) {
  std::vector<SessionCase> cases = {
      {"plain", {"--public-key", "off"}, false, false},
      // The server agrees a key by default, so the password never crosses in clear.
      {"login-only encryption by default", {}, false, true},
      {"crc", {"--crc-check", "on"}, false, true},
      {"zlib always", {"--compress", "1", "--compress-id", "0"}, false, true},
      {"snappy always", {"--compress", "1", "--compress-id", "1"}, false, true},
      {"zlib large", {"--compress", "2", "--compress-id", "0"}, false, true},
      {"snappy large with crc",
       {"--compress", "2", "--compress-id", "1", "--crc-check", "on"},
       false,
       true},
      {"GB18030", {"--encoding", "GB18030"}, false, true},
  };
  // Each algorithm, spread over the modes, with and without a hash type.
  for (int cipher : {132, 129, 258, 260, 513, 514, 1028, 1032, 2050, 2049, 4097}) {
    cases.push_back(
        {"cipher", {"--public-key", "on", "--cipher", std::to_string(cipher)}, true, false});
  }
  // The one case with --hash-type. It is kept out of the loop above because that loop varies
  // nothing but the cipher number.
  cases.push_back({"cipher with hash",
                   {"--public-key", "on", "--cipher", "2052", "--hash-type", "4352"},
                   true,
                   false});
  // Combines the three transformations of a frame, so a client that undoes them in a different
  // order from the one the server applied fails here even if each works alone.
  cases.push_back(
      {"cipher, compression and crc",
       {"--public-key", "on", "--cipher", "2050", "--compress", "1", "--crc-check", "on"},
       true,
       false});

  for (const auto& c : cases) {
    std::string trace = c.name;
    for (const auto& a : c.args) trace += " " + a;
    // The trace holds the arguments as well as the name, since the eleven cases of the loop are
    // all called "cipher" and only the number tells them apart.
    SCOPED_TRACE(trace);
    auto server = startServer(c.args);
    auto conn = open(dsnFor(address(server)));
    // ASSERT returns from the whole test, so the first configuration that can't connect also ends
    // the run for those after it. The EXPECT checks below let the loop go on.
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    VarnConnection& record = (*conn)->record();
    EXPECT_EQ(record.server.text, "8.1.3.162");
    EXPECT_EQ(record.schema, "SYSDBA");  // the server leaves it to the user name
    EXPECT_EQ(record.login.instanceName, "VARNLITE");
    EXPECT_EQ(record.login.svrMode, 0);
    // Status 4 is what a server reports when started without --server-status. It is also the value
    // the endpoint test asks for with loginStatus=4, where a mounted server is turned down.
    EXPECT_EQ(record.login.svrStat, 4);
    EXPECT_EQ(record.isoLevel, 1);
    EXPECT_GT(record.login.sessionId, 0);
    EXPECT_EQ(record.access->frameSettings().encryptMessages, c.encryptMessages);
    EXPECT_EQ(record.access->encryptLogin, c.encryptLogin);
    Status probed = probeSession(**conn);
    ASSERT_FALSE(probed.ok());
    EXPECT_EQ(probed.error().code(), kUnknownCommandCode) << probed.error().message();
    // An error reply is not a broken session. The connection must stay valid after the refused
    // probe, and the ping that follows runs on it.
    EXPECT_TRUE((*conn)->isValid());
    Status pinged = (*conn)->ping(Context::background());  // a real query under the setting
    EXPECT_TRUE(pinged.ok()) << pinged.error().message();
  }
}

TEST_F(SessionTest, ARegisteredDialFunctionCarriesTheWholeSession) {
  auto server = startServer({"--public-key", "on", "--cipher", "2050"});
  int dials = 0;
  // The DSN finds the function by this name through dialName. The lambda holds a reference to the
  // local counter, so it must not run after this test has returned, and the name is one no other
  // test here uses.
  registerDialFunc("session-test-dial",
                   [&dials](const Context& ctx,
                            std::string_view to) -> Result<std::unique_ptr<protocol::Stream>> {
                     ++dials;
                     VARN_ASSIGN_OR_RETURN(auto tcp, protocol::dialTcp(ctx, to, 5s));
                     return std::unique_ptr<protocol::Stream>(std::move(tcp));
                   });
  auto conn = open(dsnFor(address(server), "dialName=session-test-dial"));
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  // Startup and login have both finished by now, so a count of 1 shows that they shared the one
  // stream the function returned.
  EXPECT_EQ(dials, 1);
  EXPECT_EQ(probeSession(**conn).error().code(), kUnknownCommandCode);
}

// A "set time zone" on one session is the connector's zone from then on: its later sessions log in
// with it (the login request's zone field), while the session open already reads as before.
TEST_F(SessionTest, ASetTimeZoneReachesTheConnectorsLaterLogins) {
  auto server = startServer({});
  // The login request's zone, from each session the connector dials.
  auto zones = std::make_shared<std::vector<std::int16_t>>();
  // Passes reads, writes and close through to the real TCP stream and copies the zone out of the
  // login on its way. Watching the bytes shows what the client really sent, not merely what its
  // settings say.
  class Recording final : public protocol::Stream {
   public:
    Recording(std::unique_ptr<protocol::Stream> inner,
              std::shared_ptr<std::vector<std::int16_t>> zones)
        : inner_(std::move(inner)), zones_(std::move(zones)) {}
    protocol::StreamRead read(std::span<std::uint8_t> into) override { return inner_->read(into); }
    Status write(std::span<const std::uint8_t> bytes) override {
      // Each message goes out in one write; the second is the login.
      if (++writes_ == 2 && bytes.size() >= protocol::kHeaderSize) {
        // Reads the field as the server would, a signed 16-bit little-endian number at a fixed
        // offset: a zone of 330 minutes appears as the bytes 4A 01.
        zones_->push_back(protocol::loadLittleEndian<std::int16_t>(
            bytes.data() + protocol::loginRequest::kTimeZone));
      }
      return inner_->write(bytes);
    }
    Status close() override { return inner_->close(); }

   private:
    std::unique_ptr<protocol::Stream> inner_;
    // Shared with the test and with the streams of both sessions, so the values collect in one
    // list in the order of the logins, whichever stream is closed first.
    std::shared_ptr<std::vector<std::int16_t>> zones_;
    // Counts per stream. The second session gets a new Recording that starts from zero, so its
    // login is again write number 2.
    int writes_ = 0;
  };
  registerDialFunc("zone-recording-dial",
                   [zones](const Context& ctx,
                           std::string_view to) -> Result<std::unique_ptr<protocol::Stream>> {
                     VARN_ASSIGN_OR_RETURN(auto tcp, protocol::dialTcp(ctx, to, 5s));
                     return std::unique_ptr<protocol::Stream>(
                         std::make_unique<Recording>(std::move(tcp), zones));
                   });
  // Both sessions must come from this one connector, since the changed zone is kept there. The
  // starting zone of 60 differs from the later 330, so the two logins can't be confused.
  auto connector = driver_.openVarnConnector(
      dsnFor(address(server), "dialName=zone-recording-dial&timeZone=60"));
  ASSERT_TRUE(connector.ok()) << connector.error().message();
  auto first = (*connector)->connect(Context::background());
  ASSERT_TRUE(first.ok()) << first.error().message();
  VarnConnection& session = static_cast<VarnConn&>(**first).record();
  // What the execute reply of a "set time zone" to +05:30 brings.
  protocol::SessionChanges changes;
  changes.localTimezone = 330;
  // Applies the change directly instead of running a statement, so the test covers only the way
  // from the session to its connector. +05:30 is 5 * 60 + 30 = 330 minutes.
  applySessionChanges(session, changes);
  auto second = (*connector)->connect(Context::background());
  ASSERT_TRUE(second.ok()) << second.error().message();
  // Comparing the whole list also checks the number of logins: a retried or repeated dial would
  // add a third entry.
  EXPECT_EQ(*zones, (std::vector<std::int16_t>{60, 330}));
  EXPECT_EQ(sessionSettings(static_cast<VarnConn&>(**second).record()).localTimezone, 330);
}

TEST_F(SessionTest, LoginReportsServerSettingsAndFormats) {
  auto server =
      startServer({"--server-mode", "STANDBY", "--server-status", "SUSPEND", "--instance-name",
                   "INST2", "--db-name", "DB2", "--db-time-zone", "-05:30", "--format-date",
                   "DD.MM.YYYY", "--const-param-opt", "on", "--server-version", "7.1.2.128"});
  auto conn = open(dsnFor(address(server)));
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  const VarnConnection& r = (*conn)->record();
  // The numbers stand for the names given on the command line: STANDBY is reported as mode 2 and
  // SUSPEND as status 5, against 0 and 4 for a server started without these options.
  EXPECT_EQ(r.login.svrMode, 2);
  EXPECT_EQ(r.login.svrStat, 5);
  EXPECT_EQ(r.login.instanceName, "INST2");
  EXPECT_EQ(r.login.dbName, "DB2");
  // Zones are signed minutes and the sign covers the minutes too: -05:30 is -(5 * 60 + 30) = -330,
  // not -270.
  EXPECT_EQ(r.login.dbTimezone, -330);
  EXPECT_EQ(r.datePatterns.formatDate, "DD.MM.YYYY");
  EXPECT_EQ(r.datePatterns.formatTime, "");  // empty format strings leave the session's own
  EXPECT_TRUE(r.login.constParaOpt);
  EXPECT_EQ(r.server.text, "7.1.2.128");
  EXPECT_FALSE(r.server.execute2);
  EXPECT_FALSE(r.server.malini2);
}

TEST_F(SessionTest, MessageVersionIsLoweredOnlyBelowTheClients) {
  // The result is the smaller of the server's version and the client's own 8: an announced 5 is
  // taken as 5, while 12 leaves the client at 8.
  for (auto [announced, expected] : {std::pair{5, 5}, std::pair{12, 8}}) {
    auto server = startServer({"--message-version", std::to_string(announced)});
    auto conn = open(dsnFor(address(server)));
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    EXPECT_EQ((*conn)->record().access->msgVersion, expected);
  }
}

TEST_F(SessionTest, HandshakeFailures) {
  auto server = startServer({"--user", "APP:right", "--server-version", "8.1.0.0"});
  auto old = startServer({"--server-version", "7.0.0.8"});
  auto encrypting = startServer({"--public-key", "on", "--cipher", "2050"});
  // The pair marks the length limit from both sides. 129 bytes are refused with the client's own
  // error; 128 pass that check and reach the server, which refuses them only because it has no
  // such user.
  const std::string user129(129, 'u');
  const std::string user128(128, 'u');
  struct Case {
    const char* name;
    std::string dsn;
    std::int32_t code;
  };
  const Case cases[] = {
      {"wrong password", dsnFor(address(server), "", "APP:wrong"), kLoginRefusedCode},
      {"unknown user", dsnFor(address(server), "", "NOBODY:right"), kLoginRefusedCode},
      {"server too old", dsnFor(address(old)), errors::RUZE_ERROR_SERVER_VERSION.code()},
      {"user of 129 bytes", dsnFor(address(server), "", user129 + ":right"),
       errors::RUZE_USERNAME_TOO_LONG.code()},
      {"user of 128 bytes goes to the server", dsnFor(address(server), "", user128 + ":right"),
       kLoginRefusedCode},
      {"password of 129 bytes", dsnFor(address(server), "", "APP:" + std::string(129, 'p')),
       errors::RUZE_PASSWORD_TOO_LONG.code()},
      {"both too long: user first", dsnFor(address(server), "", user129 + ":" + user129),
       errors::RUZE_USERNAME_TOO_LONG.code()},
      // Without the client's key no session key can be agreed: the server refuses at startup.
      {"no client key for an encrypting server", dsnFor(address(encrypting), "loginEncrypt=0"),
       kKeyAgreementCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto conn = open(c.dsn);
    ASSERT_FALSE(conn.ok());
    EXPECT_EQ(conn.error().code(), c.code) << conn.error().message();
  }
  // The control for the cases above: the same server accepts the right credentials, so the
  // refusals were due to what each case changed, and the failed logins have not stopped it from
  // serving.
  auto good = open(dsnFor(address(server), "", "APP:right"));
  ASSERT_TRUE(good.ok()) << good.error().message();
  EXPECT_EQ((*good)->record().schema, "APP");
}

TEST_F(SessionTest, WrongPasswordCarriesTheServersText) {
  auto server = startServer({"--public-key", "on"});
  auto conn = open(dsnFor(address(server), "", "SYSDBA:nope"));
  ASSERT_FALSE(conn.ok());
  // ErrorKind tells a server refusal from a call ended by its context, which the deadline test
  // below sees as Canceled.
  EXPECT_EQ(conn.error().kind(), ErrorKind::Varn);
  EXPECT_EQ(conn.error().text(), "invalid user name or password");
}

// Certificates for one run: a server certificate for 127.0.0.1 and a client certificate, each
// self-signed, made with the OpenSSL tool.
class Certificates {
 public:
  // The directory carries the process id, so test processes running at the same time keep their
  // keys apart. Two objects in one process would share it, and the first destroyed would delete
  // the other's files.
  Certificates()
      : dir_(std::filesystem::temp_directory_path() /
             ("varn-session-tls-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    made_ = make("server", "/CN=varnlite -addext subjectAltName=IP:127.0.0.1") &&
            make("client", "/CN=varn-client") && make("other", "/CN=other");
  }
  ~Certificates() { std::filesystem::remove_all(dir_); }
  bool made() const { return made_; }
  std::string cert(const std::string& who) const { return (dir_ / (who + ".pem")).string(); }
  std::string key(const std::string& who) const { return (dir_ / (who + ".key")).string(); }

 private:
  // Returns true only if the shell reports exit status 0. A missing openssl therefore shows up as
  // made() being false, and since error output is discarded, that flag is the only sign of it.
  bool make(const std::string& who, const std::string& subject) {
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj " +
        subject + " -keyout " + key(who) + " -out " + cert(who) + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }
  // Must be initialised before the constructor body runs, as key() and cert() build their paths
  // from it.
  std::filesystem::path dir_;
  bool made_ = false;
};

// Makes one file the trust store for a scope, through the variable OpenSSL reads for its default
// certificate file. The setting is process-wide and the destructor clears it rather than restoring
// an earlier value, so two of these must not be nested.
class ScopedTrustStore {
 public:
  explicit ScopedTrustStore(const std::string& file) { ::setenv("SSL_CERT_FILE", file.c_str(), 1); }
  ~ScopedTrustStore() { ::unsetenv("SSL_CERT_FILE"); }
};

TEST_F(SessionTest, TlsModes) {
  // Declared before the servers so that it is destroyed after them: the key and certificate files
  // exist for as long as a server might read them.
  Certificates certs;
  ASSERT_TRUE(certs.made());
  std::vector<std::string> tls = {"--tls-cert", certs.cert("server"), "--tls-key",
                                  certs.key("server")};
  // Starts from a copy of the common TLS arguments, so one server's options don't leak into the
  // next.
  auto withMode = [&](const std::string& mode, std::vector<std::string> more = {}) {
    std::vector<std::string> args = tls;
    args.insert(args.end(), {"--tls-mode", mode});
    args.insert(args.end(), more.begin(), more.end());
    return startServer(args);
  };
  auto whole = withMode("1", {"--public-key", "on", "--cipher", "2050"});
  auto whole4 = withMode("4");
  // The client certificate is self-signed, so it is its own issuer and can be handed to the server
  // as the CA that vouches for it.
  auto authOnly = withMode("2", {"--tls-client-ca", certs.cert("client")});
  const std::string clientFiles =
      "sslCertPath=" + certs.cert("client") + "&sslKeyPath=" + certs.key("client");
  const std::string port = std::to_string(whole.port());

  {
    ScopedTrustStore trust(certs.cert("server"));
    for (const auto* server : {&whole, &whole4}) {
      auto conn = open(dsnFor(address(*server)));
      ASSERT_TRUE(conn.ok()) << conn.error().message();
      EXPECT_TRUE((*conn)->record().access->hasTlsSession());
      Status probed = probeSession(**conn);
      ASSERT_FALSE(probed.ok());
      EXPECT_EQ(probed.error().code(), kUnknownCommandCode) << probed.error().message();
      EXPECT_TRUE((*conn)->ping(Context::background()).ok());
    }
    // secureMode=tls takes a TLS server, with or without key agreement beside it.
    for (const auto* server : {&whole, &whole4}) {
      auto insisting = open(dsnFor(address(*server), "secureMode=tls"));
      ASSERT_TRUE(insisting.ok()) << insisting.error().message();
      EXPECT_TRUE((*insisting)->ping(Context::background()).ok());
    }
    auto auth = open(dsnFor(address(authOnly), clientFiles));
    ASSERT_TRUE(auth.ok()) << auth.error().message();
    // In mode 2 the client must present a certificate, yet no TLS session remains on the
    // connection once it is open. The probe and the ping show that messages still pass both ways
    // afterwards.
    EXPECT_FALSE((*auth)->record().access->hasTlsSession());
    EXPECT_EQ(probeSession(**auth).error().code(), kUnknownCommandCode);
    EXPECT_TRUE((*auth)->ping(Context::background()).ok());

    struct Failure {
      const char* name;
      std::string dsn;
    };
    const Failure failures[] = {
        // The certificate names 127.0.0.1 only.
        {"wrong host name", dsnFor("localhost:" + port)},
        {"no client certificate in mode 2", dsnFor(address(authOnly))},
    };
    for (const auto& f : failures) {
      SCOPED_TRACE(f.name);
      auto conn = open(f.dsn);
      ASSERT_FALSE(conn.ok());
      EXPECT_TRUE(errors::RUZE_INIT_SSL_FAILED.matches(conn.error())) << conn.error().message();
    }
    // A client certificate the server does not trust: the server ends the session.
    auto stranger = open(dsnFor(address(authOnly), "sslCertPath=" + certs.cert("other") +
                                                       "&sslKeyPath=" + certs.key("other")));
    // Only the failure is checked, not its kind, because here the server does the rejecting and
    // the client merely sees its session end.
    EXPECT_FALSE(stranger.ok());
  }
  // The block above has ended, so its store is already cleared and this one doesn't overlap it.
  // With only an unrelated certificate trusted, the server that was accepted before must now be
  // refused.
  ScopedTrustStore other(certs.cert("other"));
  auto untrusted = open(dsnFor(address(whole)));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_TRUE(errors::RUZE_INIT_SSL_FAILED.matches(untrusted.error()))
      << untrusted.error().message();
}

// secureMode: a client that insists on protection refuses a server that would take the login in
// clear, before the login is sent; without it the client takes what the server offers.
TEST_F(SessionTest, SecureModeRefusesAServerThatOffersLessThanAsked) {
  auto plain = startServer({"--public-key", "off"});
  auto keyed = startServer({"--public-key", "on"});
  auto ciphered = startServer({"--public-key", "on", "--cipher", "2050"});
  struct Case {
    const VarnliteProcess* server;
    const char* mode;
    bool accepted;
  };
  // "require" is met by key agreement alone, with or without a message cipher, but "tls" is not
  // met even by a server that enciphers every message. The mixed spellings check that case doesn't
  // matter.
  for (const Case& c : {Case{&plain, "prefer", true}, Case{&plain, "require", false},
                        Case{&plain, "TLS", false}, Case{&keyed, "require", true},
                        Case{&ciphered, "Require", true}, Case{&ciphered, "tls", false}}) {
    SCOPED_TRACE(std::string(c.mode) + " against port " + std::to_string(c.server->port()));
    auto conn = open(dsnFor(address(*c.server), std::string("secureMode=") + c.mode));
    // The conditional keeps error() from being called on a successful result, which has none, when
    // a server is accepted against expectation.
    ASSERT_EQ(conn.ok(), c.accepted) << (conn.ok() ? "" : conn.error().message());
    if (!conn.ok()) {
      EXPECT_TRUE(errors::RUZE_LOGIN_NOT_PROTECTED.matches(conn.error())) << conn.error().message();
    }
  }
  // A misspelt demand is an error, not a quiet "prefer".
  auto misspelt = open(dsnFor(address(keyed), "secureMode=requried"));
  ASSERT_FALSE(misspelt.ok());
  EXPECT_TRUE(errors::DSN_INVALID_FORMAT.matches(misspelt.error())) << misspelt.error().message();
}

TEST_F(SessionTest, ContextDeadlineDuringADelayedReplyClosesTheSession) {
  auto server = startServer({"--fault-delay-ms", "3000"});
  auto conn = open(dsnFor(address(server)));
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  Context ctx = Context::background().withTimeout(200ms);
  // The clock starts after the session is open, so time spent in the handshake doesn't count
  // against the bound below.
  auto started = std::chrono::steady_clock::now();
  Status pinged = (*conn)->ping(ctx);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(pinged.ok());
  EXPECT_EQ(pinged.error().kind(), ErrorKind::Canceled) << pinged.error().message();
  EXPECT_EQ(pinged.error().message(), "context deadline exceeded");
  // The bound lies between the 200 ms deadline and the 3000 ms delay. Returning within it proves
  // that the waiting read was interrupted, as a client that sat out the reply would need at least
  // 3 s.
  EXPECT_LT(took, 2s);
  EXPECT_FALSE((*conn)->isValid());
  ASSERT_TRUE((*conn)->record().canceled().has_value());
  // Resetting the session reports a bad connection, the error that tells a pool to drop it and not
  // hand it out again.
  EXPECT_TRUE(sql::isBadConnection((*conn)->resetSession(Context::background()).error()));
  // An ended context stops the next operation before anything is sent.
  EXPECT_FALSE(CancelWatch::start(ctx, (*conn)->record()).ok());
  // Closing must succeed on a session that cancellation has already ended, and a second time after
  // that, so owners need not track whether it was closed.
  EXPECT_TRUE((*conn)->close().ok());
  EXPECT_TRUE((*conn)->close().ok());
}

TEST_F(SessionTest, RollbackStep) {
  auto server = startServer({});
  auto allowing = open(dsnFor(address(server)));
  ASSERT_TRUE(allowing.ok()) << allowing.error().message();
  EXPECT_TRUE((*allowing)->rollbackStep().ok());  // auto-commit, commits always allowed

  auto strict = open(dsnFor(address(server), "AlwayseAllowCommit=0"));
  ASSERT_TRUE(strict.ok()) << strict.error().message();
  VarnConn& c = **strict;
  // The refusal depends on two things together: the session is in auto-commit, and the DSN turned
  // off the leave to commit there. The session above differs only in the second and gets no error.
  Status refused = c.rollbackStep();
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(errors::RUZE_ROLLBACK_IN_AUTOCOMMIT_MODE.matches(refused.error()));

  // Puts the record by hand into the state of an open transaction, auto-commit off and work
  // unfinished, so the rollback has something to do without a statement being run first.
  c.record().autoCommit = false;
  c.record().trxFinish = false;
  Status rolledBack = c.rollbackStep();
  ASSERT_TRUE(rolledBack.ok()) << rolledBack.error().message();
  EXPECT_TRUE(c.record().trxFinish);
  EXPECT_TRUE(c.record().autoCommit);  // restored from the connector

  ASSERT_TRUE(c.close().ok());
  EXPECT_TRUE(sql::isBadConnection(c.rollbackStep().error()));
}

// Raw frames from a socket, for what no well-behaved client sends.
class RawClient {
 public:
  // connectTcp gives a descriptor that this object owns and closes. A negative one means the
  // connection failed, which connected() reports and the destructor skips.
  explicit RawClient(const VarnliteProcess& server)
      : fd_(testing::connectTcp(server.host(), server.port())) {}
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  // A frame with a valid check byte unless `breakCheck`.
  bool send(std::uint16_t command, std::vector<std::uint8_t> body, bool breakCheck = false,
            std::optional<std::uint32_t> declaredLength = std::nullopt) {
    protocol::MessageHeader h;
    h.command = command;
    // The header can claim a length other than what follows: with 10 bytes of body and a declared
    // 1000, the server is left expecting 990 more.
    h.bodyLength = declaredLength.value_or(static_cast<std::uint32_t>(body.size()));
    std::vector<std::uint8_t> frame(protocol::kHeaderSize);
    h.encode(std::span<std::uint8_t, protocol::kHeaderSize>(frame.data(), protocol::kHeaderSize));
    // Computed once the other header fields are in place, because it is derived from them. The
    // body is appended later, so it has no part in this byte.
    frame[protocol::kCheckByteOffset] = protocol::headerCheckByte(frame);
    // XOR with a non-zero value changes the byte whatever it was, so the result can't happen to be
    // valid.
    if (breakCheck) frame[protocol::kCheckByteOffset] ^= 0x5A;
    frame.insert(frame.end(), body.begin(), body.end());
    return sendBytes(frame);
  }
  // A write that takes only part of the bytes counts as a failure. The frames here are small
  // enough for one write, so there is no loop.
  bool sendBytes(const std::vector<std::uint8_t>& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Closes the sending side only. The server then sees the end of input instead of waiting for the
  // rest of a cut-off frame, while this client can still read its reply or the close.
  void finishWriting() { ::shutdown(fd_, SHUT_WR); }

  // The return code of the next reply, or nullopt when the server closed the session.
  std::optional<std::int32_t> replyCode() {
    std::vector<std::uint8_t> header(protocol::kHeaderSize);
    if (!readFully(header)) return std::nullopt;
    // The body is read though its content isn't used: left in the socket, its bytes would be taken
    // for the header of the next reply.
    std::vector<std::uint8_t> body(protocol::bodyLength(header));
    if (!readFully(body)) return std::nullopt;
    return protocol::loadLittleEndian<std::int32_t>(header.data() + protocol::kReturnCodeOffset);
  }

 private:
  bool readFully(std::vector<std::uint8_t>& into) {
    std::size_t got = 0;
    while (got < into.size()) {
      ssize_t n = ::read(fd_, into.data() + got, into.size() - got);
      // Zero is an orderly close and a negative value an error; both end up as nullopt in
      // replyCode(). An empty buffer never enters the loop, so a reply without a body succeeds
      // without a read.
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_;
};

TEST_F(SessionTest, MalformedRequestsGetAnErrorOrEndTheSessionButNeverTheServer) {
  auto server = startServer({});
  {
    RawClient client(server);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(7, {}));  // a statement command before startup
    // A closed session becomes 0 through value_or and fails the check, so this demands a real
    // reply with a negative code. The session must also survive it, as the next request uses the
    // same client.
    EXPECT_LT(client.replyCode().value_or(0), 0);
    ASSERT_TRUE(client.send(protocol::command::kStartup, {1, 2, 3}));  // truncated body fields
    EXPECT_LT(client.replyCode().value_or(0), 0);
    ASSERT_TRUE(client.send(protocol::command::kStartup, {}, true));  // wrong check byte
    EXPECT_EQ(client.replyCode(), std::nullopt);
  }
  {
    RawClient client(server);
    ASSERT_TRUE(client.send(77, {}, false, 0xFFFFFFF0u));  // a length past anything allowed
    EXPECT_EQ(client.replyCode(), std::nullopt);
  }
  {
    RawClient client(server);
    ASSERT_TRUE(client.sendBytes({1, 2, 3}));  // a truncated header
    client.finishWriting();
    EXPECT_EQ(client.replyCode(), std::nullopt);
  }
  {
    RawClient client(server);
    ASSERT_TRUE(client.send(77, std::vector<std::uint8_t>(10), false, 1000));  // body cut short
    client.finishWriting();
    EXPECT_EQ(client.replyCode(), std::nullopt);
  }
  // A new session opened after all the broken ones shows that the server process itself is still
  // serving.
  auto conn = open(dsnFor(address(server)));
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  // Login twice on one session is refused, and the session goes on.
  protocol::Message login(*(*conn)->record().access, protocol::command::kLogin);
  EXPECT_FALSE((*conn)->record().access->exchange(login).ok());
  EXPECT_EQ(probeSession(**conn).error().code(), kUnknownCommandCode);
}

// ---- Endpoint selection among several servers. ----

std::string groupDsn(const std::vector<const VarnliteProcess*>& servers, const std::string& more) {
  std::string list;
  for (const auto* s : servers) list += (list.empty() ? "" : ",") + address(*s);
  return dsnFor("GRP", "GRP=(" + list + ")" + (more.empty() ? "" : "&" + more));
}

TEST_F(SessionTest, EndpointSelectionByModeAndStatus) {
  // Each server carries a distinct instance name, which the login reports back. That is how a case
  // tells which endpoint was chosen, as all of them listen on the same host.
  auto primary = startServer({"--server-mode", "PRIMARY", "--instance-name", "PRIMARY"});
  auto standby = startServer({"--server-mode", "STANDBY", "--instance-name", "STANDBY"});
  auto normal = startServer({"--instance-name", "NORMAL"});
  auto mount = startServer({"--server-status", "MOUNT", "--instance-name", "MOUNT"});
  // A port nothing listens on: the server was started and stopped.
  std::string deadAddress;
  {
    auto dead = startServer({});
    // Taken while the server is still up. Its port was in use a moment ago and is closed after the
    // stop, so dialing it is refused.
    deadAddress = address(dead);
    dead.stop(SIGTERM);
  }

  struct Case {
    const char* name;
    // Pointers, because the cases reuse the same few processes in different orders; the servers
    // are declared earlier in the test and outlive the table.
    std::vector<const VarnliteProcess*> servers;
    std::string props;
    const char* expected;  // instance name, or nullptr for RUZE_INVALID_SERVER_MODE
  };
  const Case cases[] = {
      {"loginMode 1 finds the primary on the first pass",
       {&standby, &primary},
       "loginMode=1",
       "PRIMARY"},
      {"loginMode 1 finds the primary whichever is first",
       {&primary, &standby},
       "loginMode=1",
       "PRIMARY"},
      {"default mode accepts the primary on the second pass", {&standby, &primary}, "", "PRIMARY"},
      {"default mode takes the normal server at once", {&standby, &normal, &primary}, "", "NORMAL"},
      {"loginMode 2 wants the standby", {&primary, &standby}, "loginMode=2", "STANDBY"},
      {"loginMode 2 without a standby fails", {&primary, &normal}, "loginMode=2", nullptr},
      {"loginStatus 4 refuses a mounted server", {&mount}, "loginStatus=4", nullptr},
      {"loginStatus 4 skips a mounted server", {&mount, &normal}, "loginStatus=4", "NORMAL"},
      {"loginStatus 3 takes the mounted server", {&normal, &mount}, "loginStatus=3", "MOUNT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The choice must depend on mode and status and not on position, so both rounds expect the
    // same instance although they begin at different endpoints.
    for (int round = 0; round < 2; ++round) {  // rotation changes the first endpoint
      auto conn = open(groupDsn(c.servers, c.props));
      if (c.expected == nullptr) {
        ASSERT_FALSE(conn.ok());
        EXPECT_TRUE(errors::RUZE_INVALID_SERVER_MODE.matches(conn.error()))
            << conn.error().message();
      } else {
        ASSERT_TRUE(conn.ok()) << conn.error().message();
        EXPECT_EQ((*conn)->record().login.instanceName, c.expected);
      }
    }
  }

  // A single standby is accepted at once: its only pass is the final one.
  auto single = open(dsnFor(address(standby)));
  ASSERT_TRUE(single.ok()) << single.error().message();

  // A dead endpoint is skipped, and a dead single endpoint reports the dial failure after the
  // pause.
  auto skipped = open(dsnFor("GRP", "GRP=(" + deadAddress + "," + address(normal) + ")"));
  ASSERT_TRUE(skipped.ok()) << skipped.error().message();
  EXPECT_EQ((*skipped)->record().login.instanceName, "NORMAL");
  auto deadOnly = open(dsnFor(deadAddress));
  ASSERT_FALSE(deadOnly.ok());
  EXPECT_TRUE(errors::RUZE_COMMUNITION_ERROR.matches(deadOnly.error()));
  EXPECT_EQ(deadOnly.error().detail(), "\tdial address: " + deadAddress);
}

}  // namespace
}  // namespace varn::driver
